// The keystroke filters of the hex fields (slot payloads, response header
// bytes) and the decimal timeout fields, typed into the real window.
#include "keyfilters.h"
#include "keyscript.h"
#include "tform1.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

namespace {

// Looks up a line edit by object name; a missing name stops the whole run with qFatal instead of
// handing a null pointer to the test, so a renamed field is reported by name.
QLineEdit *Field(const QObject &form, const QString &name)
{
    auto *field = form.findChild<QLineEdit *>(name);
    if (!field)
        qFatal("the window has no field named %s", qPrintable(name));
    return field;
}

// A field's text with its caret shown as "|".
QString WithCaret(const QLineEdit *field)
{
    // Works on a copy, so the field itself is untouched; for text "0103" with the caret after the
    // first character the result is "0|103".
    QString text = field->text();
    return text.insert(field->cursorPosition(), u'|');
}

} // namespace

// Each data function supplies rows to the slot of the same name without the suffix: typing and the
// invisible-character rows go through a shown window, while the key rows call the filter functions
// directly.
class TestFilters : public QObject {
    Q_OBJECT

private slots:
    void typing_data();
    void typing();
    void invisibleCharactersAreJudged_data();
    void invisibleCharactersAreJudged();
    void longTextSetStays();
    void hexKey_data();
    void hexKey();
    void decimalKey_data();
    void decimalKey();
};

