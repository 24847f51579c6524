// A device that never stops talking: the real window against the simulator
// streaming unsolicited data. A program to run and read, not a test.
//   bench_stream [seconds] [line|full]... [--log-window]
//                                          (default: 60 s, both paces)
// For each pace it runs twice: idle (nothing expected, data dropped) and after
// a setting command (every chunk is taken and shown). It reports the peak
// resident memory (and at half time and at the end of the stream, to see it
// flat), the worst lateness of a 50 ms timer in the window's thread,
// how many chunks came, and how long Close takes to take effect.
// --log-window opens the traffic log window (LogButton) before the stream
// starts, so the view follows the entries as they come. Either way a second
// table says what the traffic log took in: rows inserted, the rows it holds
// at the end by kind, and how often the log's view was painted.
#include "controls.h"
#include "memory.h"
#include "recorder.h"
#include "simprogram.h"
#include "tcomm.h"
#include "tform1.h"
#include "trafficlog.h"
#include "trafficlogmodel.h"
#include "trafficlogwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Samples the resident size from a thread of its own, so a frozen window
// does not hide a peak.
class RssSampler {
public:
    RssSampler()
        : thread_([this] {
              while (!stop_) {
                  const long now = Memory::ResidentKiB();
                  long seen = peak_.load();
                  while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~RssSampler()
    {
        stop_ = true;
        thread_.join();
    }
    long peak() const { return peak_; }

private:
    std::atomic<bool> stop_ {false};
    std::atomic<long> peak_ {0};
    std::thread thread_;
};

// Counts the paints of a widget, to show the log's view was drawn at all.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    qint64 count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

struct Result {
    long rssStartKiB = 0;
    long rssPeakKiB = 0;
    long rssHalfKiB = 0;   // halfway through the stream
    long rssStreamEndKiB = 0; // as the stream ends, before Close
    long rssEndKiB = 0;
    qint64 worstLateMs = 0;
    qint64 chunks = 0;
    qint64 bytes = 0;
    qint64 closeClickMs = 0;
    qint64 closeDrainedMs = 0;
    int waitingAtClose = 0;
    bool logShown = false;
    qint64 logInserted = 0;  // rows the model took in over the run
    int logRows = 0;         // rows it holds at the end
    int logSent = 0;
    int logShownChunks = 0;  // received and shown
    int logDropped = 0;      // received, not shown
    int logNotes = 0;
    QString logFirstDropReason;
    qint64 logPaints = -1;   // -1: no window
};

Result Run(const QByteArray &pace, bool afterSetting, int seconds, bool logWindow)
{
    Result result;
    SimProgram sim({QStringLiteral("--stream"), QString::fromLatin1(pace)});
    MessageRecorder recorder; // no box may block the run
    TForm1 form;
    if (!OpenLinkOn(form, sim.link)) {
        std::fprintf(stderr, "the link did not open\n");
        std::exit(1);
    }
    TrafficLogModel *log = form.trafficLog().model();
    QObject::connect(log, &QAbstractItemModel::rowsInserted, &form,
                     [&](const QModelIndex &, int first, int last) { result.logInserted += last - first + 1; });
    PaintCounter *paints = nullptr;
    if (logWindow) {
        Find<QPushButton>(form, "LogButton")->click();
        if (TrafficLogWindow *w = form.trafficLogWindow()) {
            paints = new PaintCounter(w->view()->viewport());
            result.logShown = w->isVisible();
        }
    }
    if (afterSetting)
        Find<QPushButton>(form, "Button24")->click(); // operation mode Set: kind 100 from now on

    QElapsedTimer lastChunk;
    lastChunk.start();
    QObject::connect(form.Comm1, &TComm::OnReceiveData, &form,
                     [&](TComm *, const char *, quint16 length) {
                         ++result.chunks;
                         result.bytes += length;
                         lastChunk.restart();
                     });

    QElapsedTimer tickClock;
    tickClock.start();
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        result.worstLateMs = qMax(result.worstLateMs, tickClock.restart() - 50);
    });

    result.rssStartKiB = Memory::ResidentKiB();
    {
        RssSampler sampler;
        probe.start();
        QElapsedTimer run;
        run.start();
        // Two samples in the second half: equal ones say the memory is flat.
        while (run.elapsed() < seconds * 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        result.rssHalfKiB = Memory::ResidentKiB();
        while (run.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        result.rssStreamEndKiB = Memory::ResidentKiB();
        probe.stop();

        // Close: the click, then the chunks already read before it.
        result.waitingAtClose = form.Comm1->ChunksWaiting();
        QElapsedTimer close;
        close.start();
        Find<QPushButton>(form, "Button1")->click();
        result.closeClickMs = close.elapsed();
        while (lastChunk.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        result.closeDrainedMs = close.elapsed() - 500;
        result.rssPeakKiB = sampler.peak();
    }
    result.rssEndKiB = Memory::ResidentKiB();
    if (paints)
        result.logPaints = paints->count;
    log->flush();
    result.logRows = log->rowCount();
    for (int row = 0; row < log->rowCount(); ++row) {
        const TrafficEntry &e = log->entry(row);
        switch (e.direction) {
        case TrafficEntry::Direction::Sent:
            ++result.logSent;
            break;
        case TrafficEntry::Direction::Received:
            if (e.shown) {
                ++result.logShownChunks;
            } else {
                ++result.logDropped;
                if (result.logFirstDropReason.isEmpty())
                    result.logFirstDropReason = e.note;
            }
            break;
        case TrafficEntry::Direction::Note:
            ++result.logNotes;
            break;
        }
    }
    if (!recorder.shown.isEmpty())
        std::fprintf(stderr, "shown: %s\n", qPrintable(recorder.shown.first().second));
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    int seconds = 60;
    bool logWindow = false;
    QList<QByteArray> paces;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--log-window")
            logWindow = true;
        else if (arg == "line")
            paces << "11520"; // 115200 baud, 10 bits a byte
        else if (arg == "full")
            paces << "full";
        else
            seconds = arg.toInt();
    }
    if (paces.isEmpty())
        paces = {"11520", "full"};

    std::printf("traffic log window %s\n", logWindow ? "open" : "closed");
    std::printf("%-6s %-14s %9s %9s %9s %9s %9s %9s %9s %11s %8s %8s %8s\n", "pace", "state", "rss0 KiB",
                "half KiB", "last KiB", "peak KiB", "end KiB", "late ms", "chunks", "bytes", "waiting", "close ms",
                "drain ms");
    QList<std::pair<QByteArray, Result>> results;
    for (const QByteArray &pace : paces) {
        for (const bool afterSetting : {false, true}) {
            const Result r = Run(pace, afterSetting, seconds, logWindow);
            const QByteArray state = afterSetting ? "after setting" : "idle";
            std::printf("%-6s %-14s %9ld %9ld %9ld %9ld %9ld %9lld %9lld %11lld %8d %8lld %8lld\n",
                        pace.constData(), state.constData(), r.rssStartKiB, r.rssHalfKiB, r.rssStreamEndKiB,
                        r.rssPeakKiB, r.rssEndKiB, r.worstLateMs, r.chunks, r.bytes,
                        r.waitingAtClose, r.closeClickMs, r.closeDrainedMs);
            std::fflush(stdout);
            results.append({pace + ' ' + state, r});
        }
    }
    std::printf("\ntraffic log: rows inserted over the run, then the rows held at the end by kind\n");
    std::printf("%-20s %6s %10s %7s %6s %11s %8s %6s %8s  %s\n", "run", "window", "inserted", "held",
                "sent", "rcv shown", "dropped", "notes", "paints", "reason of the first dropped");
    for (const auto &[name, r] : results)
        std::printf("%-20s %6s %10lld %7d %6d %11d %8d %6d %8s  %s\n", name.constData(),
                    r.logPaints < 0 ? "closed" : (r.logShown ? "open" : "hidden"), r.logInserted,
                    r.logRows, r.logSent, r.logShownChunks, r.logDropped, r.logNotes,
                    r.logPaints < 0 ? "-" : QByteArray::number(r.logPaints).constData(),
                    r.logFirstDropReason.isEmpty() ? "-" : qPrintable(r.logFirstDropReason));
    return 0;
}
