// vmuxctl run as a program against vmux-sim under the simulator's line
// faults: what is taken for a reply, what is asked again, and that nothing
// wrong is ever reported as read, written or verified.
#include "boardconfig.h"
#include "ctlprogram.h"
#include "ptypair.h"
#include "simboard.h"
#include "simprogram.h"
#include "wholeboard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>

class TestVmuxctlFaults : public QObject {
    Q_OBJECT

private slots:
    // Each fault of the line, and random ones.
    void lineFaults_data();
    void lineFaults();
    void randomFaultsNeverGiveAWrongFile_data();
    void randomFaultsNeverGiveAWrongFile();

    // What is a reply and what is not.
    void inputWaitingAtOpenIsDiscarded_data();
    void inputWaitingAtOpenIsDiscarded();
    void firstByteInTimeIsAReply_data();
    void firstByteInTimeIsAReply();
    void streamingLineIsNoReply_data();
    void streamingLineIsNoReply();

    // A line lost in the middle of a write.
    void unpluggedWriteSaysWhatWasSent_data();
    void unpluggedWriteSaysWhatWasSent();
};

// Each fault of the simulator's line: the exit status, the reason named,
// and never a wrong value taken: a failed read leaves no file, a failed
// write or verify claims nothing verified, and whatever is reported as
// read, written or matching is what the device holds.
void TestVmuxctlFaults::lineFaults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("file"); // write, verify
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("text");

    // The board's own values: system parameters and slot 1, one reply of
    // each kind, so a listed difference can only be a value read wrong.
    const QByteArray same = FactoryFile(true, {1});
    BoardConfig change;
    change.mode = 2;
    change.port(Port::C) = PortConfig{38400, 2, 2};
    SlotConfig slot3;
    slot3.slot = 3;
    slot3.enabled = true;
    slot3.command = "0304000A0002B5E9";
    slot3.header = std::array<QByteArray, 3>{"0A", "FF", "00"};
    change.slotList << slot3;
    const QByteArray edit = WriteBoardConfig(change);
    // The board holds slot 1's factory command, not an empty one.
    const QByteArray emptyCommand = R"({"format": "vellumar-mux", "version": 1, "slots": [{"slot": 1, "command": ""}]})";

    const QString read = QStringLiteral("read"), verify = QStringLiteral("verify"), write = QStringLiteral("write");
    const auto row = [](const char *name, const QString &command, const QStringList &options, const QByteArray &file,
                        int exit, const char *text) {
        QTest::newRow(name) << command << options << file << exit << QString::fromUtf8(text);
    };
    // The default pause (250 ms) is longer than the quiet that ends a reply
    // (100 ms): the first part is taken as the reply and cannot be read.
    row("split: read", read, {"--split"}, {}, 4, "after 3 tries");
    row("split: verify", verify, {"--split"}, same, 4, "after 3 tries");
    row("split: write", write, {"--split"}, edit, 4, "after 3 tries");
    row("split, short pause: read", read, {"--split", "--split-pause-ms", "50"}, {}, 0, "");
    row("split, short pause: verify", verify, {"--split", "--split-pause-ms", "50"}, same, 0, "matches the file");
    row("delay 400 ms: verify", verify, {"--delay-ms", "400"}, same, 0, "matches the file");
    row("delay 400 ms: write", write, {"--delay-ms", "400"}, edit, 0, "written and verified");
    row("noise: read", read, {"--noise"}, {}, 0, "");
    row("noise: verify", verify, {"--noise", "16"}, same, 0, "matches the file");
    row("NUL in the middle: read", read, {"--nul"}, {}, 4, "slot 1 response header: no COMP01: marker after 3 tries");
    row("NUL in the middle: verify", verify, {"--nul"}, same, 4, "slot 1 response header: no COMP01: marker after 3 tries");
    row("NUL in the middle: write", write, {"--nul"}, edit, 4, "slot 3 response header: no COMP03: marker after 3 tries");
    row("NUL in a value: verify", verify, {"--nul", "11"}, same, 4, "system parameters: unreadable:");
    row("NUL after the end: read", read, {"--nul", "999"}, {}, 0, "");
    row("NUL after the end: verify", verify, {"--nul", "999"}, same, 0, "matches the file");
    row("silent: read", read, {"--silent"}, {}, 4, "system parameters: no reply after 3 tries");
    row("silent: verify", verify, {"--silent"}, same, 4, "system parameters: no reply after 3 tries");
    row("silent: write", write, {"--silent"}, edit, 4, "mode: no reply after 3 tries");
    row("line lost: read", read, {"--drop-after", "5"}, {}, 4, "the line was lost");
    row("line lost: verify", verify, {"--drop-after", "1"}, same, 4, "the line was lost");
    row("line lost: write", write, {"--drop-after", "2"}, edit, 4, "the line was lost");
    // The meter read command's byte count cut after its first digit
    // ("COMR01:1,0" + "8,0103..."): a count of 0 would read as an empty
    // command and match the file.
    row("count cut by a NUL: verify", verify, {"--nul", "10"}, emptyCommand, 4,
        "slot 1 meter read command: ");
    row("count cut by a pause: verify", verify, {"--split", "10"}, emptyCommand, 4, "slot 1 meter read command: ");
    // A reply later than the time-out is dropped when it comes, not taken
    // for the next command's: the board's state before the write would
    // otherwise read back as a difference.
    row("replies later than the time-out: write", write, {"--delay-ms", "2500"},
        R"({"format": "vellumar-mux", "version": 1, "ports": {"C": {"baud": 38400}}})", 4, "no reply after 3 tries");
    // Each reply after 150 ms, its CR LF 16 ms after it: a line end alone
    // is never a reply, so none is taken for the next command's.
    const QStringList lateLineEnd{"--delay-ms", "150", "--line-end-ms", "16"};
    row("late line ends: read", read, lateLineEnd, {}, 0, "");
    row("late line ends: verify", verify, lateLineEnd, same, 0, "matches the file");
    row("late line ends: write", write, lateLineEnd, edit, 0, "written and verified");
    // A board that answers OK, takes nothing, and then claims the value in
    // its query's layout: the read-back waits for the line to be quiet, so
    // a claim is never taken for the board's reply. Its replies take 100 ms,
    // so a claim comes before the reply to the query asked at once.
    const QByteArray modeOnly = R"({"format": "vellumar-mux", "version": 1, "mode": 2})";
    row("hollow OK, claim after 3 ms: write", write, {"--hollow-ok", "3", "--delay-ms", "100"}, modeOnly, 1,
        "written, but 1 difference on reading back");
    row("hollow OK, claim after 60 ms: write", write, {"--hollow-ok", "60", "--delay-ms", "100"}, modeOnly, 1,
        "written, but 1 difference on reading back");
    row("hollow OK, claims at random: write", write, {"--hollow-ok", "--delay-ms", "100"}, edit, 1,
        "written, but 7 differences on reading back");
    row("hollow OK, claims at random, quick replies: write", write, {"--hollow-ok"}, edit, 1,
        "written, but 7 differences on reading back");
}