void TestFilters::typing_data()
{
    // The field is found by object name, so one row can target any hex, header or time-out field.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");   // set as text, caret at its end
    QTest::addColumn<QString>("keys");    // see TypeScript
    QTest::addColumn<QString>("expected"); // "|" marks the caret

    // Hex fields.
    QTest::newRow("hex: lower-case a-f refused") << "COMA1" << "0103" << "abcdef" << "0103|";
    QTest::newRow("hex: upper-case A-F taken") << "COMA1" << "0103" << "ABCDEF" << "0103ABCDEF|";
    QTest::newRow("hex: digits taken") << "COMA9" << "" << "0123456789" << "0123456789|";
    QTest::newRow("hex: other characters refused") << "COMA5" << "01" << " G-x.#z+gG" << "01|";
    QTest::newRow("hex: refused key keeps the caret") << "COMA2" << "0103" << "{Home}{Right}a" << "0|103";
    QTest::newRow("hex: typed in the middle") << "COMA2" << "0103" << "{Home}{Right}{Right}F" << "01F|03";
    QTest::newRow("hex: any length") << "COMA3" << "0103000000044409" << "0A" << "01030000000444090A|";
    QTest::newRow("header: third digit taken") << "COMBY11" << "01" << "7" << "017|";
    QTest::newRow("header: more than two") << "COMBY93" << "00" << "ABC" << "00ABC|";
    QTest::newRow("header: lower case refused") << "COMBY52" << "03" << "a" << "03|";
    QTest::newRow("header: backspace") << "COMBY52" << "03" << "{BS}" << "0|";
    QTest::newRow("header: emptied") << "COMBY13" << "00" << "{BS}{BS}{BS}" << "|";

    // Timeout fields.
    QTest::newRow("timeout: third digit taken") << "Edit1" << "10" << "5" << "105|";
    // Traced: "10" plus "5" gives "105", which holds three digits, so the "6" is refused and the
    // caret stays at the end.
    QTest::newRow("timeout: fourth digit refused") << "Edit1" << "10" << "56" << "105|";
    QTest::newRow("timeout: full field refuses") << "Edit2" << "999" << "1" << "999|";
    QTest::newRow("timeout: backspace in a full field") << "Edit3" << "123" << "{BS}" << "12|";
    QTest::newRow("timeout: digit after backspace") << "Edit3" << "123" << "{BS}9" << "129|";
    // Typed text replaces a selection: the limit counts what the field holds after the key.
    QTest::newRow("timeout: full, all selected, digit replaces") << "Edit1" << "123" << "{^A}4" << "4|";
    QTest::newRow("timeout: all selected, three digits typed over") << "Edit2" << "020" << "{^A}150" << "150|";
    QTest::newRow("timeout: one selected, one typed over") << "Edit3" << "123" << "{S-Left}9" << "129|";
    // Shift+Left selects the "3", the "9" replaces it to give "129", and the field is then full,
    // so the "8" is refused.
    QTest::newRow("timeout: one selected, two typed") << "Edit3" << "123" << "{S-Left}98" << "129|";
    QTest::newRow("timeout: full, all selected, backspace") << "Edit1" << "123" << "{^A}{BS}" << "|";
    QTest::newRow("timeout: short, all selected, digit") << "Edit2" << "12" << "{^A}7" << "7|";
    QTest::newRow("timeout: letters refused") << "Edit2" << "1" << "aA fF" << "1|";
    QTest::newRow("timeout: signs refused") << "Edit3" << "" << "-+.,5" << "5|";
    QTest::newRow("timeout: digit at the front") << "Edit1" << "12" << "{Home}9" << "9|12";

    // Navigation and editing keys work as in any field.
    QTest::newRow("nav: Delete at Home") << "Edit1" << "123" << "{Home}{Del}" << "|23";
    QTest::newRow("nav: Delete then a digit") << "Edit1" << "123" << "{Home}{Del}4" << "4|23";
    QTest::newRow("nav: Left then backspace") << "Edit2" << "123" << "{Left}{BS}" << "1|3";
    QTest::newRow("nav: Home, End") << "COMA1" << "0103" << "{Home}{End}F" << "0103F|";
    QTest::newRow("nav: Delete in hex") << "COMBY12" << "03" << "{Home}{Del}" << "|3";

    // Clipboard and undo shortcuts; pasted text is not judged.
    QTest::newRow("clip: copy and paste back") << "COMA1" << "0103" << "{^A}{^C}{End}{^V}" << "01030103|";
    QTest::newRow("clip: cut") << "COMA1" << "0103" << "{^A}{^X}" << "|";
    QTest::newRow("clip: cut and paste") << "COMA4" << "0103" << "{^A}{^X}{^V}{^V}" << "01030103|";
    QTest::newRow("clip: undo typing") << "Edit1" << "10" << "5{^Z}" << "10|";
    QTest::newRow("clip: undo cut") << "COMA1" << "0103" << "{^A}{^X}{^Z}" << "0103|";
    QTest::newRow("paste: lower case into hex") << "COMA6" << "01" << "{Clip=ab cd}{^V}" << "01ab cd|";
    QTest::newRow("paste: header letters") << "COMBY71" << "" << "{Clip=zz-9}{^V}" << "zz-9|";
    QTest::newRow("paste: long into timeout") << "Edit1" << "10" << "{Clip=12345}{^V}" << "1012345|";
    QTest::newRow("paste: letters into timeout") << "Edit3" << "" << "{Clip=1.5s}{^V}" << "1.5s|";

    // Text that arrives as it is stays so; the filter still judges what is typed next.
    QTest::newRow("set: long timeout, digit refused") << "Edit1" << "12345" << "6" << "12345|";
    QTest::newRow("set: long timeout, backspace") << "Edit1" << "12345" << "{BS}" << "1234|";
    // The lower-case "abc" put in with setText stays; the typed "d" is refused and the "D" is
    // taken, giving "abcD".
    QTest::newRow("set: lower case hex stays") << "COMA1" << "abc" << "dD" << "abcD|";

    // Fields without a filter take everything.
    QTest::newRow("unfiltered: PCBSN") << "PCBSN" << "00000000" << "a-Z" << "00000000a-Z|";
    QTest::newRow("unfiltered: discomm") << "discomm" << "" << "ppp#x" << "ppp#x|";
}

void TestFilters::typing()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    TForm1 form;
    // The window is shown and waited for so that focus and the scripted key events reach a visible
    // field.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLineEdit *edit = Field(form, field);
    edit->setText(start);
    // Checks that setting the start text is never filtered, so each expected value starts from
    // exactly this text.
    QCOMPARE(edit->text(), start);
    edit->setFocus();
    TypeScript(edit, keys);
    QCOMPARE(WithCaret(edit), expected);
}

