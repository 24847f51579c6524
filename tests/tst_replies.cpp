/*
 * Tests how a reply text is read into ordered field values for each reply kind, which fields a
 * whole reply gives, and which reply layout each command builder's command gets. Each `_data`
 * function first calls `Columns()` and then adds rows through `Row()`. Each matching slot runs
 * `Check()`, which fetches the current row, passes kind and text to `ReadReply`, and compares both
 * the values and the error that ended the reading. The last two slots call `ReadReply`,
 * `ReplyFields`, `LayoutOfReplyTo` and `ReplyComplete` directly, with no data table.
 */
#include "replies.h"
#include "replylayout.h"
#include "commands.h"

#include <QSet>
#include <QTest>

using Values = QList<FieldValue>;
// QTest columns can only hold types the meta-type system knows, so both the value list and the
// optional error text are declared here before `Columns()` adds them.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(std::optional<QString>)

// The read-back replies: reply text and kind in, ordered field values and
// the error that ends them out.
class TestReplies : public QObject {
    Q_OBJECT

private slots:
    void systemParameters_data();
    void systemParameters();
    void meterCommand_data();
    void meterCommand();
    void responseHeader_data();
    void responseHeader();
    void otherKinds_data();
    void otherKinds();
    void replyFieldsAreWhatAWholeReplyGives(); // and the slot it names
    void layoutOfEachCommandsReply();

private:
    // Kept private and not a slot, so QTest never runs it as a test. Every data table calls it
    // first, so all tables share the four column names and types that `Check()` fetches.
    void Columns();
};

namespace {

using F = BoardField;

// Shorthands that keep each row's expected values short: `Pick` for a field read as one digit,
// `Set` for a field read as text.
FieldValue Pick(BoardField field, int digit)
{
    return FieldValue::Digit(field, digit);
}

FieldValue Set(BoardField field, const QString &text)
{
    return FieldValue::Text(field, text);
}

// Bytes with NULs: a string literal's length, not its first NUL.
template <qsizetype N>
QByteArray Bytes(const char (&literal)[N])
{
    // N counts the NUL the compiler adds at the end of the literal, so N - 1 keeps every embedded
    // NUL and drops only that one. For example, `Bytes("A\0B")` has N = 4 and gives 3 bytes, while
    // the `const char *` constructor would stop at the first NUL.
    return QByteArray(literal, N - 1);
}

// Rows pass control bytes already written as visible escapes, such as `"\\x00"`, so the expected
// message contains the backslash form and not the raw byte.
QString Bad(const char *shown)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(QLatin1StringView(shown));
}

// One line per value, so a failure shows exactly which value differs.
QStringList Shown(const Values &values)
{
    QStringList lines;
    for (const FieldValue &v : values) {
        // A digit field shows only its digit and a text field only its quoted text.
        if (v.field.IsDigit())
            lines << QStringLiteral("%1 digit %2").arg(FieldName(v.field)).arg(v.digit);
        else
            lines << QStringLiteral("%1 text \"%2\"").arg(FieldName(v.field), v.text);
    }
    return lines;
}

// The error defaults to none, meaning the reading must end without one. The stream order here must
// match the column order set in `Columns()`.
void Row(const char *name, qint32 kind, const QByteArray &text, const Values &values,
         std::optional<QString> error = std::nullopt)
{
    QTest::newRow(name) << kind << text << values << error;
}

void Check()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, text);
    QFETCH(Values, values);
    QFETCH(std::optional<QString>, error);

    const ReplyReading reading = ReadReply(kind, text);
    // Compared as lines first, so a failure prints a readable list showing which value differs.
    QCOMPARE(Shown(reading.values), Shown(values));
    // Then compared whole, so any part of a value that `Shown` does not print is checked too.
    QCOMPARE(reading.values, values);
    const QString none = QStringLiteral("<no error>");
    // A missing error becomes a fixed text, so both sides compare as strings and a mismatch prints
    // both.
    QCOMPARE(reading.error.value_or(none), error.value_or(none));
}

