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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
