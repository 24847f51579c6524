#include "keyfilters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <optional>

namespace KeyFilters {

void HexKey(QChar &Key)
{
    const char16_t c = Key.unicode();
    const bool digit = c >= u'0' && c <= u'9';
    const bool upperHex = c >= u'A' && c <= u'F';
    if (!digit && !upperHex && c != Backspace)
        Key = QChar(0);
}

QString KeptText(const QLineEdit *field)
{
    QString text = field->text();
    if (field->hasSelectedText())
        text.remove(field->selectionStart(), field->selectedText().size());
    return text;
}

void DecimalKey(const QString &fieldText, QChar &Key)
{
    const char16_t c = Key.unicode();
    const bool digit = c >= u'0' && c <= u'9';
    if (!digit && c != Backspace)
        Key = QChar(0);
    else if (fieldText.size() > 2 && c != Backspace)
        Key = QChar(0);
}

namespace {

// The text a key press would type into a line edit, or backspace. Every
// character it carries is typed text to judge, invisible ones too (a soft
// hyphen, a zero-width joiner, a private-use character, either half of an
// emoji), or they would reach the field unjudged, whatever modifiers are
// held. Empty for keys that type nothing (arrows, Home, End, Delete), for
// keys whose text is a control character (Return, Tab, Escape) and for the
// Ctrl shortcuts the field takes as commands, exactly as the field tells
// them apart: with Ctrl or Ctrl+Shift held it still types a format
// character (some layouts type a zero-width non-joiner so).
QString TypedText(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace)
        return QString(QChar(Backspace));
    const QString text = event->text();
    if (text.isEmpty())
        return {};
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return {};
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (ctrl && text.front().category() != QChar::Other_Format)
        return {};
    return text;
}

class KeyPressHook : public QObject {
public:
    KeyPressHook(QLineEdit *field, KeyPressHandler handler, RefusedHandler refused)
        : QObject(field), field_(field), handler_(std::move(handler)), refused_(std::move(refused))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != field_ || forwarding_ || field_->isReadOnly())
            return false;
        if (event->type() == QEvent::KeyPress)
            return KeyPress(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::InputMethod)
            return InputMethod(static_cast<QInputMethodEvent *>(event));
        return false;
    }

private:
    // The handler's verdict on one character: what to type, or null.
    QChar Judge(QChar c)
    {
        QChar key = c;
        handler_(field_, key);
        if (key.isNull() && refused_)
            refused_(c);
        return key;
    }

    void Type(QChar c)
    {
        if (c == QChar(Backspace))
            field_->backspace();
        else
            field_->insert(QString(c));
    }

    // Each character is judged against the text as the ones before it left
    // it, as if typed one key at a time: the handler may read the field.
    // True when at least one was typed.
    bool TypeJudged(const QString &text)
    {
        bool typed = false;
        for (const QChar c : text) {
            const QChar key = Judge(c);
            if (!key.isNull()) {
                Type(key);
                typed = true;
            }
        }
        return typed;
    }

    bool KeyPress(QKeyEvent *event)
    {
        const QString typed = TypedText(event);
        if (typed.isEmpty())
            return false;
        if (typed.size() > 1) {
            // Several characters in one event: the field never sees it,
            // only what the handler lets through of each.
            TypeJudged(typed);
            return true;
        }
        const QChar key = Judge(typed.front());
        if (key == typed.front())
            return false; // the field takes the keystroke as it came
        if (!key.isNull())
            Type(key); // replaced by the handler
        return true;
    }

    // Dead keys, compose sequences and input methods. The text being
    // composed (preedit) is only shown; what the input method commits is
    // typed here, one judged character at a time.
    bool InputMethod(QInputMethodEvent *event)
    {
        const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
        if (commits) {
            // The field leaves compose mode first, with nothing typed, so
            // the commit is placed at the caret like any typing.
            if (!composing_.isEmpty())
                ShowPreedit(QString(), {});
            Commit(*event);
        }
        // What is still composed, and the caret or selection the input
        // method asks for; the field bounds their positions to its text.
        if (event->preeditString() != composing_ || !event->attributes().isEmpty())
            ShowPreedit(event->preeditString(), event->attributes());
        return true;
    }

    void Commit(const QInputMethodEvent &event)
    {
        if (event.replacementLength() <= 0) {
            TypeJudged(event.commitString());
            return;
        }
        // The commit replaces a range around the caret (an accent put on
        // the letter before it, say). The range goes first, unseen by
        // anyone, so the handler judges against the text it would leave; if
        // nothing of the commit is let through, the range comes back and
        // text, caret and selection stay as they were.
        const QString before = field_->text();
        const int caret = field_->cursorPosition();
        const int selectionStart = field_->selectionStart();
        const int selectionLength = int(field_->selectedText().size());
        const int from = qBound(0, caret + event.replacementStart(), int(before.size()));
        const int length = qBound(0, event.replacementLength(), int(before.size()) - from);
        {
            const QSignalBlocker quiet(field_);
            field_->setSelection(from, length);
            field_->del();
        }
        if (TypeJudged(event.commitString()))
            return;
        const QSignalBlocker quiet(field_);
        field_->setText(before);
        if (selectionStart >= 0 && selectionLength > 0)
            Reselect(selectionStart, selectionLength, caret);
        else
            field_->setCursorPosition(caret);
    }

    // Selects `length` characters from `start` with the caret where it was:
    // the selection runs away from the caret.
    void Reselect(int start, int length, int caret)
    {
        if (caret == start)
            field_->setSelection(start + length, -length);
        else
            field_->setSelection(start, length);
    }

    // Hands the field a preedit-only event. The field would drop the
    // selected text as composing starts, before anything is committed or
    // judged; the selection is put aside instead and taken up again when
    // composing ends, if the text is still the one it was made in.
    void ShowPreedit(const QString &preedit, const QList<QInputMethodEvent::Attribute> &attributes)
    {
        if (composing_.isEmpty() && !preedit.isEmpty() && field_->hasSelectedText()) {
            parked_ = Parked{field_->text(), field_->selectionStart(),
                             int(field_->selectedText().size()), field_->cursorPosition()};
            field_->setCursorPosition(parked_->caret);
        }
        QInputMethodEvent event(preedit, attributes);
        forwarding_ = true;
        QCoreApplication::sendEvent(field_, &event);
        forwarding_ = false;
        composing_ = preedit;
        if (composing_.isEmpty() && parked_) {
            const Parked parked = *parked_;
            parked_.reset();
            if (field_->text() == parked.text && field_->cursorPosition() == parked.caret
                && !field_->hasSelectedText())
                Reselect(parked.start, parked.length, parked.caret);
        }
    }

    struct Parked {
        QString text;
        int start;
        int length;
        int caret;
    };

    QLineEdit *field_;
    KeyPressHandler handler_;
    RefusedHandler refused_;
    QString composing_;
    std::optional<Parked> parked_;
    bool forwarding_ = false;
};

} // namespace

void HookKeyPress(QLineEdit *field, KeyPressHandler handler, RefusedHandler refused)
{
    new KeyPressHook(field, std::move(handler), std::move(refused));
}

} // namespace KeyFilters
