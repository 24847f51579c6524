// Looking for boards: the settings tried and their order, the ports tried,
// and whole scans against simulators playing boards at different rates and
// stop bits, beside a port nobody answers on, one where something that is no
// board answers, one another program holds and one that is not there; then
// vmuxctl scan as a program.
#include "boardscan.h"
#include "ctlprogram.h"
#include "ptypair.h"
#include "seriallock.h"
#include "simprogram.h"

#include <QDir>
#include <QFile>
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
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A device that is no board: whatever it is sent, it answers with a line of
// its own.
class OtherDevice {
public:
    OtherDevice()
        : thread_([this] {
              while (!stop_.load()) {
                  pollfd p {pty_.masterFd(), POLLIN, 0};
                  if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                      continue;
                  char buffer[256];
                  if (::read(pty_.masterFd(), buffer, sizeof buffer) > 0)
                      pty_.write("?? unknown command\r\n");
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
    void stopEndsEachPortAfterItsTry();
    void scanProgram();
    void scanProgramFindsNothing();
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
