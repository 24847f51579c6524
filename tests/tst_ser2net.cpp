// Boards behind a device server: vmux-sim's pseudo-terminals served by a
// real ser2net (Debian's) on loopback, one RFC 2217 and one raw TCP
// accepter each, reached by vmuxctl and by the panel's window as
// rfc2217://127.0.0.1:PORT and socket://127.0.0.1:PORT.
#include "boardpress.h"
#include "boardconfig.h"
#include "boardfile.h"
#include "controls.h"
#include "ctlprogram.h"
#include "recorder.h"
#include "ser2netprogram.h"
#include "simprogram.h"
#include "tform1.h"
#include "trafficlog.h"
#include "trafficlogmodel.h"
#include "wholeboard.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

// Simulators, each behind its own two accepters of one ser2net.
struct Rig {
    // One simulator per board, in the order their links are handed to the server, so index i here
    // and accepter index i in url() reach the same board.
    std::vector<std::unique_ptr<SimProgram>> sims;
    std::unique_ptr<Ser2netProgram> server;
    // Empty while everything started; otherwise it holds the first failure, and ready() reads it.
    QString why;

    // Starts `boards` simulators with the same options and then one ser2net over all their links.
    // It stops at the first simulator that failed, so the server is then never created and ready()
    // is false.
    explicit Rig(int boards = 1, const QStringList &simOptions = {})
    {
        QStringList links;
        for (int i = 0; i < boards; ++i) {
            sims.push_back(std::make_unique<SimProgram>(simOptions));
            // An empty path means the simulator gave no pseudo-terminal to serve.
            if (sims.back()->path.isEmpty()) {
                why = QStringLiteral("the simulator did not start");
                return;
            }
            links << sims.back()->link;
        }
        // The order of `links` fixes the accepter numbering: the first link gets rfc2217(0) and
        // raw(0).
        server = std::make_unique<Ser2netProgram>(links);
        if (!server->start())
            why = server->error;
    }
    bool ready() const { return why.isEmpty(); }
    QString url(const QString &scheme, int i = 0) const
    {
        // Any scheme other than "socket" gives the RFC 2217 accepter. For example, url("rfc2217",
        // 1) returns server->rfc2217(1).
        return scheme == QLatin1String("socket") ? server->raw(i) : server->rfc2217(i);
    }
    // Asks the simulator itself, not the server, for its settings, so tests can check what
    // actually reached the device.
    QByteArray state(int i = 0) { return sims.at(size_t(i))->control("state"); }
};

// Returns an empty path if the file cannot be opened or is written short.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

QStringList Logged(TForm1 &form)
{
    // Flushes first so lines still queued in the model are included in what lines() returns.
    form.trafficLog().model()->flush();
    return form.trafficLog().model()->lines();
}

QString Status(TForm1 &form)
{
    return Find<QLabel>(form, "StatusLine")->text();
}

// A board run is waited for to its end.
void Press(TForm1 &form, const char *name)
{
    // A run that never ends stops the whole test program with qFatal, not just the current row.
    if (!PressAndAwaitRun(form, Find<QPushButton>(form, name)))
        qFatal("%s: the run did not end", name);
}

// Shared data for the tests that must behave the same over the RFC 2217 and the raw TCP accepter.
void SchemeRows()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("rfc2217") << "rfc2217";
    QTest::newRow("socket") << "socket";
}

} // namespace

class TestSer2net : public QObject {
    Q_OBJECT

private slots:
    void vmuxctlWritesVerifiesAndReads_data() { SchemeRows(); }
    void vmuxctlWritesVerifiesAndReads();
    void baudRateReachesTheSimulator_data();
    void baudRateReachesTheSimulator();
    void openErrorsReadAsSerialOnes_data();
    void openErrorsReadAsSerialOnes();
    void serverKilledInTheMiddleOfAWrite_data() { SchemeRows(); }
    void serverKilledInTheMiddleOfAWrite();
    void panelExchangesThroughTheWindow_data() { SchemeRows(); }
    void panelExchangesThroughTheWindow();
    void panelReopensWhenTheServerIsBack_data() { SchemeRows(); }
    void panelReopensWhenTheServerIsBack();
};

