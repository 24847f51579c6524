// The traffic log on pipes and on a disk that fills, and the signals that
// reach the programs. A log's reader that stops reading never holds the
// window or a board, one that ends never ends a program, a disk that fills
// leaves whole lines and names its cause; SIGHUP and SIGQUIT stop vmuxctl as
// SIGTERM does, and SIGINT ends a network open at once. Real programs, real
// FIFOs, pipes and signals, and a small filesystem of the test's own.
#include "ctlprogram.h"
#include "netline.h"
#include "ptypair.h"
#include "seriallock.h"
#include "simprogram.h"
#include "trafficlog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO with a reader of the test's own, which takes nothing until asked.
class Fifo {
public:
    Fifo()
    {
        path = dir.filePath(QStringLiteral("log.fifo"));
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("mkfifo failed");
        // Not inherited: a program started later must not read its own log.
        reader_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader_ < 0)
            qFatal("cannot open the FIFO to read");
    }
    ~Fifo() { closeReader(); }
    Fifo(const Fifo &) = delete;
    Fifo &operator=(const Fifo &) = delete;

    // What the FIFO holds now, added to what was taken before.
    const QByteArray &take()
    {
        char buffer[65536];
        ssize_t n;
        while (reader_ >= 0 && (n = ::read(reader_, buffer, sizeof buffer)) > 0)
            got_.append(buffer, n);
        return got_;
    }
    void closeReader()
    {
        if (reader_ >= 0)
            ::close(reader_);
        reader_ = -1;
    }

    QTemporaryDir dir;
    QString path;

private:
    int reader_ = -1;
    QByteArray got_;
};

// Runs `work` on this thread. Should it wait on the FIFO's reader (which
// is what must never happen), a helper starts reading after a bound that
// only guards against a hang, so the test fails instead of hanging. True
// when the helper had to.
bool HeldByTheReader(Fifo &fifo, const std::function<void()> &work)
{
    std::atomic<bool> done {false};
    std::atomic<bool> released {false};
    std::thread guard([&] {
        const QDeadlineTimer bound(60000);
        while (!done.load() && !bound.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done.load())
            return;
        released.store(true);
        while (!done.load()) {
            fifo.take();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done.store(true);
    guard.join();
    return released.load();
}

// A log's lines but the marks (the header, a new day).
QList<QByteArray> Body(const QByteArray &log)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : log.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("# "))
            lines << line;
    }
    return lines;
}

QList<QByteArray> Utf8(const QStringList &lines)
{
    QList<QByteArray> out;
    for (const QString &line : lines)
        out << line.toUtf8();
    return out;
}

// A received chunk whose line is about a kilobyte (its text and its hex).
TrafficEntry Chunk(int i)
{
    return ReceivedEntry(QByteArray(256, char('A' + i % 26)));
}

