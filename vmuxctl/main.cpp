#include "boardjob.h"
#include "ctlrun.h"
#include "vmux_version.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The handler only stores the signal: the boards look at it between
// exchanges, finish the one under way, close their ports (which removes
// their lock files) and the results so far are printed.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");

extern "C" void OnStopSignal(int signal)
{
    stopSignal.store(signal);
}

void CatchStopSignals()
{
#ifdef Q_OS_UNIX
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once, as without the handler.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    CatchStopSignals();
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
