/*
 * Fans each entry out to the optional file sink, which gets every byte, and to the model, which
 * keeps at most KeptBytes of it. A timer retries whatever a pipe left waiting and runs only while
 * the sink holds waiting bytes; the first failure of the file is added to the model as a note and
 * signalled.
 */
#include "trafficlog.h"

TrafficLog::TrafficLog(QObject *parent) : QObject(parent)
{
    retry_.setInterval(RetryMs);
    connect(&retry_, &QTimer::timeout, this, &TrafficLog::writeWaiting);
}

TrafficLog::~TrafficLog() = default;

void TrafficLog::add(TrafficEntry entry)
{
    // The file is written before the bytes are trimmed, so it gets the whole entry.
    const bool failed = file_ && file_->add(entry);
    if (entry.bytes.size() > KeptBytes) {
        // Added to, so any notKept already set by the caller is kept.
        entry.notKept += entry.bytes.size() - KeptBytes;
        entry.bytes.truncate(KeptBytes);
        entry.bytes.squeeze();
    }
    model_.add(std::move(entry));
    // The failure note is queued after the entry, so it appears in the window just after it.
    if (failed)
        tellFileFailed();
    keepWriting();
}

void TrafficLog::writeWaiting()
{
    if (file_ && file_->writeWaiting())
        tellFileFailed();
    keepWriting();
}

void TrafficLog::keepWriting()
{
    if (!file_ || file_->waitingBytes() == 0)
        retry_.stop();
    else if (!retry_.isActive())
        retry_.start();
}

void TrafficLog::tellFileFailed()
{
    // Said once, and marked in the window where the file's lines stop.
    const QString text = FileFailedText(file_->writeError(), file_->missingFrom());
    model_.add(NoteEntry(text));
    emit fileFailed(text);
}

QString TrafficLog::FileFailedText(const QString &reason, const QDateTime &from)
{
    return QStringLiteral("The log file could not be written (%1); log lines from %2 on are missing.")
        .arg(reason, from.toString(QStringLiteral("HH:mm:ss")));
}

void TrafficLog::setFile(TrafficLogFile *file)
{
    file_ = file;
    // Only a different sink drops the owned one; passing the owned sink itself keeps it alive.
    if (ownFile_.get() != file)
        ownFile_.reset();
    keepWriting();
}

bool TrafficLog::openFile(const QString &path, QString *error)
{
    auto file = std::make_unique<TrafficLogFile>();
    // On failure ownFile_ and file_ are left as they were.
    if (!file->open(path, error))
        return false;
    ownFile_ = std::move(file);
    file_ = ownFile_.get();
    keepWriting();
    return true;
}
