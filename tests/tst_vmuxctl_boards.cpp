// vmuxctl run as a program against several vmux-sim boards at once: each
// board worked on its own, each with its result, and a stop signal that ends
// every board after its exchange.
#include "boardconfig.h"
#include "ctlprogram.h"
#include "simboard.h"
#include "simprogram.h"
#include "wholeboard.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

class TestVmuxctlBoards : public QObject {
    Q_OBJECT

private slots:
    // Several boards in one run.
    void eightBoardsAtOnce();
    void severalPortsEachWithItsResult_data();
    void severalPortsEachWithItsResult();
    void readFromPortsOfTheSameNameKeepsEveryBoard();

    // A stop signal.
    void signalStopsEveryBoardAfterItsExchange_data();
    void signalStopsEveryBoardAfterItsExchange();
};

// Eight boards on ports given as lists and one by one: each written,
// verified and read back on its own line and into its own file.
void TestVmuxctlBoards::eightBoardsAtOnce()
{
    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList links;
    for (int i = 1; i <= 8; ++i) {
        sims.push_back(std::make_unique<SimProgram>(QStringList(), SimProgram::WithTraffic{QStringLiteral("board%1").arg(i)}));
        QVERIFY(sims.back()->started());
        links << sims.back()->link;
    }
    QTemporaryDir dir;
    const BoardConfig edited = WithoutIdentity(Edited(ConfigFromState(FactoryState)));
    const QString file = WriteText(dir, QStringLiteral("edited.json"), WriteBoardConfig(edited));
    const QStringList ports{QStringLiteral("-p"), links.mid(0, 3).join(QLatin1Char(',')),
                            QStringLiteral("-p"), links.mid(3, 4).join(QLatin1Char(',')),
                            QStringLiteral("-p"), links.at(7)};

    CtlRun run = RunVmuxctl(ports + QStringList{QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    for (int i = 0; i < 8; ++i) {
        const QStringList lines = ResultLines(run, links.at(i));
        QVERIFY2(lines.size() == 1 && lines.first().contains(QStringLiteral(": written and verified: ")), Shown(run));
        QCOMPARE(WriteBoardConfig(WithoutIdentity(ConfigFromState(sims[size_t(i)]->state()))), WriteBoardConfig(edited));
    }

    run = RunVmuxctl(ports + QStringList{QStringLiteral("read"), QStringLiteral("-o"), dir.filePath(QStringLiteral("{port}.json"))});
    QVERIFY2(run.exit == 0, Shown(run));
    for (int i = 0; i < 8; ++i) {
        const QString saved = dir.filePath(QStringLiteral("board%1.json").arg(i + 1));
        QVERIFY2(ResultLines(run, links.at(i)).value(0).endsWith(QStringLiteral("saved to ") + saved), Shown(run));
        const auto read = ParseConfig(ReadAll(saved));
        QVERIFY(read.has_value());
        QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(edited));
    }
}

// Ports that fare differently in one run: each has its result, the worst
// decides the exit status, in text and in JSON.
void TestVmuxctlBoards::severalPortsEachWithItsResult_data()
{
    QTest::addColumn<bool>("withSilent");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("exit");

    QTest::newRow("good and missing") << false << false << 3;
    QTest::newRow("good, missing and silent") << true << false << 4;
    QTest::newRow("good, missing and silent, JSON") << true << true << 4;
}

void TestVmuxctlBoards::severalPortsEachWithItsResult()
{
    QFETCH(bool, withSilent);
    QFETCH(bool, json);
    QFETCH(int, exit);

    SimProgram good({}, SimProgram::WithTraffic{QStringLiteral("good")});
    SimProgram silent({QStringLiteral("--silent")}, SimProgram::WithTraffic{QStringLiteral("silent")});
    QVERIFY(good.started() && silent.started());
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString file = WriteText(dir, QStringLiteral("mode.json"), R"({"format": "vellumar-mux", "version": 1, "mode": 0})");

    struct Expected {
        QString port;
        int status;
        QString summary;
    };
    QList<Expected> expected{{good.link, 0, QStringLiteral("written and verified: mode")},
                             {missing, 3, QStringLiteral("Error opening serial port")}};
    if (withSilent)
        expected << Expected{silent.link, 4, QStringLiteral("mode: no reply after 3 tries")};
    QStringList args{QStringLiteral("-p"), good.link + QLatin1Char(',') + missing};
    if (withSilent)
        args << QStringLiteral("-p") << silent.link << QStringLiteral("--timeout") << ShortTimeout;
    if (json)
        args << QStringLiteral("--json");
    const CtlRun run = RunVmuxctl(args + QStringList{QStringLiteral("write"), file});
    QVERIFY2(run.exit == exit, Shown(run));
    QVERIFY(good.state().startsWith("MOD:0 "));

    if (!json) {
        for (const Expected &e : expected) {
            const QStringList lines = ResultLines(run, e.port);
            QVERIFY2(lines.size() == 1 && lines.first() == e.port + QStringLiteral(": ") + e.summary, Shown(run));
        }
        QVERIFY2(run.all().contains(QStringLiteral("Tried %1: No such device").arg(missing)), Shown(run));
        return;
    }
    QJsonParseError error;
    const QJsonObject top = QJsonDocument::fromJson(run.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, Shown(run));
    QCOMPARE(top.value(QStringLiteral("command")).toString(), QStringLiteral("write"));
    QCOMPARE(top.value(QStringLiteral("status")).toInt(-1), exit);
    const QJsonArray results = top.value(QStringLiteral("results")).toArray();
    QCOMPARE(results.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject o = results.at(i).toObject();
        QCOMPARE(o.value(QStringLiteral("port")).toString(), expected.at(i).port);
        QCOMPARE(o.value(QStringLiteral("status")).toInt(-1), expected.at(i).status);
        QCOMPARE(o.value(QStringLiteral("summary")).toString(), expected.at(i).summary);
    }
}

// Two ports whose names end alike read into "{port}" files: each board's
// reading is kept in a file of its own, never one saved over another.
void TestVmuxctlBoards::readFromPortsOfTheSameNameKeepsEveryBoard()
{
    SimProgram first({}, SimProgram::WithTraffic());
    SimProgram second({}, SimProgram::WithTraffic());
    QVERIFY(first.started() && second.started());
    QVERIFY(second.apply({"TOWRAV#MOD:2#"}));
    QCOMPARE(QFileInfo(first.link).fileName(), QFileInfo(second.link).fileName());
    QTemporaryDir dir;
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), first.link, QStringLiteral("-p"), second.link, QStringLiteral("read"),
                                   QStringLiteral("-o"), dir.filePath(QStringLiteral("{port}.json"))});
    QVERIFY2(run.exit == 0, Shown(run));
    QSet<QString> files;
    for (SimProgram *sim : {&first, &second}) {
        const QString line = ResultLines(run, sim->link).value(0);
        const QString saved = line.section(QStringLiteral("; saved to "), 1);
        QVERIFY2(!saved.isEmpty(), Shown(run));
        files << saved;
        const auto read = ParseConfig(ReadAll(saved));
        QVERIFY(read.has_value());
        QCOMPARE(read->mode, ConfigFromState(sim->state()).mode);
    }
    QCOMPARE(files.size(), 2);
}

