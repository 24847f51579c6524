#include "stopsignals.h"

#include <csignal>
#include <windows.h>

namespace {

std::atomic<int> *stopSignal = nullptr;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
        // A second Ctrl+C ends the program at once, as without the handler.
        int none = 0;
        return stopSignal->compare_exchange_strong(none, SIGINT) ? TRUE : FALSE;
    }
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The console is going away: the system ends the process as soon as
        // this returns, so it waits here while the boards finish (the system
        // allows a few seconds); leaving main ends this thread with the rest.
        {
            int none = 0;
            stopSignal->compare_exchange_strong(none, SIGTERM);
        }
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void CatchStopSignals(std::atomic<int> &stop)
{
    stopSignal = &stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
