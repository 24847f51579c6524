// "COM Port:" lists the ports present when it is opened, after its twelve
// fixed names, and gives back the text and selection the operator had.

#include "controls.h"
#include "ptypair.h"
#include "recorder.h"
#include "portlist.h"
#include "portname.h"
#include "tform1.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

// Feeds the lists a port table of the test's own and counts the scans.
struct FakePorts {
    FakePorts()
    {
        previous = PortList::SetScanner([this] {
            ++scans;
            return ports;
        });
    }
    ~FakePorts() { PortList::SetScanner(previous); }
    QList<PresentPort> ports;
    int scans = 0;
    PortList::Scanner previous;
};

const PresentPort UsbAdapter {QStringLiteral("/dev/serial/by-id/usb-Maker_UART_Bridge_0001-if00-port0"),
                              QStringLiteral("/dev/ttyUSB0"), QStringLiteral("UART Bridge"),
                              QStringLiteral("Maker Ltd"), QStringLiteral("0001")};
const PresentPort Onboard {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS0"), QString(), QString(),
                           QString()};
const PresentPort Modem {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyACM0"),
                         QStringLiteral("USB modem"), QString(), QStringLiteral("X9")};

QStringList Items(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

QStringList FixedNames()
{
    QStringList names;
    for (int n = 1; n <= 12; ++n)
        names << QStringLiteral("COM%1").arg(n);
    return names;
}

void OpenAndClose(PortList *list)
{
    list->showPopup();
    list->hidePopup();
}

} // namespace

class TestPortList : public QObject {
    Q_OBJECT

private slots:
    void listFollowsThePortsPresent();
    void openingKeepsWhatTheOperatorHas_data();
    void openingKeepsWhatTheOperatorHas();
    void typedPathStillOpens();
    void toolTipShowsTheWholeText();
    void popupFitsTheLongestName();
    void stableNamesResolveTheirLinks();
    void typingRuleStillHolds();
    void recentPortsComeBack();
};

