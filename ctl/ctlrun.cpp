#include "ctlrun.h"

#include "boardfile.h"
#include "boardjob.h"
#include "boardline.h"
#include "boardscan.h"
#include "bytetext.h"
#include "ctllog.h"
#include "portholders.h"
#include "portname.h"
#include "progresslines.h"

#include <QCoreApplication>
#include <csignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace {

// 0 when `text` went out whole, otherwise the system's error number.
int PrintTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size())
        || std::fflush(stream) != 0)
        return errno ? errno : EIO;
    return 0;
}

// Standard output with every write checked: a read board that went to a
// full disk or a closed file is a failure, not a silent empty file. The
// first error is kept for the end of the run.
class Output {
public:
    explicit Output(FILE *stream) : stream_(stream) {}

    void Print(const QString &text)
    {
        const int error = PrintTo(stream_, text);
        if (error && !error_)
            error_ = error;
    }

    // Exit with `status`, or with a file error (2) and the reason on `err`
    // when standard output could not be written.
    int Finish(int status, FILE *err)
    {
        errno = 0;
        if (!error_ && std::fflush(stream_) != 0)
            error_ = errno ? errno : EIO;
        if (!error_)
            return status;
        PrintTo(err, QStringLiteral("vmuxctl: could not write to standard output: %1\n").arg(qt_error_string(error_)));
        return std::max(status, int(CtlUsage));
    }

private:
    FILE *stream_;
    int error_ = 0;
};

struct PortResult {
    QString port;
    QString path;
    BoardOutcome outcome;
    QString savedTo; // read -o
};

struct Shared {
    QMutex printing;
    FILE *err = nullptr;
    bool progress = false;
    bool prefix = false; // several ports: each progress line names its port
    ProgressLines *lines = nullptr; // several ports on a terminal: one line each, redrawn in place
    CtlLog *log = nullptr;          // --log
};

struct TerminalSize {
    int columns = 0; // 0: not known
    int rows = 0;
};

TerminalSize SizeOf(FILE *stream)
{
#ifdef Q_OS_UNIX
    winsize size {};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0)
        return {size.ws_col, size.ws_row};
#else
    Q_UNUSED(stream);
#endif
    return {};
}

// A command and what came of it, in the log as the panel's board runs log them.
LineReply LoggedTransact(BoardLine &line, const QByteArray &command, CtlLog &log, const QString &port,
                         int timeoutMs)
{
    log.Add(port, SentEntry(command));
    const LineReply reply = line.Transact(command);
    switch (reply.status) {
    case LineReply::Answered: log.Add(port, ReceivedEntry(reply.text)); break;
    case LineReply::NoReply: log.Add(port, NoteEntry(QStringLiteral("no reply within %1 ms").arg(timeoutMs))); break;
    case LineReply::Streaming: log.Add(port, NoteEntry(QStringLiteral("the line never went quiet"))); break;
    case LineReply::Lost: log.Add(port, NoteEntry(QStringLiteral("the line was lost"))); break;
    case LineReply::Damaged:
        log.Add(port, ReceivedEntry(reply.text, false, QStringLiteral("damaged on the way; not taken")));
        break;
    }
    return reply;
}

void LogOutcome(CtlLog &log, const QString &port, const BoardOutcome &outcome)
{
    log.Add(port, NoteEntry(outcome.summary));
    for (const QString &detail : outcome.details)
        log.Add(port, NoteEntry(detail));
}

