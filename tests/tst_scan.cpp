// Looking for boards: the settings tried and their order, the ports tried,
// and whole scans against simulators playing boards at different rates and
// stop bits, beside a port nobody answers on, one where something that is no
// board answers, one another program holds and one that is not there; ports
// taken a bounded number at a time; then vmuxctl scan as a program, on up
// to 300 ports within the open-file limit.
#include "boardfarm.h"
#include "boardscan.h"
#include "ctlprogram.h"
#include "ptypair.h"
#include "seriallock.h"
#include "simprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// A device that is no board: whatever it is sent, it answers with a line of
// its own.
class OtherDevice {
public:
    explicit OtherDevice(QByteArray answer = "?? unknown command\r\n")
        : answer_(std::move(answer)), thread_([this] {
              while (!stop_.load()) {
                  pollfd p {pty_.masterFd(), POLLIN, 0};
                  if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                      continue;
                  char buffer[256];
                  if (::read(pty_.masterFd(), buffer, sizeof buffer) > 0)
                      pty_.write(answer_);
              }
          })
    {
    }
    ~OtherDevice()
    {
        stop_.store(true);
        thread_.join();
    }
    QString path() const { return pty_.slavePath(); }

private:
    PtyPair pty_;
    QByteArray answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Another program holding a port: a live process named in its lock file.
class OtherHolder {
public:
    explicit OtherHolder(const QString &path) : file_(QtSerialLockFile(path))
    {
        sleeper_.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!sleeper_.waitForStarted(30000) || file_.isEmpty())
            qFatal("could not play another program holding %s", qPrintable(path));
        pid = sleeper_.processId();
        QFile lock(file_);
        if (!lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(file_));
        lock.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    }
    ~OtherHolder()
    {
        QFile::remove(file_);
        sleeper_.kill();
        sleeper_.waitForFinished(30000);
    }
    bool lockStillThere() const { return QFile::exists(file_); }
    qint64 pid = 0;

private:
    QString file_;
    QProcess sleeper_;
};

struct Board {
    quint32 baud;
    int stopBits;
};

// The boards of the eight-port scans: every rate, some at 2 stop bits.
const QList<Board> EightBoards{{9600, 1}, {19200, 1}, {115200, 2}, {38400, 1},
                               {57600, 2}, {4800, 1}, {2400, 2}, {1200, 1}};

std::unique_ptr<SimProgram> BoardAt(const Board &board)
{
    auto sim = std::make_unique<SimProgram>(QStringList{QStringLiteral("--baud"), QString::number(board.baud),
                                                         QStringLiteral("--stop"), QString::number(board.stopBits)});
    if (sim->path.isEmpty())
        qFatal("the simulator did not start");
    return sim;
}

} // namespace

class TestScan : public QObject {
    Q_OBJECT

private slots:
    void settingsFromTheMostUsed();
    void settingText_data();
    void settingText();
    void eachDeviceTriedOnce_data();
    void eachDeviceTriedOnce();
    void findsEveryBoardAtItsSettingAndNamesTheRest();
    void neverReadableTextIsSaid();
    void stopEndsEachPortAfterItsTry();
    void portsWaitTheirTurn();
    void stopLeavesWaitingPortsUntried();
    void portsAtOnceWithinTheFileLimit_data();
    void portsAtOnceWithinTheFileLimit();
    void scanProgram();
    void scanProgramFindsNothing();
    void scanProgramCountsWhatWasTried_data();
    void scanProgramCountsWhatWasTried();
    void scanProgramManyPorts_data();
    void scanProgramManyPorts();
    void scanProgramUsage_data();
    void scanProgramUsage();
};

void TestScan::settingsFromTheMostUsed()
{
    const QList<ScanSetting> settings = ScanSettings();
    const QList<quint32> mostUsed{9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200};
    QCOMPARE(settings.size(), qsizetype(8 * 3 * 2));
    // Every rate with no parity and 1 stop bit first, 9600 leading.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(settings.at(i), (ScanSetting{mostUsed.at(i), 0, 1}));
    // Every setting the lists offer, once.
    QSet<QString> seen;
    for (const ScanSetting &s : settings) {
        QVERIFY(mostUsed.contains(s.baud));
        QVERIFY(s.parity >= 0 && s.parity <= 2);
        QVERIFY(s.stopBits == 1 || s.stopBits == 2);
        seen.insert(ScanSettingText(s));
    }
    QCOMPARE(seen.size(), settings.size());
}

