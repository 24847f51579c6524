// vmux-sim run as a program on a pseudo-terminal: its command line, the
// faults and the rate it plays on the line, drops, the stream, and the
// control lines.
#include "settings.h"
#include "simprogram.h"
#include "simtext.h"
#include "vmux_version.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace vmuxsim;

// Each slot starts its own simulator, through SimProgram or a bare QProcess, and talks to it on a
// SlaveEnd opened on the link or the printed path. No state carries over from one test to the
// next.
class TestSimProgram : public QObject {
    Q_OBJECT

private slots:
    // The program on a pseudo-terminal.
    void commandLine_data();
    void commandLine();
    void servesQueriesAcrossReopens();
    void faultsOnTheLine_data();
    void faultsOnTheLine();
    void playsItsRate_data();
    void playsItsRate();
    void dropOnRequest();
    void dropAfterReplies();
    void streamsUnsolicitedData();
    void controlLines_data();
    void controlLines();
};

// The command line as the program tells it, before any line is opened: the
// usage (or the version) on standard output with status 0, or the word it
// could not take on standard error, with the usage, and status 2.
void TestSimProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The expected texts come from the same usage() the program prints. bad() builds its error, so
    // bad("stray") gives "vmux-sim: bad option stray\n" followed by the whole usage.
    const QByteArray help = bytes(usage());
    const auto bad = [&help](const char *word) { return "vmux-sim: bad option " + QByteArray(word) + "\n" + help; };
    QTest::newRow("--help") << QStringList {"--help"} << 0 << help << QByteArray();
    QTest::newRow("-h") << QStringList {"-h"} << 0 << help << QByteArray();
    // The first deciding word settles the outcome. Here --help comes before --frobnicate, so
    // status is 0; the reverse order at the "bad option before help" row gives 2.
    QTest::newRow("help before a bad option") << QStringList {"--help", "--frobnicate"} << 0 << help << QByteArray();
    const QByteArray version = "vmux-sim " VMUX_VERSION_TEXT "\n";
    QTest::newRow("--version") << QStringList {"--version"} << 0 << version << QByteArray();
    // Nothing is served: the link's folder need not exist.
    QTest::newRow("version after other options") << QStringList {"--link", "/nonexistent/tty", "--quiet", "--version"}
                                                 << 0 << version << QByteArray();
    QTest::newRow("version before help") << QStringList {"--version", "--help"} << 0 << version << QByteArray();
    // A switch takes no value, so "--version=2" is a bad option, named whole with its value.
    QTest::newRow("version with a value") << QStringList {"--version=2"} << 2 << QByteArray() << bad("--version=2");
    QTest::newRow("bad option before help") << QStringList {"--frobnicate", "--help"} << 2 << QByteArray()
                                            << bad("--frobnicate");
    // A value that cannot be read names the option, not the value. In the "=" form just below, the
    // word as given is named instead.
    QTest::newRow("bad value: the option is named") << QStringList {"--delay-ms", "soon"} << 2 << QByteArray()
                                                    << bad("--delay-ms");
    QTest::newRow("bad value after =") << QStringList {"--delay-ms=soon"} << 2 << QByteArray() << bad("--delay-ms=soon");
    // An option whose value is missing at the end of the line is named by itself.
    QTest::newRow("value missing") << QStringList {"--link"} << 2 << QByteArray() << bad("--link");
    QTest::newRow("one dash") << QStringList {"-quiet"} << 2 << QByteArray() << bad("-quiet");
    QTest::newRow("a word after a switch") << QStringList {"--quiet", "stray"} << 2 << QByteArray() << bad("stray");
}