BoardOutcome RunOne(const CtlArgs &args, const BoardConfig &file, const QString &port, int index, Shared &shared,
                    QString &path, const std::atomic<int> *stop)
{
    BoardLine line(args.timeoutMs, nullptr, stop);
    line.SetQuietRuleOnly(args.waitQuiet);
    CtlLog *log = shared.log;
    if (log) {
        QObject::connect(&line, &BoardLine::Dropped, [log, port](const QByteArray &bytes) {
            log->Add(port, ReceivedEntry(bytes, false, QStringLiteral("after the reply had ended; dropped")));
        });
    }
    // A run that never had its port: what a write would have sent is all
    // not sent, and the outcome is logged.
    const auto notOpened = [&](BoardOutcome outcome) {
        if (args.command == CtlArgs::Write)
            outcome.written = WrittenParts{{}, WritePlan(file, args.identity)};
        path = DevicePathForPortName(port);
        if (log)
            LogOutcome(*log, port, outcome);
        return outcome;
    };
    // A program that holds the device without a lock would take the board's
    // replies: the run is not started, and the program is named.
    const QString device = DevicePathForPortName(port);
    if (const QString holders = PortHoldersText(device, OtherPortHolders(device)); !holders.isEmpty()) {
        BoardOutcome outcome;
        outcome.end = RunEnd::NoPort;
        outcome.summary = holders;
        return notOpened(outcome);
    }
    try {
        LinkSettings settings;
        settings.portName = port;
        settings.baud = quint32(args.baud);
        settings.parity = args.parity;
        settings.twoStopBits = args.stopBits == 2;
        line.Open(settings);
        // A late reply to a run before was waiting: more of it may follow.
        if (line.DiscardedAtOpen() > 0)
            line.ExpectStray();
    } catch (const ECommsError &e) {
        BoardOutcome outcome;
        const int signal = stop ? stop->load() : 0;
        if (e.Cause() == OpenCause::Stopped && signal) {
            outcome.end = RunEnd::Stopped;
            outcome.stoppedBy = signal;
            outcome.summary = QStringLiteral("interrupted by %1 before the port was open").arg(StopSignalName(signal));
        } else {
            outcome.end = RunEnd::NoPort;
            outcome.summary = e.Message().trimmed();
            if (!e.Detail().isEmpty())
                outcome.details << e.Detail();
        }
        return notOpened(outcome);
    }
    path = line.Path();
    if (log)
        log->Add(port, NoteEntry(QStringLiteral("Open: %1, %2.")
                                     .arg(port == path ? path : QStringLiteral("%1 (%2)").arg(port, path),
                                          ScanSettingText({quint32(args.baud), args.parity, args.stopBits}))));

    ProgressSink progress;
    if (shared.lines) {
        progress = [&shared, index, stop](const StepReport &report) {
            shared.lines->Step(index, InCommandLineWords(report, stop ? stop->load() : 0));
        };
    } else if (shared.progress) {
        progress = [&shared, port, stop](const StepReport &report) {
            // A line per step once its outcome is known.
            if (report.starting())
                return;
            QString text = StepText(InCommandLineWords(report, stop ? stop->load() : 0)) + QLatin1Char('\n');
            if (shared.prefix)
                text = port + QLatin1Char(' ') + text;
            QMutexLocker lock(&shared.printing);
            PrintTo(shared.err, text);
        };
    }
    JobSettings settings;
    settings.retries = args.retries;
    settings.verify = !args.noVerify;
    settings.identity = args.identity;
    settings.stop = stop;
    BoardJob job(
        [&line, log, port, &args](const QByteArray &command) {
            return log ? LoggedTransact(line, command, *log, port, args.timeoutMs) : line.Transact(command);
        },
        settings, progress, [&line] { line.AwaitQuiet(); });
    BoardOutcome outcome;
    switch (args.command) {
    case CtlArgs::Info: outcome = job.Info(); break;
    case CtlArgs::Send: outcome = job.Send(args.sendText); break;
    case CtlArgs::Read: outcome = job.Read(); break;
    case CtlArgs::Write: outcome = job.Write(file); break;
    case CtlArgs::Verify: outcome = job.Verify(file); break;
    case CtlArgs::Scan: break; // RunScan's
    }
    InCommandLineWords(outcome);
    // A reply missing or a line lost: another program on the device may
    // have taken the bytes.
    if (outcome.end == RunEnd::Failed) {
        if (const QString holders = PortHoldersText(path, OtherPortHolders(path)); !holders.isEmpty())
            outcome.details.prepend(holders);
    }
    // Bytes discarded at open or dropped as no reply: told after the rest.
    outcome.details << line.Notes();
    // A server that broke its protocol: why a reply was damaged or the line lost.
    outcome.details << line.Faults();
    if (log)
        LogOutcome(*log, port, outcome);
    return outcome;
}