void TestScan::settingText_data()
{
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("text");
    QTest::newRow("9600 N1") << 9600u << 0 << 1 << "9600 bit/s, no parity, 1 stop bit";
    QTest::newRow("1200 E2") << 1200u << 2 << 2 << "1200 bit/s, even parity, 2 stop bits";
    QTest::newRow("115200 O1") << 115200u << 1 << 1 << "115200 bit/s, odd parity, 1 stop bit";
}

void TestScan::settingText()
{
    QFETCH(quint32, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(QString, text);
    QCOMPARE(ScanSettingText({baud, parity, stopBits}), text);
}

void TestScan::eachDeviceTriedOnce_data()
{
    QTest::addColumn<QStringList>("present"); // "DEV", "LINK" stand for the files below
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("tried");
    QTest::newRow("typed is present") << QStringList{"DEV"} << "DEV" << QStringList{"DEV"};
    QTest::newRow("typed by another name") << QStringList{"DEV"} << "LINK" << QStringList{"DEV"};
    QTest::newRow("typed, none present") << QStringList{} << "LINK" << QStringList{"LINK"};
    QTest::newRow("typed elsewhere") << QStringList{"DEV"} << "COM4" << QStringList{"DEV", "COM4"};
    QTest::newRow("nothing typed") << QStringList{"DEV"} << "  " << QStringList{"DEV"};
    QTest::newRow("names no port") << QStringList{} << "." << QStringList{};
    QTest::newRow("present twice") << QStringList{"DEV", "LINK"} << "" << QStringList{"DEV"};
}

void TestScan::eachDeviceTriedOnce()
{
    QFETCH(QStringList, present);
    QFETCH(QString, typed);
    QFETCH(QStringList, tried);
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString link = dir.filePath(QStringLiteral("by-id-link"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(device, link));
    const auto real = [&](QStringList names) {
        for (QString &name : names)
            name = name == QLatin1String("DEV") ? device : name == QLatin1String("LINK") ? link : name;
        return names;
    };
    QCOMPARE(ScanCandidates(real(present), typed == QLatin1String("DEV") ? device
                                               : typed == QLatin1String("LINK") ? link : typed),
             real(tried));
}

void TestScan::neverReadableTextIsSaid()
{
    // One device answers text that is no board's, the other only bytes
    // that are no text, whatever the setting.
    OtherDevice other;
    OtherDevice garbled(QByteArray("\xF8\x80\xFE\x06\x98\xE0\x00\x9C", 8));
    const QList<PortScan> scans = ScanPorts({other.path(), garbled.path()}, ScanOptions(), {});
    QCOMPARE(scans.size(), 2);
    QCOMPARE(scans.at(0).result, PortScan::NotABoard);
    QCOMPARE(PortScanText(scans.at(0)), other.path() + QStringLiteral(": something answers, not a board"));
    QCOMPARE(scans.at(1).result, PortScan::NotABoard);
    QCOMPARE(PortScanText(scans.at(1)), garbled.path() + QStringLiteral(": something answers, but never readable text at 48 "
                                                                        "settings: not a board at any baud rate, parity or stop bits tried"));
}

void TestScan::findsEveryBoardAtItsSettingAndNamesTheRest()
{
    PtyPair silent; // nobody answers
    OtherDevice other;
    std::vector<std::unique_ptr<SimProgram>> boards;
    for (const Board &board : EightBoards)
        boards.push_back(BoardAt(board));
    const auto held = BoardAt({9600, 1});
    const OtherHolder holder(held->path);
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ttyUSB7"));

    // The port nobody answers on first: the ports go at once, so the boards
    // are found while it is still being tried.
    QStringList ports{silent.slavePath(), other.path(), held->link, missing};
    for (const auto &board : boards)
        ports << board->link;
    QMutex lock;
    QList<int> doneOrder;
    const QList<PortScan> scans = ScanPorts(ports, ScanOptions(), [&](int index, int, bool done, const PortScan &) {
        QMutexLocker locked(&lock);
        if (done)
            doneOrder << index;
    });
    QCOMPARE(scans.size(), ports.size());

    QCOMPARE(scans.at(0).result, PortScan::Silent);
    QCOMPARE(scans.at(0).tried, 48);
    QCOMPARE(PortScanText(scans.at(0)), silent.slavePath() + QStringLiteral(": no answer at 48 settings"));
    QCOMPARE(scans.at(1).result, PortScan::NotABoard);
    QCOMPARE(PortScanText(scans.at(1)), other.path() + QStringLiteral(": something answers, not a board"));
    QCOMPARE(scans.at(2).result, PortScan::Held);
    QCOMPARE(scans.at(2).tried, 0);
    QCOMPARE(PortScanText(scans.at(2)), held->link + QStringLiteral(": in use by another program (process ")
                                            + QString::number(holder.pid) + QStringLiteral("), skipped"));
    QVERIFY(holder.lockStillThere()); // never taken from its holder
    QCOMPARE(scans.at(3).result, PortScan::OpenFailed);
    QVERIFY2(scans.at(3).detail.contains(QStringLiteral("No such device")), qPrintable(scans.at(3).detail));

    for (qsizetype i = 0; i < EightBoards.size(); ++i) {
        const PortScan &scan = scans.at(4 + i);
        const Board &board = EightBoards.at(i);
        QCOMPARE(scan.result, PortScan::Found);
        QCOMPARE(scan.setting, (ScanSetting{board.baud, 0, board.stopBits}));
        QCOMPARE(scan.mode, 1); // the simulator's board starts in mode 1
        QCOMPARE(PortScanText(scan), boards.at(size_t(i))->link + QStringLiteral(": ")
                                         + ScanSettingText(scan.setting) + QStringLiteral("; mode 1"));
        // Each found at the first setting of its own: no try after it.
        QCOMPARE(scan.tried, ScanSettings().indexOf(scan.setting) + 1);
        // Found before the port nobody answers on had tried all its settings.
        QVERIFY(doneOrder.indexOf(int(4 + i)) < doneOrder.indexOf(0));
    }
}

void TestScan::stopEndsEachPortAfterItsTry()
{
    PtyPair first;
    PtyPair second;
    std::atomic<int> stop{0};
    const QList<PortScan> scans =
        ScanPorts({first.slavePath(), second.slavePath()}, ScanOptions(),
                  [&](int, int tried, bool, const PortScan &) {
                      if (tried >= 1)
                          stop.store(SIGINT);
                  },
                  &stop);
    for (const PortScan &scan : scans) {
        QCOMPARE(scan.result, PortScan::Stopped);
        // The try under way when the stop came ends; no other begins.
        QVERIFY2(scan.tried >= 1 && scan.tried <= 2, qPrintable(QString::number(scan.tried)));
    }
}

// Three at a time: a port begins only once another has ended, and every
// port gets its turn.
void TestScan::portsWaitTheirTurn()
{
    BoardFarm farm(9, 3);
    ScanOptions options;
    options.atOnce = 3;
    QMutex lock;
    QSet<int> underWay;
    qsizetype most = 0;
    const QList<PortScan> scans = ScanPorts(farm.paths(), options, [&](int index, int, bool done, const PortScan &) {
        QMutexLocker locked(&lock);
        if (done)
            underWay.remove(index);
        else
            underWay.insert(index);
        most = std::max(most, underWay.size());
    });
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    QCOMPARE(scans.size(), qsizetype(9));
    for (const PortScan &scan : scans) {
        QCOMPARE(scan.result, PortScan::Found);
        QVERIFY2(scan.tried >= 3, qPrintable(PortScanText(scan)));
    }
}

// A stop while ports still wait: they never begin.
void TestScan::stopLeavesWaitingPortsUntried()
{
    std::vector<std::unique_ptr<PtyPair>> silent;
    QStringList ports;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<PtyPair>());
        ports << silent.back()->slavePath();
    }
    ScanOptions options;
    options.atOnce = 2;
    options.waitMs = 50;
    std::atomic<int> stop{0};
    const QList<PortScan> scans = ScanPorts(
        ports, options, [&](int, int tried, bool, const PortScan &) {
            if (tried >= 1)
                stop.store(SIGINT);
        },
        &stop);
    int untried = 0;
    for (const PortScan &scan : scans) {
        QCOMPARE(scan.result, PortScan::Stopped);
        untried += scan.tried == 0;
        QVERIFY(scan.ratesAsked.size() == scan.tried);
    }
    // Two were under way when the stop came; the other four never began.
    QVERIFY2(untried >= 4, qPrintable(QString::number(untried)));
    QCOMPARE(PortScanText(scans.last()), ports.last() + QStringLiteral(": stopped after 0 settings"));
}

