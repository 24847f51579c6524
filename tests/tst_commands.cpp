/*
 * Checks the command-building functions directly, with no window: number and index formats, the
 * payload count, each command family's exact bytes, the slot keys, the refusal of odd payloads,
 * EConvertError messages and how pasted characters become bytes. Each test is data-driven: its
 * _data function adds rows and the matching slot fetches and compares them. In indexForms and
 * commandText the functions under test already run while the rows are built, so a wrong text there
 * shows as a row mismatch. QTEST_APPLESS_MAIN runs them without creating an application object.
 */
#include "commands.h"
#include "errors.h"

#include <QTest>

// The command texts, byte for byte, from plain panel values.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void numberForms_data();
    void numberForms();
    void numberFormRefused_data();
    void numberFormRefused();
    void indexForms_data();
    void indexForms();
    void payloadCount_data();
    void payloadCount();
    void commandText_data();
    void commandText();
    void slotKeys_data();
    void slotKeys();
    void oddPayload_data();
    void oddPayload();
    void conversionFailure_data();
    void conversionFailure();
    void pastedCharacters_data();
    void pastedCharacters();
};

namespace {

// The 16-character payload the slot rows start from, the same one the window's initial slot
// commands carry with the count "16".
const QString InitialPayload = QStringLiteral("0103000000044409");

// Builds the expected EConvertError text. It has no final period, while the boxes checked in
// tst_commandbuttons end with one.
QString Message(const char *text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(QLatin1StringView(text));
}

} // namespace

// Three- and eight-digit numbers: the value is written anew, zero-filled.
void TestCommands::numberForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("three");
    QTest::addColumn<QByteArray>("eight");

    QTest::newRow("zero") << "0" << QByteArray("000") << QByteArray("00000000");
    QTest::newRow("one digit") << "5" << QByteArray("005") << QByteArray("00000005");
    QTest::newRow("three digits") << "999" << QByteArray("999") << QByteArray("00000999");
    // The value is parsed and written anew, so input zeros carry no weight: "007" and "7" both
    // give "007".
    QTest::newRow("leading zeros dropped then refilled") << "007" << QByteArray("007") << QByteArray("00000007");
    QTest::newRow("longer than three kept") << "1000" << QByteArray("1000") << QByteArray("00001000");
    // Digits beyond the width are kept, not cut: nine digits stay nine in both forms.
    QTest::newRow("longer than eight kept") << "123456789" << QByteArray("123456789") << QByteArray("123456789");
    QTest::newRow("int max") << "2147483647" << QByteArray("2147483647") << QByteArray("2147483647");
    // The minus sign goes before the magnitude zero-filled to the width: -5 gives "-005" and
    // "-00000005".
    QTest::newRow("negative zero-filled magnitude") << "-5" << QByteArray("-005") << QByteArray("-00000005");
    QTest::newRow("negative longer than three") << "-1234" << QByteArray("-1234") << QByteArray("-00001234");
    QTest::newRow("int min") << "-2147483648" << QByteArray("-2147483648") << QByteArray("-2147483648");
    // Hex is read as a 32-bit pattern: $80000000 gives int min, and $FFFFFFFF gives -1, written
    // "-001".
    QTest::newRow("hex int min pattern") << "$80000000" << QByteArray("-2147483648") << QByteArray("-2147483648");
    // Leading blanks and a plus sign are accepted and do not appear in the output.
    QTest::newRow("blanks and plus do not reach the wire") << "  +12" << QByteArray("012") << QByteArray("00000012");
    QTest::newRow("hex written as decimal") << "$FF" << QByteArray("255") << QByteArray("00000255");
    QTest::newRow("hex all ones is -1") << "$FFFFFFFF" << QByteArray("-001") << QByteArray("-00000001");
}

void TestCommands::numberForms()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, three);
    QFETCH(QByteArray, eight);
    QCOMPARE(ThreeDigitNumber(text), three);
    QCOMPARE(EightDigitNumber(text), eight);
}

void TestCommands::numberFormRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("letter") << "a";
    QTest::newRow("trailing blank") << "12 ";
    // 2147483648 is one above int max in decimal and refused, while the same bit pattern in hex
    // ($80000000) is accepted.
    QTest::newRow("decimal overflow") << "2147483648";
}

void TestCommands::numberFormRefused()
{
    QFETCH(QString, text);
    // Runs both formatters through function pointers. Each must throw EConvertError naming the
    // text; a return reaches QFAIL.
    for (auto form : {&ThreeDigitNumber, &EightDigitNumber}) {
        try {
            form(text);
            QFAIL("a refused text was written as a number");
        } catch (const EConvertError &e) {
            // Message takes a char pointer, so the row text is passed as Latin-1. Every row here
            // is plain ASCII.
            QCOMPARE(e.Message(), Message(text.toLatin1().constData()));
        }
    }
}

