// The status line through the real window over a pseudo-terminal: what it
// says after each thing an operator meets, and that it changes nothing the
// exchange does.
#include "controls.h"
#include "ptypanel.h"

#include "trafficlog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using Steps = std::function<void(PtyPanel &)>;

// Reads what the form's StatusLine label says at this moment. The tests poll it with QTRY because
// a reply reaches the label only through the event loop.
QString Status(const PtyPanel &panel)
{
    return Find<QLabel>(*panel.form, "StatusLine")->text();
}

// Presses `button` and lets the device answer `reply` once the command is in.
Steps Answer(const char *button, qsizetype commandBytes, const QByteArray &reply)
{
    // Captures by copy, so the button name, byte count and reply stay valid after the data
    // function returns. received() takes the command's bytes from the device side before the reply
    // is written, so the reply always follows the command, as a real device's would.
    return [=](PtyPanel &panel) {
        panel.press(button);
        panel.received(commandBytes);
        panel.pty.write(reply);
    };
}

} // namespace

// Lets a std::function step be a QTest data column: addColumn<Steps> and QFETCH need the type
// registered as a metatype.
Q_DECLARE_METATYPE(Steps)

class TestStatusLine : public QObject {
    Q_OBJECT

private slots:
    void says_data();
    void says();
    void noReplyIsAnObservationOnly();
    void refusedKeyIsToldForAWhile_data();
    void refusedKeyIsToldForAWhile();
};