void TestSimProgram::commandLine()
{
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // No line is opened for these rows. The process runs to its end, and both streams are compared
    // exactly, so any extra byte on either one fails the row.
    QProcess program;
    program.start(QStringLiteral(VMUX_SIM_PROGRAM), options);
    QVERIFY2(program.waitForFinished(30000), "the simulator did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QCOMPARE(program.readAllStandardOutput(), out);
    QCOMPARE(program.readAllStandardError(), err);
}

void TestSimProgram::servesQueriesAcrossReopens()
{
    SimProgram sim;
    QVERIFY2(sim.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(sim.path));
    // The link must point at the very path the program printed.
    QCOMPARE(QFileInfo(sim.link).symLinkTarget(), sim.path);

    {
        SlaveEnd line(sim.link);
        QVERIFY(line.isOpen());
        QVERIFY(line.send("PPPPPP#QX1#"));
        // A fresh simulator answers the parameter query with the factory text. Its length doubles
        // as the byte count to read, so a longer reply would fail the compare.
        QCOMPARE(line.readFor(2000, kFactoryParameters.size()), kFactoryParameters);
        // One command in three writes, then two in one.
        QVERIFY(line.send("TOWRAV#"));
        QTest::qWait(30);
        QVERIFY(line.send("MOD:"));
        QTest::qWait(30);
        QVERIFY(line.send("2#"));
        QCOMPARE(line.readFor(2000, 2), QByteArray("OK"));
        // Two commands in one write get two replies back to back with nothing between them: 2
        // bytes of "OK" plus 28 of the COMR01 reply make the 30 read.
        QVERIFY(line.send("TOWRAV#OTM:123#PPPPPP#COMR01#"));
        QCOMPARE(line.readFor(2000, 30), QByteArray("OKCOMR01:1,08,0103000000044409"));
    }
    // The panel closed the port; the next open is served with the state kept.
    QTest::qWait(150);
    for (int round = 0; round < 2; ++round) {
        SlaveEnd line(sim.path);
        QVERIFY(line.isOpen());
        // A fresh open must not find bytes left over from the last session.
        QVERIFY2(line.readFor(150).isEmpty(), "nothing stale on a fresh open");
        QVERIFY(line.send("PPPPPP#QX1#"));
        // MOD:2 and OTM:123 were set in the closed session, so the device state outlived the port
        // being closed and reopened.
        QCOMPARE(line.readFor(2000, kFactoryParameters.size()),
                 QByteArray("MOD:2,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:123,RTM:050,ODM:020"));
    }
    const QByteArray state = sim.control("state");
    QVERIFY2(state.startsWith("state MOD:2 BAZ:300 BAA:300 BAB:120 BAC:410 OTM:123 "), state.constData());
    // After reset, the state shows MOD:1 again in place of MOD:2.
    QCOMPARE(sim.control("reset"), QByteArray("ok reset"));
    QVERIFY(sim.control("state").startsWith("state MOD:1 "));
}

// One fault at a time, from the command line or the control channel: what
// reaches the panel for the communication query (when it comes is for
// pacedReplies).
void TestSimProgram::faultsOnTheLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("noise");

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    QTest::newRow("clean") << QStringList() << QByteArrayList() << identity << 0;
    QTest::newRow("delay option") << QStringList {"--delay-ms", "400"} << QByteArrayList() << identity << 0;
    QTest::newRow("delay control") << QStringList() << QByteArrayList {"delay 600"} << identity << 0;
    QTest::newRow("split option, middle") << QStringList {"--split"} << QByteArrayList() << identity << 0;
    QTest::newRow("split option, at 4, 400 ms") << QStringList {"--split=4", "--split-pause-ms", "400"}
                                                << QByteArrayList() << identity << 0;
    QTest::newRow("split control") << QStringList() << QByteArrayList {"split 15", "pause 300"} << identity << 0;
    // The expected bytes carry an embedded NUL, at offset 0 for --nul=0 and at offset 3 for "nul
    // 3".
    QTest::newRow("NUL option") << QStringList {"--nul=0"} << QByteArrayList() << withNul("\0VELLUMAR MUX V1.0 OK") << 0;
    QTest::newRow("NUL control") << QStringList() << QByteArrayList {"nul 3"} << withNul("VEL\0LUMAR MUX V1.0 OK") << 0;
    // The last column counts noise bytes ahead of the reply: 8 with the bare --noise option, 3
    // with "noise 3".
    QTest::newRow("noise option") << QStringList {"--noise"} << QByteArrayList() << identity << 8;
    QTest::newRow("noise control") << QStringList() << QByteArrayList {"noise 3"} << identity << 3;
    QTest::newRow("silent option") << QStringList {"--silent"} << QByteArrayList() << QByteArray() << 0;
    QTest::newRow("silent control") << QStringList() << QByteArrayList {"silent on"} << QByteArray() << 0;
    // A late line end shows here only as a trailing "\r\n"; its timing is checked in pacedReplies.
    QTest::newRow("late line end option") << QStringList {"--line-end-ms", "16"} << QByteArrayList() << identity + "\r\n"
                                          << 0;
    QTest::newRow("late line end control") << QStringList() << QByteArrayList {"line-end 30"} << identity + "\r\n" << 0;
}