QJsonValue ConfigJson(const BoardConfig &config)
{
    return QJsonDocument::fromJson(WriteBoardConfig(config)).object();
}

QString CommandName(CtlArgs::Command command)
{
    switch (command) {
    case CtlArgs::Info: return QStringLiteral("info");
    case CtlArgs::Read: return QStringLiteral("read");
    case CtlArgs::Write: return QStringLiteral("write");
    case CtlArgs::Verify: return QStringLiteral("verify");
    case CtlArgs::Send: return QStringLiteral("send");
    case CtlArgs::Scan: return QStringLiteral("scan");
    }
    return {};
}

// Saves a read board where -o says; a failure to save is a file error.
void SaveRead(const CtlArgs &args, const QString &stem, PortResult &result)
{
    if (args.output.isEmpty() || !result.outcome.config || result.outcome.end != RunEnd::Done)
        return;
    QString name = args.output;
    name.replace(QLatin1String("{port}"), stem);
    const QString failure = SaveBoardFile(name, *result.outcome.config);
    if (!failure.isEmpty()) {
        result.outcome.end = RunEnd::Refused;
        result.outcome.details << failure;
        return;
    }
    result.savedTo = name;
}

// The line after a scan's results. The baud rates named are those some
// port was really asked at: a port that did not open was asked at none.
QString ScanSummary(const QList<PortScan> &scans, int found, double seconds)
{
    const auto plural = [](qsizetype n) { return n == 1 ? QString() : QStringLiteral("s"); };
    const qsizetype ports = scans.size();
    if (found) {
        return QStringLiteral("Found %1 board%2 on %3 port%4 in %5 s.\n")
            .arg(found).arg(plural(found)).arg(ports).arg(plural(ports)).arg(seconds, 0, 'f', 1);
    }
    const int rates = RatesAsked(scans);
    const auto unasked = std::count_if(scans.cbegin(), scans.cend(),
                                       [](const PortScan &scan) { return scan.ratesAsked.isEmpty(); });
    if (rates == 0)
        return QStringLiteral("No board found on %1 port%2: none could be asked (see each port's line).\n")
            .arg(ports).arg(plural(ports));
    const QString notAsked = unasked == 0 ? QString()
        : QStringLiteral("; %1 port%2 not asked at all").arg(unasked).arg(plural(unasked));
    return QStringLiteral("No board found on %1 port%2 (tried %3 baud rate%4%5): check the cable and the board's power.\n")
        .arg(ports).arg(plural(ports)).arg(rates).arg(plural(rates), notAsked);
}