// Each row drives the form through its steps, then names the status text it must end on and the
// error box text it must show. An empty box means no box at all.
void TestStatusLine::says_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("status"); // %1: the pseudo-terminal's path
    QTest::addColumn<QString>("box");    // the error box shown too, if any

    // A system parameters reply that the form counts as all 16 values. The row that sends it
    // expects "16 of 16".
    const QByteArray sysParams = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    // No steps: PtyPanel opens the port at its defaults, so this is the status straight after
    // opening.
    QTest::newRow("opened") << Steps([](PtyPanel &) {}) << "Open: %1, 9600 bit/s, no parity, 1 stop bit."
                            << QString();
    // Button1 is pressed twice: the first press closes the port so the lists can change, the
    // second opens it with them. Parity index 2 reads as even and stop bits index 1 as 2, as the
    // expected text shows.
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
    // The first Button1 press closes the port that PtyPanel opened, so Button6 finds nothing to
    // send on.
    QTest::newRow("command while closed")
        << Steps([](PtyPanel &panel) {
               panel.press("Button1");
               panel.press("Button6");
           })
        << "Port not open: nothing was sent." << QString();
    // Button6's command is 11 bytes, the same count the rows that answer it wait for.
    QTest::newRow("command sent") << Steps([](PtyPanel &panel) { panel.press("Button6"); })
                                  << "Sent 11 bytes to %1." << QString();
    // "DONE" is neither an accept nor a refusal, so only its length is told.
    QTest::newRow("reply shown") << Answer("Button53", 26, "DONE") << "Reply received (4 bytes)."
                                 << QString();
    QTest::newRow("communication query answered") << Answer("Button6", 11, "VELLUMAR MUX V1.0 OK")
                                                  << "The device answered: VELLUMAR MUX V1.0 OK" << QString();
    // Control bytes in an echoed reply are shown as \xNN, the same escaping the traffic log uses.
    QTest::newRow("communication query answered with a line end") << Answer("Button6", 11, "OK\r\n")
                                                                 << "The device answered: OK\\x0D\\x0A" << QString();
    // ComboBox7 starts with no item picked; Button24 sends its -1, so pick one.
    QTest::newRow("setting accepted")
        << Steps([](PtyPanel &panel) {
               // Picks an item before the press so the setting carries a real value rather than
               // -1.
               Find<QComboBox>(*panel.form, "ComboBox7")->setCurrentIndex(1);
               Answer("Button24", 13, "OK")(panel);
           })
        << "The device accepted the setting (OK)." << QString();
    // Line ends around "OK" do not stop it from counting as an accept.
    QTest::newRow("setting accepted, line ends around") << Answer("Button53", 26, "\r\nOK\r\n")
                                                       << "The device accepted the setting (OK)." << QString();
    // "ERR" to a setting reads as a refusal. No box is shown because the reply itself was read.
    QTest::newRow("slot setting refused") << Answer("Button14", 21, "ERR")
                                          << "The device refused the setting (ERR)." << QString();
    // STOPZ starts with no item picked: the port setting carries its -1.
    QTest::newRow("setting refused, a list with no item picked") << Answer("Button9", 16, "ERR")
        << "The device refused the setting (ERR). Master port stop bits: no item is picked in the list, so -1 was sent."
        << QString();
    // BOADB is cleared here, while its stop bits list starts with no item picked. The status names
    // both lists, baud rate first.
    QTest::newRow("setting refused, two lists with no item picked")
        << Steps([](PtyPanel &panel) {
               Find<QComboBox>(*panel.form, "BOADB")->setCurrentIndex(-1);
               Answer("Button10", 18, "ERR")(panel);
           })
        << "The device refused the setting (ERR). Port B baud rate: no item is picked in the list, so -1 was sent. "
           "Port B stop bits: no item is picked in the list, so -1 was sent."
        << QString();
    // Button12's command is 35 bytes. The refusal names the slot enable list that had no item
    // picked.
    QTest::newRow("slot enable with no item picked refused") << Answer("Button12", 35, "ERR")
        << "The device refused the setting (ERR). Slot 1 enable: no item is picked in the list, so -1 was sent."
        << QString();
    // Only "OK" itself counts as an accept, so "OKAY" falls back to the plain byte count.
    QTest::newRow("setting answered otherwise") << Answer("Button53", 26, "OKAY") << "Reply received (4 bytes)."
                                                << QString();
    // The full reply above, read back from the 11-byte query that Button49 sends.
    QTest::newRow("system parameters read back") << Answer("Button49", 11, sysParams)
                                                 << "Read back the system parameters: 16 of 16 values." << QString();
    // Keys that are missing are counted, not refused. MOD and OTM give 2 of the 16.
    QTest::newRow("some keys missing") << Answer("Button49", 11, "MOD:2,OTM:005")
                                       << "Read back the system parameters: 2 of 16 values." << QString();
    // "ERR" to a query carries no keys, so it reads as 0 of 16 and not as a refusal.
    QTest::newRow("no key at all") << Answer("Button49", 11, "ERR")
                                   << "Read back the system parameters: 0 of 16 values." << QString();
    // Meter read command replies carry 2 values and response header replies carry 3.
    QTest::newRow("meter read command read back") << Answer("Button11", 14, "COMR01:1,02,ABCD")
                                                  << "Read back slot 1's meter read command: 2 of 2 values." << QString();
    QTest::newRow("response header read back") << Answer("Button13", 14, "COMP01:0A0B0C")
                                               << "Read back slot 1's response header: 3 of 3 values." << QString();
    // The slot the reply names, not the one the last press asked for.
    QTest::newRow("another slot's reply") << Answer("Button13", 14, "COMP05:0A0B0C")
                                          << "Read back slot 5's response header: 3 of 3 values." << QString();
    // With no COMR marker the reply names no slot, so the status says "a meter read command".
    QTest::newRow("no slot marker") << Answer("Button11", 14, "ERR")
                                    << "Read back a meter read command: 0 of 2 values." << QString();
    // sendWhileBusy writes the two chunks as separate parts. Only "21,MOD:2" is read, and it holds
    // just MOD, so the count is 1 of 16.
    QTest::newRow("reply in two parts")
        << Steps([](PtyPanel &panel) {
               panel.press("Button49");
               panel.received(11);
               QVERIFY(panel.sendWhileBusy({"MOD:1,BAZ:7", "21,MOD:2"}));
           })
        << "The reply came in 2 parts; only the last part was read. Read back the system parameters: 1 of 16 values."
        << QString();
    // Each box is also said on the line and in the log, naming its field.
    QTest::newRow("conversion failed") << Answer("Button49", 11, "MOD:x")
                                       << "Reply not read: 'x' where the system parameters reply has the mode."
                                       << "'x' is not a valid integer value.";
    // The explicit size keeps the trailing NUL. Built from the literal alone, the array would stop
    // at that byte and the row would test nothing.
    QTest::newRow("a NUL in a reply") << Answer("Button49", 11, QByteArray("MOD:1,BAZ:\0", 11))
                                      << "Reply not read: a NUL byte where the system parameters reply has the master port baud."
                                      << "'\\x00' is not a valid integer value.";
    // The byte count is read as a decimal integer, so "1A" fails the conversion even though it
    // looks like hex.
    QTest::newRow("slot's conversion failed") << Answer("Button11", 14, "COMR04:1,1A,ABCD")
                                              << "Reply not read: '1A' where slot 4's meter read command reply has its byte count."
                                              << "'1A' is not a valid integer value.";
    // A step that types text into a line edit and then presses a button. Copies of the literal
    // pointers are captured, and those outlive the row.
    const auto typed = [](const char *field, const char *text, const char *button) {
        return Steps([=](PtyPanel &panel) {
            Find<QLineEdit>(*panel.form, field)->setText(QString::fromLatin1(text));
            panel.press(button);
        });
    };
    // The box quotes the empty text as '', while the line names the field and its range.
    QTest::newRow("time-out empty") << typed("Edit1", "", "Button50")
                                    << "Not sent: Mode0 Timeout is empty; type a number of 0 to 999."
                                    << "'' is not a valid integer value.";
    QTest::newRow("time-out no number") << typed("Edit2", "1.5", "Button51")
                                        << "Not sent: Mode1 Meter Polling Interval '1.5' is not a number; type a number of 0 to 999."
                                        << "'1.5' is not a valid integer value.";
    // "ABC" has three hex digits, and a command needs whole bytes, so it is refused before
    // anything is sent.
    QTest::newRow("odd command") << typed("COMA3", "ABC", "Button20")
                                 << "Not sent: slot 3's command has an odd number of hex digits."
                                 << "Data payload requires even byte count";
    QTest::newRow("serial empty") << typed("PCBSN", "", "Button53")
                                  << "Not sent: PCBSN is empty; type the board's serial number, up to 8 digits."
                                  << "'' is not a valid integer value.";
    // JIANZHI is an editable list, so its typed text is converted, not an item index.
    QTest::newRow("inspector no number")
        << Steps([](PtyPanel &panel) {
               Find<QComboBox>(*panel.form, "JIANZHI")->setEditText("abc");
               panel.press("Button53");
           })
        << "Not sent: Inspector 'abc' is not a number; type the inspector's code, a number of 0 to 999."
        << "'abc' is not a valid integer value.";
    // Closed, one list changed, opened again.
    const auto reopened = [](const char *list, const char *text) {
        // Closes the port, edits one list, and opens again, so the open is made with the edited
        // value.
        return Steps([=](PtyPanel &panel) {
            panel.press("Button1");
            Find<QComboBox>(*panel.form, list)->setEditText(QString::fromLatin1(text));
            panel.press("Button1");
        });
    };
    // A device path that does not exist fails the open itself.
    QTest::newRow("open failed") << reopened("SPREALCOM", "/dev/ttyVMUXnone")
        << "Could not open /dev/ttyVMUXnone: No such device. Check the name, and that the adapter is plugged in."
        << "Error opening serial port.";
    // /dev/null opens but is not a terminal, so the serial setup refuses it.
    QTest::newRow("open on no serial port") << reopened("SPREALCOM", "/dev/null")
        << "Could not open /dev/null: not a serial port (a device that is no terminal)."
        << "File handle is not a comm handle ";
    // The baud rate list's text is converted on open, and "96x" fails before any device is
    // touched.
    QTest::newRow("baud rate no number") << reopened("ComboBox1", "96x")
        << "Could not open: the baud rate '96x' is not a number; pick a rate from the list."
        << "'96x' is not a valid integer value.";
    // Pressing Button1 on an open port closes it.
    QTest::newRow("closed") << Steps([](PtyPanel &panel) { panel.press("Button1"); }) << "Closed." << QString();
    // Dropping the pseudo-terminal's master side cuts the line under the form. The status then
    // waits for the same slave path, filled in through %1.
    QTest::newRow("lost") << Steps([](PtyPanel &panel) { panel.pty.closeMaster(); })
                          << "Serial port connection lost. Waiting for %1 to come back…"
                          << "Serial port connection lost.";
}

