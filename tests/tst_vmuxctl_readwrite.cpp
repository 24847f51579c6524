// vmuxctl run as a program against vmux-sim on a pseudo-terminal: read,
// write and verify of one board, the file against what the device holds.
#include "boardconfig.h"
#include "ctlprogram.h"
#include "simboard.h"
#include "simprogram.h"
#include "specialfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestVmuxctlReadWrite : public QObject {
    Q_OBJECT

private slots:
    // A board read, written and verified: the file is the device, nothing more or less.
    void readMatchesTheDevice_data();
    void readMatchesTheDevice();
    void editedFileWrittenAndVerified();
    void verifyListsEveryDifference();
    void partialFileChangesOnlyItsKeys_data();
    void partialFileChangesOnlyItsKeys();
    void identityOnlyWhenAsked_data();
    void identityOnlyWhenAsked();

    // The file read -o saves.
    void readSavesOnlyOverAWholeFile_data();
    void readSavesOnlyOverAWholeFile();
};

// A board set up away from the factory values, read to standard output and
// to a file: the file is the device's state, nothing more or less.
void TestVmuxctlReadWrite::readMatchesTheDevice_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output") << false;
    QTest::newRow("-o FILE") << true;
}

void TestVmuxctlReadWrite::readMatchesTheDevice()
{
    QFETCH(bool, toFile);
    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QVERIFY(sim.apply({"TOWRAV#MOD:0#", "TOWRAV#BAC:721#", "TOWRAV#ODM:999#", "TOWRAV#COMW4:1,10abcdef0123#",
                       "TOWRAV#COMP07:a1B2c3#", "TOWRAV#COMW8:0,00#"}));
    const QByteArray state = sim.state();
    QVERIFY(state.contains("COM4:1,abcdef0123,")); // stored as sent

    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("board.json"));
    QStringList args{QStringLiteral("-p"), sim.link, QStringLiteral("read")};
    if (toFile)
        args << QStringLiteral("-o") << output;
    const CtlRun run = RunVmuxctl(args);
    QVERIFY2(run.exit == 0, Shown(run));

    const QByteArray json = toFile ? ReadAll(output) : run.out;
    if (toFile) {
        QVERIFY2(run.out.isEmpty(), Shown(run));
        QVERIFY2(run.err.contains("saved to " + output.toUtf8()), Shown(run));
    }
    const auto read = ParseConfig(json);
    QVERIFY2(read.has_value(), json);
    QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(WithoutIdentity(ConfigFromState(state))));
    // Reading changed nothing.
    QCOMPARE(sim.state(), state);
}

// Read, edit, write, verify: the round trip a technician makes.
void TestVmuxctlReadWrite::editedFileWrittenAndVerified()
{
    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString readFile = dir.filePath(QStringLiteral("read.json"));
    CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("read"), QStringLiteral("-o"), readFile});
    QVERIFY2(run.exit == 0, Shown(run));
    const auto read = ParseConfig(ReadAll(readFile));
    QVERIFY(read.has_value());

    const BoardConfig edited = Edited(*read);
    const QString file = WriteText(dir, QStringLiteral("edited.json"), WriteBoardConfig(edited));
    run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    QVERIFY2(run.out.startsWith(sim.link.toUtf8() + ": written and verified: "), Shown(run));
    QCOMPARE(WriteBoardConfig(WithoutIdentity(ConfigFromState(sim.state()))), WriteBoardConfig(edited));

    run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("verify"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    QVERIFY2(run.out.startsWith(sim.link.toUtf8() + ": matches the file: "), Shown(run));
}

