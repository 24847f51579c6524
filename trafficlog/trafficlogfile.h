#pragma once

#include "trafficentry.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <deque>
#include <memory>

class LogDescriptor;

// Writes the traffic to a file for support, one FormatLine a line in UTF-8.
// Each line is handed to the system as it is added, so a crash of the panel
// loses nothing that was logged before it. Writing never waits: what a pipe's
// reader has not taken yet waits here (at most MaxWaitingBytes) and goes out
// with writeWaiting. The file holds whole lines only: a line a full disk cut
// off is taken back.
class TrafficLogFile {
public:
    // A reader that lets this much wait has stopped reading (a `less` left
    // alone); the lines after it are missing, as on a full disk.
    static constexpr qsizetype MaxWaitingBytes = 1024 * 1024;

    TrafficLogFile();
    ~TrafficLogFile();
    TrafficLogFile(const TrafficLogFile &) = delete;
    TrafficLogFile &operator=(const TrafficLogFile &) = delete;

    // Opens for appending, creating the file when missing; an earlier run's
    // lines stay, and this run's begin with a LogHeaderLine. Closes the file
    // open before, if any. Never blocks: a FIFO that no program reads is
    // refused, as writing to it would hang.
    bool open(const QString &path, QString *error = nullptr);
    // Writes what the reader takes now of what waits; the rest is lost.
    void close();
    bool isOpen() const { return out_ != nullptr; }
    QString path() const { return path_; }

    // Queues the line and its "\n", after a DateLine when the entry's day is
    // not the last line's, and writes what the file takes now. `prefix`
    // begins the line (vmuxctl's port with several boards). Nothing when not
    // open, and nothing after a write has failed: the file keeps whole lines
    // up to the failure rather than a log with holes. True when the file
    // failed during this call, for the first time.
    bool add(const TrafficEntry &entry, const QString &prefix = QString());
    // Writes what waits, as far as the file takes it now. True when the file
    // failed during this call, for the first time.
    bool writeWaiting();
    // Bytes of whole lines that wait for a pipe's reader.
    qsizetype waitingBytes() const { return waiting_; }
    // Waits at most `ms` for the file to take more; false when it did not.
    bool waitForRoom(int ms);

    // The first failure to write since the file was opened, or empty.
    QString writeError() const { return writeError_; }
    // After a failure: the time of the first entry the file does not have.
    QDateTime missingFrom() const { return missingFrom_; }

private:
    struct Waiting {
        QByteArray bytes; // whole lines
        QDateTime time;   // of the entry they end with
        qsizetype done = 0;
    };
    void fail(const QString &reason, const QDateTime &from);

    std::unique_ptr<LogDescriptor> out_;
    QString path_;
    std::deque<Waiting> waitingLines_;
    qsizetype waiting_ = 0;
    QString writeError_;
    QDateTime missingFrom_;
    QByteArray header_; // the header, while a write of it has not gone through
    QDate day_;         // the day the last line was written on
};