void TestSer2net::vmuxctlWritesVerifiesAndReads()
{
    QFETCH(QString, scheme);
    Rig rig;
    QVERIFY2(rig.ready(), qPrintable(rig.why));
    const QString port = rig.url(scheme);
    QTemporaryDir dir;
    const BoardConfig whole = WholeBoard();
    const QString file = WriteFile(dir, QStringLiteral("whole.json"), WriteBoardConfig(whole));

    CtlRun run = RunVmuxctl({QStringLiteral("-p"), port, QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    // The device itself holds what was written.
    const QByteArray state = rig.state();
    // The trailing space in "MOD:2 " makes the mode match only as the whole value.
    for (const char *held : {"MOD:2 ", "OTM:015", "RTM:007", "ODM:030"})
        QVERIFY2(state.contains(held), state.constData());

    run = RunVmuxctl({QStringLiteral("-p"), port, QStringLiteral("verify"), file});
    QVERIFY2(run.exit == 0, Shown(run));

    const QString out = dir.filePath(QStringLiteral("read.json"));
    run = RunVmuxctl({QStringLiteral("-p"), port, QStringLiteral("read"), QStringLiteral("-o"), out});
    QVERIFY2(run.exit == 0, Shown(run));
    const ConfigResult read = LoadBoardFile(out);
    QVERIFY2(read.config, qPrintable(read.error));
    // Round trip: the configuration read back must equal the one written, field for field.
    QVERIFY(*read.config == whole);
}

// The simulator answers readably only while its pseudo-terminal is at its
// rate and stop bits: over RFC 2217 the rate asked for reaches it; over raw
// TCP the server's own setting (9600, 1 stop bit) stays.
void TestSer2net::baudRateReachesTheSimulator_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("exit");
    // Exit 0 only when both rate and stop bits reach the simulator's 19200 bit/s with 2 stop bits.
    // Exit 4 is what vmuxctl gives when the simulator does not answer readably.
    QTest::newRow("rfc2217 at the board's setting") << "rfc2217" << "19200" << "2" << 0;
    QTest::newRow("rfc2217, another rate") << "rfc2217" << "9600" << "2" << 4;
    QTest::newRow("rfc2217, other stop bits") << "rfc2217" << "19200" << "1" << 4;
    // Asks for the right settings, but raw TCP cannot pass them on, so the line stays at the
    // server's 9600 bit/s and the read fails.
    QTest::newRow("socket: the server's 9600") << "socket" << "19200" << "2" << 4;
}

void TestSer2net::baudRateReachesTheSimulator()
{
    QFETCH(QString, scheme);
    QFETCH(QString, baud);
    QFETCH(QString, stop);
    QFETCH(int, exit);
    // The simulator answers only at 19200 bit/s with 2 stop bits.
    Rig rig(1, {QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--stop"), QStringLiteral("2")});
    QVERIFY2(rig.ready(), qPrintable(rig.why));
    // With no retries, a mismatched row fails on its first exchange instead of waiting through
    // repeats.
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), rig.url(scheme), QStringLiteral("--baud"), baud,
                                   QStringLiteral("--stop"), stop, QStringLiteral("--retries"), QStringLiteral("0"),
                                   QStringLiteral("read")});
    QVERIFY2(run.exit == exit, Shown(run));
    // Only a successful read prints JSON; the check shows the board's mode was actually decoded.
    if (exit == 0)
        QVERIFY2(run.out.contains("\"mode\": 1"), Shown(run));
}

void TestSer2net::openErrorsReadAsSerialOnes_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("reason");
    // FreePort is called for each row, giving a loopback port with nothing listening, so the
    // connect is refused.
    const QString refused = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2netProgram::FreePort());
    QTest::newRow("refused") << refused
                             << QStringLiteral("connection refused. Is ser2net (or the device server) running and "
                                               "listening on that port?");
    QTest::newRow("refused, raw") << QStringLiteral("socket://127.0.0.1:%1").arg(Ser2netProgram::FreePort())
                                  << QStringLiteral("connection refused. Is ser2net (or the device server) running "
                                                    "and listening on that port?");
    // The .invalid top-level domain is reserved and never resolves, so the lookup fails without
    // depending on the network.
    QTest::newRow("host not found") << QStringLiteral("rfc2217://cabinet7.invalid:2001")
                                    << QStringLiteral("host not found.");
}

void TestSer2net::openErrorsReadAsSerialOnes()
{
    QFETCH(QString, port);
    QFETCH(QString, reason);
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), port, QStringLiteral("read")});
    // Exit 3 marks a failure to open, as distinct from the 4 given for a line lost or unreadable
    // after opening.
    QVERIFY2(run.exit == 3, Shown(run));
    QCOMPARE(QString::fromUtf8(run.err), port + QStringLiteral(": Error opening serial port\n  Tried ") + port
                                             + QStringLiteral(": ") + reason + QLatin1Char('\n'));
}