// A stop signal in the middle of a write to several boards: each board
// finishes the exchange under way and stops, the results so far are printed
// with what each board was sent, the ports are let go with their lock files,
// and the status tells the signal.
void TestVmuxctlBoards::signalStopsEveryBoardAfterItsExchange_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("exit");

    QTest::newRow("SIGINT") << int(SIGINT) << false << 130;
    QTest::newRow("SIGTERM, JSON") << int(SIGTERM) << true << 143;
    // The terminal closed, and Ctrl+\: as SIGTERM.
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << 129;
    QTest::newRow("SIGQUIT, JSON") << int(SIGQUIT) << true << 131;
}

void TestVmuxctlBoards::signalStopsEveryBoardAfterItsExchange()
{
    QFETCH(int, signal);
    QFETCH(bool, json);
    QFETCH(int, exit);
    const QString name = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0);

    // Slow replies keep a write of a whole board going for many seconds.
    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList links;
    for (int i = 1; i <= 4; ++i) {
        sims.push_back(std::make_unique<SimProgram>(QStringList{QStringLiteral("--delay-ms"), QStringLiteral("200")},
                                                    SimProgram::WithTraffic{QStringLiteral("board%1").arg(i)}));
        QVERIFY(sims.back()->started());
        links << sims.back()->link;
    }
    QTemporaryDir dir;
    const BoardConfig whole = WholeBoard();
    const QString file = WriteText(dir, QStringLiteral("whole.json"), WriteBoardConfig(whole));
    QProcess ctl;
    QStringList args{QStringLiteral("-p"), links.join(QLatin1Char(',')), QStringLiteral("write"), file};
    if (json)
        args << QStringLiteral("--json");
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM), args);
    QVERIFY(ctl.waitForStarted(10000));

    // Every board is being written: each device has had a setting. The
    // bound only ends a wait for a write that never begins.
    for (const auto &sim : sims)
        QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("TOWRAV#"), 30000);
    for (const QString &link : links)
        QVERIFY2(!LockFiles(link).isEmpty(), qPrintable(link)); // so their absence below means something

    QCOMPARE(::kill(pid_t(ctl.processId()), signal), 0);
    QVERIFY2(ctl.waitForFinished(60000), "vmuxctl did not end");
    CtlRun run;
    run.out = ctl.readAllStandardOutput();
    run.err = ctl.readAllStandardError();
    QVERIFY2(ctl.exitStatus() == QProcess::NormalExit, Shown(run));
    run.exit = ctl.exitCode();
    QVERIFY2(run.exit == exit, Shown(run));
    for (const QString &link : links)
        QVERIFY2(LockFiles(link).isEmpty(), qPrintable(LockFiles(link).join(QLatin1Char(' '))));

    const QString interrupted = QStringLiteral("interrupted by %1 before ").arg(name);
    if (!json) {
        for (const QString &link : links) {
            const QStringList lines = ResultLines(run, link);
            QVERIFY2(lines.size() == 1 && lines.first().startsWith(link + QStringLiteral(": ") + interrupted), Shown(run));
            const QString after = run.all().section(lines.first() + QLatin1Char('\n'), 1).section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(after.startsWith(QStringLiteral("  the board may be partly written: sent ")), Shown(run));
            QVERIFY2(after.contains(QStringLiteral("; not sent: ")) && after.endsWith(QStringLiteral(". Write it again.")),
                     Shown(run));
        }
        return;
    }
    const QJsonObject top = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(top.value(QStringLiteral("status")).toInt(-1), exit);
    const QJsonArray results = top.value(QStringLiteral("results")).toArray();
    QCOMPARE(results.size(), links.size());
    for (int i = 0; i < links.size(); ++i) {
        const QJsonObject o = results.at(i).toObject();
        QCOMPARE(o.value(QStringLiteral("status")).toInt(-1), exit);
        QVERIFY2(o.value(QStringLiteral("summary")).toString().startsWith(interrupted), Shown(run));
        // The exchange under way was finished: what the board took is
        // exactly what is listed as sent, and something was left.
        const QStringList sent = JsonStrings(o.value(QStringLiteral("sent")));
        QCOMPARE(sent, PartsHeld(whole, ConfigFromState(sims[size_t(i)]->state())));
        QVERIFY2(!JsonStrings(o.value(QStringLiteral("notSent"))).isEmpty(), Shown(run));
        QCOMPARE(JsonStrings(o.value(QStringLiteral("details"))).filter(QStringLiteral("partly written")).size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestVmuxctlBoards)
#include "tst_vmuxctl_boards.moc"