// scan: every port at every setting until a board answers; one line per
// port on standard output. A board found is 0, none 4.
int RunScan(const CtlArgs &args, Output &out, FILE *err, bool progress, const std::atomic<int> *stop, CtlLog &log)
{
    const QStringList ports = args.ports.isEmpty() ? PresentSerialPorts() : args.ports;
    if (ports.isEmpty()) {
        PrintTo(err, QStringLiteral("vmuxctl: no serial port found on this machine; name one with -p\n"));
        return CtlNoAnswer;
    }
    ScanOptions options;
    if (args.timeoutGiven)
        options.waitMs = args.timeoutMs;
    const qsizetype total = ports.size() * options.settings.size();
    std::vector<qsizetype> tried(size_t(ports.size()), 0);
    int done = 0;
    int found = 0;
    // One line on the terminal, redrawn in place: the ports work at once.
    const bool live = progress && !args.quiet;
    const auto tell = [&](int index, int count, bool finished, const PortScan &scan) {
        tried[size_t(index)] = finished ? options.settings.size() : count;
        if (finished) {
            ++done;
            found += scan.result == PortScan::Found;
        }
        if (!live)
            return;
        qsizetype sum = 0;
        for (const qsizetype n : tried)
            sum += n;
        PrintTo(err, QStringLiteral("\rscan: %1 of %2 port%3 done, %4 board%5 found (%6%)\x1b[K")
                         .arg(done)
                         .arg(ports.size())
                         .arg(ports.size() == 1 ? "" : "s")
                         .arg(found)
                         .arg(found == 1 ? "" : "s")
                         .arg(total ? sum * 100 / total : 100));
    };
    QElapsedTimer clock;
    clock.start();
    const QList<PortScan> scans = ScanPorts(ports, options, tell, stop);
    const double seconds = double(clock.elapsed()) / 1000.0;
    if (log.IsOpen()) {
        for (const PortScan &scan : scans)
            log.Add(scan.port, NoteEntry(QStringLiteral("scan: ") + PortScanText(scan)));
    }
    if (live)
        PrintTo(err, QStringLiteral("\r\x1b[K"));

    int status = found > 0 ? CtlDone : CtlNoAnswer;
    if (const int signal = stop ? stop->load() : 0)
        status = StopStatus(signal);
    if (args.json) {
        QJsonArray list;
        for (const PortScan &scan : scans) {
            QJsonObject o;
            o[QStringLiteral("port")] = scan.port;
            o[QStringLiteral("path")] = scan.path;
            o[QStringLiteral("name")] = scan.name;
            o[QStringLiteral("result")] = PortScanWord(scan.result);
            o[QStringLiteral("tried")] = scan.tried;
            if (scan.result == PortScan::Found) {
                o[QStringLiteral("baud")] = qint64(scan.setting.baud);
                o[QStringLiteral("parity")] = ParityName(scan.setting.parity);
                o[QStringLiteral("stopBits")] = scan.setting.stopBits;
                o[QStringLiteral("mode")] = scan.mode;
            }
            if (!scan.detail.isEmpty())
                o[QStringLiteral("detail")] = scan.detail;
            list.append(o);
        }
        QJsonObject top;
        top[QStringLiteral("command")] = CommandName(args.command);
        top[QStringLiteral("status")] = status;
        top[QStringLiteral("found")] = found;
        top[QStringLiteral("seconds")] = qRound(seconds * 10) / 10.0;
        top[QStringLiteral("results")] = list;
        out.Print(QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Indented)));
        return status;
    }
    for (const PortScan &scan : scans)
        out.Print(PortScanText(scan) + QLatin1Char('\n'));
    if (!args.quiet)
        PrintTo(err, ScanSummary(scans, found, seconds));
    return status;
}

