// The command buttons of the real window, read on the device's side of a
// pseudo-terminal: the exact bytes, the reply kind left behind, and what a
// failed press leaves alone.
#include "controls.h"
#include "ptypair.h"
#include "ptypanel.h"
#include "recorder.h"
#include "slotbuttons.h"
#include "tcomm.h"
#include "tform1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using Setup = std::function<void(TForm1 &)>;

// What the operator does before the press.
Setup Fill(const char *field, const QString &text)
{
    // Sets the text directly with setText, not keystroke by keystroke. The field is looked up by
    // object name only when the setup runs, on whichever form it is given.
    return [=](TForm1 &form) { Find<QLineEdit>(form, field)->setText(text); };
}

// Picks an entry by its index. For example, BOADC index 7 becomes the baud digit 7 in "BAC:721",
// and -1 stands for no selection in the initial rows.
Setup Pick(const char *list, int item)
{
    return [=](TForm1 &form) { Find<QComboBox>(form, list)->setCurrentIndex(item); };
}

// Types into a list's edit part as the operator would, after emptying it.
Setup Type(const char *list, const QString &text)
{
    // The edit must be emptied first because keyClicks appends to what the edit part already
    // holds. Without clear, typing "7" into JIANZHI would be added to the text already there.
    return [=](TForm1 &form) {
        QLineEdit *edit = Find<QComboBox>(form, list)->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    };
}

// Copies the steps into a list captured by value, so the returned Setup outlives the
// initializer_list. Steps run in the given order, so a later step on the same control wins.
Setup All(std::initializer_list<Setup> steps)
{
    const QList<Setup> list(steps);
    return [list](TForm1 &form) {
        for (const Setup &step : list)
            step(form);
    };
}

// Used by rows that check what the panel's initial values send.
const Setup Nothing = [](TForm1 &) {};

// The kind left by an earlier press; a failed press must not replace it.
constexpr qint32 EarlierKind = ReplyKind::ResponseHeader;
// Placed in the echo field and reply memo before each press. pressSends requires a press that
// sends nothing to leave both unchanged. A press that sends must put its own command in the echo
// and empty the memo.
const QString EarlierEcho = QStringLiteral("PPPPPP#COMP09#");
const QString EarlierReply = QStringLiteral("COMP09:AABBCC");

// A window whose link is open on a pseudo-terminal, with an earlier exchange
// in its buffers.
struct OpenPanel : PtyPanel {
    // The PtyPanel base is built first, so form exists here. The earlier exchange is written
    // straight into the discomm and Memo8 controls and the exchange's stored kind, so pendingReply
    // starts at EarlierKind.
    OpenPanel()
    {
        Find<QLineEdit>(*form, "discomm")->setText(EarlierEcho);
        Find<QPlainTextEdit>(*form, "Memo8")->setPlainText(EarlierReply);
        form->exchange().StoreKind(EarlierKind);
    }
};

// Steps by 7 through the sixteen hex digits: i = 0, 1, 2, 3 give '0', '7', 'E', '5'. Because 7 and
// 16 share no factor, every digit appears once in each run of 16 characters.
QByteArray Payload(int n)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += "0123456789ABCDEF"[(i * 7) % 16];
    return text;
}

} // namespace

// Registers the std::function alias so it can be a QTest data column.
Q_DECLARE_METATYPE(Setup)

class TestCommandButtons : public QObject {
    Q_OBJECT

private slots:
    void pressSends_data();
    void pressSends();
    void everySlotUsesItsOwnControls();
    void commandsWithLinkClosed();
    void storePlaceMattersOnlyOnFailure();
};

