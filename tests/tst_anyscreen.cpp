// The window on screens of every size: a laptop's 1366 x 768 at a scale of
// 1, 1.5 and 2 (as the offscreen platform takes them, in device-independent
// pixels) and a desk's 1920 x 1080. Each screen is its own run of this
// program, as a scale is the whole application's: the test starts itself on
// each and reads back what the window looked like.
#include "controls.h"
#include "tform1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The child's side: the window shown on the one screen, described as JSON
// on standard output; with a second argument, also drawn into that file.
int Describe(const QString &picture)
{
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 2;
    auto *scroll = form.findChild<QScrollArea *>(QStringLiteral("PanelScroll"));
    QJsonObject out;
    const QRect available = form.screen()->availableGeometry();
    out[QStringLiteral("fits")] = available.contains(form.frameGeometry());
    out[QStringLiteral("width")] = form.frameGeometry().width();
    out[QStringLiteral("height")] = form.frameGeometry().height();
    out[QStringLiteral("hbar")] = scroll->horizontalScrollBar()->isVisible();
    out[QStringLiteral("vbar")] = scroll->verticalScrollBar()->isVisible();
    // Every button can be brought into sight and pressed.
    int reached = 0;
    const QList<QPushButton *> buttons = form.findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        scroll->ensureWidgetVisible(button, 0, 0);
        const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
        reached += scroll->viewport()->rect().contains(shown);
    }
    out[QStringLiteral("buttons")] = int(buttons.size());
    out[QStringLiteral("reached")] = reached;
    if (!picture.isEmpty()) {
        scroll->verticalScrollBar()->setValue(0);
        scroll->horizontalScrollBar()->setValue(0);
        form.grab().save(picture);
    }
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly))
        return 2;
    stdOut.write(QJsonDocument(out).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

class TestAnyScreen : public QObject {
    Q_OBJECT

private slots:
    void windowFitsAndScrolls_data();
    void windowFitsAndScrolls();
};

void TestAnyScreen::windowFitsAndScrolls_data()
{
    QTest::addColumn<int>("width"); // device-independent pixels
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("1366x768 at 1") << 1366 << 768 << 1.0 << false;
    QTest::newRow("1366x768 at 1.5") << 911 << 512 << 1.5 << true;
    QTest::newRow("1366x768 at 2") << 683 << 384 << 2.0 << true;
    QTest::newRow("1920x1080 at 1") << 1920 << 1080 << 1.0 << false;
}

void TestAnyScreen::windowFitsAndScrolls()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, scale);
    QFETCH(bool, scrolls);

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": %1, "height": %2, "dpr": %3}]})")
                   .arg(width)
                   .arg(height)
                   .arg(scale)
                   .toUtf8());
    file.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("--describe")};
    // The picture for the manual, on request: the laptop at 1.5.
    const QString picture = qEnvironmentVariable("VMUX_SMALL_SCREEN_PICTURE");
    if (!picture.isEmpty() && scale == 1.5)
        arguments << QDir::current().absoluteFilePath(picture);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QJsonObject got = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    QVERIFY2(!got.isEmpty(), child.readAllStandardError().constData());

    // The whole window is on the screen, every button within reach.
    QVERIFY(got[QStringLiteral("fits")].toBool());
    QVERIFY(got[QStringLiteral("buttons")].toInt() > 40);
    QCOMPARE(got[QStringLiteral("reached")].toInt(), got[QStringLiteral("buttons")].toInt());
    if (scrolls) {
        QVERIFY(got[QStringLiteral("vbar")].toBool());
        QVERIFY(got[QStringLiteral("height")].toInt() <= height);
    } else {
        // At the designed size nothing changes: no scroll bar, the designed
        // outer size.
        QVERIFY(!got[QStringLiteral("vbar")].toBool());
        QVERIFY(!got[QStringLiteral("hbar")].toBool());
        QCOMPARE(got[QStringLiteral("width")].toInt(), 767);
        QCOMPARE(got[QStringLiteral("height")].toInt(), 614);
    }
}

int main(int argc, char *argv[])
{
    if (argc >= 2 && QByteArray(argv[1]) == "--describe") {
        QApplication app(argc, argv);
        return Describe(argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    }
    QApplication app(argc, argv);
    TestAnyScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_anyscreen.moc"