int Run(const QStringList &arguments, Output &out, FILE *err, bool progress, const std::atomic<int> *stop,
        CtlLog &log)
{
    const CtlArgsResult parsed = ParseCtlArgs(arguments);
    if (!parsed.args) {
        PrintTo(err, QStringLiteral("vmuxctl: %1\nTry 'vmuxctl --help'.\n").arg(parsed.error));
        return CtlUsage;
    }
    const CtlArgs &args = *parsed.args;
    if (args.help) {
        out.Print(CtlUsageText());
        return CtlDone;
    }
    if (args.version) {
        out.Print(QStringLiteral("vmuxctl %1\n").arg(QCoreApplication::applicationVersion()));
        return CtlDone;
    }
    if (!args.log.isEmpty()) {
        QString error;
        if (!log.Open(args.log, &error)) {
            PrintTo(err, QStringLiteral("vmuxctl: cannot write the log %1: %2\n").arg(args.log, error));
            return CtlUsage;
        }
    }
    if (args.command == CtlArgs::Scan)
        return RunScan(args, out, err, progress, stop, log);

    // The file is checked whole before anything is sent to any board.
    BoardConfig file;
    if (args.command == CtlArgs::Write || args.command == CtlArgs::Verify) {
        const ConfigResult read = LoadBoardFile(args.file);
        if (!read.config) {
            PrintTo(err, QStringLiteral("vmuxctl: %1\n").arg(BoardFileError(args.file, read)));
            return CtlUsage;
        }
        file = *read.config;
        if (args.serial)
            file.identitySerial = *args.serial;
        if (args.command == CtlArgs::Write && args.identity && bool(file.identitySerial) != bool(file.inspector)) {
            PrintTo(err, QStringLiteral("vmuxctl: %1: identity: both serial and inspector are needed to write it\n").arg(args.file));
            return CtlUsage;
        }
    }

    Shared shared;
    shared.err = err;
    shared.progress = progress && !args.quiet;
    shared.prefix = args.ports.size() > 1;
    if (log.IsOpen()) {
        log.SetPortsShown(shared.prefix);
        shared.log = &log;
    }
    // Several boards' steps in turns are hard to follow: on a terminal each
    // board gets one line, kept up to date, when the screen holds them all
    // (moving up past its top would draw over the wrong rows).
    std::unique_ptr<ProgressLines> lines;
    if (shared.progress && shared.prefix) {
        const TerminalSize size = SizeOf(err);
        if (size.rows == 0 || size.rows > args.ports.size()) {
            lines = std::make_unique<ProgressLines>(err, args.ports, size.columns > 0 ? size.columns : 80);
            lines->Begin();
            shared.lines = lines.get();
        }
    }

    std::vector<PortResult> results(size_t(args.ports.size()));
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < args.ports.size(); ++i) {
        PortResult &result = results[size_t(i)];
        result.port = args.ports.at(i);
        threads.emplace_back(QThread::create([&args, &file, &shared, &result, stop, i] {
            result.outcome = RunOne(args, file, result.port, int(i), shared, result.path, stop);
            if (shared.lines)
                shared.lines->Ended(int(i), result.outcome.summary);
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();

    int status = CtlDone;
    const QStringList stems = PortFileStems(args.ports);
    for (size_t i = 0; i < results.size(); ++i) {
        PortResult &result = results[i];
        SaveRead(args, stems.value(qsizetype(i)), result);
        status = std::max(status, int(ExitStatus(result.outcome)));
    }
    // A signal's status, even if every board had finished when it came.
    if (const int signal = stop ? stop->load() : 0)
        status = std::max(status, int(StopStatus(signal)));

    if (args.json) {
        QJsonArray list;
        for (const PortResult &result : results) {
            QJsonObject o;
            o[QStringLiteral("port")] = result.port;
            o[QStringLiteral("path")] = result.path;
            o[QStringLiteral("status")] = int(ExitStatus(result.outcome));
            o[QStringLiteral("summary")] = result.outcome.summary;
            o[QStringLiteral("details")] = QJsonArray::fromStringList(result.outcome.details);
            if (args.command == CtlArgs::Info || args.command == CtlArgs::Send)
                o[QStringLiteral("reply")] = EscapedText(result.outcome.reply);
            if (result.outcome.config)
                o[QStringLiteral("config")] = ConfigJson(*result.outcome.config);
            if (!result.savedTo.isEmpty())
                o[QStringLiteral("file")] = result.savedTo;
            if (const auto &written = result.outcome.written) {
                o[QStringLiteral("sent")] = QJsonArray::fromStringList(ContentsParts(written->sent));
                o[QStringLiteral("notSent")] = QJsonArray::fromStringList(ContentsParts(written->notSent));
            }
            list.append(o);
        }
        QJsonObject top;
        top[QStringLiteral("command")] = CommandName(args.command);
        top[QStringLiteral("status")] = status;
        top[QStringLiteral("results")] = list;
        out.Print(QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Indented)));
        return status;
    }

    const bool several = results.size() > 1;
    for (const PortResult &result : results) {
        const BoardOutcome &o = result.outcome;
        const bool failed = o.end != RunEnd::Done;
        // Replies and a read board to standard output; the result lines of a
        // read go to standard error, where they do not mix with the file.
        if (!failed && (args.command == CtlArgs::Info || args.command == CtlArgs::Send)) {
            out.Print((several ? result.port + QStringLiteral(": ") : QString()) + EscapedText(o.reply) + QLatin1Char('\n'));
            // Notes (bytes discarded or dropped) go beside the reply, never into it.
            if (!args.quiet) {
                for (const QString &detail : o.details)
                    PrintTo(err, detail + QLatin1Char('\n'));
            }
            continue;
        }
        if (!failed && args.command == CtlArgs::Read && result.savedTo.isEmpty()) {
            out.Print(QString::fromUtf8(WriteBoardConfig(*o.config)));
            continue;
        }
        if (args.quiet && !failed)
            continue;
        QString text = result.port + QStringLiteral(": ") + o.summary;
        if (!result.savedTo.isEmpty())
            text += QStringLiteral("; saved to ") + result.savedTo;
        text += QLatin1Char('\n');
        for (const QString &detail : o.details)
            text += QStringLiteral("  ") + detail + QLatin1Char('\n');
        if (failed || args.command == CtlArgs::Read)
            PrintTo(err, text);
        else
            out.Print(text);
    }
    return status;
}

} // namespace