void TestPortList::listFollowsThePortsPresent()
{
    FakePorts fake;
    fake.ports = {UsbAdapter, Onboard};
    TForm1 form;
    auto *list = Find<PortList>(form, "SPREALCOM");
    QCOMPARE(fake.scans, 0); // nothing is looked for at start-up
    QCOMPARE(Items(list), FixedNames());
    QCOMPARE(list->currentIndex(), 3);
    QCOMPARE(list->currentText(), QStringLiteral("COM4"));

    OpenAndClose(list);
    QCOMPARE(fake.scans, 1);
    QCOMPARE(Items(list), (FixedNames() + QStringList {UsbAdapter.name, Onboard.name}));
    QCOMPARE(list->itemData(12, Qt::ToolTipRole).toString(),
             QStringLiteral("UART Bridge\nMaker: Maker Ltd\nSerial number: 0001\nDevice: /dev/ttyUSB0"));
    QCOMPARE(list->itemData(13, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS0"));

    // The adapter is unplugged and a modem plugged in; a port listed twice
    // or under a fixed name adds nothing.
    fake.ports = {Onboard, Modem, Modem, PresentPort {QStringLiteral("COM2"), {}, {}, {}, {}}};
    OpenAndClose(list);
    QCOMPARE(fake.scans, 2);
    QCOMPARE(Items(list), (FixedNames() + QStringList {Onboard.name, Modem.name}));
    QCOMPARE(list->itemData(13, Qt::ToolTipRole).toString(), QStringLiteral("USB modem\nSerial number: X9"));
    for (int i = 0; i < 12; ++i)
        QVERIFY(list->itemData(i, Qt::ToolTipRole).isNull());

    // A port the system describes under a fixed name (Windows' COM3): the
    // fixed item tells what it is, and stops once it is gone.
    fake.ports = {PresentPort {QStringLiteral("COM3"), QStringLiteral("\\\\.\\COM3"), QStringLiteral("USB Serial Port"),
                               QStringLiteral("FTDI"), QString()}};
    OpenAndClose(list);
    QCOMPARE(Items(list), FixedNames());
    QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("USB Serial Port\nMaker: FTDI\nDevice: \\\\.\\COM3"));

    fake.ports.clear();
    OpenAndClose(list);
    QCOMPARE(Items(list), FixedNames());
    QCOMPARE(list->currentText(), QStringLiteral("COM4"));
    QVERIFY(list->itemData(2, Qt::ToolTipRole).isNull());
}

void TestPortList::openingKeepsWhatTheOperatorHas_data()
{
    QTest::addColumn<QString>("typed");       // typed text, or empty to pick
    QTest::addColumn<QString>("picked");      // an item's text to pick
    QTest::addColumn<bool>("adapterStays");   // the adapter is still there at the next opening
    QTest::addColumn<int>("indexAfter");
    QTest::newRow("typed path") << "/tmp/ttyX" << "" << true << -1;
    QTest::newRow("typed path, ports go") << "/tmp/ttyX" << "" << false << -1;
    QTest::newRow("typed prefix of a port") << "/dev/tty" << "" << true << -1;
    QTest::newRow("fixed name picked") << "" << "COM7" << false << 6;
    QTest::newRow("port picked, still there") << "" << UsbAdapter.name << true << 12;
    // The item goes, its text stays: Open still tries that path.
    QTest::newRow("port picked, unplugged") << "" << UsbAdapter.name << false << -1;
}

void TestPortList::openingKeepsWhatTheOperatorHas()
{
    QFETCH(QString, typed);
    QFETCH(QString, picked);
    QFETCH(bool, adapterStays);
    QFETCH(int, indexAfter);

    FakePorts fake;
    fake.ports = {Onboard, UsbAdapter};
    TForm1 form;
    auto *list = Find<PortList>(form, "SPREALCOM");
    OpenAndClose(list);
    if (!picked.isEmpty()) {
        list->setCurrentIndex(list->findText(picked));
    } else {
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), typed);
        list->lineEdit()->setCursorPosition(2);
    }
    const QString before = list->currentText();
    const int caret = list->lineEdit()->cursorPosition();
    QCOMPARE(before, typed.isEmpty() ? picked : typed);

    // The onboard port goes first in the list, so items behind it move.
    fake.ports = adapterStays ? QList<PresentPort> {UsbAdapter, Modem} : QList<PresentPort> {Modem};
    OpenAndClose(list);
    QCOMPARE(list->currentText(), before);
    QCOMPARE(list->lineEdit()->text(), before);
    QCOMPARE(list->currentIndex(), indexAfter);
    QCOMPARE(list->toolTip(), before);
    if (!typed.isEmpty())
        QCOMPARE(list->lineEdit()->cursorPosition(), caret);
    OpenAndClose(list); // and once more, with nothing changed
    QCOMPARE(list->currentText(), before);
    QCOMPARE(list->currentIndex(), indexAfter);
}

// The panel opens whatever the field holds after the list was opened.
void TestPortList::typedPathStillOpens()
{
    FakePorts fake;
    fake.ports = {UsbAdapter, Onboard};
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    auto *list = Find<PortList>(form, "SPREALCOM");
    list->setEditText(pty.slavePath());
    OpenAndClose(list);
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors(), QStringList());
    QVERIFY(form.PortOpen);
}

void TestPortList::toolTipShowsTheWholeText()
{
    FakePorts fake;
    TForm1 form;
    auto *list = Find<PortList>(form, "SPREALCOM");
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QStringLiteral("/dev/serial/by-id/usb-long"));
    QCOMPARE(list->toolTip(), QStringLiteral("/dev/serial/by-id/usb-long"));
    list->setCurrentIndex(0);
    QCOMPARE(list->toolTip(), QStringLiteral("COM1"));
}

void TestPortList::popupFitsTheLongestName()
{
    FakePorts fake;
    fake.ports = {UsbAdapter, Onboard};
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *list = Find<PortList>(form, "SPREALCOM");
    list->showPopup();
    QAbstractItemView *view = list->view();
    const int needed = view->fontMetrics().horizontalAdvance(UsbAdapter.name);
    QVERIFY2(view->minimumWidth() > needed, qPrintable(QString("%1 <= %2").arg(view->minimumWidth()).arg(needed)));
    QVERIFY2(view->width() > needed, qPrintable(QString("%1 <= %2").arg(view->width()).arg(needed)));
    list->hidePopup();
    QCOMPARE(list->geometry(), QRect(68, 18, 70, 21)); // the field itself stays as designed
}