void TestVmuxctlFaults::lineFaults()
{
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, file);
    QFETCH(int, exit);
    QFETCH(QString, text);

    SimProgram sim(options, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("board.json"));
    QStringList args{QStringLiteral("-p"), sim.link, command};
    if (options.contains(QLatin1String("--silent")))
        args << QStringLiteral("--timeout") << ShortTimeout;
    if (command == QLatin1String("read"))
        args << QStringLiteral("-o") << output;
    else
        args << WriteText(dir, QStringLiteral("file.json"), file);
    const CtlRun run = RunVmuxctl(args);
    const QByteArray state = sim.state();

    QVERIFY2(run.exit == exit, Shown(run));
    QVERIFY2(run.all().contains(text), Shown(run));

    // One result line, on standard output only when all went well (a read's
    // goes with the file's name to standard error).
    const QStringList results = ResultLines(run, sim.link);
    QVERIFY2(results.size() == 1, Shown(run));
    if (run.exit != 0) {
        QVERIFY2(!run.all().contains(QStringLiteral("verified:")), Shown(run));
        QVERIFY2(!run.all().contains(QStringLiteral("matches the file")), Shown(run));
        QVERIFY2(run.out.isEmpty(), Shown(run));
    }
    if (command == QLatin1String("read")) {
        QCOMPARE(QFile::exists(output), run.exit == 0);
        if (run.exit == 0) {
            const auto read = ParseConfig(ReadAll(output));
            QVERIFY(read.has_value());
            QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(WithoutIdentity(ConfigFromState(state))));
        }
    } else if (command == QLatin1String("verify")) {
        // The file is what the board holds: a difference is a value read wrong.
        QVERIFY2(!run.all().contains(QStringLiteral(": file ")), Shown(run));
        QVERIFY(state == FactoryState);
    } else if (run.exit == 0) {
        const BoardConfig written = *ParseConfig(file);
        BoardConfig held = ConfigFromState(state);
        QCOMPARE(held.mode, written.mode);
        QCOMPARE(held.port(Port::C), written.port(Port::C));
        QCOMPARE(held.slotList.at(2), written.slotList.at(0));
    }
}

