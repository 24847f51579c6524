#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QTimer;

// A key a filter refused, told on the status line for a few seconds; then
// what the line said before comes back, unless something else was said
// meanwhile. Its timer is named KeyRefusedTimer.
class RefusalNote : public QObject {
    Q_OBJECT

public:
    // `show` puts a text on `line` as the window does.
    RefusalNote(QLabel *line, std::function<void(const QString &)> show, QObject *parent = nullptr);

    void Tell(const QString &text);

private:
    QLabel *line_;
    std::function<void(const QString &)> show_;
    QTimer *timer_;
    QString refusal_; // what the line says of the last refused key
    QString before_;  // and what it said before
};