// Every row expects the start text unchanged except where a hex digit or decimal digit is typed
// beside the invisible character.
void TestFilters::invisibleCharactersAreJudged_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed"); // one key press's text, or one input-method commit
    QTest::addColumn<bool>("committed");
    QTest::addColumn<int>("modifiers"); // held with the key
    QTest::addColumn<QString>("expected");

    // Format, private-use, emoji and no-break characters that a key press or input method can
    // produce without showing anything.
    const QString softHyphen(QChar(0x00AD));
    const QString joiner(QChar(0x200D));
    const QString nonJoiner(QChar(0x200C));
    const QString wordJoiner(QChar(0x2060));
    const QString byteOrderMark(QChar(0xFEFF));
    const QString privateUse(QChar(0xE000));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString nbsp(QChar(0x00A0));
    const QString lrm(QChar(0x200E)); // left-to-right mark
    struct How {
        const char *name;
        bool commit;
        int modifiers;
    };
    // Ctrl or Ctrl+Shift held: a field still types a format character (some
    // layouts type a non-joiner so), so it is judged like any other.
    const How hows[] = {{"key", false, Qt::NoModifier},
                        {"ctrl key", false, Qt::ControlModifier},
                        {"ctrl+shift key", false, int(Qt::ControlModifier | Qt::ShiftModifier)},
                        {"commit", true, Qt::NoModifier}};
    // Eleven rows for each of the four ways plus two more for the two ways without modifiers: 4 ×
    // 11 + 2 × 2 = 48 rows.
    for (const How &h : hows) {
        const char *how = h.name;
        // Prefixes each row name with the way it is typed, so the same case under the four ways
        // gets four distinct row names.
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s: %s", how, what);
        };
        row("soft hyphen into a command") << "COMA1" << "0103" << softHyphen << h.commit << h.modifiers << "0103";
        row("joiner into a header byte") << "COMBY11" << "01" << joiner << h.commit << h.modifiers << "01";
        row("non-joiner into a command") << "COMA1" << "01" << nonJoiner << h.commit << h.modifiers << "01";
        row("word joiner into a command") << "COMA2" << "" << wordJoiner << h.commit << h.modifiers << "";
        row("byte order mark into a header") << "COMBY21" << "03" << byteOrderMark << h.commit << h.modifiers << "03";
        row("private use into a command") << "COMA5" << "" << privateUse << h.commit << h.modifiers << "";
        row("emoji into a command") << "COMA9" << "AB" << emoji << h.commit << h.modifiers << "AB";
        row("no-break space into a header") << "COMBY93" << "0" << nbsp << h.commit << h.modifiers << "0";
        row("soft hyphen into a time-out") << "Edit1" << "105" << softHyphen << h.commit << h.modifiers << "105";
        row("joiner into a short time-out") << "Edit2" << "1" << joiner << h.commit << h.modifiers << "1";
        row("mark into a time-out") << "Edit3" << "" << lrm << h.commit << h.modifiers << "";
        if (h.modifiers != Qt::NoModifier)
            continue; // a shortcut types no letter or digit
        // What the filter takes still goes in, around what it refuses.
        row("hex digit beside a soft hyphen") << "COMA1" << "01" << QString(u'A') + softHyphen << h.commit
                                              << h.modifiers << "01A";
        // Into "1": the joiner is refused and the "7" is taken, giving "17", still under the
        // three-digit limit.
        row("digit beside a joiner") << "Edit1" << "1" << joiner + u'7' << h.commit << h.modifiers << "17";
    }
}

void TestFilters::invisibleCharactersAreJudged()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(bool, committed);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLineEdit *edit = Field(form, field);
    edit->setText(start);
    edit->setFocus();
    // An input-method commit goes in as one string with no key event, so the filter has to judge
    // committed text as well as key presses.
    if (committed) {
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QCoreApplication::sendEvent(edit, &commit);
    } else {
        // The row keeps the modifiers as an int; they are turned back into flags here and held for
        // both the press and the release.
        const auto held = Qt::KeyboardModifiers(modifiers);
        // Key_unknown with the character as the event text makes the filter judge by the text
        // carried, not by a key code.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, held, typed);
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, held, typed);
        QCoreApplication::sendEvent(edit, &release);
    }
    QCOMPARE(edit->text(), expected);
}