// Random faults of every kind with a fixed seed: whatever the retries make
// of them, a read that ends well gives exactly the board, and one that does
// not leaves no file.
void TestVmuxctlFaults::randomFaultsNeverGiveAWrongFile_data()
{
    QTest::addColumn<QString>("seed");
    QTest::newRow("seed 1") << QStringLiteral("1");
    QTest::newRow("seed 2") << QStringLiteral("2");
}

void TestVmuxctlFaults::randomFaultsNeverGiveAWrongFile()
{
    QFETCH(QString, seed);
    SimProgram sim({QStringLiteral("--random"), QStringLiteral("30"), seed}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("board.json"));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("--retries"), QStringLiteral("10"),
                                   QStringLiteral("read"), QStringLiteral("-o"), output});
    QVERIFY2(run.exit == 0 || run.exit == 4, Shown(run));
    QCOMPARE(QFile::exists(output), run.exit == 0);
    if (run.exit == 0) {
        const auto read = ParseConfig(ReadAll(output));
        QVERIFY(read.has_value());
        const BoardConfig board = WithoutIdentity(ConfigFromState(sim.state()));
        QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(board));
    }
}

// A reply a run before gave up on waits on the line when the next run
// opens it: it is discarded, and the run says how many bytes went.
void TestVmuxctlFaults::inputWaitingAtOpenIsDiscarded_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestVmuxctlFaults::inputWaitingAtOpenIsDiscarded()
{
    QFETCH(bool, json);
    PtyPair pty;
    pty.write("VELLUMAR MUX V1.0 OK");
    // On the terminal's queue before the program opens it.
    pollfd waiting{pty.slaveFd(), POLLIN, 0};
    QCOMPARE(::poll(&waiting, 1, 10000), 1);

    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments(QStringList{QStringLiteral("-p"), pty.slavePath()}
                         + (json ? QStringList{QStringLiteral("--json")} : QStringList())
                         + QStringList{QStringLiteral("send"), QStringLiteral("PPPPPP#QX1#")});
    process.start();
    QCOMPARE(pty.readExactly(11, 20000), QByteArray("PPPPPP#QX1#"));
    const QByteArray params = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    pty.write(params);
    const CtlRun run = FinishVmuxctl(process);
    QVERIFY2(run.exit == 0, Shown(run));
    const QString note = pty.slavePath() + QStringLiteral(": 20 bytes were waiting on the line at open and were discarded.");
    if (!json) {
        QCOMPARE(run.out, params + '\n');
        QVERIFY2(run.err.split('\n').contains(note.toUtf8()), Shown(run));
        return;
    }
    const QJsonObject result = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("reply")).toString(), QString::fromLatin1(params));
    QCOMPARE(JsonStrings(result.value(QStringLiteral("details"))), QStringList{note});
}

// Only the first byte has to come within the time-out: a reply that starts
// late in it is taken, though its quiet ends after it. The rows with the
// larger time-out keep their margin on a busy machine; the others are run
// three times, as a deadline that came early failed most runs, not all.
void TestVmuxctlFaults::firstByteInTimeIsAReply_data()
{
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("exit");

    QTest::newRow("0.9 of 1000 ms") << "1000" << "900" << 3 << 0;
    QTest::newRow("0.99 of 1000 ms") << "1000" << "990" << 3 << 0;
    QTest::newRow("0.9 of 3000 ms") << "3000" << "2700" << 1 << 0;
    QTest::newRow("0.99 of 3000 ms") << "3000" << "2970" << 1 << 0;
    // Once: the late reply would reach the next run.
    QTest::newRow("1.5 of 1000 ms: no reply") << "1000" << "1500" << 1 << 4;
}

