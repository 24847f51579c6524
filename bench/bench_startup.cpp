// Start-up cost of the panel against an empty Qt window. A program to run
// and read, not a test: figures depend on the machine, its load and the X
// server.
//   bench_startup [runs]          (default 9; needs DISPLAY, e.g. under Xvfb)
// Each run starts this program again twice, once as "--empty" (a bare
// QWidget) and once as "--panel" (the real window), alternating, and takes
// from each child: the time from the parent starting it to the window's
// first paint reaching the screen, and the resident memory one second after.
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

Sample RunChild(const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = NowNs();
    child.start(QCoreApplication::applicationFilePath(), {mode});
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

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--empty") == 0)
        return Child(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--panel") == 0)
        return Child(argc, argv, true);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "warning: no DISPLAY; the children use whatever platform Qt picks\n");

    std::vector<double> emptyMs, panelMs, emptyKiB, panelKiB;
    std::printf("run  empty-ms  panel-ms  empty-KiB  panel-KiB\n");
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so neither always meets a warmer cache.
        Sample e, p;
        if (i % 2 == 0) {
            e = RunChild(QStringLiteral("--empty"));
            p = RunChild(QStringLiteral("--panel"));
        } else {
            p = RunChild(QStringLiteral("--panel"));
            e = RunChild(QStringLiteral("--empty"));
        }
        std::printf("%3d  %8.1f  %8.1f  %9ld  %9ld\n", i + 1, e.startupMs, p.startupMs, e.rssKiB, p.rssKiB);
        if (e.startupMs < 0 || p.startupMs < 0 || e.rssKiB < 0 || p.rssKiB < 0) {
            std::fprintf(stderr, "run %d failed: a child did not report\n", i + 1);
            return 1;
        }
        emptyMs.push_back(e.startupMs);
        panelMs.push_back(p.startupMs);
        emptyKiB.push_back(double(e.rssKiB));
        panelKiB.push_back(double(p.rssKiB));
    }
    const double em = Median(emptyMs), pm = Median(panelMs);
    const double ek = Median(emptyKiB), pk = Median(panelKiB);
    std::printf("\nmedians over %d runs\n", runs);
    std::printf("start-up to first shown: empty %.1f ms, panel %.1f ms, ratio %.2f\n", em, pm, pm / em);
    std::printf("resident 1 s after:      empty %.0f KiB, panel %.0f KiB, ratio %.2f\n", ek, pk, pk / ek);
    return 0;
}
