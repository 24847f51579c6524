#pragma once

#include "controls.h"
#include "ptypair.h"
#include "recorder.h"
#include "tform1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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

    QString echo() const { return Find<QLineEdit>(*form, "discomm")->text(); }
    QString memo() const { return Find<QPlainTextEdit>(*form, "Memo8")->toPlainText(); }
};