void TestStatusLine::says()
{
    // Three columns are fetched: the steps to run, the status text and the box text.
    QFETCH(Steps, steps);
    QFETCH(QString, status);
    QFETCH(QString, box);

    PtyPanel panel;
    // The exchange's wait is replaced by one that does nothing, so the steps never pause inside
    // it.
    panel.form->exchange().SetWait([](int) {});
    steps(panel);
    // Only rows that name the port hold %1. Calling arg() on the others would make Qt warn about a
    // missing placeholder.
    const QString expected = status.contains("%1") ? status.arg(panel.pty.slavePath()) : status;
    QTRY_COMPARE_WITH_TIMEOUT(Status(panel), expected, 10000);
    QStringList shown;
    // Only each box's text is compared; its kind is ignored.
    for (const auto &[kind, text] : panel.recorder.shown)
        shown << text;
    // A row expects either exactly its one box or none.
    QCOMPARE(shown, box.isEmpty() ? QStringList() : QStringList {box});
    if (!box.isEmpty()) {
        // The log, which support gets, holds what the line said.
        TrafficLogModel *log = panel.form->trafficLog().model();
        // flush() takes the queued entries into rows, so the last row is the newest entry.
        log->flush();
        QVERIFY(log->rowCount() > 0);
        // The newest log entry's note must be word for word what the status line shows.
        QCOMPARE(log->entry(log->rowCount() - 1).note, expected);
    }
}

