#pragma once

#include "boardjob.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdio>

// A step as vmuxctl shows it: "[ 7/19] slot 3 meter read command ... ok",
// and "[ 7/19] slot 3 meter read command ..." while it goes on.
QString StepText(const StepReport &report);

// Several boards' steps on a terminal: one line per board, redrawn in place
// as its board moves on, so boards worked at once do not scroll past in
// turns. The cursor waits on the line below the block, and the lines stay
// there when the run ends; what is printed next comes below them.
class ProgressLines {
public:
    // `columns`: the terminal's width. Each line is cut to one less, so none
    // wraps and each board keeps exactly one row to move to.
    ProgressLines(FILE *stream, const QStringList &ports, int columns);

    // A line per board, "<port> opening", in the order of `ports`.
    void Begin();
    // Board `index`'s step under way or done: "<port> [ 7/19] ... ok".
    void Step(int index, const StepReport &report);
    // Board `index` ended: its summary, where no step was ever shown (a
    // port that did not open, nothing to do).
    void Ended(int index, const QString &summary);

private:
    void Show(int index, const QString &text);

    QMutex mutex_;
    FILE *stream_;
    QStringList ports_;
    QList<bool> stepped_;
    qsizetype portWidth_ = 0;
    int columns_;
};