// Whether the process ignores `signal`, as the system sees it.
bool Ignores(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The lock files kept for a port, wherever they are.
QStringList LockFiles(const QString &port)
{
    QStringList found;
    for (const QString &folder : SerialLockFolders()) {
        const QString name = folder + QLatin1Char('/') + SerialLockName(port);
        if (QFile::exists(name))
            found << name;
    }
    return found;
}

// A filesystem of a few kilobytes that fills as a disk does, mounted in a
// mount namespace of its own (a user namespace where the test is not root),
// so nothing outside sees it. The test and the programs reach it through
// the holding process's root: path().
class SmallDisk {
public:
    explicit SmallDisk(int kib)
    {
        const QString mount = QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$0\" && echo mounted && exec cat").arg(kib);
        QList<QStringList> ways {{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount")}};
        if (::geteuid() == 0)
            ways << QStringList {QStringLiteral("--mount")};
        for (const QStringList &way : ways) {
            holder_.start(QStringLiteral("unshare"),
                          way + QStringList {QStringLiteral("sh"), QStringLiteral("-c"), mount, dir_.path()});
            if (holder_.waitForStarted(30000) && holder_.waitForReadyRead(30000)
                && holder_.readAllStandardOutput().startsWith("mounted")) {
                path_ = QStringLiteral("/proc/%1/root%2").arg(holder_.processId()).arg(dir_.path());
                return;
            }
            holder_.kill();
            holder_.waitForFinished(30000);
            why_ += QString::fromLocal8Bit(holder_.readAllStandardError()).trimmed() + QLatin1Char(' ');
        }
    }
    ~SmallDisk()
    {
        holder_.closeWriteChannel();
        if (!holder_.waitForFinished(30000))
            holder_.kill();
    }
    // Empty when no filesystem could be mounted; why() says why.
    QString path() const { return path_; }
    QString why() const { return why_; }

private:
    QTemporaryDir dir_;
    QProcess holder_;
    QString path_;
    QString why_;
};

// vmuxctl started with standard output a pipe whose reader has gone, and
// SIGPIPE as a shell leaves it.
CtlRun RunIntoClosedPipe(const QStringList &arguments)
{
    int ends[2];
    if (::pipe(ends) != 0)
        qFatal("pipe failed");
    ::close(ends[0]);
    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments(arguments);
    process.setChildProcessModifier([end = ends[1]] {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(end, STDOUT_FILENO);
    });
    process.start();
    ::close(ends[1]);
    return FinishVmuxctl(process);
}

} // namespace

class TestPipesAndSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void logNeverWaitsForItsReader();
    void readerThatStopsIsToldOnceItFallsBehind();
    void readerThatEndsIsToldOnce();
    void fullDiskKeepsWholeLines();

    void programsIgnoreBrokenPipes_data();
    void programsIgnoreBrokenPipes();
    void vmuxctlOutputToAPipeWithoutReader();
    void vmuxctlLogToAPipe_data();
    void vmuxctlLogToAPipe();
    void vmuxctlLogOnAFullDisk();
    void vmuxctlLogRefused_data();
    void vmuxctlLogRefused();
    void vmuxctlLogNamesEachBoard();

    void scanStopsAsForSigterm_data();
    void scanStopsAsForSigterm();
    void sigintEndsANetworkOpen();
};

void TestPipesAndSignals::initTestCase()
{
    // As the programs do: a write to a pipe whose reader has gone fails.
    std::signal(SIGPIPE, SIG_IGN);
}

// A reader that takes nothing for a while (`| less` left alone): the window
// goes on, the lines wait, and once the reader reads again every line
// arrives, whole and in order.
void TestPipesAndSignals::logNeverWaitsForItsReader()
{
    Fifo fifo;
    TrafficLog log;
    QSignalSpy failed(&log, &TrafficLog::fileFailed);
    QVERIFY(log.openFile(fifo.path));
    QStringList lines;
    // Four times what the pipe holds; well within what may wait.
    const bool held = HeldByTheReader(fifo, [&] {
        for (int i = 0; i < 256; ++i) {
            const TrafficEntry entry = Chunk(i);
            lines << FormatLine(entry);
            log.add(entry);
        }
    });
    QVERIFY2(!held, "the log waited for its reader");
    QVERIFY2(log.file()->waitingBytes() > 0, "the pipe took everything: nothing was shown");

    QTRY_COMPARE_WITH_TIMEOUT(Body(fifo.take()).size(), lines.size(), 30000);
    QCOMPARE(Body(fifo.take()), Utf8(lines));
    QCOMPARE(log.file()->waitingBytes(), 0);
    QCOMPARE(failed.size(), 0);
}