void TestSimProgram::faultsOnTheLine()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, controls);
    QFETCH(QByteArray, expected);
    QFETCH(int, noise);

    SimProgram sim(options);
    QVERIFY(!sim.path.isEmpty());
    // Every accepted control echoes itself after "ok ".
    for (const QByteArray &control : controls)
        QCOMPARE(sim.control(control), "ok " + control);
    SlaveEnd line(sim.link);
    QVERIFY(line.send("PPPPPP#VAR#"));
    // With nothing expected, 800 ms of silence is enough. Otherwise the read waits up to 5 s for
    // the reply plus its noise.
    const QByteArray got = line.readFor(expected.isEmpty() ? 800 : 5000, expected.size() + noise);
    if (expected.isEmpty()) {
        QVERIFY2(got.isEmpty(), got.toHex().constData());
        // Silent, not deaf: the command was still obeyed.
        QVERIFY(line.send("TOWRAV#MOD:0#"));
        // The silent simulator sends no reply to wait on, so the state is polled until the mode
        // change shows.
        QTRY_VERIFY_WITH_TIMEOUT(sim.control("state").startsWith("state MOD:0 "), 5000);
        return;
    }
    // Noise comes first: the reply must be the tail, and the leading noise bytes hold no NUL.
    QCOMPARE(got.size(), expected.size() + noise);
    QCOMPARE(got.right(expected.size()), expected);
    QVERIFY(!got.left(noise).contains('\0'));
}

// A board at a fixed rate: what a query brings with the panel's end set to
// a rate and stop bits. Off the board's settings the reply is as long but
// unreadable, the command is still obeyed, and `baud off` makes it readable.
void TestSimProgram::playsItsRate_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("readable");

    auto row = [](const char *name, const QStringList &options, const QByteArrayList &controls, speed_t speed,
                  bool twoStopBits, bool readable) {
        QTest::newRow(name) << options << controls << speed << twoStopBits << readable;
    };
    // Without --baud, every line setting reads the reply, even 1200 with two stop bits.
    row("no baud: any rate", {}, {}, B1200, true, true);
    row("its rate", {"--baud", "57600"}, {}, B57600, false, true);
    row("its rate, two stop bits", {"--baud", "19200", "--stop", "2"}, {}, B19200, true, true);
    row("another rate", {"--baud", "57600"}, {}, B9600, false, false);
    row("the next rate up", {"--baud", "57600"}, {}, B115200, false, false);
    row("two stop bits where it has one", {"--baud", "57600"}, {}, B57600, true, false);
    row("one stop bit where it has two", {"--baud", "4800", "--stop", "2"}, {}, B4800, false, false);
    row("restarted at the line's rate", {"--baud", "9600"}, {"baud 38400"}, B38400, false, true);
    // The "baud" control resets the board's rate. Here it sets 2400 while the panel's end is at
    // 38400, so the reply is unreadable.
    row("restarted at another rate", {}, {"baud 2400"}, B38400, false, false);
    row("restarted with two stop bits", {"--baud", "57600"}, {"stop 2"}, B57600, true, true);
    row("restarted with two stop bits, line has one", {"--baud", "57600"}, {"stop 2"}, B57600, false, false);
    // After "baud off", the reply is readable whatever the panel's end is set to.
    row("baud off", {"--baud", "9600"}, {"baud off"}, B57600, false, true);
}