// Always in key order MOD, BAZ, BAA, BAB, BAC, OTM, RTM, ODM, whatever order the text uses. Each
// BA key gives three digits for one port: baud, parity and stop bits. For example, "BAA:321" gives
// baud 3, parity 2 and stop bits 1. OTM, RTM and ODM each give three characters of text.
const Values FullParameters{
    Pick(F::Mode(), 1),
    Pick(F::Baud(Port::Master), 7), Pick(F::Parity(Port::Master), 0), Pick(F::StopBits(Port::Master), 0),
    Pick(F::Baud(Port::A), 3), Pick(F::Parity(Port::A), 2), Pick(F::StopBits(Port::A), 1),
    Pick(F::Baud(Port::B), 3), Pick(F::Parity(Port::B), 0), Pick(F::StopBits(Port::B), 0),
    Pick(F::Baud(Port::C), 3), Pick(F::Parity(Port::C), 1), Pick(F::StopBits(Port::C), 0),
    Set(F::TimeoutOf(Timeout::Mode0), "010"), Set(F::TimeoutOf(Timeout::PollingInterval), "020"), Set(F::TimeoutOf(Timeout::ReadTimeout), "005"),
};

} // namespace

void TestReplies::Columns()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Values>("values");
    QTest::addColumn<std::optional<QString>>("error");
}

void TestReplies::systemParameters_data()
{
    Columns();
    const qint32 k = 201;

    Row("worked example, keys in order", k,
        "MOD:1BAZ:700BAA:321BAB:300BAC:310OTM:010RTM:020ODM:005", FullParameters);
    // Bytes between keys, including NULs and CR LF, are skipped, and the values still come out in
    // the fixed key order.
    Row("worked example, any order with noise and NULs", k,
        Bytes("xx ODM:005\0\r\nBAC:310;RTM:020 BAB:300\0OTM:010#BAA:321..MOD:1@@BAZ:700 end\0"),
        FullParameters);
    Row("only MOD", k, "MOD:2", {Pick(F::Mode(), 2)});
    Row("MOD twice, first counts", k, "MOD:2 MOD:0", {Pick(F::Mode(), 2)});
    // The first "MOD:" is taken, so the digit read is the "M" that follows it, and the later
    // "MOD:1" is never used.
    Row("first match even when it overlaps a later one", k, "MOD:MOD:1", {}, Bad("M"));
    // The search finds "MOD" at offset 1, after the stray M.
    Row("key preceded by part of itself", k, "MMOD:1", {Pick(F::Mode(), 1)});
    Row("lower case is no key", k, "mod:1 Mod:2 MOD;0", {});
    Row("key cut by the end is no key", k, "MOD", {});
    // The digit 9 is kept as it is, and a BA key always gives its three digits.
    Row("baud digit beyond the list", k, "BAZ:900",
        {Pick(F::Baud(Port::Master), 9), Pick(F::Parity(Port::Master), 0), Pick(F::StopBits(Port::Master), 0)});
    Row("MOD x stops everything after it", k, "MOD:xBAZ:700OTM:010", {}, Bad("x"));
    // Reading past the end of the text gives a NUL, which the error shows as "\\x00".
    Row("BAZ 3 then end of text", k, "BAZ:3", {Pick(F::Baud(Port::Master), 3)}, Bad("\\x00"));
    // Keys are read in key order, not text order. MOD gives 2, BAZ is absent and skipped, BAA
    // gives baud 3 and then fails on "-" as parity. OTM is never read, although it comes first in
    // the text.
    Row("bad parity after MOD and baud written", k, "OTM:010 BAA:3-1 MOD:2",
        {Pick(F::Mode(), 2), Pick(F::Baud(Port::A), 3)}, Bad("-"));
    // The blank in parity position fails at port C. MOD and the master port are kept, and ODM
    // after it is not read.
    Row("bad digit in port C keeps earlier ports", k, "MOD:0BAZ:300BAC:3 0ODM:001",
        {Pick(F::Mode(), 0), Pick(F::Baud(Port::Master), 3), Pick(F::Parity(Port::Master), 0), Pick(F::StopBits(Port::Master), 0), Pick(F::Baud(Port::C), 3)},
        Bad(" "));
    Row("NUL as digit shown visibly", k, Bytes("BAB:2\0" "1"), {Pick(F::Baud(Port::B), 2)}, Bad("\\x00"));
    Row("control character as digit shown visibly", k, "MOD:\x01", {}, Bad("\\x01"));
    Row("OTM 12 then end", k, "OTM:12", {Set(F::TimeoutOf(Timeout::Mode0), "12")});
    Row("OTM letters", k, "OTM:ABC", {Set(F::TimeoutOf(Timeout::Mode0), "ABC")});
    Row("OTM at the very end", k, "OTM:", {Set(F::TimeoutOf(Timeout::Mode0), "")});
    // A text field takes at most three characters and stops early at the end of the text or at a
    // NUL.
    Row("timeout text keeps three characters only", k, "RTM:12345", {Set(F::TimeoutOf(Timeout::PollingInterval), "123")});
    Row("NUL ends a text field", k, Bytes("ODM:1\0" "2"), {Set(F::TimeoutOf(Timeout::ReadTimeout), "1")});
    Row("keys after a NUL still found", k, Bytes("\0\0MOD:1\0RTM:007"),
        {Pick(F::Mode(), 1), Set(F::TimeoutOf(Timeout::PollingInterval), "007")});
    // Bytes of a text field are decoded as Latin-1.
    Row("Latin-1 byte in a text field", k, "OTM:\xE9" "1\xFF",
        {Set(F::TimeoutOf(Timeout::Mode0), QString::fromLatin1("\xE9" "1\xFF"))});
    Row("key far into a long text", k, QByteArray(1000, '.') + "MOD:2", {Pick(F::Mode(), 2)});
    Row("empty text", k, "", {});
    // Kind 201 reads only its own keys, so a COMR marker gives nothing.
    Row("slot replies are not read", k, "COMR01:1,08,0103000000044409", {});
}