// A reader that never reads again: past what may wait the file gets
// nothing more, which is told once; the whole lines before that still go
// to the reader when it comes back.
void TestPipesAndSignals::readerThatStopsIsToldOnceItFallsBehind()
{
    Fifo fifo;
    TrafficLog log;
    QSignalSpy failed(&log, &TrafficLog::fileFailed);
    QVERIFY(log.openFile(fifo.path));
    QStringList lines;
    const bool held = HeldByTheReader(fifo, [&] {
        for (int i = 0; failed.isEmpty() && i < 4 * TrafficLogFile::MaxWaitingBytes / 1024; ++i) {
            const TrafficEntry entry = Chunk(i);
            lines << FormatLine(entry);
            log.add(entry);
        }
        for (int i = 0; i < 10; ++i)
            log.add(Chunk(i)); // after the failure: nothing more
    });
    QVERIFY2(!held, "the log waited for its reader");
    QCOMPARE(failed.size(), 1);
    const QString text = failed.at(0).at(0).toString();
    QVERIFY2(text.startsWith(QLatin1String("The log file could not be written (the program reading it does not keep up: "))
                 && text.endsWith(QLatin1String(" on are missing.")),
             qPrintable(text));
    // Everything up to the line that did not fit, and no more.
    QVERIFY(lines.size() > 2);
    const QList<QByteArray> kept = Utf8(lines.first(lines.size() - 1));
    QTRY_COMPARE_WITH_TIMEOUT(Body(fifo.take()).size(), kept.size(), 30000);
    QCOMPARE(Body(fifo.take()), kept);
    QTest::qWait(3 * TrafficLog::RetryMs);
    QCOMPARE(Body(fifo.take()).size(), kept.size());
    QCOMPARE(failed.size(), 1);
}

