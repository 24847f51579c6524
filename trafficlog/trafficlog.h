#pragma once

#include "trafficentry.h"
#include "trafficlogfile.h"
#include "trafficlogmodel.h"

#include <QObject>
#include <QTimer>

#include <memory>

// Where the panel hands everything it sends and receives: the bounded model
// for the window and, when one is set, the file sink.
class TrafficLog : public QObject {
    Q_OBJECT

public:
    explicit TrafficLog(QObject *parent = nullptr);
    ~TrafficLog() override;

    // The bytes of one entry the model keeps; the file sink gets them all.
    // Received chunks are at most 2048 bytes; a pasted command can be
    // megabytes, and 10,000 of them must not fill the memory.
    static constexpr qsizetype KeptBytes = 4096;

    // Queues the entry for the model and writes it to the file sink at once,
    // as far as the file takes it: what a pipe's reader has not taken yet
    // is written as it makes room, checked every RetryMs, never waited for.
    void add(TrafficEntry entry);
    static constexpr int RetryMs = 20;

    TrafficLogModel *model() { return &model_; }

    // A sink owned by the caller, or nullptr for none; replaces (and closes)
    // one opened by openFile.
    void setFile(TrafficLogFile *file);
    // Opens a sink of the log's own, appending to `path`. On failure the sink
    // set before stays.
    bool openFile(const QString &path, QString *error = nullptr);
    // Stops writing to a file.
    void closeFile() { setFile(nullptr); }
    TrafficLogFile *file() const { return file_; }

    // What the log's window and the operator are told when the file first
    // fails: "The log file could not be written (<reason>); log lines from
    // HH:mm:ss on are missing."
    static QString FileFailedText(const QString &reason, const QDateTime &from);

signals:
    // The file sink failed (a full disk, a pipe's reader that ended or
    // stopped reading); the file gets nothing more, the window's log goes on
    // (with this mark in it).
    void fileFailed(const QString &text);

private:
    void writeWaiting();
    void keepWriting();
    void tellFileFailed();

    TrafficLogModel model_;
    QTimer retry_;
    std::unique_ptr<TrafficLogFile> ownFile_;
    TrafficLogFile *file_ = nullptr;
};
