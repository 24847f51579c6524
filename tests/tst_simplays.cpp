// The simulator as a program: what it prints when asked to be quiet, and the
// master port it reports when it plays a board at a fixed rate.
#include "simprogram.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <termios.h>

class TestSimPlays : public QObject {
    Q_OBJECT

private slots:
    void quietPrintsOnlyItsPath_data();
    void quietPrintsOnlyItsPath();
    void reportsTheRateItPlays_data();
    void reportsTheRateItPlays();
    void queryAnswersAtThePlayedRate();
};

// Started as in a shell, in the background: no control lines, its line
// dropped after one reply. Everything it printed is looked at once it has
// ended, so nothing printed late is missed.
void TestSimPlays::quietPrintsOnlyItsPath_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("stdoutLines"); // the path, then "dropped" when said
    QTest::addColumn<bool>("logged");

    QTest::newRow("quiet") << QStringList{"--quiet"} << 1 << false;
    QTest::newRow("not quiet") << QStringList{} << 2 << true;
    // A program driving it through a pipe still hears of the drop.
    QTest::newRow("quiet, driven through a pipe") << QStringList{"--quiet", "--control-stdin"} << 2 << false;
}

void TestSimPlays::quietPrintsOnlyItsPath()
{
    QFETCH(QStringList, options);
    QFETCH(int, stdoutLines);
    QFETCH(bool, logged);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    QProcess sim;
    sim.start(QStringLiteral(VMUX_SIM_PROGRAM),
              options + QStringList{"--link", link, "--drop-after", "1"});
    QVERIFY(sim.waitForStarted(5000));
    while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
    }
    const QByteArray path = sim.readLine().trimmed();
    QVERIFY2(path.startsWith("/dev/pts/"), path.constData());
    {
        SlaveEnd line(link);
        QVERIFY(line.isOpen());
        QVERIFY(line.send("PPPPPP#VAR#"));
        QCOMPARE(line.readFor(5000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
        // Hung up half a second after that reply.
        QVERIFY(line.readFor(5000).isEmpty());
        QVERIFY2(line.hungUp, "the line should drop after the first reply");
    }
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    const QByteArrayList printed = (path + '\n' + sim.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(printed.size(), stdoutLines);
    if (stdoutLines > 1)
        QCOMPARE(printed.at(1), QByteArray("dropped"));
    const QByteArray log = sim.readAllStandardError();
    QVERIFY2(log.isEmpty() != logged, log.constData());
}

// The system parameters' master port (BAZ: baud, parity, stop bits) of a
// board played at a rate, from the start, after control lines and after a
// reset to the factory values.
void TestSimPlays::reportsTheRateItPlays_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<QByteArray>("master");

    auto row = [](const char *name, const QStringList &options, const QByteArrayList &controls, const char *master) {
        QTest::newRow(name) << options << controls << QByteArray(master);
    };
    row("plays no rate", {}, {}, "BAZ:300");
    row("19200, two stop bits", {"--baud", "19200", "--stop", "2"}, {}, "BAZ:401");
    row("115200", {"--baud", "115200"}, {}, "BAZ:700");
    row("1200", {"--baud", "1200"}, {}, "BAZ:000");
    row("restarted at 4800", {}, {"baud 4800"}, "BAZ:200");
    row("restarted with two stop bits", {"--baud", "57600"}, {"stop 2"}, "BAZ:601");
    row("kept over a reset", {"--baud", "19200", "--stop", "2"}, {"reset"}, "BAZ:401");
    row("restarted at 38400 after a reset", {"--baud", "2400"}, {"reset", "baud 38400"}, "BAZ:500");
    row("no rate any more, reset", {"--baud", "19200"}, {"baud off", "reset"}, "BAZ:300");
}

void TestSimPlays::reportsTheRateItPlays()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, controls);
    QFETCH(QByteArray, master);

    SimProgram sim(options);
    QVERIFY(!sim.path.isEmpty());
    for (const QByteArray &control : controls)
        QCOMPARE(sim.control(control), "ok " + control);
    const QByteArray state = sim.control("state");
    QVERIFY2(state.contains(" " + master + " "), state.constData());
}

// What the panel reads when it asks, at the rate played.
void TestSimPlays::queryAnswersAtThePlayedRate()
{
    SimProgram sim({"--baud", "19200", "--stop", "2"});
    QVERIFY(!sim.path.isEmpty());
    SlaveEnd line(sim.link);
    QVERIFY(line.setLine(B19200, true));
    QVERIFY(line.send("PPPPPP#QX1#"));
    const QByteArray reply = line.readUntil("ODM:020", 5000);
    QVERIFY2(reply.startsWith("MOD:1,BAZ:401,BAA:300,"), reply.constData());
}

QTEST_GUILESS_MAIN(TestSimPlays)
#include "tst_simplays.moc"
