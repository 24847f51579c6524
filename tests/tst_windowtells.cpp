// What the window tells without being asked: the open port and its line
// settings at the right of the status line, and the slots each page holds.
#include "controls.h"
#include "portlist.h"
#include "ptypair.h"
#include "recorder.h"
#include "tform1.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

namespace {

// Every widget's place in the window, by name.
QMap<QString, QRect> Places(const QWidget &form)
{
    QMap<QString, QRect> places;
    for (const QWidget *w : form.findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("PortField"))
            places.insert(w->objectName(), QRect(w->mapTo(&form, QPoint(0, 0)), w->size()));
    }
    return places;
}

} // namespace

class TestWindowTells : public QObject {
    Q_OBJECT

private slots:
    void tabsNameTheirSlots();
    void portFieldNamesTheOpenPort_data();
    void portFieldNamesTheOpenPort();
    void portFieldMovesNothing();
};

void TestWindowTells::tabsNameTheirSlots()
{
    TForm1 form;
    auto *pages = Find<QTabWidget>(form, "PageControl1");
    const QStringList captions{"System Parameters", "Multi-Master Single-Slave CAMD1-3",
                               "Multi-Master Single-Slave CAMD4-7", "Multi-Master Single-Slave CAMD8-10"};
    const QStringList tips{QString(), "Slots 1 to 3", "Slots 4 to 6", "Slots 7 to 9"};
    QCOMPARE(pages->count(), captions.size());
    for (int page = 0; page < pages->count(); ++page) {
        QCOMPARE(pages->tabText(page), captions[page]);
        QCOMPARE(pages->tabToolTip(page), tips[page]);
    }
}

// Opened on a pseudo-terminal under a long stable-looking name, with the
// line settings of the row; closed again.
void TestWindowTells::portFieldNamesTheOpenPort_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("settings");

    QTest::newRow("9600 8N1") << "9600" << 0 << 0 << "9600 8N1";
    QTest::newRow("19200 8E2") << "19200" << 2 << 1 << "19200 8E2";
    QTest::newRow("1200 8O1") << "1200" << 1 << 0 << "1200 8O1";
}

void TestWindowTells::portFieldNamesTheOpenPort()
{
    QFETCH(QString, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(QString, settings);

    PtyPair pty;
    QTemporaryDir dir;
    const QString name = dir.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    QVERIFY(QFile::link(pty.slavePath(), name));
    // The system's word on the device behind the name.
    const PortList::Scanner before = PortList::SetScanner([&] {
        PresentPort port;
        port.name = name;
        port.device = pty.slavePath();
        port.description = QStringLiteral("FT232R USB UART");
        port.manufacturer = QStringLiteral("FTDI");
        return QList<PresentPort>{port};
    });
    const auto restore = qScopeGuard([&] { PortList::SetScanner(before); });

    MessageRecorder recorder;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *field = Find<QLabel>(form, "PortField");
    auto *status = Find<QLabel>(form, "StatusLine");
    QCOMPARE(field->text(), QStringLiteral("Closed"));
    QVERIFY(field->isVisible());

    Find<QComboBox>(form, "ComboBox1")->setEditText(baud);
    Find<QComboBox>(form, "ComboBox2")->setCurrentIndex(parity);
    Find<QComboBox>(form, "ComboBox3")->setCurrentIndex(stopBits);
    QVERIFY(OpenLinkOn(form, name));
    const QString whole = name + QStringLiteral(" \u00B7 ") + settings;
    // The whole name, or its two ends where the line has no room for it.
    const QString shown = field->text();
    if (shown != whole) {
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        QVERIFY2(cut > 0, qPrintable(shown));
        QVERIFY2(whole.startsWith(shown.left(cut)) && whole.endsWith(shown.mid(cut + 1)), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("-port0 \u00B7 ") + settings), qPrintable(shown));
    }
    QVERIFY2(field->toolTip().startsWith(whole), qPrintable(field->toolTip()));
    QVERIFY2(field->toolTip().contains(QStringLiteral("FT232R USB UART")), qPrintable(field->toolTip()));
    QVERIFY2(field->toolTip().contains(QStringLiteral("FTDI")), qPrintable(field->toolTip()));
    // Inside the status line, at its right, over none of its text.
    QVERIFY(status->rect().contains(field->geometry()));
    QCOMPARE(field->geometry().right(), status->rect().right() - status->frameWidth());
    QVERIFY2(status->contentsRect().right() < field->geometry().left(), qPrintable(QString("%1 %2 %3").arg(status->contentsRect().right()).arg(field->geometry().left()).arg(status->frameWidth())));
    QVERIFY2(status->contentsRect().width() >= status->width() * 2 / 5 - 2 * status->frameWidth(),
             qPrintable(QString::number(status->contentsRect().width())));

    // Said after anything the status line says since.
    Find<QPushButton>(form, "Button6")->click();
    QCOMPARE(field->text(), shown);

    Find<QPushButton>(form, "Button1")->click();
    QVERIFY(!form.PortOpen);
    QCOMPARE(field->text(), QStringLiteral("Closed"));
    QCOMPARE(field->toolTip(), QStringLiteral("Closed"));
}

// Open or closed, every other control is where the window was designed to
// have it.
void TestWindowTells::portFieldMovesNothing()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QMap<QString, QRect> designed = Places(form);
    QCOMPARE(designed.value("StatusLine"), QRect(8, 545, 560, 21));
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    QCOMPARE(Places(form), designed);
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(Places(form), designed);
}

QTEST_MAIN(TestWindowTells)
#include "tst_windowtells.moc"
