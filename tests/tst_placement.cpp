// Where the window opens: at its designed place when the whole window fits
// in the screen's available area, else moved, unchanged in size, to fit.
// The program runs on an offscreen screen of its own, 1280 x 1024, so the
// designed place (491, 237, 767 x 614) fits and a place further right does not.

#include "controls.h"
#include "look.h"
#include "tform1.h"
#include "trafficlogwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void fitInside_data();
    void fitInside();
    void windowOpensAtItsDesignedPlace();
    void windowThatDoesNotFitIsMoved();
    void besideThePanel_data();
    void besideThePanel();
    void logWindowLeavesThePanelInSight();
};

void TestPlacement::fitInside_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    const QRect designed(491, 237, 767, 614);
    QTest::newRow("fits") << designed << QRect(0, 0, 1920, 1080) << designed;
    QTest::newRow("fits exactly") << designed << QRect(491, 237, 767, 614) << designed;
    QTest::newRow("too far right") << designed << QRect(0, 0, 1024, 900) << QRect(257, 237, 767, 614);
    QTest::newRow("too low") << designed << QRect(0, 0, 1366, 768) << QRect(491, 154, 767, 614);
    QTest::newRow("too far right and low") << designed << QRect(0, 0, 1024, 768) << QRect(257, 154, 767, 614);
    // A panel at the top or left of the desktop takes part of the screen.
    QTest::newRow("left of the work area") << QRect(0, 0, 767, 614) << QRect(60, 30, 1800, 1000)
                                           << QRect(60, 30, 767, 614);
    QTest::newRow("second screen, off its left") << designed << QRect(1920, 0, 1280, 1024)
                                                 << QRect(1920, 237, 767, 614);
    QTest::newRow("negative coordinates") << QRect(-500, -300, 767, 614) << QRect(-1280, 0, 1280, 1024)
                                          << QRect(-767, 0, 767, 614);
    // Larger than the area: the top-left corner, where the title bar is, stays in.
    QTest::newRow("wider and taller") << designed << QRect(0, 0, 640, 480) << QRect(0, 0, 767, 614);
    QTest::newRow("wider only") << designed << QRect(10, 20, 700, 1000) << QRect(10, 237, 767, 614);
    QTest::newRow("no area known") << designed << QRect() << designed;
}

void TestPlacement::fitInside()
{
    QFETCH(QRect, window);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    const QRect result = Look::FitInside(window, available);
    QCOMPARE(result, placed);
    QCOMPARE(result.size(), window.size());
}

void TestPlacement::windowOpensAtItsDesignedPlace()
{
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry(), QRect(491, 237, 767, 614));
}

void TestPlacement::windowThatDoesNotFitIsMoved()
{
    QWidget window;
    Look::SetOuterGeometry(&window, QRect(900, 700, 767, 614));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.frameGeometry(), QRect(513, 410, 767, 614));
}

// The traffic log beside the panel on common screens. The panel stands at
// its designed place, moved to fit; its bottom band (status line and
// buttons) starts 545 pixels below its top.
void TestPlacement::besideThePanel_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<bool>("overPanel"); // no side has room: over the panel, above its band

    QTest::newRow("1920 x 1080: right") << QRect(0, 0, 1920, 1080) << QRect(1266, 237, 654, 420) << false;
    QTest::newRow("1400 x 1000: left") << QRect(0, 0, 1400, 1000) << QRect(0, 237, 483, 420) << false;
    QTest::newRow("1280 x 800: left") << QRect(0, 0, 1280, 800) << QRect(0, 186, 483, 420) << false;
    QTest::newRow("1024 x 768: above the band") << QRect(0, 0, 1024, 768) << QRect(124, 267, 900, 420) << true;
    QTest::newRow("tall screen: below") << QRect(0, 0, 1280, 1400) << QRect(380, 859, 900, 420) << false;
    QTest::newRow("second screen: right") << QRect(1920, 0, 2560, 1440) << QRect(3186, 237, 900, 420) << false;
}

void TestPlacement::besideThePanel()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, placed);
    QFETCH(bool, overPanel);
    const QRect panel = Look::FitInside(QRect(491, 237, 767, 614).translated(screen.left(), 0), screen);
    const int bandTop = panel.top() + 545 - 4;
    const QRect log = Look::PlaceBeside(QSize(900, 420), QSize(480, 240), panel, bandTop, screen);
    QCOMPARE(log, placed);
    QVERIFY(screen.contains(log));
    QCOMPARE(log.intersects(panel), overPanel);
    // The band is never covered.
    QVERIFY(!log.intersects(QRect(panel.left(), bandTop, panel.width(), panel.bottom() - bandTop + 1)));
}

// The real window: the log opens beside the panel, covering none of it.
void TestPlacement::logWindowLeavesThePanelInSight()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Find<QPushButton>(form, "LogButton")->click();
    QWidget *log = form.trafficLogWindow();
    QVERIFY(log && log->isVisible());
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(log->frameGeometry()));
    QVERIFY(!log->frameGeometry().intersects(form.frameGeometry()));
}

int main(int argc, char **argv)
{
    // A screen of known size, whatever the machine has: the offscreen
    // platform reads its screens from a file. The file is named relative to
    // the working folder: Qt cuts the platform's arguments at every colon,
    // and a Windows path has one after its drive letter.
    QTemporaryDir dir(QStringLiteral("placement-XXXXXX"));
    const QString config = QDir::current().relativeFilePath(dir.filePath(QStringLiteral("screens.json")));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1280, "height": 1024}]})") < 0)
        qFatal("cannot write %s", qPrintable(config));
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