void TestScan::portsAtOnceWithinTheFileLimit_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<long>("files");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("the usual limit") << 300 << 0 << 1024L << MaxPortsAtOnce;
    QTest::newRow("fewer ports than that") << 5 << 0 << 1024L << 5;
    QTest::newRow("asked for") << 300 << 3 << 1024L << 3;
    QTest::newRow("a low limit") << 40 << 0 << 128L << 13;
    QTest::newRow("a limit too low for two") << 40 << 0 << 50L << 1;
}

void TestScan::portsAtOnceWithinTheFileLimit()
{
    QFETCH(int, ports);
    QFETCH(int, wanted);
    QFETCH(long, files);
    QFETCH(int, atOnce);
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = rlim_t(files);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const int got = ScanPortsAtOnce(ports, wanted);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QCOMPARE(got, atOnce);
}

void TestScan::scanProgram()
{
    const auto a = BoardAt({19200, 1});
    const auto b = BoardAt({57600, 2});
    CtlRun run = RunVmuxctl({QStringLiteral("scan"), QStringLiteral("-p"), a->link + QLatin1Char(',') + b->link});
    QCOMPARE(run.exit, 0);
    QCOMPARE(QString::fromUtf8(run.out),
             a->link + QStringLiteral(": 19200 bit/s, no parity, 1 stop bit; mode 1\n") + b->link
                 + QStringLiteral(": 57600 bit/s, no parity, 2 stop bits; mode 1\n"));
    QVERIFY2(run.err.startsWith("Found 2 boards on 2 ports in "), run.err.constData());

    run = RunVmuxctl({QStringLiteral("scan"), QStringLiteral("--json"), QStringLiteral("-p"), b->link});
    QCOMPARE(run.exit, 0);
    const QJsonObject top = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(top.value(QStringLiteral("command")).toString(), QStringLiteral("scan"));
    QCOMPARE(top.value(QStringLiteral("found")).toInt(), 1);
    const QJsonObject port = top.value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(port.value(QStringLiteral("port")).toString(), b->link);
    QCOMPARE(port.value(QStringLiteral("result")).toString(), QStringLiteral("found"));
    QCOMPARE(port.value(QStringLiteral("baud")).toInt(), 57600);
    QCOMPARE(port.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
    QCOMPARE(port.value(QStringLiteral("stopBits")).toInt(), 2);
    QCOMPARE(port.value(QStringLiteral("mode")).toInt(), 1);
}

void TestScan::scanProgramFindsNothing()
{
    PtyPair silent;
    OtherDevice other;
    // A shorter wait per setting than the 300 ms, so the silent port is done
    // sooner; still long enough for the other device's answer on a busy
    // machine (one answer in time at any setting is enough).
    const CtlRun run = RunVmuxctl({QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("100"),
                            QStringLiteral("-p"), silent.slavePath(), QStringLiteral("-p"), other.path()});
    QCOMPARE(run.exit, 4);
    QCOMPARE(QString::fromUtf8(run.out), silent.slavePath() + QStringLiteral(": no answer at 48 settings\n")
                                             + other.path() + QStringLiteral(": something answers, not a board\n"));
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("No board found on 2 ports (tried 8 baud rates): check the cable and the board's power.\n"));
}

