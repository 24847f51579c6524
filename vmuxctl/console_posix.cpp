/*
 * Leaves both streams as they are and reports whether standard error is a terminal.
 */
#include "console.h"

#include <unistd.h>

bool SetUpConsole()
{
    // isatty gives 1 only for a terminal; a file, pipe or closed descriptor gives 0.
    return isatty(STDERR_FILENO) == 1;
}
