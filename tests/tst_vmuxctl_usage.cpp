// vmuxctl run as a program: its command line and files refused before
// anything is sent, standard output that cannot be written, one exchange
// (info, send) and the reasons a port does not open.
#include "ctlprogram.h"
#include "simboard.h"
#include "simprogram.h"
#include "specialfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The slots come in pairs: QTest runs each test slot once per row that its _data slot adds, and
// the test slot reads that row's columns by name with QFETCH.
class TestVmuxctlUsage : public QObject {
    Q_OBJECT

private slots:
    // The command line and the file, refused before anything is sent.
    void usageAndFileErrorsSendNothing_data();
    void usageAndFileErrorsSendNothing();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();

    // One exchange, and a port that does not open.
    void infoAndSend_data();
    void infoAndSend();
    void openErrorsGiveThePanelsReasons_data();
    void openErrorsGiveThePanelsReasons();
};

// Nothing reaches a board unless the whole command line and the whole file
// are good: exit 2, the reason, and the device neither opened nor touched.
void TestVmuxctlUsage::usageAndFileErrorsSendNothing_data()
{
    QTest::addColumn<QStringList>("args"); // "PORT" is the simulator's link, "FILE" the file
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    // A file that parses and checks out, for the rows whose fault lies elsewhere, so the refusal
    // can only come from the command line or the file's kind.
    const QByteArray good = R"({"format": "vellumar-mux", "version": 1, "mode": 2})";
    QTest::newRow("unknown option") << QStringList{"-p", "PORT", "--bogus", "write", "FILE"} << good
                                    << "vmuxctl: unknown option --bogus\n";
    QTest::newRow("no port") << QStringList{"write", "FILE"} << good << "vmuxctl: no port given (-p NAME)\n";
    QTest::newRow("unknown command") << QStringList{"-p", "PORT", "wirte", "FILE"} << good
                                     << "vmuxctl: unknown command 'wirte' (info, read, write, verify, send or scan)\n";
    // "FILE" is swapped for the real path, so this row names the path with ".missing" appended, a
    // file that was never written.
    QTest::newRow("missing file") << QStringList{"-p", "PORT", "write", "FILE.missing"} << good
                                  << "FILE.missing: No such file or directory\n";
    QTest::newRow("odd command") << QStringList{"-p", "PORT", "write", "FILE"}
                                 << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "slots": [{"slot": 1, "command": "ABC"}]})")
                                 << "FILE: slots[0].command: odd number of hex digits\n";
    QTest::newRow("not JSON: a comma missing")
        << QStringList{"-p", "PORT", "verify", "FILE"}
        << QByteArray("{\n  \"format\": \"vellumar-mux\",\n  \"version\": 1\n  \"mode\": 2\n}\n")
        << "vmuxctl: FILE:4:3: expected ',' or '}'\n";
    // The text `{"format": ` is 11 characters long, so the end of the file, where a value was
    // still due, is column 12.
    QTest::newRow("not JSON: cut short") << QStringList{"-p", "PORT", "write", "FILE"} << QByteArray("{\"format\": ")
                                         << "vmuxctl: FILE:1:12: expected a value before the end of the file\n";
    QTest::newRow("bad baud") << QStringList{"-p", "PORT", "write", "FILE"}
                              << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "ports": {"A": {"baud": 9601}}})")
                              << "FILE: ports.A.baud: 9601 is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200\n";
    QTest::newRow("identity without inspector")
        << QStringList{"-p", "PORT", "--identity", "write", "FILE"}
        << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "identity": {"serial": 12345678}})")
        << "FILE: identity: both serial and inspector are needed to write it\n";
    // "PIPE" is a FIFO nobody writes to: refused at once, never waited on.
    QTest::newRow("write from a FIFO") << QStringList{"-p", "PORT", "write", "PIPE"} << good
                                       << "vmuxctl: PIPE: PIPE is a FIFO, not a file\n";
    QTest::newRow("verify from a FIFO") << QStringList{"-p", "PORT", "verify", "PIPE"} << good
                                        << "vmuxctl: PIPE: PIPE is a FIFO, not a file\n";
    QTest::newRow("write from a folder") << QStringList{"-p", "PORT", "write", "DIR"} << good
                                         << "vmuxctl: DIR: DIR is a directory, not a file\n";
    QTest::newRow("-o with write") << QStringList{"-p", "PORT", "write", "FILE", "-o", "out.json"} << good
                                   << "vmuxctl: -o is for read only\n";
    // "PORT,PORT.2" becomes the simulator's link and that link with ".2" appended; neither is
    // opened, because the refusal comes first.
    QTest::newRow("several ports read to one file")
        << QStringList{"-p", "PORT,PORT.2", "read", "-o", "out.json"} << good
        << "vmuxctl: read from several ports needs -o with {port} in the file name\n";
    QTest::newRow("send without text") << QStringList{"-p", "PORT", "send"} << good << "vmuxctl: send needs the command text\n";
    // Every board would get the file's serial number.
    QTest::newRow("identity to several boards")
        << QStringList{"-p", "PORT,PORT.2", "--identity", "write", "FILE"}
        << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "identity": {"serial": 12345678, "inspector": "7"}})")
        << "vmuxctl: --identity with several ports would give every board the same serial number: write the "
           "identity to one board at a time, each with its own --serial NNNNNNNN\n";
}