// A reader that ends (`| head`) while lines wait for it: told once, as a
// full disk is, with the system's words, and nothing waits any more.
void TestPipesAndSignals::readerThatEndsIsToldOnce()
{
    Fifo fifo;
    TrafficLog log;
    QSignalSpy failed(&log, &TrafficLog::fileFailed);
    QVERIFY(log.openFile(fifo.path));
    const bool held = HeldByTheReader(fifo, [&] {
        for (int i = 0; i < 128; ++i)
            log.add(Chunk(i));
    });
    QVERIFY2(!held, "the log waited for its reader");
    QVERIFY(log.file()->waitingBytes() > 0);
    fifo.closeReader();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QVERIFY2(failed.at(0).at(0).toString().startsWith(QLatin1String("The log file could not be written (Broken pipe); log lines from ")),
             qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(log.file()->waitingBytes(), 0);
    log.add(Chunk(0));
    QTest::qWait(3 * TrafficLog::RetryMs);
    QCOMPARE(failed.size(), 1);
}

// A disk that fills during the run: the notice names the cause, and the
// file ends with the last line it took whole (the head of the line that did
// not fit is taken back).
void TestPipesAndSignals::fullDiskKeepsWholeLines()
{
    SmallDisk disk(4);
    if (disk.path().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small filesystem could be mounted here: ") + disk.why()));
    const QString path = disk.path() + QStringLiteral("/panel.log");
    TrafficLog log;
    QSignalSpy failed(&log, &TrafficLog::fileFailed);
    QVERIFY(log.openFile(path));
    QStringList lines;
    // The lines are not a divisor of the disk's size: one is cut.
    for (int i = 0; failed.isEmpty() && i < 100; ++i) {
        const TrafficEntry entry = ReceivedEntry(QByteArray(50 + i, char('a' + i % 26)));
        lines << FormatLine(entry);
        log.add(entry);
    }
    QCOMPARE(failed.size(), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY2(written.endsWith('\n'), written.right(80).constData());
    QCOMPARE(Body(written), Utf8(lines.first(lines.size() - 1)));
    const QString text = failed.at(0).at(0).toString();
    QVERIFY2(text.startsWith(QLatin1String("The log file could not be written (No space left on device); log lines from ")),
             qPrintable(text));
}

void TestPipesAndSignals::programsIgnoreBrokenPipes_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("vellumar-panel") << QStringLiteral("panel");
    QTest::newRow("vmuxctl") << QStringLiteral("vmuxctl");
    QTest::newRow("vmux-sim") << QStringLiteral("sim");
}

// Each program, running, lets a write to a pipe whose reader has gone fail
// instead of ending it: SIGPIPE is ignored (here SIGPIPE's disposition as a
// shell leaves it: the default).
void TestPipesAndSignals::programsIgnoreBrokenPipes()
{
    QFETCH(QString, program);
    const auto asAShellLeavesIt = [] { ::signal(SIGPIPE, SIG_DFL); };
    QTemporaryDir dir;
    if (program == QLatin1String("sim")) {
        SimProgram sim;
        QVERIFY(!sim.path.isEmpty());
        QVERIFY(Ignores(sim.process.processId(), SIGPIPE));
        return;
    }
    PtyPair device;
    QProcess process;
    process.setChildProcessModifier(asAShellLeavesIt);
    if (program == QLatin1String("panel")) {
        const QString log = dir.filePath(QStringLiteral("panel.log"));
        process.start(QStringLiteral(VMUX_PANEL_PROGRAM),
                      {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--log"), log});
        QVERIFY(process.waitForStarted(30000));
        // Its log is open: the program is well past its start.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, 30000);
    } else {
        process.start(QStringLiteral(VMUX_CTL_PROGRAM), {QStringLiteral("-p"), device.slavePath(), QStringLiteral("--timeout"),
                                                         QStringLiteral("60000"), QStringLiteral("send"), QStringLiteral("X")});
        QVERIFY(process.waitForStarted(30000));
        QCOMPARE(device.readExactly(1, 30000), QByteArray("X")); // waiting for the reply
    }
    const bool ignored = Ignores(process.processId(), SIGPIPE);
    process.kill();
    QVERIFY(process.waitForFinished(30000));
    QVERIFY(ignored);
}

// `vmuxctl ... | head` where head has already gone: told, status 2, never
// ended by SIGPIPE without a word.
void TestPipesAndSignals::vmuxctlOutputToAPipeWithoutReader()
{
    const CtlRun run = RunIntoClosedPipe({QStringLiteral("--version")});
    QVERIFY2(run.exit == 2, Shown(run));
    QCOMPARE(run.err, QByteArray("vmuxctl: could not write to standard output: Broken pipe\n"));
}

void TestPipesAndSignals::vmuxctlLogToAPipe_data()
{
    QTest::addColumn<bool>("readerEnds");
    QTest::newRow("a reader that stops reading") << false;
    QTest::newRow("a reader that ends") << true;
}

// vmuxctl --log onto a pipe. A reader that takes nothing holds no board: the
// command goes out whole and the reply is printed before the reader reads;
// only then does vmuxctl wait for it, as any program writing to a pipe,
// and the log is whole. A reader that ends is told once and the run goes on.
void TestPipesAndSignals::vmuxctlLogToAPipe()
{
    QFETCH(bool, readerEnds);
    PtyPair device;
    Fifo fifo;
    // Its line alone is twice what a pipe holds.
    const QByteArray command = "TOWRAV#" + QByteArray(40000, 'A') + "#";
    QProcess ctl;
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM),
              {QStringLiteral("-p"), device.slavePath(), QStringLiteral("--retries"), QStringLiteral("0"),
               QStringLiteral("--timeout"), QStringLiteral("60000"), QStringLiteral("--log"), fifo.path,
               QStringLiteral("send"), QString::fromLatin1(command)});
    QVERIFY(ctl.waitForStarted(30000));
    if (readerEnds) {
        QTRY_VERIFY_WITH_TIMEOUT(fifo.take().contains("  note      Open: "), 30000);
        fifo.closeReader();
    }
    QCOMPARE(device.readExactly(command.size(), 60000), command);
    device.write("OK\r\n");
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += ctl.readAllStandardOutput()).contains("OK\\x0D\\x0A\n")
                                 || ctl.state() == QProcess::NotRunning,
                             60000);
    QCOMPARE(out, QByteArray("OK\\x0D\\x0A\n"));
    if (!readerEnds) {
        // The line that was sent alone is more than the pipe holds: the
        // reply came and was printed while the reader had taken nothing.
        QCOMPARE(ctl.state(), QProcess::Running); // now it waits for its reader
        QTRY_VERIFY_WITH_TIMEOUT((fifo.take(), ctl.state() == QProcess::NotRunning), 60000);
    }
    CtlRun run = FinishVmuxctl(ctl);
    run.out.prepend(out);
    QVERIFY2(run.exit == 0, Shown(run));
    if (readerEnds) {
        QVERIFY2(run.err.startsWith("vmuxctl: the log " + QFile::encodeName(fifo.path)
                                    + " could not be written (Broken pipe); log lines from "),
                 Shown(run));
        QCOMPARE(run.err.count('\n'), 1);
        return;
    }
    QCOMPARE(run.err, QByteArray());
    const QList<QByteArray> lines = Body(fifo.take());
    QVERIFY2(lines.size() >= 3, fifo.take().constData());
    QVERIFY2(lines.at(0).endsWith("  note      Open: " + QFile::encodeName(device.slavePath()) + ", 9600 bit/s, no parity, 1 stop bit."),
             lines.at(0).constData());
    QVERIFY(lines.at(1).mid(12).startsWith("  sent      " + command + "  |  54 4F 57 52 41 56 23 41 41"));
    QVERIFY(lines.at(1).endsWith("41 41 23"));
    QVERIFY(lines.at(2).mid(12).startsWith("  received  OK\\x0D\\x0A  |  4F 4B 0D 0A"));
}