// Each row gives a setup, the button's object name, the exact bytes expected on the device side,
// the reply kind pending afterwards, and the text of the one box expected, if any. An empty sent
// means the press must write nothing.
void TestCommandButtons::pressSends_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<qint32>("kindAfter");
    QTest::addColumn<QString>("shown"); // error or message text, if any

    // shown defaults to empty, meaning the press must show no box at all.
    auto row = [](const char *name, Setup setup, const char *button, const QByteArray &sent,
                  qint32 kind, const QString &shown = QString()) {
        QTest::newRow(name) << setup << QString::fromLatin1(button) << sent << kind << shown;
    };
    // These literals stand where other tests use ReplyKind::Plain and ReplyKind::SlotAck.
    // Examples: Button51's failure row here against storePlaceMattersOnlyOnFailure, and the slot
    // setting rows against everySlotUsesItsOwnControls. The values must agree.
    const qint32 plain = 100, ack = 106; // the kinds a show-only reply is taken under

    // "30-1" joins the baud, parity and stop indices 3, 0 and -1 with no separator. Picking stop
    // index 0 in the next row turns the trailing "-1" into "0".
    row("master port, initial", Nothing, "Button9", "TOWRAV#BAZ:30-1#", plain);
    row("master port, 1 stop bit picked", Pick("STOPZ", 0), "Button9", "TOWRAV#BAZ:300#", plain);
    row("port C 115200 even 2", All({Pick("BOADC", 7), Pick("ODDC", 2), Pick("STOPC", 1)}),
        "Button48", "TOWRAV#BAC:721#", plain);
    row("port A", All({Pick("BOADA", 0), Pick("ODDA", 1), Pick("STOPA", 0)}), "Button8",
        "TOWRAV#BAA:010#", plain);
    // Typing over ODDB's edit part leaves no parity index. The row expects "3-11": baud 3, parity
    // -1, stop 1.
    row("port B, parity typed away", All({Pick("STOPB", 1), Type("ODDB", "none")}), "Button10",
        "TOWRAV#BAB:3-11#", plain);
    row("operation mode, initial", Nothing, "Button24", "TOWRAV#MOD:-1#", plain);
    row("operation mode 2 picked", Pick("ComboBox7", 2), "Button24", "TOWRAV#MOD:2#", plain);
    // Timeouts are written as numbers zero-filled to three digits. The initial 10 becomes "010", 0
    // becomes "000" and 5 becomes "005".
    row("mode 0 timeout, initial", Nothing, "Button50", "TOWRAV#OTM:010#", plain);
    row("mode 0 timeout 0", Fill("Edit1", "0"), "Button50", "TOWRAV#OTM:000#", plain);
    row("mode 0 timeout 5", Fill("Edit1", "5"), "Button50", "TOWRAV#OTM:005#", plain);
    row("mode 0 timeout 999", Fill("Edit1", "999"), "Button50", "TOWRAV#OTM:999#", plain);
    row("polling interval 007", Fill("Edit2", "007"), "Button51", "TOWRAV#RTM:007#", plain);
    // Longer numbers are kept whole rather than cut to three digits: 1000 stays "1000".
    row("polling interval 1000", Fill("Edit2", "1000"), "Button51", "TOWRAV#RTM:1000#", plain);
    // The sign is written before the zero-filled magnitude. Leading blanks and a plus sign are
    // accepted and dropped, and hex "$1F" is written as decimal 31, giving "031".
    row("read timeout -5", Fill("Edit3", "-5"), "Button52", "TOWRAV#ODM:-005#", plain);
    row("read timeout +7 with blanks", Fill("Edit3", "  +7"), "Button52", "TOWRAV#ODM:007#", plain);
    row("read timeout hex", Fill("Edit3", "$1F"), "Button52", "TOWRAV#ODM:031#", plain);
    // Failed timeout presses send nothing yet expect plain, not EarlierKind. The kind is already
    // replaced when conversion fails, as storePlaceMattersOnlyOnFailure also shows.
    row("mode 0 timeout empty", Fill("Edit1", ""), "Button50", "", plain,
        "'' is not a valid integer value.");
    row("polling interval not a number", Fill("Edit2", "1O"), "Button51", "", plain,
        "'1O' is not a valid integer value.");
    // A trailing blank is refused, while the leading blanks of row "+7 with blanks" are accepted.
    row("read timeout with trailing blank", Fill("Edit3", "12 "), "Button52", "", plain,
        "'12 ' is not a valid integer value.");
    // The count "16" is the length of the initial 16-character payload. The enable digit is -1
    // because no Open/Close entry is selected.
    row("slot 1 command, initial", Nothing, "Button12", "TOWRAV#COMW1:-1,160103000000044409#", ack);
    row("slot 1 command, Open picked", Pick("COMEN1", 1), "Button12",
        "TOWRAV#COMW1:1,160103000000044409#", ack);
    row("slot 8 command, Close picked", Pick("COMEN8", 0), "Button41",
        "TOWRAV#COMW8:0,160103000000044409#", ack);
    // An emptied payload is still sent, with the count "00".
    row("slot 1 payload emptied", All({Fill("COMA1", ""), Pick("COMEN1", 1)}), "Button12",
        "TOWRAV#COMW1:1,00#", ack);
    row("slot 1 payload of 8", All({Fill("COMA1", "01030000"), Pick("COMEN1", 1)}), "Button12",
        "TOWRAV#COMW1:1,0801030000#", ack);
    // Odd-length payloads send nothing, keep EarlierKind and show the even-count message. This
    // holds for Payload(15) and for the single "A".
    row("slot 1 payload of 15", Fill("COMA1", QString::fromLatin1(Payload(15))), "Button12", "",
        EarlierKind, "Data payload requires even byte count");
    row("slot 1 payload of 1", Fill("COMA1", "A"), "Button12", "", EarlierKind,
        "Data payload requires even byte count");
    // The count widens to three digits instead of wrapping: 100 characters give "100", and 128
    // give "128".
    row("slot 1 payload of 100", Fill("COMA1", QString::fromLatin1(Payload(100))), "Button12",
        "TOWRAV#COMW1:-1,100" + Payload(100) + "#", ack);
    row("slot 1 payload of 128", Fill("COMA1", QString::fromLatin1(Payload(128))), "Button12",
        "TOWRAV#COMW1:-1,128" + Payload(128) + "#", ack);
    // Lower-case hex passes unchanged. Its ten characters give the count "10".
    row("slot 1 payload in lower case", Fill("COMA1", "0103abcdef"), "Button12",
        "TOWRAV#COMW1:-1,100103abcdef#", ack);
    // Pasted text beyond ASCII: one byte per character, so the count holds.
    row("slot 1 payload with Latin-1 and beyond", Fill("COMA1", QStringLiteral("A\u00e9\u20ac\U0001F600")),
        "Button12", "TOWRAV#COMW1:-1,04A\xe9??#", ack);
    // The three header fields are joined with no separator. Emptied fields leave nothing between
    // ':' and '#', and field lengths are not checked ("1" + "ABC" + "").
    row("slot 1 header, initial", Nothing, "Button14", "TOWRAV#COMP01:010300#", ack);
    row("slot 1 header emptied", All({Fill("COMBY11", ""), Fill("COMBY12", ""), Fill("COMBY13", "")}),
        "Button14", "TOWRAV#COMP01:#", ack);
    row("slot 1 header of other lengths", All({Fill("COMBY11", "1"), Fill("COMBY12", "ABC"), Fill("COMBY13", "")}),
        "Button14", "TOWRAV#COMP01:1ABC#", ack);
    // Queries carry the other prefix and a two-digit slot key. The kind left depends on the query:
    // header query ResponseHeader, command query MeterCommand, QX1 SystemParams and VAR plain.
    row("slot 1 header query", Nothing, "Button13", "PPPPPP#COMP01#", ReplyKind::ResponseHeader);
    row("slot 4 command query", Nothing, "Button27", "PPPPPP#COMR04#", ReplyKind::MeterCommand);
    row("communication query", Nothing, "Button6", "PPPPPP#VAR#", plain);
    row("system parameters query", Nothing, "Button49", "PPPPPP#QX1#", ReplyKind::SystemParams);
    // PCBSN is zero-filled to eight digits and the inspector to three: "123" and typed "7" give
    // "00000123,007". JIANZHI index 12 is expected to give "104", and nine digits are kept whole.
    row("board identity, initial", Nothing, "Button53", "PPPPPP#PCBSN:00000000,001#", plain);
    row("board identity 123, inspector typed 7", All({Fill("PCBSN", "123"), Type("JIANZHI", "7")}),
        "Button53", "PPPPPP#PCBSN:00000123,007#", plain);
    row("board identity, inspector 104 picked", Pick("JIANZHI", 12), "Button53",
        "PPPPPP#PCBSN:00000000,104#", plain);
    row("board identity, nine digits", Fill("PCBSN", "123456789"), "Button53",
        "PPPPPP#PCBSN:123456789,001#", plain);
    // Unlike a bad timeout, a bad board identity keeps EarlierKind. When both texts are bad only
    // the PCBSN text is named, so it is converted first and the press stops there.
    row("board identity, letter in PCBSN", Fill("PCBSN", "12A"), "Button53", "", EarlierKind,
        "'12A' is not a valid integer value.");
    row("board identity, bad inspector", Type("JIANZHI", "1x"), "Button53", "", EarlierKind,
        "'1x' is not a valid integer value.");
    row("board identity, both bad: PCBSN named", All({Fill("PCBSN", "S/N"), Type("JIANZHI", "x")}),
        "Button53", "", EarlierKind, "'S/N' is not a valid integer value.");
}