// The summary names the baud rates the ports were really asked at: a port
// that never opened was asked at none.
void TestScan::scanProgramCountsWhatWasTried_data()
{
    QTest::addColumn<QStringList>("ports"); // "SILENT" a terminal nobody answers on, "MISSING" no device at all
    QTest::addColumn<QString>("summary");
    QTest::newRow("nothing opened") << QStringList{"MISSING", "MISSING2"}
                                    << "No board found on 2 ports: none could be asked (see each port's line).\n";
    QTest::newRow("one not opened")
        << QStringList{"SILENT", "MISSING"}
        << "No board found on 2 ports (tried 8 baud rates; 1 port not asked at all): check the cable and the "
           "board's power.\n";
}

void TestScan::scanProgramCountsWhatWasTried()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, summary);
    PtyPair silent;
    QTemporaryDir dir;
    for (QString &port : ports)
        port = port == QLatin1String("SILENT") ? silent.slavePath() : dir.filePath(port);
    const CtlRun run = RunVmuxctl({QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("20"),
                                   QStringLiteral("-p"), ports.join(QLatin1Char(','))});
    QVERIFY2(run.exit == 4, Shown(run));
    QCOMPARE(QString::fromUtf8(run.out).count(QStringLiteral(": not opened.")), ports.size() - ports.count(silent.slavePath()));
    QCOMPARE(QString::fromUtf8(run.err), summary);
}

