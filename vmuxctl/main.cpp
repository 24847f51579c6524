#include "boardjob.h"
#include "ctlrun.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    int status = RunCtl(arguments, stdout, stderr, isatty(STDERR_FILENO) == 1);
    // RunCtl checked every write and flush and told any failure; closing can
    // still fail (a file system that reports late), and then the output is
    // not whole either.
    const bool told = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 && !told) {
        std::fprintf(stderr, "vmuxctl: could not write to standard output: %s\n", std::strerror(errno));
        status = std::max(status, int(CtlUsage));
    }
    return status;
}