// vmuxctl --log on a disk that fills: the cause is named once, after the
// results, the run is not changed by it, and the file keeps whole lines.
void TestPipesAndSignals::vmuxctlLogOnAFullDisk()
{
    SmallDisk disk(4);
    if (disk.path().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small filesystem could be mounted here: ") + disk.why()));
    const QString path = disk.path() + QStringLiteral("/vmuxctl.log");
    PtyPair device;
    const QByteArray command = "TOWRAV#" + QByteArray(3000, 'A') + "#";
    QProcess ctl;
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM),
              {QStringLiteral("-p"), device.slavePath(), QStringLiteral("--retries"), QStringLiteral("0"),
               QStringLiteral("--timeout"), QStringLiteral("60000"), QStringLiteral("--log"), path,
               QStringLiteral("send"), QString::fromLatin1(command)});
    QVERIFY(ctl.waitForStarted(30000));
    QCOMPARE(device.readExactly(command.size(), 60000), command);
    device.write("OK\r\n");
    const CtlRun run = FinishVmuxctl(ctl);
    QVERIFY2(run.exit == 0, Shown(run));
    QCOMPARE(run.out, QByteArray("OK\\x0D\\x0A\n"));
    QVERIFY2(run.err.startsWith("vmuxctl: the log " + QFile::encodeName(path)
                                + " could not be written (No space left on device); log lines from "),
             Shown(run));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY2(written.startsWith("# vmuxctl ") && written.endsWith('\n'), written.right(80).constData());
    const QList<QByteArray> lines = Body(written);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).contains("  note      Open: "));
}

void TestPipesAndSignals::vmuxctlLogRefused_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a missing folder") << false << QStringLiteral("No such file or directory");
    // Writing to it would hold the program before anything was done.
    QTest::newRow("a FIFO that no program reads") << true << QStringLiteral("it is a FIFO that no program reads");
}

// A log that cannot be opened is refused as the panel refuses it, before
// any port is opened (the device hears nothing).
void TestPipesAndSignals::vmuxctlLogRefused()
{
    QFETCH(bool, fifo);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString log = dir.filePath(QStringLiteral("missing/x.log"));
    if (fifo) {
        log = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    }
    PtyPair device;
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), device.slavePath(), QStringLiteral("--log"), log, QStringLiteral("info")});
    QVERIFY2(run.exit == 2, Shown(run));
    QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("vmuxctl: cannot write the log %1: %2\n").arg(log, reason));
    QCOMPARE(device.readFor(0), QByteArray());
    QVERIFY(LockFiles(device.slavePath()).isEmpty());
}