void TestSimProgram::playsItsRate()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, controls);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, readable);

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    SimProgram sim(options);
    QVERIFY(!sim.path.isEmpty());
    for (const QByteArray &control : controls)
        QCOMPARE(sim.control(control), "ok " + control);
    SlaveEnd line(sim.link);
    // setLine puts the panel's end at the row's rate and stop bits before anything is sent.
    QVERIFY(line.setLine(speed, twoStopBits));
    QVERIFY(line.send("PPPPPP#VAR#"));
    const QByteArray got = line.readFor(5000, identity.size());
    if (readable) {
        QCOMPARE(got, identity);
        return;
    }
    // An unreadable reply keeps the reply's length. The test requires every byte to have its high
    // bit set.
    QCOMPARE(got.size(), identity.size());
    for (const char c : got)
        QVERIFY2(uchar(c) >= 0x80, got.toHex().constData());
    // Nothing follows the garbled reply.
    QVERIFY(line.readFor(300).isEmpty());
    // The board heard the command all the same.
    QVERIFY(line.send("TOWRAV#MOD:0#"));
    // The "OK" is garbled too, so only its two bytes are counted; the state shows the command took
    // effect.
    QCOMPARE(line.readFor(5000, 2).size(), 2);
    QVERIFY(sim.control("state").startsWith("state MOD:0 "));
    // Switching the rate off works at once, on the same open port.
    QCOMPARE(sim.control("baud off"), QByteArray("ok baud off"));
    QVERIFY(line.send("PPPPPP#VAR#"));
    QCOMPARE(line.readFor(5000, identity.size()), identity);
}

void TestSimProgram::dropOnRequest()
{
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    {
        SlaveEnd line(sim.link);
        QVERIFY(line.send("TOWRAV#MOD:0#"));
        QCOMPARE(line.readFor(2000, 2), QByteArray("OK"));
        // The drop comes after "OK" has been read, so nothing is pending. The panel's end must
        // then see a hang-up, not just silence.
        QCOMPARE(sim.control("drop"), QByteArray("ok drop"));
        QVERIFY(line.readFor(1000).isEmpty());
        QVERIFY2(line.hungUp, "the panel's end should see the line go");
    }
    // The link is removed outright, not left as a dangling symbolic link.
    QVERIFY(!QFileInfo::exists(sim.link) && !QFileInfo(sim.link).isSymLink());
    // With no line plugged there is nothing to drop, and the control says "error drop".
    QCOMPARE(sim.control("drop"), QByteArray("error drop"));

    // Plugged in again: a new line, the same device.
    const QByteArray path = sim.control("plug");
    QVERIFY2(path.startsWith("/dev/pts/"), path.constData());
    QCOMPARE(QFileInfo(sim.link).symLinkTarget(), QString::fromLocal8Bit(path));
    SlaveEnd line(sim.link);
    QVERIFY(line.send("PPPPPP#QX1#"));
    // MOD:0, set before the drop, survives on the new line: the device was kept.
    QVERIFY(line.readFor(2000, kFactoryParameters.size()).startsWith("MOD:0,"));
    // Plugging while a line is already plugged is refused.
    QCOMPARE(sim.control("plug"), QByteArray("error plug"));
}

