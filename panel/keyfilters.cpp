#include "keyfilters.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace KeyFilters {

void HexKey(QChar &Key)
{
    const char16_t c = Key.unicode();
    const bool digit = c >= u'0' && c <= u'9';
    const bool upperHex = c >= u'A' && c <= u'F';
    if (!digit && !upperHex && c != Backspace)
        Key = QChar(0);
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

// The text a key press would type into a line edit: its printable
// characters, or backspace. Empty for keys that type nothing (arrows, Home,
// End, Delete) and for control and Ctrl shortcuts, which the field handles
// as commands rather than text.
QString TypedText(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace)
        return QString(QChar(Backspace));
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return {};
    const QString text = event->text();
    for (const QChar c : text)
        if (!c.isPrint())
            return {};
    return text;
}

class KeyPressHook : public QObject {
public:
    KeyPressHook(QLineEdit *field, KeyPressHandler handler)
        : QObject(field), field_(field), handler_(std::move(handler))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != field_ || event->type() != QEvent::KeyPress)
            return false;
        const QString typed = TypedText(static_cast<QKeyEvent *>(event));
        if (typed.isEmpty())
            return false;
        QString kept;
        for (QChar c : typed) {
            QChar key = c;
            handler_(field_, key);
            if (!key.isNull())
                kept += key;
        }
        if (kept == typed)
            return false; // the field takes the keystroke as it came
        // Some or all of it was refused (or replaced): the field never sees
        // the original keystroke, only what the handler let through.
        for (const QChar c : kept) {
            if (c == QChar(Backspace))
                field_->backspace();
            else
                field_->insert(QString(c));
        }
        return true;
    }

private:
    QLineEdit *field_;
    KeyPressHandler handler_;
};

} // namespace

void HookKeyPress(QLineEdit *field, KeyPressHandler handler)
{
    new KeyPressHook(field, std::move(handler));
}

} // namespace KeyFilters
