// Start-up cost of the panel against an empty Qt window. A program to run
// and read, not a test: figures depend on the machine, its load and the X
// server.
//   bench_startup [runs] [--panel-program PATH]
//                                 (default 9 runs; needs DISPLAY, e.g. under Xvfb)
// Each run starts this program again twice, once as "--empty" (a bare
// QWidget) and once as "--panel" (the real window), alternating, and takes
// from each child: the time from the parent starting it to the window's
// first paint reaching the screen, and the resident memory one second after.
// --panel-program PATH measures a second build in the same run: PATH is a
// bench_startup built from other sources (its children speak the same two
// lines), whose "--empty" and "--panel" children are started in the same
// rounds, the four in a rotating order, so both builds meet the same load.
// Each build's panel is set against its own empty window: the two binaries
// differ in size, and so may the cost of loading them.
#include "tform1.h"

#include "memory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes the first paint of the window; the moment is taken once the event
// loop is back, after the painted contents have been flushed to the screen.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                std::printf("shown %lld\n", static_cast<long long>(NowNs()));
                std::fflush(stdout);
                QTimer::singleShot(1000, qApp, [] {
                    std::printf("rss %ld\n", Memory::ResidentKiB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

int Child(int argc, char *argv[], bool panel)
{
    QApplication app(argc, argv);
    if (panel) {
        TForm1 Form1;
        new FirstPaint(&Form1);
        Form1.show();
        return app.exec();
    }
    QWidget empty;
    empty.resize(767, 614);
    new FirstPaint(&empty);
    empty.show();
    return app.exec();
}

struct Sample {
    double startupMs = -1;
    long rssKiB = -1;
};

Sample RunChild(const QString &program, const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = NowNs();
    child.start(program, {mode});
    Sample s;
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return s;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("shown "))
            s.startupMs = double(line.mid(6).toLongLong() - started) / 1e6;
        else if (line.startsWith("rss "))
            s.rssKiB = line.mid(4).toLong();
    }
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One child kind of one build and what it reported over the runs.
struct Series {
    QString program;
    QString mode;
    std::vector<double> ms;
    std::vector<double> kib;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--empty") == 0)
        return Child(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--panel") == 0)
        return Child(argc, argv, true);

    QCoreApplication app(argc, argv);
    int runs = 9;
    QString other;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--panel-program") == 0 && i + 1 < argc) {
            other = QString::fromLocal8Bit(argv[++i]);
        } else if (std::atoi(argv[i]) > 0) {
            runs = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "usage: bench_startup [runs] [--panel-program PATH]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "warning: no DISPLAY; the children use whatever platform Qt picks\n");

    const QString self = QCoreApplication::applicationFilePath();
    // This build's pair first, then the other build's: [empty, panel, other empty, other panel].
    std::vector<Series> series = {{self, QStringLiteral("--empty"), {}, {}},
                                  {self, QStringLiteral("--panel"), {}, {}}};
    if (!other.isEmpty()) {
        series.push_back({other, QStringLiteral("--empty"), {}, {}});
        series.push_back({other, QStringLiteral("--panel"), {}, {}});
        std::printf("this build:  %s\nother build: %s\n", qPrintable(self), qPrintable(other));
        std::printf("run  empty-ms  panel-ms  empty-KiB  panel-KiB  o-empty-ms  o-panel-ms  o-empty-KiB  "
                    "o-panel-KiB\n");
    } else {
        std::printf("run  empty-ms  panel-ms  empty-KiB  panel-KiB\n");
    }
    const size_t kinds = series.size();
    for (int i = 0; i < runs; ++i) {
        // Rotate which goes first, so no child always meets a warmer cache.
        std::vector<Sample> got(kinds);
        for (size_t k = 0; k < kinds; ++k) {
            const size_t which = (k + size_t(i)) % kinds;
            got[which] = RunChild(series[which].program, series[which].mode);
        }
        std::printf("%3d", i + 1);
        for (size_t pair = 0; pair < kinds; pair += 2) {
            const Sample &e = got[pair], &p = got[pair + 1];
            std::printf(pair ? "  %10.1f  %10.1f  %11ld  %11ld" : "  %8.1f  %8.1f  %9ld  %9ld", e.startupMs,
                        p.startupMs, e.rssKiB, p.rssKiB);
        }
        std::printf("\n");
        std::fflush(stdout);
        for (size_t k = 0; k < kinds; ++k) {
            if (got[k].startupMs < 0 || got[k].rssKiB < 0) {
                std::fprintf(stderr, "run %d failed: %s %s did not report\n", i + 1,
                             qPrintable(series[k].program), qPrintable(series[k].mode));
                return 1;
            }
            series[k].ms.push_back(got[k].startupMs);
            series[k].kib.push_back(double(got[k].rssKiB));
        }
    }

    std::printf("\nmedians over %d runs\n", runs);
    std::vector<double> timeRatio, memoryRatio;
    for (size_t pair = 0; pair < kinds; pair += 2) {
        const double em = Median(series[pair].ms), pm = Median(series[pair + 1].ms);
        const double ek = Median(series[pair].kib), pk = Median(series[pair + 1].kib);
        if (kinds > 2)
            std::printf("%s\n", pair ? "other build (--panel-program)" : "this build");
        std::printf("start-up to first shown: empty %.1f ms, panel %.1f ms, ratio %.3f\n", em, pm, pm / em);
        std::printf("resident 1 s after:      empty %.0f KiB, panel %.0f KiB, ratio %.3f\n", ek, pk, pk / ek);
        timeRatio.push_back(pm / em);
        memoryRatio.push_back(pk / ek);
    }
    if (kinds > 2) {
        // Per-run ratios too: each run's four children met the same moment's load.
        std::vector<double> perRunTime, perRunMemory;
        for (size_t r = 0; r < series[0].ms.size(); ++r) {
            perRunTime.push_back((series[1].ms[r] / series[0].ms[r]) / (series[3].ms[r] / series[2].ms[r]));
            perRunMemory.push_back((series[1].kib[r] / series[0].kib[r]) / (series[3].kib[r] / series[2].kib[r]));
        }
        std::printf("this build's ratio over the other's: time %.3f, memory %.3f (of the medians); "
                    "median of the per-run quotients: time %.3f, memory %.3f\n",
                    timeRatio[0] / timeRatio[1], memoryRatio[0] / memoryRatio[1], Median(perRunTime),
                    Median(perRunMemory));
    }
    return 0;
}
