#include "stopsignals.h"

#include <csignal>

namespace {

std::atomic<int> *stopSignal = nullptr;

extern "C" void OnStopSignal(int signal)
{
    stopSignal->store(signal);
}

} // namespace

void CatchStopSignals(std::atomic<int> &stop)
{
    stopSignal = &stop;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}
