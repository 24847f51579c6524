// vmux-sim run as a program: the device and the link it serves, and how it
// ends (the control lines, a signal, its parent gone, a link another still
// serves).
#include "ptypair.h"
#include "simprogram.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>

namespace {

// The state letter /proc gives a process ('S' sleeping, 'T' stopped, 'Z' a
// zombie); 0 when there is no such process.
char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype at = text.lastIndexOf(')') + 2;
    return at > 1 && at < text.size() ? text.at(at) : char(0);
}

} // namespace

class TestSimLifetime : public QObject {
    Q_OBJECT

private slots:
    // Where it serves, and how it ends.
    void servesAGivenDevice();
    void noLinkLeavesThePrintedPath();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void pipeIsReadOnlyWhenAsked();
    void endsWithItsParent_data();
    void endsWithItsParent();
    void leavesALiveLinkAlone();
};

// A serial device given by path; a pseudo-terminal's slave stands for it.
void TestSimLifetime::servesAGivenDevice()
{
    PtyPair pair;
    SimProgram sim({"--device", pair.slavePath()}, false);
    QCOMPARE(sim.path, pair.slavePath());
    QTest::qWait(100);
    pair.write("PPPPPP#COMR0");
    QTest::qWait(50);
    pair.write("1#PPPPPP#VAR#");
    QCOMPARE(pair.readExactly(48, 2000), QByteArray("COMR01:1,08,0103000000044409VELLUMAR MUX V1.0 OK"));
    QVERIFY(!QFileInfo(QStringLiteral("/tmp/ttyVMUX0")).isSymLink()
            || QFileInfo(QStringLiteral("/tmp/ttyVMUX0")).symLinkTarget() != pair.slavePath());
}

// --no-link after --link: no link is made, and the printed path serves.
void TestSimLifetime::noLinkLeavesThePrintedPath()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    SimProgram sim({QStringLiteral("--link"), link, QStringLiteral("--no-link")}, false);
    QVERIFY2(sim.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(sim.path));
    QVERIFY(!QFileInfo(link).isSymLink()); // the link comes before the path is printed
    SlaveEnd end(sim.path);
    QVERIFY(end.send("PPPPPP#VAR#"));
    QCOMPARE(end.readFor(10000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Each way to end it: exit status 0 and the link gone. A stop signal that
// comes while the simulator is stopped waits and ends it once continued.
void TestSimLifetime::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");          // 0: the control lines instead
    QTest::addColumn<QByteArray>("controls");
    QTest::addColumn<QString>("answers");     // all of standard output after the path
    QTest::addColumn<bool>("whileStopped");

    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray() << QString() << false;
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray() << QString() << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray() << QString() << false;
    QTest::newRow("SIGTERM while stopped") << int(SIGTERM) << QByteArray() << QString() << true;
    QTest::newRow("SIGINT while stopped") << int(SIGINT) << QByteArray() << QString() << true;
    QTest::newRow("quit") << 0 << QByteArray("quit\n") << QStringLiteral("ok quit\n") << false;
    QTest::newRow("quit, lines behind it in the same write")
        << 0 << QByteArray("state\nquit\nreset\nstate\n") << QStringLiteral("state MOD:1 [^\n]*\nok quit\n") << false;
}

void TestSimLifetime::stopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, controls);
    QFETCH(QString, answers);
    QFETCH(bool, whileStopped);

    SimProgram sim; // control lines on a pipe: --control-stdin
    QVERIFY(QFileInfo(sim.link).isSymLink());
    SlaveEnd line(sim.link); // a panel still holding the port does not keep it alive
    const pid_t pid = pid_t(sim.process.processId());
    if (whileStopped) {
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 10000);
    }
    if (signal) {
        QCOMPARE(::kill(pid, signal), 0);
    } else {
        sim.process.write(controls);
        QVERIFY(sim.process.waitForBytesWritten(10000));
    }
    if (whileStopped) {
        QCOMPARE(processState(pid), 'T'); // a handled signal does not end a stopped process
        QVERIFY(QFileInfo(sim.link).isSymLink());
        QCOMPARE(::kill(pid, SIGCONT), 0);
    }
    QVERIFY2(sim.process.waitForFinished(20000), "the simulator did not end");
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(sim.link).isSymLink());
    const QString said = QString::fromLatin1(sim.process.readAllStandardOutput());
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(answers)).match(said).hasMatch(), qPrintable(said));
}

