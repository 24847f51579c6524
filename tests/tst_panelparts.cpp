// The panel's features with state of their own, through their own
// interfaces: a Find over real pseudo-terminals (a simulated board and a
// silent port), the watch that says when a lost port is back, and a board
// run on a port of the simulator's.
#include "findrun.h"
#include "ptypair.h"
#include "reopenwatch.h"
#include "simprogram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

ScanOptions TwoSettings()
{
    ScanOptions options;
    options.waitMs = 1000;
    options.settings = {ScanSetting{9600, 0, 1}, ScanSetting{19200, 0, 1}};
    options.stableName = [](const QString &) { return QString(); };
    return options;
}

} // namespace

class TestPanelParts : public QObject {
    Q_OBJECT

private slots:
    void findReportsEachPortThenTheWhole();
    void findCancelledEndsAfterTheTriesUnderWay();
    void findStoppedSaysNothingMore();
    void watchSaysWhenTheDeviceIsBack();
    void watchSaysWhenTheServerTakesConnections();
    void watchWithNothingOpenedDoesNotWait();
    void watchCountsFromTheLoss();
};

void TestPanelParts::findReportsEachPortThenTheWhole()
{
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    PtyPair silent;
    FindRun run;
    QSignalSpy done(&run, &FindRun::PortDone);
    QSignalSpy ended(&run, &FindRun::Ended);
    run.Start({sim.link, silent.slavePath()}, TwoSettings());
    QVERIFY(run.Running());
    QCOMPARE(run.Ports(), 2);
    QCOMPARE(run.Tries(), 4);
    QVERIFY(ended.wait(30000));
    QVERIFY(!run.Running());

    // Each port was told as it finished, with its own result.
    QCOMPARE(done.size(), 2);
    QHash<QString, PortScan::Result> results;
    for (const QList<QVariant> &signal : done)
        results.insert(signal.at(0).value<PortScan>().port, signal.at(0).value<PortScan>().result);
    QCOMPARE(results.value(sim.link, PortScan::Stopped), PortScan::Found);
    QCOMPARE(results.value(silent.slavePath(), PortScan::Stopped), PortScan::Silent);
    QCOMPARE(run.PortsDone(), 2);
    QCOMPARE(run.Found(), 1);
    QCOMPARE(run.Tried(), run.Tries());

    const QList<PortScan> scans = ended.at(0).at(0).value<QList<PortScan>>();
    QCOMPARE(scans.size(), 2);
    QCOMPARE(scans.at(0).setting, (ScanSetting{9600, 0, 1}));
    QCOMPARE(ended.at(0).at(1).toBool(), false);

    // Started again, it starts afresh.
    run.Start({silent.slavePath()}, TwoSettings());
    QCOMPARE(run.PortsDone(), 0);
    QCOMPARE(run.Found(), 0);
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.at(1).at(0).value<QList<PortScan>>().size(), 1);
}

void TestPanelParts::findCancelledEndsAfterTheTriesUnderWay()
{
    PtyPair a, b;
    FindRun run;
    QSignalSpy ended(&run, &FindRun::Ended);
    ScanOptions options = TwoSettings();
    options.settings = ScanSettings(); // 48 settings: far more than the cancel lets it try
    run.Start({a.slavePath(), b.slavePath()}, options);
    run.Cancel();
    QVERIFY(run.Cancelling());
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.at(0).at(1).toBool(), true);
    for (const PortScan &scan : ended.at(0).at(0).value<QList<PortScan>>()) {
        QVERIFY2(scan.tried < int(options.settings.size()), qPrintable(scan.port));
        QCOMPARE(scan.result, PortScan::Stopped);
    }
    QVERIFY(!run.Cancelling());
}

void TestPanelParts::findStoppedSaysNothingMore()
{
    PtyPair a;
    auto run = std::make_unique<FindRun>();
    QSignalSpy ended(run.get(), &FindRun::Ended);
    QSignalSpy progressed(run.get(), &FindRun::Progressed);
    run->Start({a.slavePath()}, TwoSettings());
    run->Stop();
    QVERIFY(!run->Running());
    const qsizetype heard = progressed.size();
    QTest::qWait(100); // whatever the port's thread had queued
    QCOMPARE(ended.size(), 0);
    QCOMPARE(progressed.size(), heard);
    run.reset(); // and gone while idle: nothing left to wait for
}

void TestPanelParts::watchSaysWhenTheDeviceIsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyGONE"));
    ReopenWatch watch;
    LinkSettings settings;
    settings.portName = path;
    settings.baud = 19200;
    watch.Remember(settings);
    QSignalSpy due(&watch, &ReopenWatch::Due);
    QVERIFY(watch.Start());
    QVERIFY(watch.Waiting());
    QVERIFY(!due.wait(1200)); // two looks at a name that is not there
    QFile back(path);
    QVERIFY(back.open(QIODevice::WriteOnly));
    QVERIFY(due.wait(3000));
    QCOMPARE(watch.Path(), path);
    QCOMPARE(watch.Settings().baud, 19200u);
    QCOMPARE(watch.Settings().portName, path);
    watch.Stop();
    QVERIFY(!watch.Waiting());
    const qsizetype told = due.size();
    QTest::qWait(1200);
    QCOMPARE(due.size(), told);
}

// A network port's server can be told back only by opening the port: the
// watch leaves that to the window's open without a wait, on each look, and
// says nothing once stopped. (The window against a server that goes away and
// comes back: tst_ser2net.)
void TestPanelParts::watchSaysWhenTheServerTakesConnections()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    ReopenWatch watch;
    LinkSettings settings;
    settings.portName = QStringLiteral("socket://127.0.0.1:%1").arg(port);
    watch.Remember(settings);
    QCOMPARE(watch.Path(), settings.portName);
    QSignalSpy due(&watch, &ReopenWatch::Due);
    QVERIFY(watch.Start());
    QVERIFY(due.wait(5000));
    QVERIFY(due.wait(5000)); // again on the next look: the last try may have failed
    watch.Stop();
    const qsizetype told = due.size();
    QTest::qWait(1200);
    QCOMPARE(due.size(), told);
}

void TestPanelParts::watchWithNothingOpenedDoesNotWait()
{
    ReopenWatch watch;
    QVERIFY(!watch.Start());
    QVERIFY(!watch.Waiting());
}

void TestPanelParts::watchCountsFromTheLoss()
{
    QTemporaryDir dir;
    ReopenWatch watch;
    LinkSettings settings;
    settings.portName = dir.filePath(QStringLiteral("ttyGONE"));
    watch.Remember(settings);
    // The loss, then a while (a board run ending, a box answered) before
    // the wait starts: the port has been gone the whole time.
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    watch.LineLost();
    QTest::qWait(300);
    QVERIFY(watch.Start());
    QVERIFY2(watch.Seconds() >= 0.3, qPrintable(QString::number(watch.Seconds())));
    watch.Stop();
    // A wait with no loss told counts from its start: a loss is counted once.
    QVERIFY(watch.Start());
    const double seconds = watch.Seconds();
    QVERIFY2(seconds + 0.3 <= double(sinceLoss.elapsed()) / 1000.0, qPrintable(QString::number(seconds)));
}

QTEST_MAIN(TestPanelParts)
#include "tst_panelparts.moc"
