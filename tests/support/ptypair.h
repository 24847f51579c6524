#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <termios.h>

// A pseudo-terminal pair: the panel opens the slave path as its serial port,
// the test plays the device on the master end. Both ends are raw.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // The fixture's own slave descriptor (-1 once closed): the terminal's
    // settings as the panel's port left them can be read through it.
    int slaveFd() const { return slave_; }

    // Device to panel.
    void write(const QByteArray &bytes);
    // Panel to device: everything that arrives within `ms`.
    QByteArray readFor(int ms);
    // Panel to device: waits until `count` bytes came or the time is up.
    QByteArray readExactly(qsizetype count, int timeoutMs);
    // The device side hangs up, as an unplugged adapter does.
    void closeMaster();
    // The line settings the terminal holds now (as the panel applied them).
    termios attributes() const;
    // Lets the fixture's own slave descriptor go, so the panel's is the only one.
    void closeSlave();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};