void TestPortList::stableNamesResolveTheirLinks()
{
    QTemporaryDir devices, byId;
    for (const char *name : {"ttyUSB0", "ttyUSB1"}) {
        QFile device(devices.filePath(name));
        QVERIFY(device.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(devices.filePath("ttyUSB0"), byId.filePath("usb-Maker_Bridge_A-if00-port0")));
    // Relative, as udev makes them.
    QVERIFY(QFile::link(QDir(byId.path()).relativeFilePath(devices.filePath("ttyUSB1")),
                        byId.filePath("usb-Maker_Bridge_B-if00-port0")));
    QVERIFY(QFile::link(devices.filePath("gone"), byId.filePath("usb-Unplugged-if00")));
    const QHash<QString, QString> names = StableSerialNames(byId.path());
    QCOMPARE(names.size(), 2);
    QCOMPARE(names.value(QFileInfo(devices.filePath("ttyUSB0")).canonicalFilePath()),
             byId.filePath("usb-Maker_Bridge_A-if00-port0"));
    QCOMPARE(names.value(QFileInfo(devices.filePath("ttyUSB1")).canonicalFilePath()),
             byId.filePath("usb-Maker_Bridge_B-if00-port0"));
    QVERIFY(StableSerialNames(devices.filePath("none")).isEmpty());
}

// Lists::MakeEditable's rule on the promoted list: text equal to an item
// selects it, other text selects nothing and stays as typed.
void TestPortList::typingRuleStillHolds()
{
    FakePorts fake;
    fake.ports = {Onboard};
    TForm1 form;
    auto *list = Find<PortList>(form, "SPREALCOM");
    OpenAndClose(list);
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QStringLiteral("COM9"));
    QCOMPARE(list->currentIndex(), 8);
    QTest::keyClicks(list->lineEdit(), QStringLiteral("9"));
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->currentText(), QStringLiteral("COM99"));
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), Onboard.name);
    QCOMPARE(list->currentIndex(), 12);
    QVERIFY(list->isEditable());
    QCOMPARE(list->insertPolicy(), QComboBox::NoInsert);
}

// The last five ports that opened follow the fixed names, newest first, kept
// in a store between runs; picking one types its name without the mark.
void TestPortList::recentPortsComeBack()
{
    FakePorts fake;
    fake.ports = {Onboard};
    QStringList kept{QStringLiteral("/dev/ttyOLD")};
    PortList::SetRecentStore({[&kept] { return kept; }, [&kept](const QStringList &ports) { kept = ports; }});
    MessageRecorder recorder;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    QStringList opened;
    {
        TForm1 form;
        auto *list = Find<PortList>(form, "SPREALCOM");
        const int startUp = list->currentIndex();
        OpenAndClose(list);
        QCOMPARE(Items(list), FixedNames() + QStringList({"/dev/ttyOLD (recent)", Onboard.name}));
        QCOMPARE(list->currentIndex(), startUp); // the start-up selection stays
        for (int i = 0; i < 6; ++i) {
            ptys.push_back(std::make_unique<PtyPair>());
            opened.prepend(ptys.back()->slavePath());
            QVERIFY(OpenLinkOn(form, ptys.back()->slavePath()));
            Find<QPushButton>(form, "Button1")->click(); // Close
        }
        QCOMPARE(recorder.errors(), QStringList());
        QCOMPARE(kept, opened.mid(0, 5));
        OpenAndClose(list);
        QStringList recent;
        for (const QString &name : opened.mid(0, 5))
            recent << name + QStringLiteral(" (recent)");
        QCOMPARE(Items(list), FixedNames() + recent + QStringList({Onboard.name}));
        // What was typed last stays in the field.
        QCOMPARE(list->currentText(), opened.first());
    }
    // The next run offers them from the store, and one picked opens.
    TForm1 form;
    auto *list = Find<PortList>(form, "SPREALCOM");
    OpenAndClose(list);
    QCOMPARE(list->itemText(PortList::FixedItems + 2), opened.at(2) + QStringLiteral(" (recent)"));
    list->setCurrentIndex(PortList::FixedItems + 2);
    emit list->activated(PortList::FixedItems + 2);
    QCOMPARE(list->currentText(), opened.at(2));
    Find<QPushButton>(form, "Button1")->click();
    QVERIFY(form.PortOpen);
    QCOMPARE(kept.first(), opened.at(2));
    PortList::SetRecentStore({});
}

QTEST_MAIN(TestPortList)
#include "tst_portlist.moc"
