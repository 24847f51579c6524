#pragma once

#include "boardscan.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <vector>

class QThread;

// One Find: every port given asked at every line setting, all at once, on a
// thread of its own so the window stays live. It reports each port's tries
// as they go and each port as it finishes, then the whole result.
class FindRun : public QObject {
    Q_OBJECT

public:
    explicit FindRun(QObject *parent = nullptr);
    // A run still going is stopped and waited for: its threads report here.
    ~FindRun() override;

    bool Running() const { return thread_ != nullptr; }
    // Asked to stop and not yet ended.
    bool Cancelling() const { return Running() && stop_.load() != 0; }

    // Starts on `ports` (not empty), unless a run already goes on.
    void Start(const QStringList &ports, const ScanOptions &options);
    // Stops each port after the try under way; Ended follows.
    void Cancel();
    // Cancels and waits for the ports' threads, without Ended (the window going).
    void Stop();

    // Settings tried so far over every port, out of Tries().
    int Tried() const;
    int Tries() const { return int(tried_.size()) * settings_; }
    int Ports() const { return int(tried_.size()); }
    int PortsDone() const { return done_; }
    int Found() const { return found_; }

signals:
    // Any port tried another setting, or finished (Tried and the rest moved).
    void Progressed();
    // One port finished: `scan` is its result.
    void PortDone(const PortScan &scan);
    void Ended(const QList<PortScan> &scans, bool cancelled, double seconds);

private:
    void Step(int index, int tried, bool done, const PortScan &scan);
    void Finished();

    QThread *thread_ = nullptr;
    std::atomic<int> stop_{0};
    std::vector<int> tried_;
    int done_ = 0;
    int found_ = 0;
    int settings_ = 0;
    QElapsedTimer clock_;
    QList<PortScan> scans_; // written by the thread, read once it has ended
};
