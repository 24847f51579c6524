#include "replies.h"

#include <QTest>

using Writes = QList<ControlWrite>;
Q_DECLARE_METATYPE(Writes)
Q_DECLARE_METATYPE(std::optional<QString>)

// The read-back replies: reply text and kind in, ordered control writes and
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

private:
    void Columns();
};

namespace {

ControlWrite Pick(const QString &control, int index)
{
    return {control, ControlWrite::Index, index, QString()};
}

ControlWrite Set(const QString &control, const QString &text)
{
    return {control, ControlWrite::Text, 0, text};
}

// Bytes with NULs: a string literal's length, not its first NUL.
template <qsizetype N>
QByteArray Bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

QString Bad(const char *shown)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(QLatin1StringView(shown));
}

// One line per write, so a failure shows exactly which write differs.
QStringList Shown(const Writes &writes)
{
    QStringList lines;
    for (const ControlWrite &w : writes) {
        if (w.kind == ControlWrite::Index)
            lines << QStringLiteral("%1 item %2").arg(w.control).arg(w.index);
        else
            lines << QStringLiteral("%1 text \"%2\"").arg(w.control, w.text);
    }
    return lines;
}

void Row(const char *name, qint32 kind, const QByteArray &text, const Writes &writes,
         std::optional<QString> error = std::nullopt)
{
    QTest::newRow(name) << kind << text << writes << error;
}

void Check()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, text);
    QFETCH(Writes, writes);
    QFETCH(std::optional<QString>, error);

    const ReplyReading reading = ReadReply(kind, text);
    QCOMPARE(Shown(reading.writes), Shown(writes));
    QCOMPARE(reading.writes, writes);
    const QString none = QStringLiteral("<no error>");
    QCOMPARE(reading.error.value_or(none), error.value_or(none));
}

const Writes FullParameters{
    Pick("ComboBox7", 1),
    Pick("BOADZ", 7), Pick("ODDZ", 0), Pick("STOPZ", 0),
    Pick("BOADA", 3), Pick("ODDA", 2), Pick("STOPA", 1),
    Pick("BOADB", 3), Pick("ODDB", 0), Pick("STOPB", 0),
    Pick("BOADC", 3), Pick("ODDC", 1), Pick("STOPC", 0),
    Set("Edit1", "010"), Set("Edit2", "020"), Set("Edit3", "005"),
};

} // namespace

void TestReplies::Columns()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<std::optional<QString>>("error");
}

