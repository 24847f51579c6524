#include "boardscan.h"

#include "boardline.h"
#include "commands.h"
#include "netport.h"
#include "openfiles.h"
#include "portname.h"
#include "readback.h"
#include "seriallock.h"
#include "unreadable.h"

#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>
#include <QThread>
#include <memory>
#include <vector>

QList<ScanSetting> ScanSettings()
{
    // From the most used; a board's master port is 9600 as it leaves the works.
    static constexpr quint32 rates[] = {9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200};
    // After no parity and 1 stop bit, the settings met next most often.
    static constexpr std::pair<int, int> others[] = {{0, 2}, {2, 1}, {1, 1}, {2, 2}, {1, 2}};
    QList<ScanSetting> settings;
    for (const quint32 rate : rates)
        settings.append({rate, 0, 1});
    for (const quint32 rate : rates) {
        for (const auto &[parity, stop] : others)
            settings.append({rate, parity, stop});
    }
    return settings;
}

QString ScanSettingText(const ScanSetting &setting)
{
    static const char *const parities[] = {"no parity", "odd parity", "even parity"};
    return QStringLiteral("%1 bit/s, %2, %3 stop bit%4")
        .arg(setting.baud)
        .arg(QLatin1StringView(parities[std::clamp(setting.parity, 0, 2)]))
        .arg(setting.stopBits)
        .arg(setting.stopBits == 1 ? QString() : QStringLiteral("s"));
}

QString PortScanWord(PortScan::Result result)
{
    switch (result) {
    case PortScan::Found: return QStringLiteral("found");
    case PortScan::Silent: return QStringLiteral("silent");
    case PortScan::NotABoard: return QStringLiteral("not-a-board");
    case PortScan::Held: return QStringLiteral("held");
    case PortScan::OpenFailed: return QStringLiteral("open-failed");
    case PortScan::Skipped: return QStringLiteral("skipped");
    case PortScan::Stopped: return QStringLiteral("stopped");
    }
    return {};
}

QString PortScanText(const PortScan &scan)
{
    const QString head = scan.name + QStringLiteral(": ");
    switch (scan.result) {
    case PortScan::Found:
        return head + ScanSettingText(scan.setting) + QStringLiteral("; mode %1").arg(scan.mode);
    case PortScan::Silent:
        return head + QStringLiteral("no answer at %1 setting%2").arg(scan.tried).arg(scan.tried == 1 ? "" : "s");
    case PortScan::NotABoard:
        // At every setting tried only bytes that are no text: a device at
        // a rate or frame the lists do not offer, or no board.
        if (scan.unreadable)
            return head + QStringLiteral("something answers, but never readable text at %1 setting%2: not a board at any "
                                         "baud rate, parity or stop bits tried")
                              .arg(scan.tried)
                              .arg(scan.tried == 1 ? "" : "s");
        return head + QStringLiteral("something answers, not a board");
    case PortScan::Held:
    case PortScan::Skipped:
        return head + scan.detail;
    case PortScan::OpenFailed:
        return head + QStringLiteral("not opened. ") + scan.detail;
    case PortScan::Stopped:
        return head + QStringLiteral("stopped after %1 setting%2").arg(scan.tried).arg(scan.tried == 1 ? "" : "s");
    }
    return head;
}

int ModeOf(const FieldValues &values)
{
    return values.Digit(BoardField::Mode()).value_or(-1);
}

namespace {

bool Stopping(const std::atomic<int> *stop)
{
    return stop && stop->load() != 0;
}

// One port, one setting after another, on the calling thread. A fresh line
// for each try: the parity is set only with a fresh open, and nothing a
// board said at one setting is left over for the next.
void ScanOne(PortScan &scan, const ScanOptions &options, const std::function<void(bool done)> &tell,
             const std::atomic<int> *stop)
{
    bool heard = false;
    bool readable = false; // a reply that was text came (then it is no garbled board)
    bool opened = false;
    QString refused; // the last open refused for its rate alone
    for (const ScanSetting &setting : options.settings) {
        if (Stopping(stop)) {
            scan.result = PortScan::Stopped;
            tell(true);
            return;
        }
        BoardLine line(options.waitMs, nullptr, stop);
        // Its one command is all it is for: a reply too late is no board here.
        line.SetHandOverMs(0);
        try {
            LinkSettings link;
            link.portName = scan.port;
            link.baud = setting.baud;
            link.parity = setting.parity;
            link.twoStopBits = setting.stopBits == 2;
            line.Open(link);
        } catch (const ECommsError &e) {
            // An adapter may lack a rate or two: the others are still worth a try.
            if (e.Cause() == OpenCause::BaudRefused) {
                refused = e.Detail();
                ++scan.tried;
                tell(false);
                continue;
            }
            if (e.Cause() == OpenCause::InUse) {
                // Never taken from its holder; the lock file names it where it can.
                const qint64 pid = SerialLockOwner(scan.path);
                scan.result = PortScan::Held;
                scan.detail = pid > 0 ? QStringLiteral("in use by another program (process %1), skipped").arg(pid)
                                      : QStringLiteral("in use by another program, skipped");
            } else {
                scan.result = PortScan::OpenFailed;
                scan.detail = e.Detail().isEmpty() ? e.Message() : e.Detail();
            }
            tell(true);
            return;
        }
        opened = true;
        const LineReply reply = line.Transact(SystemParametersQuery());
        ++scan.tried;
        if (!scan.ratesAsked.contains(setting.baud))
            scan.ratesAsked.append(setting.baud);
        switch (reply.status) {
        case LineReply::Answered: {
            const ReadBackJudgement judged = JudgeSystemParameters(reply.text);
            if (judged.ok) {
                scan.result = PortScan::Found;
                scan.setting = setting;
                scan.mode = ModeOf(judged.values);
                scan.reply = reply.text;
                tell(true);
                return;
            }
            if (!MostlyUnreadable(reply.text))
                readable = true;
            heard = true;
            break;
        }
        case LineReply::Streaming:
        case LineReply::Damaged:
            heard = true;
            readable = true; // not judged: nothing is claimed of it
            break;
        case LineReply::Lost:
            scan.result = PortScan::OpenFailed;
            scan.detail = QStringLiteral("The line was lost (the adapter unplugged?).");
            tell(true);
            return;
        case LineReply::NoReply:
            break;
        }
        tell(false);
    }
    if (!opened && !refused.isEmpty()) {
        scan.result = PortScan::OpenFailed;
        scan.detail = refused;
    } else {
        scan.result = heard ? PortScan::NotABoard : PortScan::Silent;
        scan.unreadable = heard && !readable;
    }
    tell(true);
}

} // namespace

