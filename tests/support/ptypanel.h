#pragma once

#include "controls.h"
#include "ptypair.h"
#include "recorder.h"
#include "tcomm.h"
#include "tform1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QThread>
#include <memory>

// The window with its link open on a pseudo-terminal: the test plays the
// device on the other end and catches every box the window would show.
struct PtyPanel {
    PtyPair pty;
    MessageRecorder recorder;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();

    PtyPanel()
    {
        if (!OpenLinkOn(*form, pty.slavePath()))
            qFatal("the link did not open on %s", qPrintable(pty.slavePath()));
    }

    void press(const QString &button) { Find<QPushButton>(*form, button)->click(); }

    // Everything the device receives from one press: `expected` bytes (waited
    // for), and anything more that follows at once. With 0 expected, what
    // arrives within a short look.
    QByteArray received(qsizetype expected)
    {
        if (expected == 0)
            return pty.readFor(300);
        QByteArray bytes = pty.readExactly(expected, 3000);
        return bytes + pty.readFor(50);
    }

    // The device sends `parts` with long pauses while the window's loop does
    // not run; true once the link has handed every part over as a chunk of
    // its own, all waiting for the window.
    bool sendWhileBusy(const QList<QByteArray> &parts)
    {
        for (const QByteArray &part : parts) {
            pty.write(part);
            QThread::msleep(400); // far beyond the link's 100 ms cut
        }
        QDeadlineTimer deadline(10000);
        while (form->Comm1->ChunksWaiting() < parts.size() && !deadline.hasExpired())
            QThread::msleep(20);
        return form->Comm1->ChunksWaiting() == parts.size();
    }

    QString echo() const { return Find<QLineEdit>(*form, "discomm")->text(); }
    QString memo() const { return Find<QPlainTextEdit>(*form, "Memo8")->toPlainText(); }
};
