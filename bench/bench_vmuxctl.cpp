// vmuxctl's wall time against vmux-sim: a program to run and read, not a
// test. One board and several boards at once, for a read and for a write
// with its read-back, each case over several rounds; the ratio of the
// several-board median to the one-board median tells whether the boards are
// really worked side by side. A read is 19 exchanges; the write of a whole
// board is 26 settings and 19 read-backs.
//   bench_vmuxctl [--rounds N] [--boards N]
// With --stream the boards stream without a pause (vmux-sim --stream full)
// and what is measured is vmuxctl's peak resident size, for info and for a
// write of two settings, one board and several, at two time-outs: a reply is bounded, so the
// figure must not grow with the time-out or the stream's speed.
//   bench_vmuxctl --stream [--boards N]
#include "boardconfig.h"
#include "benchctl.h"
#include "simprogram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// A whole board, every value away from the factory's, so a write sends
// every setting and reads every one back.
QByteArray WholeBoard()
{
    BoardConfig c;
    c.mode = 2;
    c.ports = {PortConfig{19200, 0, 1}, PortConfig{115200, 2, 2}, PortConfig{4800, 1, 1}, PortConfig{38400, 0, 2}};
    c.mode0Timeout = 15;
    c.pollingInterval = 7;
    c.readTimeout = 30;
    for (int k = 1; k <= 9; ++k) {
        SlotConfig slot;
        slot.slot = k;
        slot.enabled = k % 2 == 0;
        slot.command = QByteArray::number(k * 1111, 16).rightJustified(8, '0').toUpper() + "0002B5E9";
        slot.header = std::array<QByteArray, 3>{QByteArray::number(k + 16, 16).toUpper(), "04", "10"};
        c.slotList << slot;
    }
    return WriteBoardConfig(c);
}

int StreamMemory(int boards)
{
    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList paths;
    for (int i = 0; i < boards; ++i) {
        sims.push_back(std::make_unique<SimProgram>(QStringList{QStringLiteral("--stream"), QStringLiteral("full")}));
        if (sims.back()->path.isEmpty()) {
            std::fprintf(stderr, "the simulator did not start\n");
            return 1;
        }
        paths << sims.back()->path;
    }
    // Two settings: a line that is taken for answering would otherwise keep
    // a write going for minutes.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("board.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "ports": {"C": {"baud": 38400}}})") < 0)
            return 1;
    }
    std::printf("load average before: %s\n", LoadAverage().constData());
    std::printf("vmuxctl against vmux-sim --stream full: exit status, wall time, peak resident size\n");
    const ChildRun help = RunVmuxctlChild({QStringLiteral("--help")});
    std::printf("  %-40s exit %3d %9.0f ms %8.1f MB\n", "--help (start and exit)", help.exit, help.ms, help.residentMb);
    for (const char *timeout : {"1000", "3000"}) {
        for (const bool write : {false, true}) {
            for (int n : {1, boards}) {
                QStringList arguments{QStringLiteral("-p"), paths.mid(0, n).join(QLatin1Char(',')), QStringLiteral("--timeout"),
                                      QString::fromLatin1(timeout)};
                arguments << (write ? QStringList{QStringLiteral("write"), file} : QStringList{QStringLiteral("info")});
                const ChildRun peak = RunVmuxctlChild(arguments);
                const QByteArray name = QByteArray(write ? "write" : "info") + ", " + QByteArray::number(n)
                    + (n == 1 ? " board" : " boards") + ", --timeout " + timeout;
                std::printf("  %-40s exit %3d %9.0f ms %8.1f MB\n", name.constData(), peak.exit, peak.ms, peak.residentMb);
            }
        }
    }
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    int boards = 8;
    bool stream = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--stream")
            stream = true;
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (arg == "--boards" && i + 1 < argc)
            boards = std::max(2, atoi(argv[++i]));
    }
    if (stream)
        return StreamMemory(boards);

    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList paths;
    for (int i = 0; i < boards; ++i) {
        sims.push_back(std::make_unique<SimProgram>());
        if (sims.back()->path.isEmpty()) {
            std::fprintf(stderr, "the simulator did not start\n");
            return 1;
        }
        // The pseudo-terminals' own names differ where the links' do not,
        // so "{port}" gives each board its file.
        paths << sims.back()->path;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("board.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(WholeBoard()) < 0)
            return 1;
    }
    const QString output = dir.filePath(QStringLiteral("read-{port}.json"));

    std::printf("load average before: %s\n", LoadAverage().constData());
    std::printf("vmuxctl against vmux-sim, %d rounds, wall time in ms (min / median / max):\n", rounds);

    std::vector<double> startUp;
    for (int r = 0; r < rounds; ++r)
        startUp.push_back(TimeRun({QStringLiteral("--help")}));
    const Spread s = SpreadOf(startUp);
    std::printf("  %-34s %8.1f / %8.1f / %8.1f\n", "--help (start and exit)", s.min, s.median, s.max);

    const struct {
        const char *name;
        QStringList arguments;
        int exchanges;
    } commands[] = {
        {"read", {QStringLiteral("read"), QStringLiteral("-o"), output}, 19},
        {"write FILE (and verify)", {QStringLiteral("write"), file}, 45},
    };
    for (const auto &command : commands) {
        double one = 0;
        for (int n : {1, boards}) {
            const QStringList ports{QStringLiteral("-p"), paths.mid(0, n).join(QLatin1Char(','))};
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                const double ms = TimeRun(ports + command.arguments);
                if (ms < 0)
                    return 1;
                times.push_back(ms);
            }
            const Spread t = SpreadOf(times);
            const QByteArray name = QByteArray(command.name) + (n == 1 ? ", 1 board" : ", " + QByteArray::number(n) + " boards");
            std::printf("  %-34s %8.1f / %8.1f / %8.1f   %6.1f per exchange", name.constData(), t.min, t.median, t.max,
                        t.median / command.exchanges);
            if (n == 1)
                one = t.median;
            else
                std::printf("   %d/1 = %.2f", n, t.median / one);
            std::printf("\n");
        }
    }
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}