QList<PortScan> ScanPorts(const QStringList &ports, const ScanOptions &options, const ScanProgress &progress,
                          const std::atomic<int> *stop)
{
    const QHash<QString, QString> stable = options.stableName ? QHash<QString, QString>() : StableSerialNames();
    QList<PortScan> scans;
    for (const QString &port : ports) {
        PortScan scan;
        scan.port = port;
        scan.path = DevicePathForPortName(port);
        const QString canonical = QFileInfo(scan.path).canonicalFilePath();
        const QString byId = options.stableName ? options.stableName(scan.path) : stable.value(canonical);
        scan.name = byId.isEmpty() ? port : byId;
        // A server's port is no port of this machine to try settings on, and
        // trying 48 settings on it would change the server's line for others.
        if (IsNetPortName(port)) {
            scan.name = scan.path;
            scan.result = PortScan::Skipped;
            scan.detail = QStringLiteral("a network port, skipped: only serial ports are scanned");
        }
        for (const auto &[path, why] : options.skip) {
            if (path == scan.path || (!canonical.isEmpty() && QFileInfo(path).canonicalFilePath() == canonical)) {
                scan.result = PortScan::Skipped;
                scan.detail = why;
            }
        }
        scans.append(scan);
    }

    QMutex telling;
    const auto tell = [&progress, &telling, &scans](qsizetype i, bool done) {
        if (!progress)
            return;
        QMutexLocker lock(&telling);
        progress(int(i), scans.at(i).tried, done, scans.at(i));
    };
    std::vector<qsizetype> queue;
    for (qsizetype i = 0; i < scans.size(); ++i) {
        if (scans.at(i).result == PortScan::Skipped)
            tell(i, true);
        else
            queue.push_back(i);
    }
    // Each worker takes the next port in the queue once it is done with one;
    // each port's result is its own, and the list is not touched otherwise
    // until all have ended.
    PortScan *const results = scans.data();
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t at = next++; at < queue.size(); at = next++) {
            const qsizetype i = queue.at(at);
            ScanOne(results[i], options, [&tell, i](bool done) { tell(i, done); }, stop);
        }
    };
    const int atOnce = ScanPortsAtOnce(qsizetype(queue.size()), options.atOnce);
    // The calling thread is one of the workers: the scan goes on even where
    // no other thread can be started.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int n = 1; n < atOnce; ++n) {
        threads.emplace_back(QThread::create(work));
        threads.back()->start();
    }
    work();
    for (auto &thread : threads)
        thread->wait();
    return scans;
}

int ScanPortsAtOnce(qsizetype ports, int wanted)
{
    // What one port under way holds at its peak: its device, QSerialPort's
    // lock file, the guard over stale-lock removal or a lock file being
    // read, and the wake-ups of its own thread and of the link's worker.
    constexpr long FilesPerPort = 6;
    // What the process holds besides: standard streams, the main thread's
    // wake-up, the libraries' own, with room to spare.
    constexpr long FilesBesides = 48;
    long atOnce = wanted > 0 ? wanted : MaxPortsAtOnce;
    if (const long limit = OpenFileLimit(); limit > 0)
        atOnce = std::min(atOnce, (limit - FilesBesides) / FilesPerPort);
    return int(std::max<long>(1, std::min<long>(atOnce, ports)));
}

int RatesAsked(const QList<PortScan> &scans)
{
    QList<quint32> rates;
    for (const PortScan &scan : scans) {
        for (const quint32 rate : scan.ratesAsked) {
            if (!rates.contains(rate))
                rates.append(rate);
        }
    }
    return int(rates.size());
}

QStringList PresentSerialPorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}

QStringList ScanCandidates(const QStringList &present, const QString &typed)
{
    QStringList ports;
    QStringList devices;
    const auto add = [&](const QString &port) {
        const QString path = DevicePathForPortName(port);
        if (path.isEmpty())
            return;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString device = canonical.isEmpty() ? path : canonical;
        if (devices.contains(device))
            return;
        devices << device;
        ports << port;
    };
    for (const QString &port : present)
        add(port);
    if (!typed.trimmed().isEmpty())
        add(typed.trimmed());
    return ports;
}
