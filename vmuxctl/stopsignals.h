#pragma once

#include <atomic>

// The requests to stop that reach vmuxctl from outside (a signal, a closed
// terminal or console) are stored in `stop` as a signal's number; the boards
// look at it between exchanges, finish the one under way, close their ports
// (which removes their lock files) and the results so far are printed. One file per
// system says which requests those are, and lets a pipe whose reader has
// gone fail a write rather than end the program.
void CatchStopSignals(std::atomic<int> &stop);