void TestReplies::systemParameters_data()
{
    Columns();
    const qint32 k = 201;

    Row("worked example, keys in order", k,
        "MOD:1BAZ:700BAA:321BAB:300BAC:310OTM:010RTM:020ODM:005", FullParameters);
    Row("worked example, any order with noise and NULs", k,
        Bytes("xx ODM:005\0\r\nBAC:310;RTM:020 BAB:300\0OTM:010#BAA:321..MOD:1@@BAZ:700 end\0"),
        FullParameters);
    Row("only MOD", k, "MOD:2", {Pick("ComboBox7", 2)});
    Row("MOD twice, first counts", k, "MOD:2 MOD:0", {Pick("ComboBox7", 2)});
    Row("first match even when it overlaps a later one", k, "MOD:MOD:1", {}, Bad("M"));
    Row("key preceded by part of itself", k, "MMOD:1", {Pick("ComboBox7", 1)});
    Row("lower case is no key", k, "mod:1 Mod:2 MOD;0", {});
    Row("key cut by the end is no key", k, "MOD", {});
    Row("baud digit beyond the list", k, "BAZ:900",
        {Pick("BOADZ", 9), Pick("ODDZ", 0), Pick("STOPZ", 0)});
    Row("MOD x stops everything after it", k, "MOD:xBAZ:700OTM:010", {}, Bad("x"));
    Row("BAZ 3 then end of text", k, "BAZ:3", {Pick("BOADZ", 3)}, Bad("\\x00"));
    Row("bad parity after MOD and baud written", k, "OTM:010 BAA:3-1 MOD:2",
        {Pick("ComboBox7", 2), Pick("BOADA", 3)}, Bad("-"));
    Row("bad digit in port C keeps earlier ports", k, "MOD:0BAZ:300BAC:3 0ODM:001",
        {Pick("ComboBox7", 0), Pick("BOADZ", 3), Pick("ODDZ", 0), Pick("STOPZ", 0), Pick("BOADC", 3)},
        Bad(" "));
    Row("NUL as digit shown visibly", k, Bytes("BAB:2\0" "1"), {Pick("BOADB", 2)}, Bad("\\x00"));
    Row("control character as digit shown visibly", k, "MOD:\x01", {}, Bad("\\x01"));
    Row("OTM 12 then end", k, "OTM:12", {Set("Edit1", "12")});
    Row("OTM letters", k, "OTM:ABC", {Set("Edit1", "ABC")});
    Row("OTM at the very end", k, "OTM:", {Set("Edit1", "")});
    Row("timeout text keeps three characters only", k, "RTM:12345", {Set("Edit2", "123")});
    Row("NUL ends a text field", k, Bytes("ODM:1\0" "2"), {Set("Edit3", "1")});
    Row("keys after a NUL still found", k, Bytes("\0\0MOD:1\0RTM:007"),
        {Pick("ComboBox7", 1), Set("Edit2", "007")});
    Row("Latin-1 byte in a text field", k, "OTM:\xE9" "1\xFF",
        {Set("Edit1", QString::fromLatin1("\xE9" "1\xFF"))});
    Row("key far into a long text", k, QByteArray(1000, '.') + "MOD:2", {Pick("ComboBox7", 2)});
    Row("empty text", k, "", {});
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

    Row("worked example, slot 3", k, "COMR03:1,08,0103000000044409",
        {Pick("COMEN3", 1), Set("COMA3", "0103000000044409")});
    Row("noise around, unread characters anything", k, "ok\r\nCOMR03:1x08y0103000000044409#\r\n",
        {Pick("COMEN3", 1), Set("COMA3", "0103000000044409")});
    Row("slot 5 named, slot 5 written", k, "COMR05:0,01,AB", {Pick("COMEN5", 0), Set("COMA5", "AB")});
    Row("slot 9", k, "COMR09:1,02,ABCD", {Pick("COMEN9", 1), Set("COMA9", "ABCD")});
    Row("payload longer than the count", k, "COMR01:1,01,ABCDEF", {Pick("COMEN1", 1), Set("COMA1", "AB")});
    Row("count 03, text ends 4 after offset 12", k, "COMR01:1,03,ABCD",
        {Pick("COMEN1", 1), Set("COMA1", "ABCD")});
    Row("count 00", k, "COMR02:1,00,ABCD", {Pick("COMEN2", 1), Set("COMA2", "")});
    Row("negative count", k, "COMR02:0,-5,ABCD", {Pick("COMEN2", 0), Set("COMA2", "")});
    Row("NUL inside the payload", k, Bytes("COMR01:1,04,AB\0CDEF"), {Pick("COMEN1", 1), Set("COMA1", "AB")});
    Row("count 1A", k, "COMR04:1,1A,ABCD", {Pick("COMEN4", 1)}, Bad("1A"));
    Row("enable digit 2", k, "COMR01:2,01,AB", {Pick("COMEN1", 2), Set("COMA1", "AB")});
    Row("enable digit 9", k, "COMR01:9,01,AB", {Pick("COMEN1", 9), Set("COMA1", "AB")});
    Row("bad enable digit, nothing written", k, "COMR01:O,01,AB", {}, Bad("O"));
    Row("marker then end of text", k, "COMR01:", {}, Bad("\\x00"));
    Row("count past the end", k, "COMR01:1", {Pick("COMEN1", 1)}, Bad("\\x00\\x00"));
    Row("count cut by the end", k, "COMR01:1,4", {Pick("COMEN1", 1), Set("COMA1", "")});
    Row("invalid slot marker first, valid later", k, "COMR0A:1,01,AB COMR05:1,01,CD", {});
    Row("slot 0 is no slot", k, "COMR00:1,01,AB", {});
    Row("NUL at the slot place still takes the marker", k, Bytes("COMR0\0:1,01,AB COMR05:1,01,CD"), {});
    Row("echoed query is no marker", k, "PPPPPP#COMR03#", {});
    Row("echo before the reply", k, "PPPPPP#COMR03#COMR03:1,01,AB", {Pick("COMEN3", 1), Set("COMA3", "AB")});
    Row("marker cut by the end", k, "COMR05", {});
    Row("lower case is no marker", k, "comr05:1,01,AB", {});
    Row("header marker is not read", k, "COMP05:010300", {});
    Row("empty text", k, "", {});

    // The count forms StrToInt accepts on two characters, and some it does not.
    Row("count blank digit", k, "COMR01:1, 2,ABCDEF", {Pick("COMEN1", 1), Set("COMA1", "ABCD")});
    Row("count plus digit", k, "COMR01:1,+2,ABCDEF", {Pick("COMEN1", 1), Set("COMA1", "ABCD")});
    Row("count $F", k, "COMR01:1,$F," + QByteArray(40, 'C'), {Pick("COMEN1", 1), Set("COMA1", QString(30, u'C'))});
    Row("count $f", k, "COMR01:1,$f," + QByteArray(40, 'C'), {Pick("COMEN1", 1), Set("COMA1", QString(30, u'C'))});
    Row("count x2", k, "COMR01:1,x2,ABCDEF", {Pick("COMEN1", 1), Set("COMA1", "ABCD")});
    Row("count X2", k, "COMR01:1,X2,ABCDEF", {Pick("COMEN1", 1), Set("COMA1", "ABCD")});
    Row("count 99", k, "COMR01:1,99," + QByteArray(250, 'D'), {Pick("COMEN1", 1), Set("COMA1", QString(198, u'D'))});
    Row("count digit then NUL", k, Bytes("COMR01:1,2\0,ABCDEF"), {Pick("COMEN1", 1), Set("COMA1", "ABCD")});
    Row("count NUL first", k, Bytes("COMR01:1,\0" "2,ABCD"), {Pick("COMEN1", 1)}, Bad("\\x002"));
    Row("count 0x", k, "COMR01:1,0x,ABCD", {Pick("COMEN1", 1)}, Bad("0x"));
    Row("count digit blank", k, "COMR01:1,2 ,ABCD", {Pick("COMEN1", 1)}, Bad("2 "));
    Row("count $G", k, "COMR01:1,$G,ABCD", {Pick("COMEN1", 1)}, Bad("$G"));
}

void TestReplies::meterCommand()
{
    Check();
}

void TestReplies::responseHeader_data()
{
    Columns();
    const qint32 k = 1502;

    Row("worked example, slot 3", k, "COMP03:010300",
        {Set("COMBY31", "01"), Set("COMBY32", "03"), Set("COMBY33", "00")});
    Row("noise around, slot 7", k, "\r\n>COMP07:AAbbCC99#",
        {Set("COMBY71", "AA"), Set("COMBY72", "bb"), Set("COMBY73", "CC")});
    Row("cut after the first byte", k, "COMP01:01",
        {Set("COMBY11", "01"), Set("COMBY12", ""), Set("COMBY13", "")});
    Row("cut inside the second byte", k, "COMP01:010",
        {Set("COMBY11", "01"), Set("COMBY12", "0"), Set("COMBY13", "")});
    Row("marker only", k, "COMP09:", {Set("COMBY91", ""), Set("COMBY92", ""), Set("COMBY93", "")});
    Row("NUL ends only its own field", k, Bytes("COMP02:0\0" "3\0" "00"),
        {Set("COMBY21", "0"), Set("COMBY22", "3"), Set("COMBY23", "00")});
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

QTEST_APPLESS_MAIN(TestReplies)
#include "tst_replies.moc"
