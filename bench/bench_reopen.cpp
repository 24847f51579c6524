// What waiting for a lost port costs: the panel's CPU time while it waits
// for an unplugged device to come back. A program to run and read, not a
// test.
//   bench_reopen [--seconds N]   (default 60; run with QT_QPA_PLATFORM=offscreen)
#include "controls.h"
#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double CpuSecondsNow();

// The window's own event loop for `seconds`, nothing else waking it.
double CpuOver(int seconds)
{
    const double before = CpuSecondsNow();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return CpuSecondsNow() - before;
}

double CpuSecondsNow()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
    }
    // The device stays away for the whole run.
    SimProgram sim({QStringLiteral("--replug-ms"), QString::number((seconds + 60) * 1000)});
    MessageRecorder recorder;
    TForm1 form;
    if (sim.path.isEmpty() || !OpenLinkOn(form, sim.link) || !sim.control("drop-after 1").startsWith("ok")) {
        std::fprintf(stderr, "the simulator did not start or the panel did not open it\n");
        return 1;
    }
    Find<QPushButton>(form, "Button49")->click();
    if (!QTest::qWaitFor([&] { return form.WaitingToReopen(); }, 15000)) {
        std::fprintf(stderr, "the panel is not waiting for the port\n");
        return 1;
    }
    const double waiting = CpuOver(seconds);
    const bool stillWaiting = form.WaitingToReopen();
    // The same window not waiting, for comparison.
    Find<QCheckBox>(form, "ReopenBox")->setChecked(false);
    const double idle = CpuOver(seconds);
    std::printf("CPU time over %d s: waiting for %s to come back %.3f s (%.3f %% of one core), "
                "the same window not waiting %.3f s; still waiting at the end: %s\n",
                seconds, qPrintable(sim.link), waiting, 100.0 * waiting / seconds, idle, stillWaiting ? "yes" : "no");
    return stillWaiting ? 0 : 1;
}