void TestCommands::indexForms_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    // Indices are written with no width or padding: -1 is "-1" and 12 is "12".
    QTest::newRow("index none") << IndexText(-1) << QByteArray("-1");
    QTest::newRow("index 0") << IndexText(0) << QByteArray("0");
    QTest::newRow("index 7") << IndexText(7) << QByteArray("7");
    QTest::newRow("index beyond one digit") << IndexText(12) << QByteArray("12");
    // The three index texts are joined in baud, parity, stop order with no separator. Each -1 adds
    // two characters: (3, 0, -1) gives "30-1" and (-1, -1, -1) gives "-1-1-1".
    QTest::newRow("line settings, baud parity stop order") << LineSettingsDigits(7, 2, 1) << QByteArray("721");
    QTest::newRow("line settings, stop unselected") << LineSettingsDigits(3, 0, -1) << QByteArray("30-1");
    QTest::newRow("line settings, baud unselected") << LineSettingsDigits(-1, 1, 0) << QByteArray("-110");
    QTest::newRow("line settings, none selected") << LineSettingsDigits(-1, -1, -1) << QByteArray("-1-1-1");
}

void TestCommands::indexForms()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built, expected);
}

void TestCommands::payloadCount_data()
{
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<QByteArray>("count");
    // The count is at least two digits, zero-filled below 10 ("08"), and widens past 99 ("100",
    // "1000").
    QTest::newRow("0") << qsizetype(0) << QByteArray("00");
    QTest::newRow("2") << qsizetype(2) << QByteArray("02");
    QTest::newRow("8") << qsizetype(8) << QByteArray("08");
    QTest::newRow("10") << qsizetype(10) << QByteArray("10");
    QTest::newRow("16") << qsizetype(16) << QByteArray("16");
    QTest::newRow("98") << qsizetype(98) << QByteArray("98");
    QTest::newRow("100") << qsizetype(100) << QByteArray("100");
    QTest::newRow("128") << qsizetype(128) << QByteArray("128");
    QTest::newRow("1000") << qsizetype(1000) << QByteArray("1000");
}

void TestCommands::payloadCount()
{
    QFETCH(qsizetype, n);
    QFETCH(QByteArray, count);
    QCOMPARE(PayloadCount(n), count);
}