void TestReplies::systemParameters()
{
    Check();
}

void TestReplies::meterCommand_data()
{
    Columns();
    const qint32 k = 1501;

    // After "COMR03:" come the enable digit at offset 7, a two-character count at offsets 9–10,
    // and the payload from offset 12, twice the count in characters. Here count 08 gives 16
    // characters.
    Row("worked example, slot 3", k, "COMR03:1,08,0103000000044409",
        {Pick(F::SlotEnable(3), 1), Set(F::SlotCommand(3), "0103000000044409")});
    // The characters at offsets 8 and 11 are never checked, so any byte may stand where the commas
    // go.
    Row("noise around, unread characters anything", k, "ok\r\nCOMR03:1x08y0103000000044409#\r\n",
        {Pick(F::SlotEnable(3), 1), Set(F::SlotCommand(3), "0103000000044409")});
    Row("slot 5 named, slot 5 written", k, "COMR05:0,01,AB", {Pick(F::SlotEnable(5), 0), Set(F::SlotCommand(5), "AB")});
    Row("slot 9", k, "COMR09:1,02,ABCD", {Pick(F::SlotEnable(9), 1), Set(F::SlotCommand(9), "ABCD")});
    // Count 01 takes 2 characters, even though more follow.
    Row("payload longer than the count", k, "COMR01:1,01,ABCDEF", {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "AB")});
    Row("count 03, text ends 4 after offset 12", k, "COMR01:1,03,ABCD",
        {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "ABCD")});
    Row("count 00", k, "COMR02:1,00,ABCD", {Pick(F::SlotEnable(2), 1), Set(F::SlotCommand(2), "")});
    // A count of zero or less gives an empty payload and no error.
    Row("negative count", k, "COMR02:0,-5,ABCD", {Pick(F::SlotEnable(2), 0), Set(F::SlotCommand(2), "")});
    Row("NUL inside the payload", k, Bytes("COMR01:1,04,AB\0CDEF"), {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "AB")});
    // The enable digit is written before the count fails, so the payload is never set.
    Row("count 1A", k, "COMR04:1,1A,ABCD", {Pick(F::SlotEnable(4), 1)}, Bad("1A"));
    Row("enable digit 2", k, "COMR01:2,01,AB", {Pick(F::SlotEnable(1), 2), Set(F::SlotCommand(1), "AB")});
    Row("enable digit 9", k, "COMR01:9,01,AB", {Pick(F::SlotEnable(1), 9), Set(F::SlotCommand(1), "AB")});
    Row("bad enable digit, nothing written", k, "COMR01:O,01,AB", {}, Bad("O"));
    Row("marker then end of text", k, "COMR01:", {}, Bad("\\x00"));
    Row("count past the end", k, "COMR01:1", {Pick(F::SlotEnable(1), 1)}, Bad("\\x00\\x00"));
    Row("count cut by the end", k, "COMR01:1,4", {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "")});
    // Only the first marker counts. Its slot "0A" is invalid, so nothing is read, even from the
    // valid "COMR05" later.
    Row("invalid slot marker first, valid later", k, "COMR0A:1,01,AB COMR05:1,01,CD", {});
    Row("slot 0 is no slot", k, "COMR00:1,01,AB", {});
    // Any two characters followed by ':' make a marker, even when one of them is a NUL.
    Row("NUL at the slot place still takes the marker", k, Bytes("COMR0\0:1,01,AB COMR05:1,01,CD"), {});
    // A marker needs ':' after its two slot characters. "COMR03#" is skipped, so a later real
    // marker is still found.
    Row("echoed query is no marker", k, "PPPPPP#COMR03#", {});
    Row("echo before the reply", k, "PPPPPP#COMR03#COMR03:1,01,AB", {Pick(F::SlotEnable(3), 1), Set(F::SlotCommand(3), "AB")});
    Row("marker cut by the end", k, "COMR05", {});
    Row("lower case is no marker", k, "comr05:1,01,AB", {});
    Row("header marker is not read", k, "COMP05:010300", {});
    Row("empty text", k, "", {});

    // The count forms StrToInt accepts on two characters, and some it does not.
    Row("count blank digit", k, "COMR01:1, 2,ABCDEF", {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "ABCD")});
    Row("count plus digit", k, "COMR01:1,+2,ABCDEF", {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "ABCD")});
    // "$F" is read as hex 15, giving 30 payload characters.
    Row("count $F", k, "COMR01:1,$F," + QByteArray(40, 'C'), {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), QString(30, u'C'))});
    Row("count $f", k, "COMR01:1,$f," + QByteArray(40, 'C'), {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), QString(30, u'C'))});
    Row("count x2", k, "COMR01:1,x2,ABCDEF", {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "ABCD")});
    Row("count X2", k, "COMR01:1,X2,ABCDEF", {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "ABCD")});
    // Count 99 gives 198 characters.
    Row("count 99", k, "COMR01:1,99," + QByteArray(250, 'D'), {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), QString(198, u'D'))});
    Row("count digit then NUL", k, Bytes("COMR01:1,2\0,ABCDEF"), {Pick(F::SlotEnable(1), 1), Set(F::SlotCommand(1), "ABCD")});
    // A NUL as the first count character fails, and the error shows both count characters.
    Row("count NUL first", k, Bytes("COMR01:1,\0" "2,ABCD"), {Pick(F::SlotEnable(1), 1)}, Bad("\\x002"));
    Row("count 0x", k, "COMR01:1,0x,ABCD", {Pick(F::SlotEnable(1), 1)}, Bad("0x"));
    Row("count digit blank", k, "COMR01:1,2 ,ABCD", {Pick(F::SlotEnable(1), 1)}, Bad("2 "));
    Row("count $G", k, "COMR01:1,$G,ABCD", {Pick(F::SlotEnable(1), 1)}, Bad("$G"));
}

