// Characters that reach the filtered fields other than one key per
// character: dead keys, compose sequences and input methods (which commit
// text in an input-method event, possibly replacing a range or carrying
// attributes), and key events that carry several characters. Each character
// must meet the same key filter as a typed one, judged against the text as
// it grows, and text still being composed must never land unjudged.
#include "controls.h"
#include "tform1.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

// One event as a platform would deliver it to the field.
struct Input {
    enum Kind { Key, Commit, Preedit } kind;
    QString text;
    int replaceFrom = 0; // relative to the caret, as input methods give it
    int replaceLength = 0;
    QList<QInputMethodEvent::Attribute> attributes = {};
};

Input KeyText(const QString &text) { return {Input::Key, text}; }
Input Compose(const QString &preedit) { return {Input::Preedit, preedit}; }
Input Commit(const QString &text, int from = 0, int length = 0,
             const QList<QInputMethodEvent::Attribute> &attributes = {})
{
    return {Input::Commit, text, from, length, attributes};
}

// A caret move (and selection) that an input method asks for along with
// its commit: the caret at `at`, `length` characters selected from there.
QInputMethodEvent::Attribute SelectionAttribute(int at, int length)
{
    return {QInputMethodEvent::Selection, at, length};
}

void Deliver(QLineEdit *field, const Input &input)
{
    switch (input.kind) {
    case Input::Key: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, input.text);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, input.text);
        QCoreApplication::sendEvent(field, &release);
        break;
    }
    case Input::Preedit: {
        QInputMethodEvent event(input.text, {});
        QCoreApplication::sendEvent(field, &event);
        break;
    }
    case Input::Commit: {
        QInputMethodEvent event(QString(), input.attributes);
        event.setCommitString(input.text, input.replaceFrom, input.replaceLength);
        QCoreApplication::sendEvent(field, &event);
        break;
    }
    }
}

// The text before the events, with the caret at its end or the given
// characters selected (caret after them).
struct Start {
    QString text;
    int selectFrom = -1;
    int selectLength = 0;
};

} // namespace

Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Start)

class TestComposedInput : public QObject {
    Q_OBJECT

private slots:
    void eachCharacterJudged_data();
    void eachCharacterJudged();
};

void TestComposedInput::eachCharacterJudged_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QList<Input>>("inputs");
    QTest::addColumn<QStringList>("texts"); // the field's text after each input

    const QString acute = QStringLiteral("\u00b4");
    const QString eAcute = QStringLiteral("\u00e9");

    // Hex payload field.
    QTest::newRow("dead acute then e")
        << "COMA1" << Start{"AB"} << QList<Input>{Compose(acute), Commit(eAcute)} << QStringList{"AB", "AB"};
    QTest::newRow("composed hex digit lands")
        << "COMA1" << Start{"AB"} << QList<Input>{Compose("F"), Commit("F")} << QStringList{"AB", "ABF"};
    QTest::newRow("commit of several, some refused")
        << "COMA1" << Start{"AB"} << QList<Input>{Commit("1a2Bz")} << QStringList{"AB12B"};
    QTest::newRow("key event of several, some refused")
        << "COMA1" << Start{"AB"} << QList<Input>{KeyText("aF0")} << QStringList{"ABF0"};
    QTest::newRow("replacing commit refused: text stays")
        << "COMA1" << Start{"AE"} << QList<Input>{Commit(QStringLiteral("\u00c9"), -1, 1)}
        << QStringList{"AE"};
    QTest::newRow("replacing commit accepted")
        << "COMA1" << Start{"AE"} << QList<Input>{Commit("F", -1, 1)} << QStringList{"AF"};
    QTest::newRow("composing over a selection, refused")
        << "COMA1" << Start{"ABCD", 1, 2} << QList<Input>{Compose(acute), Commit(eAcute), Commit("1")}
        << QStringList{"ABCD", "ABCD", "A1D"};
    QTest::newRow("composition abandoned")
        << "COMA1" << Start{"AB"} << QList<Input>{Compose(acute), Compose(QString()), Commit("C")}
        << QStringList{"AB", "AB", "ABC"};
    QTest::newRow("commit with a caret move")
        << "COMA1" << Start{"AB"} << QList<Input>{Commit("C", 0, 0, {SelectionAttribute(0, 0)}), Commit("D")}
        << QStringList{"ABC", "DABC"};
    QTest::newRow("refused commit with a caret move")
        << "COMA1" << Start{"AB"} << QList<Input>{Commit("x", 0, 0, {SelectionAttribute(1, 0)}), Commit("D")}
        << QStringList{"AB", "ADB"};

    // Response header byte.
    QTest::newRow("header: lower-case hex composed")
        << "COMBY12" << Start{"03"} << QList<Input>{Commit("Ff"), KeyText("e1")} << QStringList{"03F", "03F1"};

    // Timeout: a digit only while the text it joins is at most two long.
    QTest::newRow("timeout: key event of three digits")
        << "Edit1" << Start{"1"} << QList<Input>{KeyText("234")} << QStringList{"123"};
    QTest::newRow("timeout: commit of three digits")
        << "Edit1" << Start{"1"} << QList<Input>{Commit("234")} << QStringList{"123"};
    QTest::newRow("timeout: one commit at a time")
        << "Edit2" << Start{"12"} << QList<Input>{Commit("3"), Commit("4")} << QStringList{"123", "123"};
    QTest::newRow("timeout: letters and full-width digit refused")
        << "Edit3" << Start{""} << QList<Input>{Commit(QStringLiteral("x\uff155")), Commit(eAcute)}
        << QStringList{"5", "5"};
    QTest::newRow("timeout: replacing commit judged after the removal")
        << "Edit1" << Start{"123"} << QList<Input>{Commit("4", -1, 1), Commit("56", -1, 1)}
        << QStringList{"124", "125"};
    // A commit replaces the selection: what stays around it is what counts.
    QTest::newRow("timeout: a commit over a selection")
        << "Edit1" << Start{"123", 0, 3} << QList<Input>{Commit("4")} << QStringList{"4"};
    QTest::newRow("timeout: a commit over part of the text")
        << "Edit1" << Start{"123", 1, 1} << QList<Input>{Commit("45")} << QStringList{"143"};
}

void TestComposedInput::eachCharacterJudged()
{
    QFETCH(QString, field);
    QFETCH(Start, start);
    QFETCH(QList<Input>, inputs);
    QFETCH(QStringList, texts);
    QCOMPARE(inputs.size(), texts.size());

    TForm1 form;
    QLineEdit *edit = Find<QLineEdit>(form, field);
    edit->setText(start.text);
    if (start.selectFrom >= 0)
        edit->setSelection(start.selectFrom, start.selectLength);

    QStringList seen;
    for (const Input &input : inputs) {
        Deliver(edit, input);
        seen << edit->text();
    }
    QCOMPARE(seen, texts);
}

QTEST_MAIN(TestComposedInput)
#include "tst_composedinput.moc"
