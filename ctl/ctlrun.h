#pragma once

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
