/*
 * Runs ScanPorts on one worker thread and keeps every count on the owner's thread. The worker's
 * progress callback queues each report back here, Step moves the per-port and total counts, and
 * Finished hands over the scans once the thread has ended. Stop waits without Ended following.
 */
#include "findrun.h"

#include <QPointer>
#include <QThread>
#include <csignal>
#include <numeric>
#include <utility>

FindRun::FindRun(QObject *parent)
    : QObject(parent)
{
}

FindRun::~FindRun()
{
    Stop();
}

void FindRun::Start(const QStringList &ports, const ScanOptions &options)
{
    if (Running() || ports.isEmpty())
        return;
    stop_.store(0);
    // One count per port, indexed as in `ports`; with 3 ports and 4 settings, Tries gives 12.
    tried_.assign(size_t(ports.size()), 0);
    done_ = 0;
    found_ = 0;
    settings_ = int(options.settings.size());
    clock_.start();

    // The ports' threads report through the event queue, so every count is
    // moved on this object's thread alone.
    const QPointer<FindRun> self(this);
    const ScanProgress progress = [self](int index, int tried, bool done, const PortScan &scan) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, index, tried, done, scan] {
                if (self)
                    self->Step(index, tried, done, scan);
            },
            Qt::QueuedConnection);
    };
    thread_ = QThread::create([this, ports, options, progress] { scans_ = ScanPorts(ports, options, progress, &stop_); });
    connect(thread_, &QThread::finished, this, &FindRun::Finished);
    thread_->start();
}

void FindRun::Cancel()
{
    if (Running())
        stop_.store(SIGINT);
}

void FindRun::Stop()
{
    if (!thread_)
        return;
    stop_.store(SIGINT);
    // Disconnected before waiting, so finished cannot reach Finished, and no Ended is emitted.
    thread_->disconnect(this);
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

int FindRun::Tried() const
{
    return std::accumulate(tried_.begin(), tried_.end(), 0);
}

void FindRun::Step(int index, int tried, bool done, const PortScan &scan)
{
    if (!Running() || index < 0 || size_t(index) >= tried_.size())
        return;
    // A finished port counts all its settings even if it stopped early, so Tried ends equal to
    // Tries.
    tried_[size_t(index)] = done ? settings_ : tried;
    if (done) {
        ++done_;
        found_ += scan.result == PortScan::Found;
        emit PortDone(scan);
    }
    emit Progressed();
}

void FindRun::Finished()
{
    thread_->wait();
    thread_->deleteLater();
    thread_ = nullptr;
    const bool cancelled = stop_.load() != 0;
    const double seconds = double(clock_.elapsed()) / 1000.0;
    emit Ended(std::exchange(scans_, {}), cancelled, seconds);
}
