#pragma once

#include "boardjob.h"
#include "ctlargs.h"

#include <QStringList>
#include <atomic>
#include <cstdio>

// vmuxctl from its arguments to its exit status: the file checked before any
// port is opened, one thread per port, the results printed at the end.
// `progress` tells whether the steps go to `err` as they happen: `err` is
// then a terminal, and several boards get one line each, redrawn in place
// (ProgressLines) where the terminal has the rows for them. Every
// write to `out` is checked, and its final flush: output that could not be
// written is told on `err` and makes the status at least 2. `stop`, when
// given, is set to a signal's number by its handler: each board finishes the
// exchange under way and stops, the results so far are printed, and the
// status is 130 (SIGINT) or 143 (SIGTERM).
// `--version` prints the application version the program set on
// QCoreApplication.
int RunCtl(const QStringList &arguments, FILE *out, FILE *err, bool progress, const std::atomic<int> *stop = nullptr);

// Exit statuses, the highest over all boards being the program's.
enum CtlStatus {
    CtlDone = 0,      // done (and verified where there was something to verify)
    CtlDiffers = 1,   // a difference between file and board
    CtlUsage = 2,     // usage or file error
    CtlNoPort = 3,    // a port could not be opened
    CtlNoAnswer = 4,  // no reply, an unreadable reply after the retries, a line never quiet, or the line lost
    CtlHungUp = 129,      // SIGHUP (the terminal closed): stopped after the exchange under way
    CtlInterrupted = 130, // SIGINT: likewise
    CtlQuit = 131,        // SIGQUIT: likewise
    CtlTerminated = 143,  // SIGTERM: likewise
};

// The status of a run stopped by `signal`: 128 and its number (SIGHUP 129,
// SIGINT 130, SIGQUIT 131, SIGTERM 143).
CtlStatus StopStatus(int signal);
// "SIGINT", "SIGTERM", ...: the signal as the results name it.
QString StopSignalName(int signal);
// A board's exit status: its end, and for a stop the signal that asked.
CtlStatus ExitStatus(const BoardOutcome &outcome);
// The command line's words for a run a signal stopped (the job held the
// signal's number as its stop): "interrupted by SIGINT before slot 3
// response header", and a step not sent "not sent: SIGINT".
void InCommandLineWords(BoardOutcome &outcome);
StepReport InCommandLineWords(StepReport report, int signal);
