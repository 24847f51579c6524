#pragma once

#include "trafficentry.h"

#include <QDate>
#include <QFile>

// Writes the traffic to a file for support, one FormatLine a line in UTF-8.
// Each line is handed to the system as it is added, so a crash of the panel
// loses nothing that was logged before it.
class TrafficLogFile {
public:
    TrafficLogFile() = default;
    TrafficLogFile(const TrafficLogFile &) = delete;
    TrafficLogFile &operator=(const TrafficLogFile &) = delete;

    // Opens for appending, creating the file when missing; an earlier run's
    // lines stay, and this run's begin with a LogHeaderLine. Closes the file
    // open before, if any. Never blocks: a FIFO that no program reads is
    // refused, as writing to it would hang.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }

    // Writes the line and its "\n" and flushes, after a DateLine when the
    // entry's day is not the last line's. Nothing when not open, and nothing
    // after a write has failed: the file keeps whole lines up to the failure
    // rather than a log with holes. True when this entry is the one whose
    // write failed first.
    bool add(const TrafficEntry &entry);
    // The first failure to write since the file was opened, or empty.
    QString writeError() const { return writeError_; }

private:
    QFile file_;
    QString writeError_;
    QByteArray pending_; // the header, while a write of it has not gone through
    QDate day_;          // the day the last line was written on
};
