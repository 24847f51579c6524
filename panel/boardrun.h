#pragma once

#include "boardjob.h"

#include <QByteArray>
#include <QStringList>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <atomic>
#include <memory>
#include <optional>

class BoardLine;
class Exchange;
class LineLease;
class QThread;
class TComm;

// Read board, Write board or Verify board on the panel's open port, with
// vmuxctl's steps, reply rule and retries. The run takes the line for its
// time: the exchange stands aside and a lease hears the port's bytes, and
// both are given back however the run ends. The steps run on a thread of
// their own; each command and its reply go through the line on the window's
// thread, driven by the line's events, so the window is never held.
class BoardRun : public QObject {
    Q_OBJECT

public:
    enum class Task { Read, Write, Verify };

    // What a run is to do: for Write the values to write, for Verify the
    // values to compare; `identity` writes the identity too.
    struct Job {
        Task task = Task::Read;
        BoardConfig config;   // Write: what goes to the board; Verify: what is compared
        BoardConfig compared; // Write: what reading back is compared with
        bool identity = false;
        QStringList leftOut;  // what the caller left out, in its words, for its end text
        QString finder;       // what the caller calls its search for boards (an unreadable reply points to it)
    };

    BoardRun(TComm &port, Exchange &exchange, QObject *parent = nullptr);
    // A run still going is stopped after the exchange under way and waited
    // for, without Ended (the window going).
    ~BoardRun() override;

    bool Running() const { return thread_ != nullptr; }
    Task task() const { return job_.task; }
    const Job &job() const { return job_; }
    // Asked to stop and not yet ended.
    bool Cancelling() const { return Running() && stop_.load() != 0; }
    // The port went away during the run.
    bool LineLost() const { return lost_; }
    // The step under way or last begun (1-based) and the run's steps.
    int Step() const { return step_; }
    int Steps() const { return steps_; }
    // Every value a read-back was sure of, after the run's last setting
    // (what a write read first, to complete a port or a slot, verifies
    // nothing).
    const FieldValues &Got() const { return got_; }

    // Starts `job` unless a run goes on. `stray`: a reply to a command sent
    // before may still come (the run waits for quiet first); the exchange's
    // own pending reply counts as one.
    void Start(const Job &job, bool stray);
    // Stops after the exchange under way; Ended follows.
    void Cancel();

signals:
    // A command goes out now, and what came back for it.
    void CommandSent(const QByteArray &command);
    void ReplyCame(const LineReply &reply);
    // Bytes that were no reply, and why, in the traffic log's words.
    void Dropped(const QByteArray &bytes, const QString &why);
    void Progressed(const StepReport &report);
    // The port was lost; the run stops at once and Ended follows.
    void Lost();
    void Ended(const BoardOutcome &outcome);

private:
    // On the steps' thread: hands `command` to the window's thread and waits
    // for its reply there (the line, not the window, is waited on).
    LineReply Ask(const QByteArray &command);
    void AwaitQuiet();
    // On the window's thread.
    void Begin(const QByteArray &command);
    void Answer(std::optional<LineReply> reply);
    void Finished();
    void Track(const StepReport &report);

    TComm &port_;
    Exchange &exchange_;
    Job job_;
    QThread *thread_ = nullptr;
    std::unique_ptr<LineLease> lease_;
    std::unique_ptr<BoardLine> line_;
    std::atomic<int> stop_{0};
    bool lost_ = false;
    int step_ = 0;
    int steps_ = 0;
    FieldValues got_;
    BoardOutcome outcome_; // written by the thread, read once it has ended

    // The steps' thread waits here for the line's answer.
    QMutex mutex_;
    QWaitCondition answered_;
    std::optional<LineReply> answer_;
    bool quieted_ = false;
    bool abandoned_ = false; // the run is going away: nothing more will answer
};