void TestCommandButtons::pressSends()
{
    QFETCH(Setup, setup);
    QFETCH(QString, button);
    QFETCH(QByteArray, sent);
    QFETCH(qint32, kindAfter);
    QFETCH(QString, shown);

    OpenPanel panel;
    setup(*panel.form);
    panel.press(button);

    // The device side must receive exactly the row's bytes, and for failure rows nothing.
    QCOMPARE(panel.received(sent.size()), sent);
    QCOMPARE(panel.form->exchange().pendingReply(), kindAfter);
    // Collects the text of every box shown, errors and messages alike, in order. The comparison
    // fails if a press shows a second box or a different text.
    QStringList everyBox;
    for (const auto &entry : panel.recorder.shown)
        everyBox << entry.second;
    QCOMPARE(everyBox, shown.isEmpty() ? QStringList() : QStringList {shown});
    // The odd-payload text must also appear among messages() exactly once. Conversion errors must
    // appear there zero times.
    if (!shown.isEmpty()) {
        // The odd payload is a plain message; conversion errors go through
        // the default error handler.
        const bool oddPayload = shown.startsWith(QLatin1String("Data payload"));
        QCOMPARE(panel.recorder.messages().size(), oddPayload ? 1 : 0);
    }

    // Rows that send nothing must leave the earlier echo and reply in place. Rows that send must
    // echo the exact command and clear the memo.
    if (sent.isEmpty()) {
        QCOMPARE(panel.echo(), EarlierEcho);
        QCOMPARE(panel.memo(), EarlierReply);
    } else {
        QCOMPARE(panel.echo(), QString::fromLatin1(sent));
        QCOMPARE(panel.memo(), QString());
    }
}