// Every family's text for given panel values, and the reply kind it stores.
void TestCommands::commandText_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("wire");

    auto row = [](const char *name, const QByteArray &built, const char *wire) {
        QTest::newRow(name) << built << QByteArray(wire);
    };
    // value_or turns a refused payload (an empty optional) into "<odd>", so a refusal shows as a
    // row mismatch.
    auto setting = [](int slot, int enable, const QString &payload) {
        return MeterCommandSetting(slot, enable, payload).value_or(QByteArray("<odd>"));
    };

    row("master port, initial panel", PortSetting(Port::Master, 3, 0, -1), "TOWRAV#BAZ:30-1#");
    row("master port, 1 Stop Bit picked", PortSetting(Port::Master, 3, 0, 0), "TOWRAV#BAZ:300#");
    row("port A", PortSetting(Port::A, 0, 1, 0), "TOWRAV#BAA:010#");
    row("port B", PortSetting(Port::B, 4, 2, 1), "TOWRAV#BAB:421#");
    row("port C, 115200 Even 2 Stop Bit", PortSetting(Port::C, 7, 2, 1), "TOWRAV#BAC:721#");
    row("mode, none picked", OperationModeSetting(-1), "TOWRAV#MOD:-1#");
    row("mode 2 picked", OperationModeSetting(2), "TOWRAV#MOD:2#");
    // Each Timeout picks its key (OTM, RTM, ODM), and its text goes through the three-digit form.
    row("mode 0 timeout, initial 10", TimeoutSetting(Timeout::Mode0, "10"), "TOWRAV#OTM:010#");
    row("mode 0 timeout 0", TimeoutSetting(Timeout::Mode0, "0"), "TOWRAV#OTM:000#");
    row("mode 0 timeout 5", TimeoutSetting(Timeout::Mode0, "5"), "TOWRAV#OTM:005#");
    row("mode 0 timeout 999", TimeoutSetting(Timeout::Mode0, "999"), "TOWRAV#OTM:999#");
    row("polling interval 007", TimeoutSetting(Timeout::PollingInterval, "007"), "TOWRAV#RTM:007#");
    row("polling interval 1000", TimeoutSetting(Timeout::PollingInterval, "1000"), "TOWRAV#RTM:1000#");
    row("read timeout -5", TimeoutSetting(Timeout::ReadTimeout, "-5"), "TOWRAV#ODM:-005#");
    row("slot 1 command, enable unselected", setting(1, -1, InitialPayload),
        "TOWRAV#COMW1:-1,160103000000044409#");
    row("slot 1 command, Open", setting(1, 1, InitialPayload), "TOWRAV#COMW1:1,160103000000044409#");
    row("slot 8 command, Close", setting(8, 0, InitialPayload), "TOWRAV#COMW8:0,160103000000044409#");
    row("slot 1 payload emptied", setting(1, 1, ""), "TOWRAV#COMW1:1,00#");
    row("slot 1 payload of 100", setting(1, 1, QString(100, u'A')),
        QByteArray("TOWRAV#COMW1:1,100" + QByteArray(100, 'A') + "#").constData());
    row("slot 1 lower-case payload unchanged", setting(1, 1, "01ab"), "TOWRAV#COMW1:1,0401ab#");
    // Payload characters are not checked: '#', ':' and ',' pass into the command, with the count
    // "04".
    row("slot 1 payload unchecked characters", setting(1, 0, "G#:,"), "TOWRAV#COMW1:0,04G#:,#");
    row("slot 1 header, initial", ResponseHeaderSetting(1, "01", "03", "00"), "TOWRAV#COMP01:010300#");
    row("slot 1 header emptied", ResponseHeaderSetting(1, "", "", ""), "TOWRAV#COMP01:#");
    row("slot 1 header, lengths unchecked", ResponseHeaderSetting(1, "1", "ABC", ""), "TOWRAV#COMP01:1ABC#");
    row("slot 1 header query", ResponseHeaderQuery(1), "PPPPPP#COMP01#");
    row("slot 4 command query", MeterCommandQuery(4), "PPPPPP#COMR04#");
    row("communication query", CommunicationQuery(), "PPPPPP#VAR#");
    row("system parameters query", SystemParametersQuery(), "PPPPPP#QX1#");
    // Both identity fields are taken as text, converted, and zero-filled to eight and three
    // digits.
    row("board identity, initial", BoardIdentitySetting("00000000", "001"), "PPPPPP#PCBSN:00000000,001#");
    row("board identity 123, inspector typed 7", BoardIdentitySetting("123", "7"),
        "PPPPPP#PCBSN:00000123,007#");
    row("board identity, inspector 104", BoardIdentitySetting("87654321", "104"),
        "PPPPPP#PCBSN:87654321,104#");
}

void TestCommands::commandText()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, wire);
    QCOMPARE(built, wire);
}

// The nine slots: the setting key carries one digit, the others two.
void TestCommands::slotKeys_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QByteArray>("digit");
    // One row per slot, 1 through SlotCount.
    for (int k = 1; k <= SlotCount; ++k)
        QTest::addRow("slot %d", k) << k << QByteArray::number(k);
}

void TestCommands::slotKeys()
{
    QFETCH(int, slot);
    QFETCH(QByteArray, digit);
    // "0103" has even length and gives the count "04". value_or(QByteArray()) makes a refusal
    // compare as empty instead of throwing.
    QCOMPARE(MeterCommandSetting(slot, 1, "0103").value_or(QByteArray()),
             "TOWRAV#COMW" + digit + ":1,040103#");
    QCOMPARE(MeterCommandQuery(slot), "PPPPPP#COMR0" + digit + "#");
    QCOMPARE(ResponseHeaderSetting(slot, "01", "03", "00"), "TOWRAV#COMP0" + digit + ":010300#");
    QCOMPARE(ResponseHeaderQuery(slot), "PPPPPP#COMP0" + digit + "#");
}

void TestCommands::oddPayload_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("even");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("one") << "A" << false;
    // Evenness counts characters, not UTF-16 units. "AB" plus an emoji is three characters and
    // odd, though it is four units; "A" plus an emoji is two characters and even.
    QTest::newRow("15 characters") << QString(15, u'0') << false;
    QTest::newRow("16 characters") << InitialPayload << true;
    QTest::newRow("101 characters") << QString(101, u'F') << false;
    QTest::newRow("pasted emoji makes it odd") << QString::fromUtf8("AB\xF0\x9F\x98\x80") << false;
    QTest::newRow("pasted emoji makes it even") << QString::fromUtf8("A\xF0\x9F\x98\x80") << true;
}