void TestReplies::meterCommand()
{
    Check();
}

void TestReplies::responseHeader_data()
{
    Columns();
    const qint32 k = 1502;

    // Three two-character fields, each read from its own fixed offset after "COMPnn:": 7, 9 and
    // 11.
    Row("worked example, slot 3", k, "COMP03:010300",
        {Set(F::HeaderByte(3, 0), "01"), Set(F::HeaderByte(3, 1), "03"), Set(F::HeaderByte(3, 2), "00")});
    Row("noise around, slot 7", k, "\r\n>COMP07:AAbbCC99#",
        {Set(F::HeaderByte(7, 0), "AA"), Set(F::HeaderByte(7, 1), "bb"), Set(F::HeaderByte(7, 2), "CC")});
    Row("cut after the first byte", k, "COMP01:01",
        {Set(F::HeaderByte(1, 0), "01"), Set(F::HeaderByte(1, 1), ""), Set(F::HeaderByte(1, 2), "")});
    // A cut text gives shorter or empty fields, never an error.
    Row("cut inside the second byte", k, "COMP01:010",
        {Set(F::HeaderByte(1, 0), "01"), Set(F::HeaderByte(1, 1), "0"), Set(F::HeaderByte(1, 2), "")});
    Row("marker only", k, "COMP09:", {Set(F::HeaderByte(9, 0), ""), Set(F::HeaderByte(9, 1), ""), Set(F::HeaderByte(9, 2), "")});
    // The second field starts at offset 9 whatever the NUL before it, so each NUL cuts only its
    // own field.
    Row("NUL ends only its own field", k, Bytes("COMP02:0\0" "3\0" "00"),
        {Set(F::HeaderByte(2, 0), "0"), Set(F::HeaderByte(2, 1), "3"), Set(F::HeaderByte(2, 2), "00")});
    Row("invalid slot first, valid later", k, "COMP0X:010300 COMP02:010300", {});
    Row("echoed query is no marker", k, "PPPPPP#COMP03#", {});
    Row("meter command marker is not read", k, "COMR03:1,01,AB", {});
    Row("empty text", k, "", {});
}

