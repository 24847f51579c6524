#include "ctlrun.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <unistd.h>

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
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once, as without the handler.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    CatchStopSignals();
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunCtl(arguments, stdout, stderr, isatty(STDERR_FILENO) == 1, &stopSignal);
}
