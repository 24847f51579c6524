#pragma once

#include <QList>
#include <QString>

// Other programs that hold a serial device open without a lock file (a
// forgotten `cat`, a terminal program): the board's replies go to whichever
// reads first, so each side sees a line that seems to lose its bytes.

struct PortHolder {
    QString program; // its command name, "cat"
    qint64 pid = 0;
};

// The processes, other than this one and the one that started it, that
// have the device behind `path` open. Empty where the system does not let
// us look (other users' processes, a system with no such look-up), for a
// network port, and when `path` is no device.
QList<PortHolder> OtherPortHolders(const QString &path);

// "Tried /dev/ttyUSB0: cat (process 2546) also has it open and takes its
// bytes. Close it there."; empty for no holder.
QString PortHoldersText(const QString &path, const QList<PortHolder> &holders);