// Each slot's four buttons carry its own key and read its own controls.
void TestCommandButtons::everySlotUsesItsOwnControls()
{
    OpenPanel panel;
    TForm1 &form = *panel.form;
    // Every slot gets values no other slot has.
    for (int k = 1; k <= 9; ++k) {
        const QString n = QString::number(k);
        // Slot k gets 2k copies of digit k: slot 3 gets "333333" with count "06". The enable index
        // alternates 1, 0, 1, and so on, and the header fields are "k1", "k2" and "k3".
        Find<QLineEdit>(form, "COMA" + n)->setText(QString(2 * k, QChar(u'0' + k)));
        Find<QComboBox>(form, "COMEN" + n)->setCurrentIndex(k % 2);
        for (int j = 1; j <= 3; ++j)
            Find<QLineEdit>(form, "COMBY" + n + QString::number(j))->setText(n + QString::number(j));
    }
    // The payload count of slot k's 2k characters.
    const char *counts[9] = {"02", "04", "06", "08", "10", "12", "14", "16", "18"};
    for (int k = 1; k <= 9; ++k) {
        const QByteArray d = QByteArray::number(k);
        const QByteArray payload(2 * k, char('0' + k));
        // The setting key carries the bare slot digit ("COMW3"), while both queries carry it
        // zero-padded to two ("COMR03", "COMP03").
        const QByteArray expected[4] = {
            "TOWRAV#COMW" + d + ":" + QByteArray::number(k % 2) + "," + counts[k - 1] + payload + "#",
            "PPPPPP#COMR0" + d + "#",
            "TOWRAV#COMP0" + d + ":" + d + "1" + d + "2" + d + "3#",
            "PPPPPP#COMP0" + d + "#",
        };
        const qint32 kinds[4] = {ReplyKind::SlotAck, ReplyKind::MeterCommand, ReplyKind::SlotAck,
                                 ReplyKind::ResponseHeader};
        // kSlotButtons gives each slot's four button names. They are pressed in the order of
        // expected and kinds, and the bytes and kind are checked after each press.
        const SlotButtons &slot = kSlotButtons[k - 1];
        const char *buttons[4] = {slot.set, slot.query, slot.headerSet, slot.headerQuery};
        for (int b = 0; b < 4; ++b) {
            panel.press(QString::fromLatin1(buttons[b]));
            QCOMPARE(panel.received(expected[b].size()), expected[b]);
            QCOMPARE(form.exchange().pendingReply(), kinds[b]);
        }
    }
    // All 36 presses must pass without a single box.
    QVERIFY(panel.recorder.shown.isEmpty());
}

