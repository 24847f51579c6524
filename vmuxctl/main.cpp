#include "boardjob.h"
#include "ctlrun.h"
#include "stopsignals.h"
#include "vmux_version.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

std::atomic<int> stopSignal{0};

} // namespace

int main(int argc, char *argv[])
{
    CatchStopSignals(stopSignal);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VMUX_VERSION_TEXT));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
#ifdef Q_OS_UNIX
    const bool terminal = isatty(STDERR_FILENO) == 1;
#else
    const bool terminal = false; // no live steps where we cannot tell a terminal
#endif
    int status = RunCtl(arguments, stdout, stderr, terminal, &stopSignal);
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