void TestSer2net::serverKilledInTheMiddleOfAWrite()
{
    QFETCH(QString, scheme);
    // Each reply 300 ms late: the write takes seconds, and ser2net is killed
    // while it goes on.
    Rig rig(1, {QStringLiteral("--delay-ms"), QStringLiteral("300")});
    QVERIFY2(rig.ready(), qPrintable(rig.why));
    // "state" reads "MOD:1 BAZ:300 ...": the master port is the second setting.
    const auto masterPort = [&rig] {
        const QByteArray state = rig.state();
        return state.mid(state.indexOf("BAZ:"), 7);
    };
    const QByteArray before = masterPort();
    QTemporaryDir dir;
    const QString file = WriteFile(dir, QStringLiteral("whole.json"), WriteBoardConfig(WholeBoard()));
    QProcess ctl;
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM), {QStringLiteral("-p"), rig.url(scheme), QStringLiteral("write"), file});
    QVERIFY(ctl.waitForStarted(10000));
    // The second setting has reached the device, so the first was answered.
    QVERIFY(QTest::qWaitFor([&] { return masterPort() != before || ctl.state() == QProcess::NotRunning; }, 60000));
    // vmuxctl must still be running so that the kill lands in the middle of the write.
    QCOMPARE(ctl.state(), QProcess::Running);
    rig.server->kill();
    const CtlRun run = FinishVmuxctl(ctl);
    // The message must say the line was lost, that the board may be partly written (naming the
    // mode as sent), and that it should be written again.
    QVERIFY2(run.exit == 4, Shown(run));
    QVERIFY2(run.err.contains("the line was lost"), Shown(run));
    QVERIFY2(run.err.contains("the board may be partly written: sent mode"), Shown(run));
    QVERIFY2(run.err.contains("Write it again."), Shown(run));
}

void TestSer2net::panelExchangesThroughTheWindow()
{
    QFETCH(QString, scheme);
    Rig rig;
    QVERIFY2(rig.ready(), qPrintable(rig.why));
    MessageRecorder recorder;
    TForm1 form;
    const QString port = rig.url(scheme);
    QVERIFY(OpenLinkOn(form, port));
    QCOMPARE(recorder.errors(), QStringList());
    // Over raw TCP the panel cannot set the line, so its status names no rate.
    if (scheme == QLatin1String("socket")) {
        QCOMPARE(Status(form), QStringLiteral("Open: ") + port + QStringLiteral(" (line settings are the server's)."));
    } else {
        // RFC 2217 reports the panel's own line settings as opened.
        QCOMPARE(Status(form), QStringLiteral("Open: ") + port + QStringLiteral(", 9600 bit/s, no parity, 1 stop bit."));
        // ser2net leaves DTR/RTS unanswered on a pseudo-terminal: a note, no error.
        QTRY_VERIFY(!Logged(form).filter(port + QStringLiteral(": the server did not answer the DTR and RTS requests")).isEmpty());
    }

    Press(form, "Button49"); // Query on the System Parameters page
    // The query finishes asynchronously; the status shows all 16 parameters answered within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(Status(form), QStringLiteral("Read back the system parameters: 16 of 16 values."), 10000);
    // The query's command string must appear in the traffic log at least once.
    QVERIFY(Logged(form).filter(QStringLiteral("PPPPPP#QX1#")).size() >= 1);

    Press(form, "ReadBoardButton");
    // A full board read covers the system parameters and 9 slots.
    QCOMPARE(Status(form), QStringLiteral("Read board: system parameters and 9 slots read."));
    Press(form, "WriteBoardButton");
    QCOMPARE(Status(form), QStringLiteral("Wrote board and verified: no difference."));
    Press(form, "Button1");
    QCOMPARE(Status(form), QStringLiteral("Closed."));
    // No error dialog was raised anywhere from open to close.
    QCOMPARE(recorder.errors(), QStringList());
}

void TestSer2net::panelReopensWhenTheServerIsBack()
{
    QFETCH(QString, scheme);
    Rig rig;
    QVERIFY2(rig.ready(), qPrintable(rig.why));
    MessageRecorder recorder;
    TForm1 form;
    const QString port = rig.url(scheme);
    QVERIFY(OpenLinkOn(form, port));

    // The server is killed while the panel holds the port open.
    rig.server->kill();
    QTRY_VERIFY_WITH_TIMEOUT(!form.PortOpen, 15000);
    // Losing the line raises exactly one error message.
    QCOMPARE(recorder.errors(), QStringList{QStringLiteral("Serial port connection lost.")});
    QCOMPARE(Status(form), QStringLiteral("Serial port connection lost. Waiting for ") + port
                               + QStringLiteral(" to come back\u2026"));
    QVERIFY(form.WaitingToReopen());
    // Its ticks find nothing listening meanwhile, and say nothing.
    QTest::qWait(1200);
    QVERIFY(form.WaitingToReopen());
    QCOMPARE(recorder.errors().size(), 1);

    // Starts the same Ser2netProgram again, so its accepters serve at the URL the panel is waiting
    // for.
    QVERIFY2(rig.server->start(), qPrintable(rig.server->error));
    QTRY_VERIFY_WITH_TIMEOUT(form.PortOpen, 15000);
    QVERIFY2(Status(form).startsWith(QStringLiteral("Reopened ") + port + QStringLiteral(" after ")),
             qPrintable(Status(form)));
    QVERIFY(!form.WaitingToReopen());
    // The reopened link must carry a full query, not just report itself open.
    Press(form, "Button49");
    QTRY_COMPARE_WITH_TIMEOUT(Status(form), QStringLiteral("Read back the system parameters: 16 of 16 values."), 10000);
    // The reopen added no error; the only one is still the connection-lost message.
    QCOMPARE(recorder.errors().size(), 1);
}

QTEST_MAIN(TestSer2net)
#include "tst_ser2net.moc"
