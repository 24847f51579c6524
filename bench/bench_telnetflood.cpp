// A Telnet server that floods: IAC WILL 200 without end, from its first
// byte or once a command came, and never reads. vmuxctl (`read`, run again
// and again) and the panel's window (opening the port and pressing Query
// twice a second, opening it again after each loss) each face it for the
// given time; their resident size, sampled every 5 ms, says whether memory
// stays flat. A program to run and read, not a test.
//   bench_telnetflood [--seconds S] [--cap-mb M]
// A program above M MB is killed and said to be; the default cap (1024)
// keeps a shared machine safe. The window runs in a child process of this
// program on the offscreen platform (the panel's own program opens no port
// from its command line).
#include "benchctl.h"
#include "controls.h"
#include "playserver.h"
#include "recorder.h"
#include "tform1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// Resident size now, in MB; 0 when the process is gone.
double ResidentMb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Watches a child: its largest resident size, one sample per 5 s of the
// whole phase (told for the window, which runs the whole phase), and a kill
// at the cap or at the end of the phase.
struct Watch {
    Watch(const QElapsedTimer &phase, qint64 phaseMs, double capMb) : phase(&phase), phaseMs(phaseMs), capMb(capMb) {}

    const QElapsedTimer *phase;
    qint64 phaseMs;
    double capMb;
    double peakMb = 0;
    bool capped = false;
    std::vector<double> marks; // resident size at 5 s, 10 s, ...

    void operator()(pid_t pid)
    {
        const double mb = ResidentMb(pid);
        peakMb = std::max(peakMb, mb);
        const qint64 at = phase->elapsed();
        while (qint64(marks.size() + 1) * 5000 <= at && qint64(marks.size() + 1) * 5000 <= phaseMs)
            marks.push_back(mb);
        if (mb > capMb) {
            capped = true;
            ::kill(pid, SIGKILL);
        } else if (at > phaseMs + 2000) {
            ::kill(pid, SIGKILL); // a run that outlasts the phase
        }
    }
};

QString Marks(const std::vector<double> &marks)
{
    QStringList out;
    for (size_t i = 0; i < marks.size(); ++i)
        out << QStringLiteral("%1 s %2").arg((i + 1) * 5).arg(marks[i], 0, 'f', 1);
    return out.join(QStringLiteral(", "));
}

// The window's side, in the child: opens `name`, presses Query twice a
// second, opens again after a loss; ends after `seconds`.
int PanelChild(int argc, char **argv, const QString &name, int seconds)
{
    QApplication app(argc, argv);
    MessageRecorder recorder; // the boxes the window would show
    TForm1 form;
    int tries = 0, opened = 0, queries = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &form, [&] {
        if (!form.PortOpen) {
            ++tries;
            opened += OpenLinkOn(form, name);
            return;
        }
        ++queries;
        Find<QPushButton>(form, "Button49")->click();
    });
    tick.start(500);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("    the window: %d opens tried, %d opened, %d queries, %lld boxes shown\n", tries, opened, queries,
                static_cast<long long>(recorder.boxes.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--panel-child")
        return PanelChild(argc, argv, QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());

    QCoreApplication app(argc, argv);
    int seconds = 30;
    double capMb = 1024;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--seconds"))
            seconds = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--cap-mb"))
            capMb = std::max(64.0, args.at(i + 1).toDouble());
    }
    // The window's child on the offscreen platform, whatever this shell has.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    std::printf("load average before: %s\n", LoadAverage().constData());
    std::printf("a server sending IAC WILL 200 without end and reading nothing; %d s per program and flood, "
                "cap %.0f MB\n",
                seconds, capMb);
    struct Flood {
        const char *what;
        Play::Hostile hostile;
    };
    for (const Flood &flood : {Flood{"from its first byte", Play::Hostile::FloodAtOnce},
                               Flood{"once a command came", Play::Hostile::FloodOnData}}) {
        std::printf("flood %s:\n", flood.what);
        std::fflush(stdout);
        {
            PlayServer server(Played([&](Play &p) { p.hostile = flood.hostile; }));
            const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
            QElapsedTimer phase;
            phase.start();
            Watch watch(phase, qint64(seconds) * 1000, capMb);
            int runs = 0;
            QMap<int, int> exits;
            while (phase.elapsed() < qint64(seconds) * 1000) {
                const ChildRun run = RunChild(QStringLiteral(VMUX_CTL_PROGRAM), {QStringLiteral("-p"), name,
                                                                                 QStringLiteral("read")},
                                              std::ref(watch));
                ++runs;
                ++exits[run.exit];
                watch.peakMb = std::max(watch.peakMb, run.residentMb);
            }
            QStringList statuses;
            for (auto it = exits.cbegin(); it != exits.cend(); ++it)
                statuses << QStringLiteral("%1 x exit %2").arg(it.value()).arg(it.key());
            std::printf("  vmuxctl read: %d runs (%s), peak RSS %.1f MB%s; flood bytes sent %.1f MB\n", runs,
                        qPrintable(statuses.join(QStringLiteral(", "))), watch.peakMb,
                        watch.capped ? " (killed at the cap)" : "", double(server.flooded()) / 1e6);
            std::fflush(stdout);
        }
        {
            PlayServer server(Played([&](Play &p) { p.hostile = flood.hostile; }));
            const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
            QElapsedTimer phase;
            phase.start();
            Watch watch(phase, qint64(seconds) * 1000, capMb);
            const ChildRun run = RunChild(QCoreApplication::applicationFilePath(),
                                          {QStringLiteral("--panel-child"), name, QString::number(seconds)},
                                          std::ref(watch), false);
            watch.peakMb = std::max(watch.peakMb, run.residentMb);
            std::printf("  the window: exit %d, peak RSS %.1f MB%s; flood bytes sent %.1f MB\n    RSS at %s\n",
                        run.exit, watch.peakMb, watch.capped ? " (killed at the cap)" : "",
                        double(server.flooded()) / 1e6, qPrintable(Marks(watch.marks)));
            std::fflush(stdout);
        }
    }
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}