// As many ports as an operator may give, at the usual open-file limit, and
// fewer at a lower one: each port gets its line, the program ends by itself,
// and no lock file is left behind to refuse those ports to the next program.
// The boards answer only at a later setting, so that many ports are under
// way at once.
void TestScan::scanProgramManyPorts_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("answerAt");
    QTest::newRow("300 ports, 1024 files") << 300 << 1024 << 8;
    QTest::newRow("40 ports, 128 files") << 40 << 128 << 4;
}

void TestScan::scanProgramManyPorts()
{
    QFETCH(int, ports);
    QFETCH(int, files);
    QFETCH(int, answerAt);
    BoardFarm farm(ports, answerAt);
    const QStringList paths = farm.paths();

    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments({QStringLiteral("scan"), QStringLiteral("-p"), paths.join(QLatin1Char(','))});
    process.setChildProcessModifier([files] {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(files);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    process.start();
    const CtlRun run = FinishVmuxctl(process);

    // Whatever became of the run, nothing it left may outlive the test.
    QStringList left;
    for (const QString &path : paths) {
        const QString lock = QtSerialLockFile(path);
        if (QFile::exists(lock)) {
            left << lock + QStringLiteral(" (%1 bytes)").arg(QFileInfo(lock).size());
            QFile::remove(lock);
        }
    }
    QVERIFY2(run.exit == 0, Shown(run).left(2000));
    QCOMPARE(left, QStringList());
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), qsizetype(ports));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines.at(i).startsWith(paths.at(i) + QStringLiteral(": ")) && lines.at(i).endsWith(QLatin1String("; mode 1")),
                 qPrintable(lines.at(i)));
    }
    QVERIFY2(run.err.startsWith(QStringLiteral("Found %1 boards on %1 ports in ").arg(ports).toUtf8()), run.err.constData());
}

void TestScan::scanProgramUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("baud") << QStringList{"scan", "--baud", "9600", "-p", "/dev/null"}
                          << "vmuxctl: --baud is not for scan: it tries every setting";
    QTest::newRow("stop") << QStringList{"scan", "--stop", "2"} << "vmuxctl: --stop is not for scan: it tries every setting";
    QTest::newRow("output") << QStringList{"scan", "-o", "x.json"} << "vmuxctl: -o is for read only";
    QTest::newRow("operand") << QStringList{"scan", "extra"} << "vmuxctl: scan: unexpected 'extra'";
}

void TestScan::scanProgramUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CtlRun run = RunVmuxctl(arguments);
    QCOMPARE(run.exit, 2);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(QString::fromUtf8(run.err).section(QLatin1Char('\n'), 0, 0), error);
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
