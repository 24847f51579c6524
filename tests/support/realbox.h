#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// What a real modal message box showed, read and closed with OK while it
// was up.
struct SeenBox {
    bool seen = false;
    QString text;
    QString informative;
    QString title;
    int icon = -1;
    QMessageBox::StandardButtons buttons;
};

// Runs `press` (which returns once its box is closed) and reads the box it
// shows. The box is looked for until it shows, however late; one that never
// shows within `timeoutMs` leaves `seen` false instead of a test waiting for
// ever, and any other modal window then is closed so that `press` returns.
inline SeenBox ReadRealBox(const std::function<void()> &press, int timeoutMs = 30000)
{
    SeenBox box;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *shown = qobject_cast<QMessageBox *>(modal);
        if (!shown) {
            if (deadline.hasExpired()) {
                poll.stop();
                if (modal)
                    modal->close();
            }
            return;
        }
        poll.stop();
        box.seen = true;
        box.text = shown->text();
        box.informative = shown->informativeText();
        box.title = shown->windowTitle();
        box.icon = shown->icon();
        box.buttons = shown->standardButtons();
        shown->button(QMessageBox::Ok)->click();
    });
    poll.start();
    press();
    poll.stop();
    return box;
}