void TestFilters::longTextSetStays()
{
    // No field or list has a length limit: a long text put in whole is kept whole.
    TForm1 form;
    // Forty thousand characters is far beyond any limit typing could reach, such as the three
    // digits of the time-out fields.
    const QString payload(40000, u'A');
    for (const char *name : {"COMA1", "COMBY11", "Edit1", "PCBSN", "discomm"}) {
        QLineEdit *edit = Field(form, name);
        edit->setText(payload);
        QVERIFY2(edit->text() == payload, name);
    }
    // The lists are checked through their edit text; a missing list fails only this test through
    // QVERIFY instead of stopping the run.
    for (const char *name : {"SPREALCOM", "JIANZHI"}) {
        auto *list = form.findChild<QComboBox *>(name);
        QVERIFY(list);
        list->setEditText(payload);
        QVERIFY2(list->currentText() == payload, name);
    }
}

// Only 0-9, upper-case A-F and backspace (8) pass; control keys, lower case, punctuation and
// non-ASCII digits or letters are refused.
void TestFilters::hexKey_data()
{
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");

    // A QByteArray made from the literal excludes its terminating NUL, so this loop adds exactly
    // sixteen rows, each named after its character.
    for (char c : QByteArray("0123456789ABCDEF"))
        QTest::addRow("%c", c) << QChar(c) << true;
    QTest::newRow("backspace") << QChar(8) << true;
    for (char c : QByteArray("abcdefGgZz -+.#"))
        QTest::addRow("%c", c) << QChar(c) << false;
    QTest::newRow("tab") << QChar(9) << false;
    QTest::newRow("return") << QChar(13) << false;
    QTest::newRow("escape") << QChar(27) << false;
    QTest::newRow("delete") << QChar(127) << false;
    // Unicode calls this a digit and the full-width A a letter, yet both are refused, so the
    // filter accepts ASCII only.
    QTest::newRow("Arabic-Indic zero") << QChar(0x0660) << false;
    QTest::newRow("full-width A") << QChar(0xFF21) << false;
}

void TestFilters::hexKey()
{
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    QChar typed = key;
    // The key is passed by reference: a refused key comes back as QChar(0), and an accepted one
    // comes back unchanged.
    KeyFilters::HexKey(typed);
    QCOMPARE(typed, passes ? key : QChar(0));
}

void TestFilters::decimalKey_data()
{
    // The time-out field's current text; a digit passes only while it holds fewer than three
    // characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");

    QTest::newRow("empty, digit") << "" << QChar('0') << true;
    QTest::newRow("two, digit") << "12" << QChar('9') << true;
    QTest::newRow("three, digit") << "123" << QChar('4') << false;
    // Backspace passes at any length, even over the limit, as "12345" shows, so a text that is too
    // long can still be shortened.
    QTest::newRow("three, backspace") << "123" << QChar(8) << true;
    QTest::newRow("five, backspace") << "12345" << QChar(8) << true;
    QTest::newRow("empty, backspace") << "" << QChar(8) << true;
    QTest::newRow("empty, letter") << "" << QChar('a') << false;
    QTest::newRow("two, minus") << "12" << QChar('-') << false;
    QTest::newRow("three, letter") << "123" << QChar('A') << false;
    // Length alone decides: "abc" has three characters, so even a digit is refused although the
    // field holds no digits.
    QTest::newRow("three letters, digit") << "abc" << QChar('1') << false;
    QTest::newRow("empty, Arabic-Indic five") << "" << QChar(0x0665) << false;
    QTest::newRow("empty, return") << "" << QChar(13) << false;
}

void TestFilters::decimalKey()
{
    QFETCH(QString, text);
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    QChar typed = key;
    // Same convention as HexKey: the current text is read alone, and the key is cleared to
    // QChar(0) when refused.
    KeyFilters::DecimalKey(text, typed);
    QCOMPARE(typed, passes ? key : QChar(0));
}

// QTEST_MAIN creates the application these window tests need and runs every private slot; the moc
// include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestFilters)
#include "tst_filters.moc"
