/*
 * Turns entries into UTF-8 lines, queues them in waitingLines_ with waiting_ counting their
 * unwritten bytes, and pushes them through a LogDescriptor in writeWaiting. That loop stops when
 * the descriptor asks to be tried later; on a short write without that, it cuts the partial line
 * back and records the first failure. Once writeError_ is set, add takes nothing more until the
 * next close or open. A header that could not be written is held in header_ and goes out ahead of
 * the next line.
 */
#include "trafficlogfile.h"

#include "logdescriptor.h"

#include <utility>

TrafficLogFile::TrafficLogFile() = default;

TrafficLogFile::~TrafficLogFile()
{
    // close hands over what the descriptor takes now before releasing it.
    close();
}

bool TrafficLogFile::open(const QString &path, QString *error)
{
    // Reopening resets every field, a past failure included.
    close();
    out_ = LogDescriptor::Open(path, error);
    if (!out_)
        return false;
    path_ = path;
    // A header that cannot be written now (a full disk) goes with the first
    // line, whose failure is then told as any other.
    const QDateTime now = QDateTime::currentDateTime();
    day_ = now.date();
    const QByteArray header = LogHeaderLine(now).toUtf8() + '\n';
    const LogDescriptor::Written written = out_->Write(header.constData(), header.size());
    // Queued with the written part counted as done, so writeWaiting resumes at the first unwritten
    // byte.
    if (written.later) {
        waitingLines_.push_back({header, now, written.bytes});
        waiting_ = header.size() - written.bytes;
    } else if (written.bytes < header.size()) {
        out_->CutBack(written.bytes);
        header_ = header;
    }
    return true;
}

void TrafficLogFile::close()
{
    if (out_)
        writeWaiting();
    out_.reset();
    path_.clear();
    waitingLines_.clear();
    waiting_ = 0;
    writeError_.clear();
    missingFrom_ = {};
    header_.clear();
    day_ = QDate();
}

bool TrafficLogFile::add(const TrafficEntry &entry, const QString &prefix)
{
    // Returns false when closed or already failed, so a failure is reported only once.
    if (!out_ || !writeError_.isEmpty())
        return false;
    QByteArray lines = std::exchange(header_, {});
    if (const QDate day = entry.time.date(); day.isValid() && day != day_) {
        lines += DateLine(day).toUtf8() + '\n';
        day_ = day;
    }
    lines += prefix.toUtf8();
    lines += FormatLine(entry).toUtf8();
    lines += '\n';
    // One line however long is taken; past the bound the reader has stopped.
    if (waiting_ > 0 && waiting_ + lines.size() > MaxWaitingBytes) {
        fail(QStringLiteral("the program reading it does not keep up: %1 KiB wait").arg(waiting_ / 1024), entry.time);
        return true;
    }
    waiting_ += lines.size();
    waitingLines_.push_back({std::move(lines), entry.time});
    return writeWaiting();
}

bool TrafficLogFile::writeWaiting()
{
    while (out_ && !waitingLines_.empty()) {
        Waiting &front = waitingLines_.front();
        const LogDescriptor::Written written =
            out_->Write(front.bytes.constData() + front.done, front.bytes.size() - front.done);
        front.done += written.bytes;
        waiting_ -= written.bytes;
        if (front.done == front.bytes.size()) {
            waitingLines_.pop_front();
            continue;
        }
        // Later means the descriptor is not ready yet; the rest stays queued for the retry timer
        // and is not a failure.
        if (written.later)
            return false;
        // A full disk took the head of a line: the file keeps whole lines.
        out_->CutBack(front.done);
        // Everything queued is dropped, so the file ends with the last whole line and the missing
        // lines start at this entry's time.
        const bool first = writeError_.isEmpty();
        if (first)
            fail(written.error, front.time);
        waitingLines_.clear();
        waiting_ = 0;
        return first;
    }
    return false;
}

bool TrafficLogFile::waitForRoom(int ms)
{
    return out_ && out_->WaitForRoom(ms);
}

void TrafficLogFile::fail(const QString &reason, const QDateTime &from)
{
    writeError_ = reason.isEmpty() ? QStringLiteral("the write failed") : reason;
    missingFrom_ = from;
}