void TestReplies::responseHeader()
{
    Check();
}

// Kinds that only show their reply read nothing, whatever the text holds.
void TestReplies::otherKinds_data()
{
    Columns();
    // The text holds valid content for all three read layouts, so an empty result shows the kind
    // alone decides what is read.
    const QByteArray everything = "MOD:xBAZ:700 COMR01:1,01,AB COMP01:010300";
    Row("nothing expected", 0, everything, {});
    Row("plain reply", 100, everything, {});
    Row("slot acknowledgement", 106, everything, {});
    Row("unknown kind", 202, everything, {});
}

void TestReplies::otherKinds()
{
    Check();
}

// The fields a whole reply gives, in reading order, are the ones a program
// that must be sure of every value waits for.
void TestReplies::replyFieldsAreWhatAWholeReplyGives()
{
    const auto fields = [](const ReplyReading &reading) {
        QList<BoardField> out;
        for (const FieldValue &v : reading.values)
            out << v.field;
        return out;
    };
    const ReplyReading system = ReadReply(201, "MOD:1BAZ:700BAA:321BAB:300BAC:310OTM:010RTM:020ODM:005");
    QCOMPARE(fields(system), ReplyFields(201));
    for (int k = 1; k <= SlotCount; ++k) {
        const QByteArray slot = QByteArray::number(k);
        // Builds the marker "COMR0" followed by the slot number and ':' for each slot from 1 to
        // SlotCount.
        QCOMPARE(fields(ReadReply(1501, "COMR0" + slot + ":1,01,AB")), ReplyFields(1501, k));
        QCOMPARE(fields(ReadReply(1502, "COMP0" + slot + ":010203")), ReplyFields(1502, k));
    }
    QVERIFY(ReplyFields(100).isEmpty());
    // The slot a marker names is told even when nothing after it reads.
    QCOMPARE(ReadReply(1501, "COMR07:1,01,AB").slot, 7);
    const ReplyReading badEnable = ReadReply(1501, "COMR04:x,01,AB");
    QVERIFY(badEnable.error && badEnable.values.isEmpty());
    QCOMPARE(badEnable.slot, 4);
    // The invalid "COMP0X" marker comes first and counts, so the slot is 0 and "COMP02" is
    // ignored.
    QCOMPARE(ReadReply(1502, "COMP0X:010203 COMP02:010203").slot, 0); // the first marker counts
    QCOMPARE(system.slot, 0);
    // Every field a reply can give has a name of its own.
    QSet<QString> names;
    for (const BoardField field : AllFields())
        names.insert(FieldName(field));
    // The set is as large as the list only if no two fields share a name.
    QCOMPARE(names.size(), AllFields().size());
}

