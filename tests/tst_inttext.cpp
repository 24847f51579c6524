/*
 * Table-driven checks of the text-to-integer conversion and of the error texts built around it.
 * For each conversion row, TryStrToInt decides acceptance. An accepted row must give the same
 * value from StrToInt; a refused row must make StrToInt throw EConvertError. The thrown message
 * must equal InvalidIntegerMessage for the same text. InvalidIntegerMessage and ErrorBoxText are
 * also checked directly against exact strings.
 */
#include "errors.h"
#include "inttext.h"

#include <QTest>

// The text-to-integer conversion: one table over every rule.
class TestIntText : public QObject {
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void errorMessage_data();
    void errorMessage();
    void errorBoxText_data();
    void errorBoxText();
};

void TestIntText::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    // Refused rows carry a value of 0 only to fill the column; conversion never reads it for them.
    auto ok = [](const char *name, QString text, int value) { QTest::newRow(name) << text << true << value; };
    auto bad = [](const char *name, QString text) { QTest::newRow(name) << text << false << 0; };

    ok("zero", "0", 0);
    ok("plain", "9600", 9600);
    ok("leading zeros", "007", 7);
    ok("leading blanks", "   42", 42);
    ok("plus", "+5", 5);
    ok("minus", "-5", -5);
    ok("blanks then sign", "  -12", -12);
    ok("int max", "2147483647", 2147483647);
    // Written through the unsigned bit pattern so that the expected minimum needs no negated
    // literal; it is the same value the "hex sign bit" row expects.
    ok("int min", "-2147483648", int(0x80000000u));
    ok("dollar hex", "$1F", 31);
    ok("x hex", "x1f", 31);
    ok("X hex", "XaB", 171);
    ok("0x hex", "0x10", 16);
    ok("0X hex", "0XFF", 255);
    // Hex reads as a 32-bit pattern, so all ones gives -1 and $80000000 gives the minimum. A ninth
    // significant digit, as in $100000000, is refused.
    ok("hex all ones is -1", "$FFFFFFFF", -1);
    ok("hex sign bit", "$80000000", int(0x80000000u));
    ok("hex leading zeros past 8 digits", "$0000000001", 1);
    ok("negated hex", "-$10", -16);
    ok("negated 0x", "-0x10", -16);
    ok("single digit", "7", 7);
    // fromLatin1 with an explicit length keeps the embedded NUL. Conversion stops there, so
    // "12\0abc" gives 12. A NUL first leaves no digits and is refused.
    ok("NUL ends the text", QString::fromLatin1("12\0abc", 6), 12);
    ok("digit then NUL", QString::fromLatin1("3\0", 2), 3);
    ok("blank digit", " 4", 4);
    ok("x digit", "x4", 4);

    bad("empty", "");
    bad("blank only", " ");
    bad("sign only", "+");
    bad("minus only", "-");
    bad("dollar only", "$");
    bad("0x only", "0x");
    bad("x only", "x");
    bad("letter", "a");
    bad("trailing blank", "12 ");
    bad("inner blank", "1 2");
    bad("blank after sign", "- 1");
    bad("two signs", "+-1");
    // Only a space counts as a leading blank; a tab before the digits is refused.
    bad("tab is no blank", "\t1");
    bad("decimal overflow", "2147483648");
    bad("decimal underflow", "-2147483649");
    bad("long decimal", "99999999999999999999");
    bad("hex overflow", "$100000000");
    bad("bad hex digit", "$1G");
    bad("hex digits without prefix", "1F");
    bad("double 0x", "00x1");
    bad("NUL first", QString::fromLatin1("\0" "1", 2));
    bad("digit then letter", "1A");
    bad("non-ASCII digit", QString::fromUtf8("\xd9\xa3")); // Arabic-Indic three
    bad("decimal point", "1.5");
}

void TestIntText::conversion()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);

    // Both entry points are judged by the same row, so they cannot disagree on what they accept.
    const auto result = TryStrToInt(text);
    QCOMPARE(result.has_value(), ok);
    if (ok) {
        QCOMPARE(*result, value);
        QCOMPARE(StrToInt(text), value);
    } else {
        try {
            StrToInt(text);
            QFAIL("StrToInt accepted a refused text");
        } catch (const EConvertError &e) {
            // The thrown text must match the helper exactly, so a change to either shows here.
            QCOMPARE(e.Message(), InvalidIntegerMessage(text));
        }
    }
}

void TestIntText::errorMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain") << "abc" << "'abc' is not a valid integer value";
    QTest::newRow("empty") << "" << "'' is not a valid integer value";
    // prepend makes the text "A1" followed by a NUL; the message shows the NUL as \x00 rather than
    // cutting the text there.
    QTest::newRow("NUL shown visibly") << QString::fromLatin1("1\0", 2).prepend(QChar(u'A'))
                                       << "'A1\\x00' is not a valid integer value";
    QTest::newRow("control char") << QString("x\x01") << "'x\\x01' is not a valid integer value";
    // A percent sequence comes through as typed, not replaced by anything.
    QTest::newRow("percent kept") << "%1" << "'%1' is not a valid integer value";
}

void TestIntText::errorMessage()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(InvalidIntegerMessage(text), message);
}

void TestIntText::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets stop") << "Error opening serial port" << "Error opening serial port.";
    QTest::newRow("apostrophe... value") << "'x' is not a valid integer value"
                                         << "'x' is not a valid integer value.";
    QTest::newRow("trailing blank unchanged") << "File handle is not a comm handle "
                                              << "File handle is not a comm handle ";
    QTest::newRow("already a stop") << "Done." << "Done.";
    // A full stop is added after a letter or a slash, but not after a comma, a trailing blank or
    // an existing stop. Empty text stays empty.
    QTest::newRow("ends in comma, sorts before") << "a," << "a,";
    QTest::newRow("ends in slash, sorts after") << "a/" << "a/.";
    QTest::newRow("empty") << "" << "";
}

void TestIntText::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

// The tests use no widgets or event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestIntText)
#include "tst_inttext.moc"