// Several boards in one log: each line begins with its board's port, and
// each board's exchange is there, from its open to its result.
void TestPipesAndSignals::vmuxctlLogNamesEachBoard()
{
    SimProgram first;
    SimProgram second;
    QVERIFY(!first.link.isEmpty() && !second.link.isEmpty());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("two.log"));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), first.link + QLatin1Char(',') + second.link,
                                   QStringLiteral("--log"), log, QStringLiteral("info")});
    QVERIFY2(run.exit == 0, Shown(run));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY2(written.startsWith("# vmuxctl "), written.constData());
    for (const QString &port : {first.link, second.link}) {
        QList<QByteArray> own;
        for (const QByteArray &line : Body(written)) {
            QVERIFY2(line.startsWith(QFile::encodeName(first.link) + "  ") || line.startsWith(QFile::encodeName(second.link) + "  "),
                     line.constData());
            if (line.startsWith(QFile::encodeName(port) + "  "))
                own << line.mid(port.size() + 2 + 12); // the port, then the time
        }
        QCOMPARE(own.size(), 4);
        QCOMPARE(own.at(0), "  note      Open: " + QFile::encodeName(port) + ", 9600 bit/s, no parity, 1 stop bit.");
        QCOMPARE(own.at(1), QByteArray("  sent      PPPPPP#VAR#  |  50 50 50 50 50 50 23 56 41 52 23"));
        QVERIFY2(own.at(2).startsWith("  received  "), own.at(2).constData());
        QCOMPARE(own.at(3), QByteArray("  note      answered"));
    }
}

void TestPipesAndSignals::scanStopsAsForSigterm_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exit");
    QTest::newRow("SIGHUP (the terminal closed)") << int(SIGHUP) << 129;
    QTest::newRow("SIGQUIT") << int(SIGQUIT) << 131;
}

// A scan stopped by SIGHUP or SIGQUIT ends each port's try under way, lets
// its ports go with their lock files and prints what it found so far.
void TestPipesAndSignals::scanStopsAsForSigterm()
{
    QFETCH(int, signal);
    QFETCH(int, exit);
    PtyPair first;
    PtyPair second;
    QProcess ctl;
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM),
              {QStringLiteral("scan"), QStringLiteral("-p"), first.slavePath() + QLatin1Char(',') + second.slavePath()});
    QVERIFY(ctl.waitForStarted(30000));
    // Both ports are being asked.
    QVERIFY(!first.readExactly(1, 30000).isEmpty());
    QVERIFY(!second.readExactly(1, 30000).isEmpty());
    QCOMPARE(::kill(pid_t(ctl.processId()), signal), 0);
    QVERIFY2(ctl.waitForFinished(60000), "vmuxctl did not end");
    CtlRun run;
    run.out = ctl.readAllStandardOutput();
    run.err = ctl.readAllStandardError();
    QVERIFY2(ctl.exitStatus() == QProcess::NormalExit, Shown(run));
    run.exit = ctl.exitCode();
    QVERIFY2(run.exit == exit, Shown(run));
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString port = i == 0 ? first.slavePath() : second.slavePath();
        QVERIFY2(lines.at(i).startsWith(port + QStringLiteral(": stopped after ")), Shown(run));
        QVERIFY2(LockFiles(port).isEmpty(), qPrintable(LockFiles(port).join(QLatin1Char(' '))));
    }
}

// A server that takes the connection and never answers the option: the
// open would wait its whole limit. SIGINT ends it at once, as the run
// waits on nothing else.
void TestPipesAndSignals::sigintEndsANetworkOpen()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
    QProcess ctl;
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM), {QStringLiteral("-p"), port, QStringLiteral("info")});
    QVERIFY(ctl.waitForStarted(30000));
    QVERIFY(server.waitForNewConnection(30000));
    std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
    // The option asked for: the open waits for its answer now.
    QVERIFY(client->waitForReadyRead(30000));

    QCOMPARE(::kill(pid_t(ctl.processId()), SIGINT), 0);
    const CtlRun run = FinishVmuxctl(ctl);
    QVERIFY2(run.exit == 130, Shown(run));
    // The server never answers, so an open that waited out its limit would
    // say so ("no answer within 5 s"); this text comes only from the signal
    // cutting the wait short, whatever the machine's load.
    QCOMPARE(QString::fromUtf8(run.err), port + QStringLiteral(": interrupted by SIGINT before the port was open\n"));
}

QTEST_MAIN(TestPipesAndSignals)
#include "tst_pipesandsignals.moc"
