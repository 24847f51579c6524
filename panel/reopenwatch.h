#pragma once

#include "linkopen.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

// Waiting for a lost port to come back: the same device (its
// /dev/serial/by-id/ name where it has one, since an adapter may come back
// under another /dev/ttyUSBn, else its path; on Windows its COMn, back once
// the system lists it again) or, for a port over the network, whose server
// can be told back only by opening it, each look. The watch only says when
// the port is worth opening; the window opens it (a network port without a
// wait), and stops the watch once that worked.
class ReopenWatch : public QObject {
    Q_OBJECT

public:
    explicit ReopenWatch(QObject *parent = nullptr);

    // The port just opened, to wait for should it be lost.
    void Remember(const LinkSettings &settings);
    // The line was lost at this moment; the wait, once it starts, counts from it.
    void LineLost();
    // From now on the port is waited for (when one was opened). False when
    // there is nothing to wait for.
    bool Start();
    void Stop();
    bool Waiting() const;
    // The name waited for, and the settings to open it with again.
    QString Path() const { return path_; }
    LinkSettings Settings() const;
    // Seconds since the line was lost (or, with no loss told, since the wait began).
    double Seconds() const { return double(clock_.elapsed()) / 1000.0; }

    // The name that stays with a device across an unplug.
    static QString SameDevicePath(const QString &path);

signals:
    // The port is there again: worth trying to open.
    void Due();

private:
    void Look();

    QTimer *timer_;
    QString path_;
    LinkSettings settings_;
    QElapsedTimer clock_;
    QElapsedTimer lostAt_;
};
