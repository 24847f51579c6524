// The status line through the real window over a pseudo-terminal: what it
// says after each thing an operator meets, and that it changes nothing the
// exchange does.
#include "controls.h"
#include "ptypanel.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using Steps = std::function<void(PtyPanel &)>;

QString Status(const PtyPanel &panel)
{
    return Find<QLabel>(*panel.form, "StatusLine")->text();
}

// Presses `button` and lets the device answer `reply` once the command is in.
Steps Answer(const char *button, qsizetype commandBytes, const QByteArray &reply)
{
    return [=](PtyPanel &panel) {
        panel.press(button);
        panel.received(commandBytes);
        panel.pty.write(reply);
    };
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestStatusLine : public QObject {
    Q_OBJECT

private slots:
    void says_data();
    void says();
    void noReplyIsAnObservationOnly();
};

void TestStatusLine::says_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("status"); // %1: the pseudo-terminal's path
    QTest::addColumn<QString>("box");    // the error box shown too, if any

    const QByteArray sysParams = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    QTest::newRow("opened") << Steps([](PtyPanel &) {}) << "Open: %1, 9600 bit/s, no parity, 1 stop bit."
                            << QString();
    QTest::newRow("opened with other line settings")
        << Steps([](PtyPanel &panel) {
               TForm1 &form = *panel.form;
               Find<QPushButton>(form, "Button1")->click();
               Find<QComboBox>(form, "ComboBox1")->setEditText("19200");
               Find<QComboBox>(form, "ComboBox2")->setCurrentIndex(2);
               Find<QComboBox>(form, "ComboBox3")->setCurrentIndex(1);
               Find<QPushButton>(form, "Button1")->click();
           })
        << "Open: %1, 19200 bit/s, even parity, 2 stop bits." << QString();
    QTest::newRow("command while closed")
        << Steps([](PtyPanel &panel) {
               panel.press("Button1");
               panel.press("Button6");
           })
        << "Port not open: nothing was sent." << QString();
    QTest::newRow("command sent") << Steps([](PtyPanel &panel) { panel.press("Button6"); })
                                  << "Sent 11 bytes to %1." << QString();
    QTest::newRow("reply shown") << Answer("Button53", 26, "DONE") << "Reply received (4 bytes)."
                                 << QString();
    QTest::newRow("communication query answered") << Answer("Button6", 11, "VELLUMAR MUX V1.0 OK")
                                                  << "The device answered: VELLUMAR MUX V1.0 OK" << QString();
    QTest::newRow("communication query answered with a line end") << Answer("Button6", 11, "OK\r\n")
                                                                 << "The device answered: OK\\x0D\\x0A" << QString();
    // ComboBox7 starts with no item picked; Button24 sends its -1, so pick one.
    QTest::newRow("setting accepted")
        << Steps([](PtyPanel &panel) {
               Find<QComboBox>(*panel.form, "ComboBox7")->setCurrentIndex(1);
               Answer("Button24", 13, "OK")(panel);
           })
        << "The device accepted the setting (OK)." << QString();
    QTest::newRow("setting accepted, line ends around") << Answer("Button53", 26, "\r\nOK\r\n")
                                                       << "The device accepted the setting (OK)." << QString();
    QTest::newRow("slot setting refused") << Answer("Button14", 21, "ERR")
                                          << "The device refused the setting (ERR)." << QString();
    // STOPZ starts with no item picked: the port setting carries its -1.
    QTest::newRow("setting refused, a list with no item picked") << Answer("Button9", 16, "ERR")
        << "The device refused the setting (ERR). Master port stop bits: no item is picked in the list, so -1 was sent."
        << QString();
    QTest::newRow("setting refused, two lists with no item picked")
        << Steps([](PtyPanel &panel) {
               Find<QComboBox>(*panel.form, "BOADB")->setCurrentIndex(-1);
               Answer("Button10", 18, "ERR")(panel);
           })
        << "The device refused the setting (ERR). Port B baud rate: no item is picked in the list, so -1 was sent. "
           "Port B stop bits: no item is picked in the list, so -1 was sent."
        << QString();
    QTest::newRow("slot enable with no item picked refused") << Answer("Button12", 35, "ERR")
        << "The device refused the setting (ERR). Slot 1 enable: no item is picked in the list, so -1 was sent."
        << QString();
    QTest::newRow("setting answered otherwise") << Answer("Button53", 26, "OKAY") << "Reply received (4 bytes)."
                                                << QString();
    QTest::newRow("system parameters read back") << Answer("Button49", 11, sysParams)
                                                 << "Read back the system parameters: 16 of 16 values." << QString();
    QTest::newRow("some keys missing") << Answer("Button49", 11, "MOD:2,OTM:005")
                                       << "Read back the system parameters: 2 of 16 values." << QString();
    QTest::newRow("no key at all") << Answer("Button49", 11, "ERR")
                                   << "Read back the system parameters: 0 of 16 values." << QString();
    QTest::newRow("meter read command read back") << Answer("Button11", 14, "COMR01:1,02,ABCD")
                                                  << "Read back slot 1's meter read command: 2 of 2 values." << QString();
    QTest::newRow("response header read back") << Answer("Button13", 14, "COMP01:0A0B0C")
                                               << "Read back slot 1's response header: 3 of 3 values." << QString();
    // The slot the reply names, not the one the last press asked for.
    QTest::newRow("another slot's reply") << Answer("Button13", 14, "COMP05:0A0B0C")
                                          << "Read back slot 5's response header: 3 of 3 values." << QString();
    QTest::newRow("no slot marker") << Answer("Button11", 14, "ERR")
                                    << "Read back a meter read command: 0 of 2 values." << QString();
    QTest::newRow("reply in two parts")
        << Steps([](PtyPanel &panel) {
               panel.press("Button49");
               panel.received(11);
               QVERIFY(panel.sendWhileBusy({"MOD:1,BAZ:7", "21,MOD:2"}));
           })
        << "The reply came in 2 parts; only the last part was read. Read back the system parameters: 1 of 16 values."
        << QString();
    QTest::newRow("conversion failed") << Answer("Button49", 11, "MOD:x")
                                       << "Could not read the system parameters: 'x' is not a valid integer value."
                                       << "'x' is not a valid integer value.";
    QTest::newRow("slot's conversion failed") << Answer("Button11", 14, "COMR04:1,1A,ABCD")
                                              << "Could not read slot 4's meter read command: '1A' is not a valid integer value."
                                              << "'1A' is not a valid integer value.";
    QTest::newRow("closed") << Steps([](PtyPanel &panel) { panel.press("Button1"); }) << "Closed." << QString();
    QTest::newRow("lost") << Steps([](PtyPanel &panel) { panel.pty.closeMaster(); })
                          << "Serial port connection lost." << "Serial port connection lost.";
}

