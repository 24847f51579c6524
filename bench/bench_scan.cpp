// How long vmuxctl scan takes: one port and eight at once, boards at the
// first setting tried and at late ones, and ports nobody answers on (each
// waits out every setting). Then what a scan of many ports holds at its
// peak, at the usual limit of 1024 open files: resident size, threads and
// open files, for 1, 64 and 300 ports (boards answering at the 8th setting,
// so each port stays under way about 2 s). A program to run and read, not
// a test.
//   bench_scan [--runs N] [--many N]   (defaults 3 and 300; medians printed)
#include "benchctl.h"
#include "boardfarm.h"
#include "boardscan.h"
#include "ptypair.h"
#include "simprogram.h"

#include <QCoreApplication>
#include <QDir>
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

// The most a running scan held: threads and open files, read from /proc.
struct Peak {
    int threads = 0;
    int files = 0;
};

void Watch(pid_t pid, Peak &peak)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    // Until it has started vmuxctl the child is a copy of this program, with
    // the farm's terminals open.
    QFile name(proc + QStringLiteral("comm"));
    if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "vmuxctl")
        return;
    peak.files = std::max(peak.files, int(QDir(proc + QStringLiteral("fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()));
    QFile status(proc + QStringLiteral("status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            peak.threads = std::max(peak.threads, line.mid(8).trimmed().toInt());
    }
}

// One scan of `ports` farm boards at 1024 open files, in a child of its own.
void ReportMany(int ports, int runs)
{
    constexpr int answerAt = 8;
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit usual = saved;
    usual.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
    ::setrlimit(RLIMIT_NOFILE, &usual); // the child's, as it is inherited
    std::vector<double> ms, mb, threads, files;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        // A farm of its own each run: a board answers from its 8th query on.
        BoardFarm farm(ports, answerAt);
        const QString list = farm.paths().join(QLatin1Char(','));
        Peak peak;
        const ChildRun run = RunVmuxctlChild({QStringLiteral("scan"), QStringLiteral("-q"), QStringLiteral("-p"), list},
                                             [&peak](pid_t pid) { Watch(pid, peak); });
        failed += run.exit != 0;
        ms.push_back(run.ms);
        mb.push_back(run.residentMb);
        threads.push_back(peak.threads);
        files.push_back(peak.files);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    std::printf("%4d ports %10.0f %10.1f %10.0f %10.0f %s\n", ports, Median(ms), Median(mb), Median(threads),
                Median(files), failed ? "FAILED (exit status not 0)" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    int many = 300;
    if (const qsizetype at = args.indexOf(QStringLiteral("--many")); at > 0 && at + 1 < args.size())
        many = std::max(1, args.at(at + 1).toInt());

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

    std::printf("\nmany ports at 1024 open files, boards answering at the 8th setting (medians)\n");
    std::printf("%10s %10s %10s %10s %10s\n", "", "ms", "peak MB", "threads", "files");
    for (const int ports : {1, MaxPortsAtOnce, many})
        ReportMany(ports, runs);
    std::printf("load at end: %s\n", LoadAverage().constData());
    return 0;
}