void TestVmuxctlUsage::usageAndFileErrorsSendNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    // A live simulator is needed even though nothing should reach it: its state, its received
    // bytes and its traffic log are the proof that nothing did.
    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString path = WriteText(dir, QStringLiteral("file.json"), file);
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    // The FIFO and the folder are made for every row, so any "PIPE" or "DIR" row finds them
    // whatever the file holds.
    QCOMPARE(SpecialFiles::MakeFifo(pipe), QString());
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.json")));
    // The same placeholders are swapped in the arguments and in the expected message, so the
    // message can name the real temporary paths.
    for (QString &arg : args) {
        arg.replace(QLatin1String("PORT"), sim.link);
        arg.replace(QLatin1String("FILE"), path);
        arg.replace(QLatin1String("PIPE"), pipe);
        arg.replace(QLatin1String("DIR"), folder);
    }
    message.replace(QLatin1String("FILE"), path);
    message.replace(QLatin1String("PIPE"), pipe);
    message.replace(QLatin1String("DIR"), folder);

    // The guard watches the FIFO for the whole run; fired() means vmuxctl waited on it, which
    // counts as a failure even if the exit status and message match.
    const FifoHangGuard guard(pipe);
    const CtlRun run = RunVmuxctl(args);
    QVERIFY2(!guard.fired(), "vmuxctl waited on the FIFO");
    QVERIFY2(run.exit == 2, Shown(run));
    QVERIFY2(run.out.isEmpty(), Shown(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(message), Shown(run));
    // Factory state, no bytes received and no "-- line opened" in the traffic log: the device was
    // neither written, read nor opened.
    QCOMPARE(sim.state(), FactoryState);
    QCOMPARE(sim.received(), QByteArray());
    QVERIFY2(!sim.traffic.contains("-- line opened"), sim.traffic.join('\n'));
}

// Standard output is checked like a file: a read board or a reply that
// cannot be written is a failure with the reason, never an empty file and
// status 0.
void TestVmuxctlUsage::outputThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QStringList>("args"); // "PORT" the simulator's link
    // The full tmpfs row is the case of a regular file on a full disk; /dev/full stands for a
    // device that fails every write.
    QTest::addColumn<bool>("tmpfs");       // a full tmpfs, else /dev/full

    QTest::newRow("read > /dev/full") << QStringList{"-p", "PORT", "read"} << false;
    QTest::newRow("--json info > /dev/full") << QStringList{"-p", "PORT", "--json", "info"} << false;
    QTest::newRow("--help > /dev/full") << QStringList{"--help"} << false;
    QTest::newRow("read > a file on a full disk") << QStringList{"-p", "PORT", "read"} << true;
}

void TestVmuxctlUsage::outputThatCannotBeWrittenFails()
{
    QFETCH(QStringList, args);
    QFETCH(bool, tmpfs);

    // FullDisk is built only for the tmpfs row; the other rows leave the optional empty and skip
    // the size check at the end.
    std::optional<FullDisk> disk;
    QString output = QStringLiteral("/dev/full");
    if (tmpfs) {
        disk.emplace();
        // Where a full tmpfs cannot be had, that row is skipped with the reason given, rather than
        // counted as a failure.
        if (!disk->unavailable().isEmpty())
            QSKIP(qPrintable(disk->unavailable()));
        // The disk is filled before the run, so the very first write to standard output fails with
        // "No space left on device".
        QVERIFY(disk->fill());
        output = disk->filePath(QStringLiteral("board.json"));
    }
    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    args.replaceInStrings(QStringLiteral("PORT"), sim.link);

    // The second argument is where standard output goes, as the expected message about standard
    // output shows.
    const CtlRun run = RunVmuxctl(args, output);
    QVERIFY2(run.exit == 2, Shown(run));
    QVERIFY2(run.err.endsWith("vmuxctl: could not write to standard output: No space left on device\n"), Shown(run));
    // The failure must be reported exactly once: a second report when the output is closed would
    // make this count 2.
    QVERIFY2(run.err.count("could not write") == 1, Shown(run)); // told once, not again at the close
    // The file exists but holds nothing, and the run still ends with status 2 rather than 0.
    if (tmpfs)
        QCOMPARE(QFileInfo(output).size(), 0);
}

