// Boards behind a device server, at scale: a program to run and read, not a
// test. N simulators, each behind its own RFC 2217 and raw TCP accepters of
// one ser2net on loopback; one vmuxctl writes a whole board (26 settings)
// and verifies it (19 read-backs) on one board, then on all N at once.
// For each run: exit status, wall time, vmuxctl's peak resident size
// (ru_maxrss) and the most threads it had (read from /proc while it runs).
//   bench_netports [--boards N] [--rounds R] [--scheme rfc2217|socket|both]
#include "boardconfig.h"
#include "benchctl.h"
#include "ser2netprogram.h"
#include "simprogram.h"
#include "wholeboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    int exit = -1;
    double ms = 0;
    double peakMb = 0;
    int threads = 0;
};

int ThreadsOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return 0;
}

// The most threads vmuxctl had is read from /proc while it runs.
Run RunVmuxctl(const QStringList &arguments)
{
    int threads = 0;
    const ChildRun child = RunVmuxctlChild(arguments, [&](pid_t pid) { threads = std::max(threads, ThreadsOf(pid)); });
    return {child.exit, child.ms, child.residentMb, threads};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int boards = 32;
    int rounds = 3;
    QStringList schemes{QStringLiteral("rfc2217"), QStringLiteral("socket")};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--boards"))
            boards = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--scheme") && args.at(i + 1) != QLatin1String("both"))
            schemes = {args.at(i + 1)};
    }

    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList links;
    for (int i = 0; i < boards; ++i) {
        sims.push_back(std::make_unique<SimProgram>());
        if (sims.back()->path.isEmpty()) {
            std::fprintf(stderr, "simulator %d did not start\n", i);
            return 1;
        }
        links << sims.back()->link;
    }
    Ser2netProgram server(links);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error));
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("whole.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(WriteBoardConfig(WholeBoard())) < 0)
            return 1;
    }

    std::printf("load average before: %s\n", LoadAverage().constData());
    std::printf("vmuxctl write (26 settings) with verify (19 read-backs) through ser2net %s, %d round%s each\n",
                qPrintable(server.configFile()), rounds, rounds == 1 ? "" : "s");
    int failures = 0;
    for (const QString &scheme : schemes) {
        // The other accepter of the same devices: ser2net drops a connection
        // that comes while it still lets go of the device after the last run.
        if (scheme != schemes.constFirst())
            QThread::sleep(1);
        double oneMedian = 0;
        for (const int n : {1, boards}) {
            QStringList ports;
            for (int i = 0; i < n; ++i)
                ports << (scheme == QLatin1String("socket") ? server.raw(i) : server.rfc2217(i));
            std::vector<double> times;
            double peak = 0;
            int threads = 0;
            for (int r = 0; r < rounds; ++r) {
                const Run run = RunVmuxctl({QStringLiteral("-p"), ports.join(QLatin1Char(',')), QStringLiteral("write"), file});
                if (run.exit != 0) {
                    std::printf("  %s x%d: exit %d\n", qPrintable(scheme), n, run.exit);
                    ++failures;
                }
                times.push_back(run.ms);
                peak = std::max(peak, run.peakMb);
                threads = std::max(threads, run.threads);
            }
            const double median = Median(times);
            if (n == 1)
                oneMedian = median;
            std::printf("  %-8s %2d board%s  median %7.0f ms (min %.0f, max %.0f)  %5.2f x one board  peak RSS %6.1f MB  "
                        "threads %d\n",
                        qPrintable(scheme), n, n == 1 ? " " : "s", median, *std::min_element(times.begin(), times.end()),
                        *std::max_element(times.begin(), times.end()), oneMedian > 0 ? median / oneMedian : 0.0, peak,
                        threads);
            std::fflush(stdout);
            if (n == boards)
                break;
        }
    }
    std::printf("load average after: %s\n", LoadAverage().constData());
    return failures == 0 ? 0 : 1;
}
