// Keeping the port through an unplug, through the real window against the
// simulator: it hangs up and comes back on the same link, and the panel
// opens it again with the same settings, unless told not to.
#include "controls.h"
#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

struct Rig {
    SimProgram sim;
    MessageRecorder recorder;
    TForm1 form;

    explicit Rig(int replugMs) : sim({QStringLiteral("--replug-ms"), QString::number(replugMs)})
    {
        if (sim.path.isEmpty() || !OpenLinkOn(form, sim.link))
            qFatal("the panel did not open the simulator's line");
    }

    QString status() { return Find<QLabel>(form, "StatusLine")->text(); }

    // The device answers one query, then hangs up as an unplugged adapter.
    bool unplug()
    {
        if (!sim.control("drop-after 1").startsWith("ok"))
            return false;
        Find<QPushButton>(form, "Button49")->click();
        return QTest::qWaitFor([this] { return !form.PortOpen; }, 15000);
    }
};

} // namespace

class TestReopen : public QObject {
    Q_OBJECT

private slots:
    void comesBackAndIsOpenedAgain();
    void notWhenTheBoxIsUnticked();
    void untickingOrOpenStopsTheWaiting_data();
    void untickingOrOpenStopsTheWaiting();
};

void TestReopen::comesBackAndIsOpenedAgain()
{
    Rig rig(300);
    QVERIFY(Find<QCheckBox>(rig.form, "ReopenBox")->isChecked()); // ticked at start
    Find<QComboBox>(rig.form, "ComboBox7")->setCurrentIndex(0);
    QVERIFY(rig.unplug());
    QCOMPARE(rig.recorder.errors(), QStringList{QStringLiteral("Serial port connection lost.")});
    QCOMPARE(rig.status(), QStringLiteral("Serial port connection lost. Waiting for ") + rig.sim.link
                               + QStringLiteral(" to come back\u2026"));
    QVERIFY(rig.form.WaitingToReopen());
    // Meanwhile the port is closed as after any loss.
    QCOMPARE(Find<QPushButton>(rig.form, "Button1")->text(), QStringLiteral("Open"));

    QTRY_VERIFY_WITH_TIMEOUT(rig.form.PortOpen, 15000);
    QVERIFY2(rig.status().startsWith(QStringLiteral("Reopened ") + rig.sim.link + QStringLiteral(" after ")),
             qPrintable(rig.status()));
    QVERIFY(!rig.form.WaitingToReopen());
    QCOMPARE(Find<QPushButton>(rig.form, "Button1")->text(), QStringLiteral("Close"));
    // Nothing was sent on reopening; a query works as after any open.
    QCOMPARE(rig.form.exchange().pendingReply(), 0);
    Find<QPushButton>(rig.form, "Button49")->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Read back the system parameters: 16 of 16 values."), 10000);
    QCOMPARE(Find<QComboBox>(rig.form, "ComboBox7")->currentIndex(), 1);
    QCOMPARE(rig.recorder.errors().size(), 1);
}

void TestReopen::notWhenTheBoxIsUnticked()
{
    Rig rig(300);
    Find<QCheckBox>(rig.form, "ReopenBox")->setChecked(false);
    QVERIFY(rig.unplug());
    QCOMPARE(rig.status(), QStringLiteral("Serial port connection lost."));
    QVERIFY(!rig.form.WaitingToReopen());
    // The simulator is back (it says where) and the panel stays closed.
    QByteArray line;
    for (int i = 0; i < 5 && !line.startsWith("/dev/"); ++i)
        line = rig.sim.nextLine(10000);
    QVERIFY2(line.startsWith("/dev/"), line.constData());
    QCoreApplication::processEvents();
    QVERIFY(!rig.form.PortOpen);
}

void TestReopen::untickingOrOpenStopsTheWaiting_data()
{
    QTest::addColumn<bool>("pressOpen");
    QTest::newRow("box unticked") << false;
    QTest::newRow("Open pressed") << true;
}

void TestReopen::untickingOrOpenStopsTheWaiting()
{
    QFETCH(bool, pressOpen);
    Rig rig(600000); // not back within the test
    QVERIFY(rig.unplug());
    QVERIFY(rig.form.WaitingToReopen());
    if (pressOpen) {
        // An open of a port that is not there: its box, and no more waiting.
        Find<QPushButton>(rig.form, "Button1")->click();
        QCOMPARE(rig.recorder.errors().size(), 2);
        QVERIFY(!rig.form.PortOpen);
    } else {
        Find<QCheckBox>(rig.form, "ReopenBox")->setChecked(false);
        QCOMPARE(rig.status(), QStringLiteral("Stopped waiting for ") + rig.sim.link + QLatin1Char('.'));
    }
    QVERIFY(!rig.form.WaitingToReopen());
}

QTEST_MAIN(TestReopen)
#include "tst_reopen.moc"