// Nothing back within the time: the line says so, and a late reply is still
// taken and read as the exchange always has.
void TestStatusLine::noReplyIsAnObservationOnly()
{
    PtyPanel panel;
    TForm1 &form = *panel.form;
    // Its wait does nothing here too, so the press returns at once.
    form.exchange().SetWait([](int) {});
    panel.press("Button49");
    // Button49 sends the 11-byte system parameters query, which the device side reads here.
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#QX1#"));
    QVERIFY(form.NoReplyTimer->isActive());
    // The no-reply timer is armed for 2 s by the send itself.
    QCOMPARE(form.NoReplyTimer->interval(), 2000);
    form.NoReplyTimer->stop();
    // The timer is stopped and its slot called by hand. This skips the real 2 s wait and keeps the
    // timer from running out a second time.
    form.NoReplyTimerTimer(); // as the timer does when it runs out
    QCOMPARE(Status(panel), QStringLiteral("No reply after 2 s."));
    // The time-out does not end the exchange: pendingReply still holds the query's value, so a
    // late reply is still read against it.
    QCOMPARE(form.exchange().pendingReply(), 201);

    panel.pty.write("MOD:2");
    // The late "MOD:2" holds one of the 16 values, and its 2 sets ComboBox7 to index 2.
    QTRY_COMPARE_WITH_TIMEOUT(Status(panel), QStringLiteral("Read back the system parameters: 1 of 16 values."), 10000);
    QCOMPARE(Find<QComboBox>(form, "ComboBox7")->currentIndex(), 2);
    QVERIFY(!form.NoReplyTimer->isActive()); // a byte came: it does not run out again
    // A late reply brings no box.
    QVERIFY(panel.recorder.shown.isEmpty());
}

// A row names the line edit, the text it starts with, the keys typed, and what the status must
// say. An empty told means every key was taken.
void TestStatusLine::refusedKeyIsToldForAWhile_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("told"); // empty: nothing was refused

    // Edit1 already holds three digits, so a fourth is refused.
    QTest::newRow("a fourth digit") << "Edit1" << "123" << "4"
                                    << "Mode0 Timeout takes at most 3 digits: delete before typing.";
    QTest::newRow("a letter in a time-out") << "Edit3" << "" << "x" << "Mode1 Meter Read Timeout takes digits 0-9 only.";
    QTest::newRow("lower-case hex") << "COMA3" << "" << "a" << "Slot 3 command takes hex digits 0-9 and A-F.";
    // The 0 is taken and the G refused. The text names slot 1's first header byte.
    QTest::newRow("not hex, after hex taken") << "COMBY11" << "" << "0G" << "Slot 1 header byte 1 takes hex digits 0-9 and A-F.";
    // Both keys are taken, so the status stays as it was.
    QTest::newRow("hex taken") << "COMA1" << "" << "0F" << "";
    QTest::newRow("digit taken") << "Edit2" << "1" << "2" << "";
}

// The filter refuses as it always has; the line says why nothing appeared,
// then what it said before.
void TestStatusLine::refusedKeyIsToldForAWhile()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, told);

    PtyPanel panel;
    TForm1 &form = *panel.form;
    // The form is shown and exposed so that setFocus takes effect before the keys are sent.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The status before typing, which the line must return to once the timer runs out.
    const QString before = Status(panel);
    auto *edit = Find<QLineEdit>(form, field);
    edit->setText(start);
    edit->setFocus();
    QTest::keyClicks(edit, keys);
    if (told.isEmpty()) {
        QCOMPARE(Status(panel), before);
        return;
    }
    QCOMPARE(Status(panel), told);
    // The refused key did not land at the end of the text, unless the start text already ended
    // with that same character.
    QVERIFY(!edit->text().endsWith(keys.back()) || start.endsWith(keys.back()));
    // The while is the timer's; made short here rather than waited out.
    auto *timer = form.findChild<QTimer *>("KeyRefusedTimer");
    QVERIFY(timer && timer->isActive());
    // Restarting with a zero interval makes it run out on the next turn of the event loop.
    timer->start(0);
    QTRY_COMPARE_WITH_TIMEOUT(Status(panel), before, 10000);
}

// QTEST_MAIN builds a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
