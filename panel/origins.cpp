#include "origins.h"

#include "inttext.h"

#include <QColor>
#include <QVariant>

namespace {

QString Clock(const QTime &at) { return at.toString(QStringLiteral("HH:mm:ss")); }

// Equal as the board takes them: numbers by value ("10" went out, "010"
// comes back), hex in either case.
bool SameValue(const FieldValue &sent, const FieldValue &read)
{
    if (sent.field.IsDigit())
        return sent.digit == read.digit;
    switch (sent.field.kind()) {
    case BoardField::Kind::Timeout:
    case BoardField::Kind::Serial:
    case BoardField::Kind::Inspector: {
        const std::optional<qint32> a = TryStrToInt(sent.text);
        const std::optional<qint32> b = TryStrToInt(read.text);
        if (a && b)
            return *a == *b;
        break;
    }
    case BoardField::Kind::SlotCommand:
    case BoardField::Kind::HeaderByte:
        return sent.text.compare(read.text, Qt::CaseInsensitive) == 0;
    default: break;
    }
    return sent.text == read.text;
}

} // namespace

// Light enough that black text keeps its contrast, and far enough apart
// (and from the unpainted white) to be told at a glance: each pair differs
// by more than 25 in CIE L*a*b*. Only the base (the text area) changes, so
// no size or margin moves.
QColor Origins::Tint(Origin origin)
{
    switch (origin) {
    case Origin::Read: return QColor(0xBD, 0xD7, 0xFF);     // light blue
    case Origin::Loaded: return QColor(0xF7, 0xC4, 0xEE);   // light pink
    case Origin::Edited: return QColor(0xFF, 0xF0, 0xA0);   // light yellow
    case Origin::Sent: return QColor(0xFF, 0xC0, 0x8C);     // light orange
    case Origin::Verified: return QColor(0xC2, 0xED, 0xC2); // light green
    case Origin::StartUp: break;
    }
    return QColor();
}

QString Origins::Name(Origin origin)
{
    switch (origin) {
    case Origin::StartUp: return QStringLiteral("start-up");
    case Origin::Read: return QStringLiteral("read");
    case Origin::Loaded: return QStringLiteral("loaded");
    case Origin::Edited: return QStringLiteral("edited");
    case Origin::Sent: return QStringLiteral("sent");
    case Origin::Verified: return QStringLiteral("verified");
    }
    return QString();
}

void Origins::Track(BoardField field, QWidget *control)
{
    Entry entry;
    entry.control = control;
    entry.startLook = control->palette();
    Show(entries_.insert(field, entry).value(), Origin::StartUp,
         QStringLiteral("Start-up value: never read from the board."));
}

QList<BoardField> Origins::StartUpFields() const
{
    QList<BoardField> fields;
    for (const BoardField field : AllFields()) {
        const auto it = entries_.constFind(field);
        if (it != entries_.constEnd() && it->origin == Origin::StartUp)
            fields << field;
    }
    return fields;
}

void Origins::Read(const FieldValue &written, const QTime &at)
{
    const auto it = entries_.find(written.field);
    if (it == entries_.end())
        return;
    it->everRead = true;
    if (!Verify(*it, written, at))
        Show(*it, Origin::Read, QStringLiteral("Read from the board at %1.").arg(Clock(at)));
}

void Origins::Confirmed(const FieldValue &board, const QTime &at)
{
    const auto it = entries_.find(board.field);
    if (it != entries_.end())
        Verify(*it, board, at);
}

bool Origins::Verify(Entry &entry, const FieldValue &board, const QTime &at)
{
    if (entry.origin != Origin::Sent || entry.tooLongToMatch || !SameValue(entry.sent, board))
        return false;
    Show(entry, Origin::Verified, QStringLiteral("Read back equal after sending at %1.").arg(Clock(at)));
    return true;
}

void Origins::Loaded(BoardField field, const QString &fileName)
{
    const auto it = entries_.find(field);
    if (it != entries_.end())
        Show(*it, Origin::Loaded, QStringLiteral("Loaded from %1.").arg(fileName));
}

void Origins::Edited(BoardField field)
{
    const auto it = entries_.find(field);
    if (it == entries_.end())
        return;
    Show(*it, Origin::Edited,
         it->everRead ? QStringLiteral("Edited since it was read.") : QStringLiteral("Edited."));
}

void Origins::Sent(const FieldValue &sent, const QTime &at)
{
    const auto it = entries_.find(sent.field);
    if (it == entries_.end())
        return;
    it->sent = sent;
    // A read-back reply holds at most 255 bytes, so a longer text can never
    // come back equal; keeping it would keep a pasted megabyte per field.
    if (it->sent.text.size() > 255) {
        it->sent.text.clear();
        it->sent.text.squeeze();
        it->tooLongToMatch = true;
    } else {
        it->tooLongToMatch = false;
    }
    Show(*it, Origin::Sent, QStringLiteral("Sent at %1; not yet read back.").arg(Clock(at)));
}

void Origins::Show(Entry &entry, Origin origin, const QString &tip)
{
    entry.origin = origin;
    QWidget *control = entry.control;
    if (!control)
        return;
    control->setProperty("origin", Name(origin));
    control->setToolTip(tip);
    // The start-up look is the control's own, inherited from the window.
    if (origin == Origin::StartUp)
        return;
    QPalette look = entry.startLook;
    if (const QColor tint = Tint(origin); tint.isValid())
        look.setColor(QPalette::Base, tint);
    control->setPalette(look);
}
