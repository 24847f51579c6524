#include "console.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The console's code page is the console's, not the program's: the one it
// had is given back when vmuxctl ends.
struct OutputCodePage {
    UINT before = GetConsoleOutputCP();
    ~OutputCodePage()
    {
        if (before != 0)
            SetConsoleOutputCP(before);
    }
};

bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool SetUpConsole()
{
    // Bytes as written: a JSON file or a list sent to a file or a pipe is
    // the same as on Linux, with no "\r" put before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    static OutputCodePage codePage;
    // A console shows the UTF-8 the texts are written in (a file's name in
    // any script). _isatty() would also take the NUL device for one.
    if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE))
        SetConsoleOutputCP(CP_UTF8);
    return IsConsole(STD_ERROR_HANDLE);
}
