#include "boardrun.h"

#include "boardline.h"
#include "exchange.h"
#include "linelease.h"
#include "tcomm.h"

#include <QMutexLocker>
#include <QThread>

namespace {

// The line keeps its own 100 ms rule on its own clock, so the port's chunk
// cut is short for the run: a reply's first byte reaches the line at once.
constexpr quint32 RunCutMs = 1;

// A stop asked for; any value but 0 stops a job.
constexpr int CancelAsked = 1;

} // namespace

BoardRun::BoardRun(TComm &port, Exchange &exchange, QObject *parent)
    : QObject(parent), port_(port), exchange_(exchange)
{
}

BoardRun::~BoardRun()
{
    if (!thread_)
        return;
    stop_.store(CancelAsked);
    {
        QMutexLocker lock(&mutex_);
        abandoned_ = true;
        answered_.wakeAll();
    }
    thread_->wait();
    delete thread_;
    line_.reset();
    lease_.reset();
    exchange_.Resume();
}

void BoardRun::Start(const Job &job, bool stray)
{
    if (thread_)
        return;
    job_ = job;
    stop_.store(0);
    lost_ = false;
    step_ = 0;
    steps_ = 0;
    got_ = {};
    answer_.reset();
    quieted_ = false;
    abandoned_ = false;
    outcome_ = {};

    // The run takes the line: the exchange stops listening and the lease
    // hears every chunk until the run has ended.
    if (exchange_.StandAside())
        stray = true;
    lease_ = std::make_unique<LineLease>(port_, RunCutMs);
    line_ = std::make_unique<BoardLine>(*lease_, BoardLine::DefaultTimeoutMs, &stop_);
    if (stray)
        line_->ExpectStray();
    connect(line_.get(), &BoardLine::Dropped, this, &BoardRun::Dropped);
    connect(line_.get(), &BoardLine::Replied, this, [this](const LineReply &reply) {
        emit ReplyCame(reply);
        Answer(reply);
    });
    connect(line_.get(), &BoardLine::Quieted, this, [this] { Answer(std::nullopt); });
    connect(lease_.get(), &LineLease::HungUp, this, [this] {
        lost_ = true;
        emit Lost();
    });

    thread_ = QThread::create([this] {
        JobSettings settings;
        settings.identity = job_.identity;
        settings.finder = job_.finder;
        settings.stop = &stop_;
        // Each step's report is the window's to show, in order with the
        // exchanges: both are queued to its thread from here.
        const ProgressSink progress = [this](const StepReport &report) {
            QMetaObject::invokeMethod(
                this,
                [this, report] {
                    Track(report);
                    emit Progressed(report);
                },
                Qt::QueuedConnection);
        };
        BoardJob job([this](const QByteArray &command) { return Ask(command); }, settings, progress,
                     [this] { AwaitQuiet(); });
        switch (job_.task) {
        case Task::Read: outcome_ = job.Read(); break;
        case Task::Write: outcome_ = job.Write(job_.config); break;
        case Task::Verify: outcome_ = job.Verify(job_.config); break;
        }
    });
    connect(thread_, &QThread::finished, this, &BoardRun::Finished);
    thread_->start();
}

void BoardRun::Cancel()
{
    if (thread_)
        stop_.store(CancelAsked);
}

LineReply BoardRun::Ask(const QByteArray &command)
{
    QMutexLocker lock(&mutex_);
    if (abandoned_)
        return {LineReply::Lost, {}};
    answer_.reset();
    QMetaObject::invokeMethod(this, [this, command] { Begin(command); }, Qt::QueuedConnection);
    while (!answer_ && !abandoned_)
        answered_.wait(&mutex_);
    return answer_ ? *answer_ : LineReply{LineReply::Lost, {}};
}

void BoardRun::AwaitQuiet()
{
    QMutexLocker lock(&mutex_);
    if (abandoned_)
        return;
    quieted_ = false;
    QMetaObject::invokeMethod(
        this, [this] { line_->BeginQuiet(); }, Qt::QueuedConnection);
    while (!quieted_ && !abandoned_)
        answered_.wait(&mutex_);
}

void BoardRun::Begin(const QByteArray &command)
{
    emit CommandSent(command);
    line_->Begin(command);
}

void BoardRun::Answer(std::optional<LineReply> reply)
{
    QMutexLocker lock(&mutex_);
    if (reply)
        answer_ = std::move(reply);
    else
        quieted_ = true;
    answered_.wakeAll();
}

void BoardRun::Finished()
{
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // Both are given back before anyone hears of the end: the line with its
    // chunk cut, the exchange to its buttons.
    line_.reset();
    lease_.reset();
    exchange_.Resume();
    emit Ended(outcome_);
}

void BoardRun::Track(const StepReport &report)
{
    steps_ = report.steps;
    if (report.starting()) {
        step_ = report.step;
        return;
    }
    // A setting answered: what was read before it is no longer the board's.
    if (report.result == StepResult::Answered)
        got_ = {};
    got_.Apply(report.read);
}