// The board differs from the file in several places: each is listed, with
// both values, and nothing that agrees is.
void TestVmuxctlReadWrite::verifyListsEveryDifference()
{
    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QVERIFY(sim.apply({"TOWRAV#BAC:520#", "TOWRAV#COMP05:0A0B0C#", "TOWRAV#COMW2:1,08FFEE0011#"}));

    const qsizetype setUp = sim.received().size();
    const BoardConfig file = WithoutIdentity(ConfigFromState(FactoryState));
    QTemporaryDir dir;
    const QString path = WriteText(dir, QStringLiteral("factory.json"), WriteBoardConfig(file));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("verify"), path});
    QVERIFY2(run.exit == 1, Shown(run));
    const QStringList expected{
        QStringLiteral("ports.C.baud: file 19200, board 38400"),
        QStringLiteral("ports.C.parity: file odd, board even"),
        QStringLiteral("slot 2 enabled: file false, board true"),
        QStringLiteral("slot 2 command: file 020300000004443A, board FFEE0011"),
        QStringLiteral("slot 5 header: file 05 03 08, board 0A 0B 0C"),
    };
    QStringList listed;
    for (const QString &line : run.all().split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral(": file ")))
            listed << line.trimmed();
    }
    QCOMPARE(listed.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    QVERIFY2(run.all().contains(QStringLiteral("%1: 5 differences").arg(sim.link)), Shown(run));
    // Verifying sends no setting.
    QCOMPARE(sim.state(), FactoryWith({{"BAC:410", "BAC:520"}, {"COM5:0,050300000004458D,050308", "COM5:0,050300000004458D,0A0B0C"},
                                       {"COM2:0,020300000004443A", "COM2:1,FFEE0011"}}));
    QVERIFY(!sim.received().mid(setUp).contains("TOWRAV#"));
}

// What a file leaves out is left as the board has it, also inside a port
// or a slot given in part.
void TestVmuxctlReadWrite::partialFileChangesOnlyItsKeys_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("state");

    QTest::newRow("only slot 3's header")
        << QByteArray(R"("slots": [{"slot": 3, "header": ["0a", "0B", "C0"]}])")
        << FactoryWith({{"COM3:0,03030000000445EB,030308", "COM3:0,03030000000445EB,0A0BC0"}});
    QTest::newRow("port C with only its baud")
        << QByteArray(R"("ports": {"C": {"baud": 38400}})") << FactoryWith({{"BAC:410", "BAC:510"}});
    QTest::newRow("master port with only its stop bits")
        << QByteArray(R"("ports": {"master": {"stopBits": 2}})") << FactoryWith({{"BAZ:300", "BAZ:301"}});
    QTest::newRow("slot 5 only enabled")
        << QByteArray(R"("slots": [{"slot": 5, "enabled": true}])")
        << FactoryWith({{"COM5:0,050300000004458D", "COM5:1,050300000004458D"}});
    QTest::newRow("slot 1 only its command")
        << QByteArray(R"("slots": [{"slot": 1, "command": "DEAD"}])")
        << FactoryWith({{"COM1:1,0103000000044409", "COM1:1,DEAD"}});
    QTest::newRow("one time-out")
        << QByteArray(R"("timeouts": {"readTimeout": 1})") << FactoryWith({{"ODM:020", "ODM:001"}});
}

void TestVmuxctlReadWrite::partialFileChangesOnlyItsKeys()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, state);
    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString file = WriteText(dir, QStringLiteral("part.json"),
                                   R"({"format": "vellumar-mux", "version": 1, )" + body + "}");
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    QVERIFY2(run.out.contains("written and verified"), Shown(run));
    QCOMPARE(sim.state(), state);
}

// The board identity is written only on request, and a board cannot tell
// it, so it is never reported as verified.
void TestVmuxctlReadWrite::identityOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("note");

    QTest::newRow("--identity") << QStringList{"--identity"} << QByteArray("PCBSN:20261212,102")
                                << "identity: written; a board does not tell it, so it was not verified";
    QTest::newRow("without the flag") << QStringList{} << QByteArray("PCBSN:00000000,001")
                                      << "identity: in the file but not written (give --identity to write it)";
    // This board's own number in place of the file's, leading zeros and all.
    QTest::newRow("--identity --serial") << QStringList{"--identity", "--serial", "00054321"}
                                         << QByteArray("PCBSN:00054321,102")
                                         << "identity: written; a board does not tell it, so it was not verified";
}