void TestStatusLine::says()
{
    QFETCH(Steps, steps);
    QFETCH(QString, status);
    QFETCH(QString, box);

    PtyPanel panel;
    panel.form->exchange().SetWait([](int) {});
    steps(panel);
    const QString expected = status.contains("%1") ? status.arg(panel.pty.slavePath()) : status;
    QTRY_COMPARE_WITH_TIMEOUT(Status(panel), expected, 10000);
    QCOMPARE(panel.recorder.errors(), box.isEmpty() ? QStringList() : QStringList {box});
}

// Nothing back within the time: the line says so, and a late reply is still
// taken and read as the exchange always has.
void TestStatusLine::noReplyIsAnObservationOnly()
{
    PtyPanel panel;
    TForm1 &form = *panel.form;
    form.exchange().SetWait([](int) {});
    panel.press("Button49");
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#QX1#"));
    QVERIFY(form.NoReplyTimer->isActive());
    QCOMPARE(form.NoReplyTimer->interval(), 2000);
    form.NoReplyTimer->stop();
    form.NoReplyTimerTimer(); // as the timer does when it runs out
    QCOMPARE(Status(panel), QStringLiteral("No reply after 2 s."));
    QCOMPARE(form.exchange().pendingReply(), 201);

    panel.pty.write("MOD:2");
    QTRY_COMPARE_WITH_TIMEOUT(Status(panel), QStringLiteral("Read back the system parameters: 1 of 16 values."), 10000);
    QCOMPARE(Find<QComboBox>(form, "ComboBox7")->currentIndex(), 2);
    QVERIFY(!form.NoReplyTimer->isActive()); // a byte came: it does not run out again
    QVERIFY(panel.recorder.shown.isEmpty());
}

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