void TestVmuxctlFaults::firstByteInTimeIsAReply()
{
    QFETCH(QString, timeout);
    QFETCH(QString, delay);
    QFETCH(int, runs);
    QFETCH(int, exit);

    SimProgram sim({QStringLiteral("--delay-ms"), delay}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    for (int i = 0; i < runs; ++i) {
        const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("--timeout"), timeout,
                                       QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("info")});
        QVERIFY2(run.exit == exit, Shown(run));
        if (exit == 0)
            QCOMPARE(run.out, QByteArray("VELLUMAR MUX V1.0 OK\n"));
        else
            QVERIFY2(run.err.contains("communication query: no reply after 1 try"), Shown(run));
    }
}

// A device that streams without a pause: the program ends soon with a
// reason, holding no more than a bounded reply (the memory is measured by
// bench_vmuxctl --stream).
void TestVmuxctlFaults::streamingLineIsNoReply_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("note");

    QTest::newRow("info") << QStringList{"info"}
                          << "communication query: the line never went quiet (a device streaming?)" << "";
    QTest::newRow("write") << QStringList{"write", "FILE"} << "mode: the line never went quiet (a device streaming?)"
                           << "  the board may be partly written: sent nothing; not sent: mode. Write it again.";
}

void TestVmuxctlFaults::streamingLineIsNoReply()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QFETCH(QString, note);

    SimProgram sim({QStringLiteral("--stream"), QStringLiteral("full")}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString file = WriteText(dir, QStringLiteral("mode.json"), R"({"format": "vellumar-mux", "version": 1, "mode": 2})");
    args.replaceInStrings(QStringLiteral("FILE"), file);
    // A short time-out: what is judged here does not wait on it.
    const CtlRun run = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link, QStringLiteral("--timeout"), QStringLiteral("300")}
                                  + args);
    QVERIFY2(run.exit == 4, Shown(run).left(4000));
    QVERIFY2(run.out.isEmpty(), Shown(run).left(4000));
    QCOMPARE(ResultLines(run, sim.link), QStringList{sim.link + QStringLiteral(": ") + result});
    if (!note.isEmpty())
        QVERIFY2(run.all().split(QLatin1Char('\n')).contains(note), Shown(run));
}

// The line goes after the fifth setting: the board holds the mode and the
// ports, and the program says so, in words and in JSON.
void TestVmuxctlFaults::unpluggedWriteSaysWhatWasSent_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

void TestVmuxctlFaults::unpluggedWriteSaysWhatWasSent()
{
    QFETCH(bool, json);
    SimProgram sim({QStringLiteral("--drop-after"), QStringLiteral("5")}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const BoardConfig whole = WholeBoard();
    const QString file = WriteText(dir, QStringLiteral("whole.json"), WriteBoardConfig(whole));
    QStringList args{QStringLiteral("-p"), sim.link, QStringLiteral("write"), file};
    if (json)
        args << QStringLiteral("--json");
    const CtlRun run = RunVmuxctl(args);
    QVERIFY2(run.exit == 4, Shown(run));
    const QStringList sent{"mode", "ports master, A, B, C"};
    QCOMPARE(PartsHeld(whole, ConfigFromState(sim.state())), sent);

    const QString summary = QStringLiteral("the line was lost after 5 of 26 settings; the board may hold some new "
                                           "values and some old ones: write it again.");
    const QString step = QStringLiteral("mode 0 time-out: the line was lost (unplugged?)");
    const QString note = QStringLiteral("the board may be partly written: sent mode, ports master, A, B, C; "
                                        "not sent: 3 time-outs, slots 1 to 9. Write it again.");
    if (!json) {
        QCOMPARE(QString::fromUtf8(run.err), sim.link + QStringLiteral(": ") + summary + QStringLiteral("\n  ") + step
                                                 + QStringLiteral("\n  ") + note + QLatin1Char('\n'));
        return;
    }
    const QJsonObject result =
        QJsonDocument::fromJson(run.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("status")).toInt(-1), 4);
    QCOMPARE(result.value(QStringLiteral("summary")).toString(), summary);
    QCOMPARE(JsonStrings(result.value(QStringLiteral("details"))), (QStringList{step, note}));
    QCOMPARE(JsonStrings(result.value(QStringLiteral("sent"))), sent);
    QCOMPARE(JsonStrings(result.value(QStringLiteral("notSent"))), (QStringList{"3 time-outs", "slots 1 to 9"}));
}

QTEST_GUILESS_MAIN(TestVmuxctlFaults)
#include "tst_vmuxctl_faults.moc"