// A pipe on standard input is no controller unless asked for: a `quit`
// written to it is never read, and the simulator serves on.
void TestSimLifetime::pipeIsReadOnlyWhenAsked()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    QProcess sim;
    sim.start(QStringLiteral(VMUX_SIM_PROGRAM), {QStringLiteral("--quiet"), QStringLiteral("--link"), link});
    auto stop = qScopeGuard([&sim] {
        sim.terminate();
        if (!sim.waitForFinished(10000))
            sim.kill();
        sim.waitForFinished(10000);
    });
    QVERIFY(sim.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 20000);
    QVERIFY(sim.readLine().startsWith("/dev/pts/"));
    sim.write("state\nquit\n");
    QVERIFY(sim.waitForBytesWritten(10000));

    SlaveEnd line(link);
    QVERIFY(line.isOpen());
    // Had it read `quit`, it would end on the turn it read it: a second
    // query, sent after the first was answered, would go unanswered.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(line.send("PPPPPP#VAR#"));
        QCOMPARE(line.readFor(10000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
    }
    QCOMPARE(sim.state(), QProcess::Running);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestSimLifetime::endsWithItsParent_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("ends");
    QTest::newRow("watching") << QString() << true;
    QTest::newRow("--no-parent-watch") << QStringLiteral("--no-parent-watch") << false;
}

void TestSimLifetime::endsWithItsParent()
{
    QFETCH(QString, option);
    QFETCH(bool, ends);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    // The shell itself sees the simulator's link before it ends: once it has
    // ended, the simulator may already be gone.
    const QString script = QStringLiteral(
        "\"$0\" --quiet --link \"$1\" ${2:+\"$2\"} </dev/null >/dev/null & echo $!; i=0; "
        "while [ ! -L \"$1\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
        "[ -L \"$1\" ] && echo running");
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral(VMUX_SIM_PROGRAM), link, option});
    QVERIFY(shell.waitForFinished(10000));
    const QList<QByteArray> said = shell.readAllStandardOutput().split('\n');
    QVERIFY2(said.size() >= 2 && said[1] == "running", "the simulator should have been running");
    const QByteArray pid = said[0];
    // Gone: no process left, or only a zombie nobody has reaped yet.
    auto ended = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    };
    if (!ends) {
        // Told to keep running, it still answers on its line once its parent
        // is gone (a stop signal would have come with the parent's end).
        auto stop = qScopeGuard([&pid] { ::kill(pid_t(pid.toInt()), SIGTERM); });
        SlaveEnd end(link);
        QVERIFY(end.send("PPPPPP#VAR#"));
        QCOMPARE(end.readFor(10000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
        QVERIFY(!ended());
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 3000);
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Two simulators asked for one link: the second leaves the link of the one
// still serving alone and says so with exit code 3. A link left behind by a
// killed simulator points to a pseudo-terminal that is gone: that one is taken.
void TestSimLifetime::leavesALiveLinkAlone()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    SimProgram first({QStringLiteral("--link"), link}, false);
    QVERIFY2(first.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(first.path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.path);

    QProcess second;
    second.start(QStringLiteral(VMUX_SIM_PROGRAM), {QStringLiteral("--quiet"), QStringLiteral("--link"), link});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 3);
    QCOMPARE(second.readAllStandardOutput(), QByteArray()); // no path to open
    const QByteArray said = second.readAllStandardError();
    QVERIFY2(said.contains(QFile::encodeName(link) + " is taken: it points to " + QFile::encodeName(first.path)),
             said.constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.path);
    QVERIFY(first.control("state").startsWith("state "));

    first.process.kill();
    QVERIFY(first.process.waitForFinished(30000));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link)); // its pseudo-terminal went with it
    SimProgram third({QStringLiteral("--link"), link}, false);
    QVERIFY2(third.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(third.path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), third.path);
}

QTEST_GUILESS_MAIN(TestSimLifetime)
#include "tst_sim_lifetime.moc"