void TestSimProgram::dropAfterReplies()
{
    // The line drops after the second reply and comes back 300 ms later; the pace itself is
    // checked by pacedDropAndReplug.
    SimProgram sim({"--drop-after", "2", "--replug-ms", "300"});
    QVERIFY(!sim.path.isEmpty());
    {
        SlaveEnd line(sim.link);
        QVERIFY(line.send("PPPPPP#VAR#"));
        QCOMPARE(line.readFor(2000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
        QVERIFY(line.send("PPPPPP#COMP01#"));
        QCOMPARE(line.readFor(2000, 13), QByteArray("COMP01:010308"));
        // Unplugged after the second reply: a third command is not obeyed
        // (the write fails when the line has gone already).
        (void)line.send("TOWRAV#MOD:0#");
        QVERIFY(line.readFor(2000).isEmpty());
        QVERIFY2(line.hungUp, "the line should drop after the second reply");
    }
    // Standard output reports the drop, then the new line's path.
    QCOMPARE(sim.nextLine(), QByteArray("dropped"));
    QElapsedTimer clock;
    clock.start();
    const QByteArray path = sim.nextLine();
    // The elapsed time is only printed, not checked.
    qInfo("replugged after %lld ms", clock.elapsed());
    QVERIFY2(path.startsWith("/dev/pts/"), path.constData());
    QCOMPARE(QFileInfo(sim.link).symLinkTarget(), QString::fromLocal8Bit(path));
    SlaveEnd line(sim.link);
    // Only once: the new line keeps answering.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(line.send("PPPPPP#VAR#"));
        QCOMPARE(line.readFor(2000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
    }
    QVERIFY(!line.hungUp);
    // MOD:1 confirms the MOD:0 sent after the second reply was never obeyed.
    QVERIFY(sim.control("state").startsWith("state MOD:1 "));
}

// What streams and that replies still get through; the pace is for
// pacedStream, the rates for bench_simpace.
void TestSimProgram::streamsUnsolicitedData()
{
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    SlaveEnd line(sim.link);
    QCOMPARE(sim.control("stream 2000"), QByteArray("ok stream 2000"));
    const QByteArray got = line.readFor(10000, 1000);
    QVERIFY2(got.size() >= 1000, qPrintable(QString::number(got.size())));
    // The streamed bytes must be the pattern from its start, with no gap and no reordering.
    QCOMPARE(got, bytes(streamBytes(0, size_t(got.size()))));

    // A query in the middle of the stream is still answered.
    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    QVERIFY(line.send("PPPPPP#VAR#"));
    // Stream bytes can come before the reply, so the reply is searched for, not compared.
    QVERIFY(line.readUntil(identity, 5000).contains(identity));

    // Once off, nothing streams after the next reply.
    QCOMPARE(sim.control("stream off"), QByteArray("ok stream off"));
    QVERIFY(line.send("PPPPPP#VAR#"));
    // With the stream off, the reply must be the last thing read, and the 300 ms wait after it
    // must stay empty.
    QVERIFY(line.readUntil(identity, 5000).endsWith(identity));
    QVERIFY(line.readFor(300).isEmpty());

    QCOMPARE(sim.control("stream full"), QByteArray("ok stream full"));
    // Streaming at full rate must deliver 20000 bytes within 10 s; it is switched off again before
    // the test ends.
    const QByteArray fast = line.readFor(10000, 20000);
    QVERIFY2(fast.size() >= 20000, qPrintable(QString::number(fast.size())));
    QCOMPARE(sim.control("stream off"), QByteArray("ok stream off"));
}

void TestSimProgram::controlLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");

    for (const char *good : {"delay 0", "split on", "split off", "split 7", "pause 120", "nul on", "nul off",
                             "noise on", "noise 2", "noise off", "silent on", "silent off", "stream 100",
                             "stream off", "drop-after 5", "drop-after 0", "random 20 5", "random 20", "random off",
                             "seed 9", "reset", "baud 115200", "baud 1200", "baud off", "stop 2", "stop 1"})
        QTest::newRow(good) << QByteArray(good) << "ok " + QByteArray(good);
    // Besides malformed values, "plug" is refused because a line is already plugged. "baud 300" is
    // refused where "baud 1200" is taken, and "random 101" is refused.
    for (const char *bad : {"delay", "delay soon", "delay -5", "split maybe", "silent 1", "stream fast",
                            "random", "random 101", "random x 5", "random 5 x", "random 5 1 2", "plug", "frobnicate",
                            "baud 300", "baud", "stop 1.5"})
        QTest::newRow(bad) << QByteArray(bad) << "error " + QByteArray(bad);
}

void TestSimProgram::controlLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);

    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    QCOMPARE(sim.control(line), answer);
    // Whatever the line set, "clear" takes every fault away again and the
    // simulator answers cleanly on its line.
    QCOMPARE(sim.control("clear"), QByteArray("ok clear"));
    SlaveEnd end(sim.link);
    QVERIFY(end.send("PPPPPP#VAR#"));
    QCOMPARE(end.readFor(2000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
}

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
