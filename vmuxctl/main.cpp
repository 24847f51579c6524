#include "boardjob.h"
#include "console.h"
#include "ctlrun.h"
#include "stopsignals.h"
#include "vmux_version.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    const bool terminal = SetUpConsole();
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