// One exchange with the board: the reply as it came, bytes outside
// printable ASCII written as \xNN; a raw command goes out once.
void TestVmuxctlUsage::infoAndSend_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");
    // Each command carries two '#' signs ("TOWRAV#MOD:2#"), so the test counts '#' in what the
    // device received and halves it.
    QTest::addColumn<int>("sent"); // commands the device received
    QTest::addColumn<QByteArray>("state");

    QTest::newRow("info") << QStringList() << QStringList{"info"} << 0 << QByteArray("VELLUMAR MUX V1.0 OK\n") << QString()
                          << 1 << FactoryState;
    // --nul makes the simulator put a NUL in its reply; the output shows it as the four characters
    // \x00.
    QTest::newRow("send a query with a NUL in the reply")
        << QStringList{"--nul"} << QStringList{"send", "PPPPPP#VAR#"} << 0 << QByteArray("VELLUMAR M\\x00UX V1.0 OK\n")
        << QString() << 1 << FactoryState;
    QTest::newRow("send a setting") << QStringList() << QStringList{"send", "TOWRAV#MOD:2#"} << 0 << QByteArray("OK\n")
                                    << QString() << 1 << FactoryWith({{"MOD:1", "MOD:2"}});
    QTest::newRow("send a refused setting") << QStringList() << QStringList{"send", "TOWRAV#MOD:7#"} << 0
                                            << QByteArray("ERR\n") << QString() << 1 << FactoryState;
    // With --silent the simulator never replies. A setting is sent once and not repeated (exit 4),
    // while the info query below is tried three times: six '#' received, so 3 commands.
    QTest::newRow("send, no reply: not sent again")
        << QStringList{"--silent"} << QStringList{"--timeout", ShortTimeout, "send", "TOWRAV#MOD:2#"} << 4 << QByteArray()
        << "send: no reply after 1 try" << 1 << FactoryWith({{"MOD:1", "MOD:2"}});
    QTest::newRow("info, no reply: asked three times")
        << QStringList{"--silent"} << QStringList{"--timeout", ShortTimeout, "info"} << 4 << QByteArray()
        << "communication query: no reply after 3 tries" << 3 << FactoryState;
}

void TestVmuxctlUsage::infoAndSend()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QFETCH(int, sent);
    QFETCH(QByteArray, state);

    SimProgram sim(options, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    const CtlRun run = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link} + args);
    QVERIFY2(run.exit == exit, Shown(run));
    QCOMPARE(run.out, out);
    QVERIFY2(QString::fromUtf8(run.err).contains(err), Shown(run));
    QCOMPARE(sim.received().count('#') / 2, sent);
    QCOMPARE(sim.state(), state);

    // The same in JSON: the reply escaped alike, the status per port.
    if (exit != 0 || !state.startsWith("MOD:1 "))
        return;
    // Only rows that ended with status 0 and left the state starting with "MOD:1 " run again with
    // --json: info, the NUL query and the refused setting.
    const CtlRun json = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link, QStringLiteral("--json")} + args);
    QVERIFY2(json.exit == 0, Shown(json));
    // A missing key or an empty array gives an empty value here, not a crash, so a malformed
    // document shows up as a failed comparison below.
    const QJsonObject result = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("port")).toString(), sim.link);
    QCOMPARE(result.value(QStringLiteral("status")).toInt(-1), 0);
    QCOMPARE(result.value(QStringLiteral("summary")).toString(), QStringLiteral("answered"));
    // The JSON reply has no trailing newline, so one is added before comparing; a NUL must appear
    // as \x00 in both forms.
    QCOMPARE(result.value(QStringLiteral("reply")).toString() + QLatin1Char('\n'), QString::fromUtf8(out));
}

// A port that cannot be opened is named with the panel's reason.
void TestVmuxctlUsage::openErrorsGiveThePanelsReasons_data()
{
    // Each port is a path inside a fresh temporary folder: "ttyNONE" does not exist, "." is
    // cleaned to the folder itself, and "plain" is a regular file.
    QTest::addColumn<QString>("port"); // inside a private folder; "." is the folder itself
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "ttyNONE" << "No such device";
    QTest::newRow("folder") << "." << "not a serial port (a folder)";
    QTest::newRow("regular file") << "plain" << "not a serial port (a regular file)";
}

void TestVmuxctlUsage::openErrorsGiveThePanelsReasons()
{
    QFETCH(QString, port);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The regular file holds one byte, "x", which is checked at the end so that a failed open
    // cannot also have written to it.
    WriteText(dir, QStringLiteral("plain"), "x");
    const QString path = QDir::cleanPath(dir.filePath(port));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), path, QStringLiteral("info")});
    // A port that will not open ends the run with status 3 and nothing on standard output; the
    // reason appears on standard error after "Tried PATH: ".
    QVERIFY2(run.exit == 3, Shown(run));
    QVERIFY2(run.out.isEmpty(), Shown(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("Tried %1: %2").arg(path, reason)), Shown(run));
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
}

// Supplies main() for this test class without a graphical application, so it runs with no display.
QTEST_GUILESS_MAIN(TestVmuxctlUsage)
#include "tst_vmuxctl_usage.moc"