int RunCtl(const QStringList &arguments, FILE *out, FILE *err, bool progress, const std::atomic<int> *stop)
{
    Output output(out);
    CtlLog log;
    const int status = Run(arguments, output, err, progress, stop, log);
    // The boards are done and their ports let go: only now may a slow
    // reader of the log hold the program.
    if (const QString told = log.Finish(); !told.isEmpty())
        PrintTo(err, QStringLiteral("vmuxctl: %1\n").arg(told));
    return output.Finish(status, err);
}

namespace {
// SIGHUP and SIGQUIT are POSIX's alone (where these are their numbers): a
// system without them never stores them.
constexpr int HangUpSignal = 1;
constexpr int QuitSignal = 3;
} // namespace

CtlStatus StopStatus(int signal)
{
    switch (signal) {
    case HangUpSignal: return CtlHungUp;
    case SIGINT: return CtlInterrupted;
    case QuitSignal: return CtlQuit;
    default: return CtlTerminated;
    }
}

QString StopSignalName(int signal)
{
    switch (signal) {
    case HangUpSignal: return QStringLiteral("SIGHUP");
    case SIGINT: return QStringLiteral("SIGINT");
    case QuitSignal: return QStringLiteral("SIGQUIT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

CtlStatus ExitStatus(const BoardOutcome &outcome)
{
    switch (outcome.end) {
    case RunEnd::Done: return CtlDone;
    case RunEnd::Differs: return CtlDiffers;
    case RunEnd::Refused: return CtlUsage;
    case RunEnd::NoPort: return CtlNoPort;
    case RunEnd::Failed: return CtlNoAnswer;
    case RunEnd::Stopped: break;
    }
    return StopStatus(outcome.stoppedBy);
}

void InCommandLineWords(BoardOutcome &outcome)
{
    if (outcome.end != RunEnd::Stopped || outcome.stoppedBefore.isEmpty())
        return;
    const QString text = QStringLiteral("interrupted by %1 before %2").arg(StopSignalName(outcome.stoppedBy), outcome.stoppedBefore);
    if (outcome.summary == outcome.stopReason)
        outcome.summary = text;
    outcome.stopReason = text;
}

StepReport InCommandLineWords(StepReport report, int signal)
{
    if (report.result == StepResult::NotSent)
        report.outcome = QStringLiteral("not sent: ") + StopSignalName(signal);
    return report;
}