// With the link closed every command is still built, echoed and recorded,
// and nothing is reported.
void TestCommandButtons::commandsWithLinkClosed()
{
    // The link is opened on a real pseudo-terminal and then closed with Button1, so the presses
    // below run on a window whose link was open before.
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    Find<QPushButton>(form, "Button1")->click(); // and closed again
    QVERIFY(!form.PortOpen);

    // One press from each command family: a port setting, a query, a slot setting, a header query
    // and the board identity.
    const struct {
        const char *button;
        QByteArray text;
        qint32 kind;
    } presses[] = {
        {"Button9", "TOWRAV#BAZ:30-1#", ReplyKind::Plain},
        {"Button49", "PPPPPP#QX1#", ReplyKind::SystemParams},
        {"Button45", "TOWRAV#COMW9:-1,160103000000044409#", ReplyKind::SlotAck},
        {"Button7", "PPPPPP#COMP04#", ReplyKind::ResponseHeader},
        {"Button53", "PPPPPP#PCBSN:00000000,001#", ReplyKind::Plain},
    };
    for (const auto &press : presses) {
        // "old" is put in the memo before each press so the check below proves the press clears it
        // even with the link closed.
        Find<QPlainTextEdit>(form, "Memo8")->setPlainText(QStringLiteral("old"));
        Find<QPushButton>(form, press.button)->click();
        QCOMPARE(Find<QLineEdit>(form, "discomm")->text(), QString::fromLatin1(press.text));
        QCOMPARE(Find<QPlainTextEdit>(form, "Memo8")->toPlainText(), QString());
        QCOMPARE(form.exchange().pendingReply(), press.kind);
    }
    // After all five presses, nothing may arrive on the pseudo-terminal's device side.
    QCOMPARE(pty.readFor(300), QByteArray());
    QVERIFY(recorder.shown.isEmpty());
}

// The three places a kind is stored differ only when the press stops: a bad
// timeout still leaves 100, a bad board identity or an odd payload leaves the
// earlier kind, whatever that kind was.
void TestCommandButtons::storePlaceMattersOnlyOnFailure()
{
    // The three earlier kinds differ from each other and from Plain, so a press that replaced the
    // kind would be caught whichever kind was there before.
    const qint32 earlier[] = {ReplyKind::Idle, ReplyKind::SystemParams, ReplyKind::MeterCommand};
    for (const qint32 kind : earlier) {
        OpenPanel panel;
        TForm1 &form = *panel.form;
        // Each control gets a failing value: an empty polling interval for Button51, a letter in
        // PCBSN for Button53, and a three-character slot 5 payload for Button29.
        Find<QLineEdit>(form, "Edit2")->setText(QString());
        Find<QLineEdit>(form, "PCBSN")->setText(QStringLiteral("x"));
        Find<QLineEdit>(form, "COMA5")->setText(QStringLiteral("ABC"));

        form.exchange().StoreKind(kind);
        // Button51 is pressed last because its failure stores Plain. Pressed earlier, it would
        // hide whether the other two presses kept the earlier kind.
        panel.press(QStringLiteral("Button53"));
        QCOMPARE(form.exchange().pendingReply(), kind);
        panel.press(QStringLiteral("Button29"));
        QCOMPARE(form.exchange().pendingReply(), kind);
        panel.press(QStringLiteral("Button51"));
        QCOMPARE(form.exchange().pendingReply(), ReplyKind::Plain);

        // None of the three failed presses wrote a single byte.
        QCOMPARE(panel.received(0), QByteArray());
        // The errors follow press order: PCBSN's text from Button53 first, then the empty polling
        // interval from Button51.
        QCOMPARE(panel.recorder.errors(),
                 (QStringList {"'x' is not a valid integer value.", "'' is not a valid integer value."}));
        QCOMPARE(panel.recorder.messages(), QStringList {"Data payload requires even byte count"});
        QCOMPARE(panel.echo(), EarlierEcho);
        // The test also requires Timer2 to be stopped after the three failed presses.
        QVERIFY(!form.Timer2->isActive());
    }
}

QTEST_MAIN(TestCommandButtons)
#include "tst_commandbuttons.moc"