void TestVmuxctlReadWrite::identityOnlyWhenAsked()
{
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, identity);
    QFETCH(QString, note);

    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString file = WriteText(dir, QStringLiteral("id.json"),
                                   R"({"format": "vellumar-mux", "version": 1, "mode": 2,
                                       "identity": {"serial": 20261212, "inspector": "102"}})");
    const CtlRun run = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link, QStringLiteral("write"), file} + flags);
    QVERIFY2(run.exit == 0, Shown(run));
    QCOMPARE(sim.state(), FactoryWith({{"MOD:1", "MOD:2"}, {"PCBSN:00000000,001", identity}}));
    QCOMPARE(sim.received().count("#PCBSN:"), flags.isEmpty() ? 0 : 1);
    QVERIFY2(run.all().contains(note), Shown(run));
    const QString summary = ResultLines(run, sim.link).value(0);
    QVERIFY2(summary.startsWith(sim.link + QStringLiteral(": written and verified: mode")), Shown(run));
    QVERIFY2(!summary.contains(QStringLiteral("identity")), Shown(run));
}

// read -o replaces only a regular file, and only once the new one is whole
// on disk: a device node, a FIFO (or a link to one) stays what it is, a full
// disk leaves the old file byte for byte, and the run fails with status 2.
void TestVmuxctlReadWrite::readSavesOnlyOverAWholeFile_data()
{
    QTest::addColumn<QString>("make");    // what is at the -o name first
    QTest::addColumn<QString>("message"); // %1 the -o name

    QTest::newRow("a device node like /dev/null")
        << "device" << "Could not save %1: %1 is a character device, not a file; it is unchanged.";
    QTest::newRow("a FIFO") << "fifo" << "Could not save %1: %1 is a FIFO, not a file; it is unchanged.";
    QTest::newRow("a link to a device node")
        << "link to device" << "Could not save %1: %1 is a character device, not a file; it is unchanged.";
    QTest::newRow("an old file on a full disk")
        << "full disk" << "Could not save %1: No space left on device; the old file is unchanged.";
}

void TestVmuxctlReadWrite::readSavesOnlyOverAWholeFile()
{
    QFETCH(QString, make);
    QFETCH(QString, message);

    QTemporaryDir dir;
    std::optional<FullDisk> disk;
    QString output = dir.filePath(QStringLiteral("board.json"));
    const QByteArray old = R"({"format": "vellumar-mux", "version": 1, "mode": 0})" "\n";
    QString why;
    if (make == "device") {
        why = SpecialFiles::MakeNullDevice(output);
    } else if (make == "fifo") {
        why = SpecialFiles::MakeFifo(output);
    } else if (make == "link to device") {
        why = SpecialFiles::MakeNullDevice(dir.filePath(QStringLiteral("null")));
        if (why.isEmpty() && !QFile::link(dir.filePath(QStringLiteral("null")), output))
            why = QStringLiteral("could not make the link");
    } else {
        disk.emplace();
        why = disk->unavailable();
    }
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    if (disk) {
        output = disk->filePath(QStringLiteral("board.json"));
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size() && file.flush());
        file.close();
        QVERIFY(disk->fill());
    }
    const QFileInfo before(output);

    SimProgram sim({}, SimProgram::WithTraffic());
    QVERIFY(sim.started());
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("read"), QStringLiteral("-o"), output});
    QVERIFY2(run.exit == 2, Shown(run));
    QVERIFY2(run.err.contains("\n  " + message.arg(output).toUtf8() + "\n"), Shown(run));
    QVERIFY2(!run.err.contains("saved to"), Shown(run));
    const QFileInfo after(output);
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    if (disk)
        QCOMPARE(ReadAll(output), old);
}

QTEST_GUILESS_MAIN(TestVmuxctlReadWrite)
#include "tst_vmuxctl_readwrite.moc"
