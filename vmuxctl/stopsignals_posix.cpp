#include "stopsignals.h"

#include <csignal>

namespace {

std::atomic<int> *stopSignal = nullptr;
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");

extern "C" void OnStopSignal(int signal)
{
    stopSignal->store(signal);
}

} // namespace

void CatchStopSignals(std::atomic<int> &stop)
{
    stopSignal = &stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once, as without the handler.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // Ctrl+C, kill, the terminal closed, Ctrl+\: each leaves the boards as
    // SIGTERM does, with their ports let go and what was sent told.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    // A pipe whose reader has gone (`| head`, a --log reader that ended)
    // fails the write, which says so, instead of ending the run unseen.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