void TestCommands::oddPayload()
{
    QFETCH(QString, payload);
    QFETCH(bool, even);
    QCOMPARE(PayloadLengthIsEven(payload), even);
    // MeterCommandSetting must refuse exactly the payloads PayloadLengthIsEven calls odd.
    QCOMPARE(MeterCommandSetting(3, 1, payload).has_value(), even);
}

// A refused number ends the build; the error names the offending text.
void TestCommands::conversionFailure_data()
{
    QTest::addColumn<int>("which"); // -1: board identity, else a Timeout
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");

    // The Timeout values are passed as ints so one int column can also carry -1 for the board
    // identity rows.
    const int mode0 = int(Timeout::Mode0);
    const int polling = int(Timeout::PollingInterval);
    const int read = int(Timeout::ReadTimeout);
    QTest::newRow("timeout empty") << mode0 << "" << "" << Message("");
    QTest::newRow("timeout letters") << polling << "ab" << "" << Message("ab");
    QTest::newRow("timeout trailing blank") << read << "10 " << "" << Message("10 ");
    // A decimal text beyond int range is refused, not wrapped.
    QTest::newRow("timeout too large") << mode0 << "9999999999" << "" << Message("9999999999");
    QTest::newRow("PCBSN letter") << -1 << "A" << "001" << Message("A");
    QTest::newRow("PCBSN empty") << -1 << "" << "001" << Message("");
    QTest::newRow("inspector bad") << -1 << "00000000" << "00 1" << Message("00 1");
    QTest::newRow("inspector empty") << -1 << "123" << "" << Message("");
    // Both fields are bad, but only PCBSN's text is named, so it is converted before the
    // inspector.
    QTest::newRow("both bad, PCBSN named") << -1 << "12A" << "y" << Message("12A");
}

void TestCommands::conversionFailure()
{
    QFETCH(int, which);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);
    try {
        // The build must throw. If it returns, the failure shows the text it built.
        const QByteArray built = which < 0 ? BoardIdentitySetting(first, second)
                                           : TimeoutSetting(Timeout(which), first);
        QFAIL(qPrintable("built " + QString::fromLatin1(built)));
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), message);
    }
}

// Pasted characters: one byte each, "?" beyond Latin-1, and the count in the
// meter read command always equals the payload bytes that follow it.
void TestCommands::pastedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Latin-1 characters become one byte each, and anything beyond becomes '?'. A surrogate pair
    // is one character and so one '?'; lone or reversed surrogates give one '?' each.
    QTest::newRow("ASCII unchanged") << "0A1b" << QByteArray("0A1b");
    QTest::newRow("Latin-1 as one byte") << QString::fromUtf8("A\xC3\xA9") << QByteArray("A\xE9");
    QTest::newRow("Latin-1 top") << QString::fromUtf8("\xC3\xBF" "1") << QByteArray("\xFF" "1");
    QTest::newRow("euro sign is ?") << QString::fromUtf8("\xE2\x82\xAC" "1") << QByteArray("?1");
    QTest::newRow("non-BMP character is one ?") << QString::fromUtf8("\xF0\x9F\x98\x80" "A") << QByteArray("?A");
    QTest::newRow("two non-BMP characters") << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x90\x8D\x88")
                                            << QByteArray("??");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + u'A' << QByteArray("?A");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) + u'A' << QByteArray("?A");
    QTest::newRow("reversed pair is two characters") << QString(QChar(0xDC00)) + QChar(0xD800)
                                                     << QByteArray("??");
}

void TestCommands::pastedCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(WireText(text), bytes);

    // The payload count must match the bytes after conversion. For "A" with e acute, the expected
    // command body is "02A\xE9", though the UTF-8 input is three bytes.
    const std::optional<QByteArray> command = MeterCommandSetting(2, 1, text);
    QVERIFY(command.has_value());
    const QByteArray head = "TOWRAV#COMW2:1,";
    QVERIFY(command->startsWith(head));
    QVERIFY(command->endsWith('#'));
    const QByteArray value = command->mid(head.size(), command->size() - head.size() - 1);
    // Reading the count as two characters holds only while payloads stay under ten bytes, as every
    // row here does.
    const QByteArray count = value.left(2); // these payloads are all below 10 bytes
    QCOMPARE(value.mid(2), bytes);
    QCOMPARE(count.toInt(), value.size() - 2);

    // Header fields go through the same conversion and are joined with no separator.
    QCOMPARE(ResponseHeaderSetting(2, text, text, ""), "TOWRAV#COMP02:" + bytes + bytes + "#");
}

QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
