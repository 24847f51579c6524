#pragma once

#include "trafficentry.h"
#include "trafficlogfile.h"

#include <QMutex>
#include <QString>

// vmuxctl's --log FILE: every board's traffic as the panel's log has it, a
// header and then one line per command sent, reply received or note; with
// several boards each line begins with its port. Boards add from their own
// threads and never wait on the file: what a pipe's slow reader has not
// taken waits here (bounded, as in the panel) until the boards are done.
class CtlLog {
public:
    // Refused as the panel refuses it: a missing folder, a FIFO no program reads.
    bool Open(const QString &path, QString *error);
    bool IsOpen() const { return file_.isOpen(); }
    // Several boards: each line begins with its port.
    void SetPortsShown(bool shown) { portsShown_ = shown; }
    void Add(const QString &port, const TrafficEntry &entry);
    // Once the boards are done and their ports let go: waits until the
    // file has taken every line that waits (a pipe's reader may be slow),
    // then closes it. What to tell when the file failed, or empty.
    QString Finish();

private:
    QMutex mutex_;
    TrafficLogFile file_;
    bool portsShown_ = false;
};
