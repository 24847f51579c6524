// The simulator's pauses and stream pace against the real clock: a program
// to run and read, not a test (tst_simdevice checks the pauses on a clock
// of its own). vmux-sim runs as a child on a pseudo-terminal; this process
// plays the panel.
//   bench_simpace [--seconds S] [--rounds N]
#include "simprogram.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QByteArray kQuery = "PPPPPP#VAR#";
const QByteArray kIdentity = "VELLUMAR MUX V1.0 OK";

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

// Bytes a second that reach the far end, after a first half second let go.
double StreamRate(const QString &pace, int seconds)
{
    SimProgram sim({QStringLiteral("--stream"), pace});
    SlaveEnd line(sim.link);
    if (sim.path.isEmpty() || !line.isOpen())
        return -1;
    line.readFor(500);
    QElapsedTimer clock;
    clock.start();
    qint64 total = 0;
    while (clock.elapsed() < seconds * 1000)
        total += line.readFor(int(seconds * 1000 - clock.elapsed())).size();
    return double(total) * 1000.0 / double(clock.elapsed());
}

// For each query: ms from sending it to the first byte of the reply, and
// from the first part's last byte to the second part's first (split only).
void ReplyTimes(const QStringList &options, int rounds, std::vector<double> &first, std::vector<double> &gap)
{
    SimProgram sim(options);
    SlaveEnd line(sim.link);
    if (sim.path.isEmpty() || !line.isOpen())
        return;
    const qsizetype cut = kIdentity.size() / 2;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        line.send(kQuery);
        QByteArray got;
        qint64 firstEnd = -1;
        qint64 secondStart = -1;
        for (const SlaveEnd::Arrival &a : line.arrivals(5000, kIdentity.size())) {
            if (got.isEmpty())
                first.push_back(double(a.atMs));
            got += a.data;
            if (got.size() <= cut)
                firstEnd = a.atMs;
            else if (secondStart < 0)
                secondStart = a.atMs;
        }
        if (firstEnd >= 0 && secondStart >= 0)
            gap.push_back(double(secondStart - firstEnd));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 3;
    int rounds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray arg = argv[i];
        if (arg == "--seconds")
            seconds = std::max(1, atoi(argv[i + 1]));
        else if (arg == "--rounds")
            rounds = std::max(1, atoi(argv[i + 1]));
    }

    std::printf("stream pace, %d s each after 0.5 s let go:\n", seconds);
    for (const char *pace : {"2000", "11520", "50000"}) {
        const double rate = StreamRate(QString::fromLatin1(pace), seconds);
        std::printf("  --stream %-6s %10.0f B/s  (%.3f of the pace asked)\n", pace, rate, rate / atof(pace));
    }
    std::printf("  --stream full   %10.0f B/s\n", StreamRate(QStringLiteral("full"), seconds));

    std::printf("reply times over %d queries (ms, min / median / max):\n", rounds);
    const struct {
        const char *name;
        QStringList options;
    } cases[] = {
        {"clean", {}},
        {"--delay-ms 400", {QStringLiteral("--delay-ms"), QStringLiteral("400")}},
        {"--split (pause 250)", {QStringLiteral("--split")}},
        {"--split --split-pause-ms 120", {QStringLiteral("--split"), QStringLiteral("--split-pause-ms"), QStringLiteral("120")}},
    };
    for (const auto &c : cases) {
        std::vector<double> first, gap;
        ReplyTimes(c.options, rounds, first, gap);
        const Spread f = SpreadOf(first);
        std::printf("  %-30s first byte %6.1f / %6.1f / %6.1f", c.name, f.min, f.median, f.max);
        if (!gap.empty()) {
            const Spread g = SpreadOf(gap);
            std::printf("   pause between parts %6.1f / %6.1f / %6.1f", g.min, g.median, g.max);
        }
        std::printf("\n");
    }
    return 0;
}
