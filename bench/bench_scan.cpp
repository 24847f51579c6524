// How long vmuxctl scan takes: one port and eight at once, boards at the
// first setting tried and at late ones, and ports nobody answers on (each
// waits out every setting). A program to run and read, not a test.
//   bench_scan [--runs N]   (default 3; the median is printed)
#include "benchctl.h"
#include "ptypair.h"
#include "simprogram.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Board {
    int baud;
    int stopBits;
};

// Milliseconds from start to exit of one scan of `ports`; negative when its
// exit status was not `status`.
double TimeScan(const QStringList &ports, int status)
{
    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments({QStringLiteral("scan"), QStringLiteral("-q"), QStringLiteral("-p"), ports.join(QLatin1Char(','))});
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != status) {
        std::fprintf(stderr, "scan failed (exit %d):\n%s", process.exitCode(), process.readAllStandardOutput().constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());

    std::printf("load at start: %s\n", LoadAverage().constData());
    std::printf("%-44s %10s\n", "case", "median ms");
    const auto report = [&](const char *name, const std::vector<Board> &boards, int silent) {
        std::vector<std::unique_ptr<SimProgram>> sims;
        std::vector<std::unique_ptr<PtyPair>> quiet;
        QStringList ports;
        for (const Board &board : boards) {
            sims.push_back(std::make_unique<SimProgram>(QStringList{QStringLiteral("--baud"), QString::number(board.baud),
                                                                    QStringLiteral("--stop"), QString::number(board.stopBits)}));
            ports << sims.back()->link;
        }
        for (int i = 0; i < silent; ++i) {
            quiet.push_back(std::make_unique<PtyPair>());
            ports << quiet.back()->slavePath();
        }
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
            times.push_back(TimeScan(ports, boards.empty() ? 4 : 0));
        std::printf("%-44s %10.0f\n", name, Median(times));
        std::fflush(stdout);
    };
    report("1 board, 9600 N1 (first setting)", {{9600, 1}}, 0);
    report("1 board, 1200 2 stop bits (44th setting)", {{1200, 2}}, 0);
    report("8 boards, every rate, 1 or 2 stop bits",
           {{9600, 1}, {19200, 2}, {115200, 1}, {38400, 2}, {57600, 1}, {4800, 2}, {2400, 1}, {1200, 2}}, 0);
    report("1 silent port (48 settings x 300 ms)", {}, 1);
    report("8 silent ports", {}, 8);
    std::printf("load at end: %s\n", LoadAverage().constData());
    return 0;
}
