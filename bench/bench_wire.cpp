// Whole-board work against the time the serial line itself needs: vmux-sim
// paces its wire (--wire) at the rate the other side set and thinks for
// --reply-delay before each reply; the wire time of a run is the bytes that
// crossed (10 bits each, both ways) plus one reply delay per reply, as the
// simulator counted them. Prints each run's time over its wire time, with
// replies ended as soon as their layout is whole and, for comparison, with
// every reply ended only after 100 ms of quiet. A program to run and read,
// not a test.
//   bench_wire [--rounds N] [--reply-delay MS]   (run with QT_QPA_PLATFORM=offscreen)
#include "boardpress.h"
#include "benchctl.h"
#include "controls.h"
#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Traffic {
    qint64 in = 0;
    qint64 out = 0;
    qint64 replies = 0;
};

// "traffic in N out N replies N"
Traffic TrafficOf(SimProgram &sim)
{
    const QList<QByteArray> words = sim.control("traffic").split(' ');
    if (words.size() != 7 || words.at(0) != "traffic") {
        std::fprintf(stderr, "the simulator did not tell its traffic\n");
        std::exit(1);
    }
    return {words.at(2).toLongLong(), words.at(4).toLongLong(), words.at(6).toLongLong()};
}

struct Run {
    double ms = -1;     // start to end
    double wireMs = 0;  // the busiest board's wire time
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values.at(values.size() / 2);
}

class Bench {
public:
    Bench(int rate, int boards, int replyDelayMs) : rate_(rate), replyDelayMs_(replyDelayMs)
    {
        for (int i = 0; i < boards; ++i) {
            sims_.push_back(std::make_unique<SimProgram>(
                QStringList{QStringLiteral("--wire"), QStringLiteral("--reply-delay"), QString::number(replyDelayMs)}));
            if (sims_.back()->path.isEmpty()) {
                std::fprintf(stderr, "the simulator did not start\n");
                std::exit(1);
            }
            ports_ << sims_.back()->link;
        }
    }

    QStringList CtlArgs(const QStringList &rest, bool quietRule) const
    {
        QStringList args{QStringLiteral("-q"), QStringLiteral("--baud"), QString::number(rate_), QStringLiteral("-p"),
                         ports_.join(QLatin1Char(','))};
        if (quietRule)
            args << QStringLiteral("--wait-quiet");
        return args + rest;
    }

    // One run of `work`, its wire time read off the simulators around it.
    template <typename Work> Run Time(Work work)
    {
        std::vector<Traffic> before;
        for (auto &sim : sims_)
            before.push_back(TrafficOf(*sim));
        Run run;
        run.ms = work();
        for (size_t i = 0; i < sims_.size(); ++i) {
            const Traffic after = TrafficOf(*sims_[i]);
            const double bytes = double(after.in - before[i].in + after.out - before[i].out);
            const double wire = bytes * 10 * 1000 / rate_ + double(after.replies - before[i].replies) * replyDelayMs_;
            run.wireMs = std::max(run.wireMs, wire);
        }
        return run;
    }

    const QStringList &ports() const { return ports_; }
    int rate() const { return rate_; }

private:
    int rate_;
    int replyDelayMs_;
    std::vector<std::unique_ptr<SimProgram>> sims_;
    QStringList ports_;
};

void Report(const char *what, const std::vector<Run> &runs)
{
    std::vector<double> ms, wire, ratio;
    for (const Run &run : runs) {
        if (run.ms < 0) {
            std::printf("  %-34s failed\n", what);
            return;
        }
        ms.push_back(run.ms);
        wire.push_back(run.wireMs);
        ratio.push_back(run.ms / run.wireMs);
    }
    std::printf("  %-34s %8.0f ms   wire %7.0f ms   %5.2f x\n", what, Median(ms), Median(wire), Median(ratio));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int rounds = 3;
    int replyDelay = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--reply-delay")
            replyDelay = std::max(0, std::atoi(argv[++i]));
    }
    QTemporaryDir dir;
    std::printf("load average before: %s\n", LoadAverage().constData());
    std::printf("vmux-sim --wire --reply-delay %d; medians of %d rounds; time, wire time, time over wire time\n",
                replyDelay, rounds);
    for (const int rate : {9600, 115200}) {
        for (const int boards : {1, 8}) {
            Bench bench(rate, boards, replyDelay);
            std::printf("%d bit/s, %d board%s:\n", rate, boards, boards == 1 ? "" : "s");
            const QString files = dir.filePath(QStringLiteral("b%1-{port}.json").arg(rate));
            const QString file = dir.filePath(QStringLiteral("b%1-ttyVMUX0.json").arg(rate));
            for (const bool quietRule : {false, true}) {
                std::vector<Run> reads, writes;
                for (int round = 0; round < rounds; ++round) {
                    reads.push_back(bench.Time([&] {
                        return TimeRun(bench.CtlArgs({QStringLiteral("read"), QStringLiteral("-o"), files}, quietRule));
                    }));
                    writes.push_back(bench.Time([&] {
                        return TimeRun(bench.CtlArgs({QStringLiteral("write"), file}, quietRule));
                    }));
                }
                Report(quietRule ? "vmuxctl read, 100 ms rule" : "vmuxctl read", reads);
                Report(quietRule ? "vmuxctl write + verify, 100 ms rule" : "vmuxctl write + verify", writes);
            }
            if (boards != 1)
                continue;
            // The panel's Read board on the same line, at the same rate.
            MessageRecorder recorder;
            TForm1 form;
            auto *baud = Find<QComboBox>(form, "ComboBox1");
            baud->setCurrentIndex(baud->findText(QString::number(rate)));
            if (!OpenLinkOn(form, bench.ports().constFirst())) {
                std::fprintf(stderr, "the panel did not open the line\n");
                return 1;
            }
            std::vector<Run> panel;
            const QString done = QStringLiteral("Read board: system parameters and 9 slots read.");
            for (int round = 0; round < rounds; ++round) {
                panel.push_back(bench.Time([&] {
                    QElapsedTimer clock;
                    clock.start();
                    PressAndAwaitRun(form, Find<QPushButton>(form, "ReadBoardButton"));
                    const double ms = double(clock.nsecsElapsed()) / 1e6;
                    return Find<QLabel>(form, "StatusLine")->text() == done ? ms : -1.0;
                }));
            }
            Report("panel Read board", panel);
            Find<QPushButton>(form, "Button1")->click();
        }
    }
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}
