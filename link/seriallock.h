#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QLockFile>
#include <QString>
#include <QStringList>

class QSerialPort;

// The lock files serial programs keep for a port they hold: "LCK..<name>" in
// /var/lock, /run/lock, /tmp and alike, in one of the forms they write:
//   UUCP     the pid right-aligned in ten characters, then a newline
//   minicom  the same, then the program's and the user's names
//   Qt       the pid, the program's name and the host's, one to a line
// A lock holds for as long as the process it names lives, however old the
// file is. Only a lock whose process has ended is taken over, and an empty
// one older than EmptySerialLockStaleSeconds: its writer died between
// creating it and writing its pid.

constexpr int EmptySerialLockStaleSeconds = 5;

// The folders searched for lock files, in that order.
QStringList SerialLockFolders();
// The lock file's name for a device path: "LCK.." and the path without its
// leading "/dev/", each "/" made "_".
QString SerialLockName(const QString &path);
// The device a port name reaches, links resolved (/dev/serial/by-id/... ->
// /dev/ttyUSB0); `path` itself when it names nothing there. Ports are
// opened, and so locked, under this name.
QString SerialDevicePath(const QString &path);
// The file QSerialPort locks for `path` (opened as OpenSerialPort opens it,
// under its device's name): the name in the first lock folder
// that is readable and either holds that file already or may be written.
// Empty when there is none.
QString QtSerialLockFile(const QString &path);

// The pid a lock file's text names (the first word of its first line), or 0
// when it names none: empty, a word that is no number, or no possible pid.
qint64 PidInLockText(const QByteArray &text);

// A lock file that keeps the port from being opened.
struct SerialLockHolder {
    QString file; // empty when nothing holds the port
    qint64 pid = 0; // the live process it names; 0 when it names none that can be told
    bool held() const { return !file.isEmpty(); }
};

// Reads the lock files for `path` and for the device a link at `path`
// points to, in every lock folder: the one naming a live process (this one
// included), else one naming no process at all, else none. With `takeOver`,
// files whose process has ended are removed on the way.
SerialLockHolder FindSerialLockHolder(const QString &path, bool takeOver);

// The live process named in a lock file for `path`, or 0 when none is.
qint64 SerialLockOwner(const QString &path);

// While this lives, QLockFile in this or any other Qt program removes no lock
// file for `path` that it judges stale: it does so only under a
// "<lock>.rmlock" lock of its own, which this holds. QLockFile's judgement
// is its own format and a 30 s age, so it would otherwise delete a live
// UUCP or minicom lock, or an old one of its own kind.
class SerialLockRemovalGuard {
public:
    explicit SerialLockRemovalGuard(const QString &path);
    bool held() const { return lock_.isLocked(); }

private:
    QLockFile lock_;
};

// Opens `port` on the device `path` unless a lock file holds it, which
// `holder` then names; the port stays closed. Dead holders' files are taken
// over. QSerialPort still writes its own lock file, under the device's name
// (SerialDevicePath), so other programs see that we hold the port; its
// stale-lock removal is kept from running.
// False when the port did not open: see `holder`, then the port's error.
bool OpenSerialPort(QSerialPort &port, const QString &path, QIODevice::OpenMode mode,
                    SerialLockHolder *holder);
