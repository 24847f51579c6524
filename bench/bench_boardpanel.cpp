// The panel's Read board and Write board (with its read-back) against
// vmux-sim, next to vmuxctl on the same board: a program to run and read,
// not a test. Each round times vmuxctl as a program (start to exit) and the
// panel's run (press to status line), on one simulator; the panel closes its
// line while vmuxctl has it. A 50 ms timer runs in the window during each
// Read board and its worst lateness tells how responsive the window stays.
//   bench_boardpanel [--rounds N]
#include "boardpress.h"
#include "benchctl.h"
#include "boardfile.h"
#include "controls.h"
#include "preload.h"
#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"
#include "wholeboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Max(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A press of a whole-board button, in milliseconds until its run ended with
// `done` on the status line; negative otherwise. `lateness`, when given,
// gets the worst lateness of a 50 ms timer that ran in the window meanwhile.
double TimePress(TForm1 &form, const char *button, const QString &done, double *lateness = nullptr)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(50);
    QElapsedTimer since;
    double worst = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worst = std::max(worst, double(since.nsecsElapsed()) / 1e6 - 50);
        since.restart();
    });
    QElapsedTimer clock;
    clock.start();
    since.start();
    timer.start();
    PressAndAwaitRun(form, Find<QPushButton>(form, button));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    timer.stop();
    if (lateness)
        *lateness = worst;
    const QString status = Find<QLabel>(form, "StatusLine")->text();
    if (status != done) {
        std::fprintf(stderr, "%s ended with: %s\n", button, qPrintable(status));
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }

    SimProgram sim;
    if (sim.path.isEmpty() || !PreloadBoard(sim.link, WholeBoard())) {
        std::fprintf(stderr, "the simulator did not start or take the board\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("board.json"));
    if (!SaveBoardFile(file, WholeBoard()).isEmpty())
        return 1;

    MessageRecorder recorder; // a box would stop the run
    TForm1 form;
    const QString read = QStringLiteral("Read board: system parameters and 9 slots read.");
    const QString written = QStringLiteral("Wrote board and verified: no difference.");
    std::vector<double> ctlRead, panelRead, ctlWrite, panelWrite, late;
    std::printf("load average before: %s\n", LoadAverage().constData());
    for (int round = 0; round < rounds; ++round) {
        ctlRead.push_back(TimeRun({QStringLiteral("-p"), sim.link, QStringLiteral("read")}));
        ctlWrite.push_back(TimeRun({QStringLiteral("-p"), sim.link, QStringLiteral("write"), file}));
        if (!OpenLinkOn(form, sim.link)) {
            std::fprintf(stderr, "the panel did not open the line\n");
            return 1;
        }
        double lateness = 0;
        panelRead.push_back(TimePress(form, "ReadBoardButton", read, &lateness));
        late.push_back(lateness);
        panelWrite.push_back(TimePress(form, "WriteBoardButton", written));
        Find<QPushButton>(form, "Button1")->click(); // Close, for vmuxctl's turn
    }
    const auto failed = [](const std::vector<double> &v) { return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; }); };
    if (failed(ctlRead) || failed(ctlWrite) || failed(panelRead) || failed(panelWrite) || !recorder.shown.isEmpty()) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("one board on vmux-sim, %d rounds, medians (max):\n", rounds);
    std::printf("  read (19 queries):        vmuxctl %7.0f ms (%5.0f)   panel %7.0f ms (%5.0f)   panel/vmuxctl %.3f\n",
                Median(ctlRead), Max(ctlRead), Median(panelRead), Max(panelRead), Median(panelRead) / Median(ctlRead));
    std::printf("  write + verify (26 + 19): vmuxctl %7.0f ms (%5.0f)   panel %7.0f ms (%5.0f)   panel/vmuxctl %.3f\n",
                Median(ctlWrite), Max(ctlWrite), Median(panelWrite), Max(panelWrite),
                Median(panelWrite) / Median(ctlWrite));
    std::printf("  a 50 ms timer in the window during Read board: worst lateness %.1f ms (median of rounds %.1f ms)\n",
                Max(late), Median(late));
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}