// Every builder's command gets the layout its reply has; anything else none.
void TestReplies::layoutOfEachCommandsReply()
{
    QCOMPARE(LayoutOfReplyTo(SystemParametersQuery()), ReplyLayout::SystemParameters);
    QCOMPARE(LayoutOfReplyTo(CommunicationQuery()), ReplyLayout::Free);
    QCOMPARE(LayoutOfReplyTo(OperationModeSetting(1)), ReplyLayout::Answer);
    QCOMPARE(LayoutOfReplyTo(PortSetting(Port::C, 4, 0, 1)), ReplyLayout::Answer);
    QCOMPARE(LayoutOfReplyTo(TimeoutSetting(Timeout::Mode0, 10)), ReplyLayout::Answer);
    QCOMPARE(LayoutOfReplyTo(BoardIdentitySetting(12345678, 1)), ReplyLayout::Answer);
    for (int slot = 1; slot <= SlotCount; ++slot) {
        QCOMPARE(LayoutOfReplyTo(MeterCommandQuery(slot)), ReplyLayout::MeterCommand);
        QCOMPARE(LayoutOfReplyTo(ResponseHeaderQuery(slot)), ReplyLayout::ResponseHeader);
        // Each setting builder's command, even a meter command with a payload, gets the Answer
        // layout.
        QCOMPARE(LayoutOfReplyTo(*MeterCommandSetting(slot, 1, QStringLiteral("0103"))), ReplyLayout::Answer);
        QCOMPARE(LayoutOfReplyTo(ResponseHeaderSetting(slot, "01", "03", "08")), ReplyLayout::Answer);
    }
    // A query-like text that no builder makes gets Free. So does an empty command.
    QCOMPARE(LayoutOfReplyTo("PPPPPP#COMR010#"), ReplyLayout::Free);
    QCOMPARE(LayoutOfReplyTo("PPPPPP#QX1"), ReplyLayout::Free);
    QCOMPARE(LayoutOfReplyTo(QByteArray()), ReplyLayout::Free);
    // A whole reply is whole only from its first byte.
    QVERIFY(ReplyComplete(ReplyLayout::ResponseHeader, "COMP09:0A0b08\r\n"));
    // The same shape with "0G" as its second byte is not whole.
    QVERIFY(!ReplyComplete(ReplyLayout::ResponseHeader, "COMP09:0G0308"));
    QVERIFY(!ReplyComplete(ReplyLayout::MeterCommand, "COMR01:1,00,"
                                                       "X"));
    QVERIFY(ReplyComplete(ReplyLayout::MeterCommand, "COMR01:0,00,"));
    QVERIFY(!ReplyComplete(ReplyLayout::Answer, "OKAY"));
    // A Free reply is not whole on "OK".
    QVERIFY(!ReplyComplete(ReplyLayout::Free, "OK"));
}

// Creates no application object; none of these tests opens a window or waits on events.
QTEST_APPLESS_MAIN(TestReplies)
#include "tst_replies.moc"
