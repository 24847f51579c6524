#include "replies.h"

#include "errors.h"
#include "inttext.h"
#include "replykind.h"

namespace {

// The reply as Latin-1 characters; every position past the end reads as NUL.
class Reply {
public:
    explicit Reply(const QByteArray &bytes) : text_(QString::fromLatin1(bytes)) {}

    QChar At(qsizetype pos) const
    {
        return pos >= 0 && pos < text_.size() ? text_.at(pos) : QChar(u'\0');
    }

    // Lowest start at which every character of `pattern` matches, a '?' in
    // the pattern matching anything. The whole pattern must lie inside the
    // text: a marker cut by the end is no marker.
    std::optional<qsizetype> Find(QLatin1StringView pattern) const
    {
        for (qsizetype start = 0; start + pattern.size() <= text_.size(); ++start) {
            bool match = true;
            for (qsizetype i = 0; i < pattern.size() && match; ++i)
                match = pattern.at(i) == QLatin1Char('?') || text_.at(start + i) == pattern.at(i);
            if (match)
                return start;
        }
        return std::nullopt;
    }

    // `width` characters from `pos`, ended early by a NUL (or the end).
    QString TextField(qsizetype pos, qsizetype width) const
    {
        QString field;
        for (qsizetype i = 0; i < width; ++i) {
            const QChar c = At(pos + i);
            if (c.isNull()) {
                cutShort_ = true;
                break;
            }
            field += c;
        }
        return field;
    }

    // One character: only 0 to 9 convert.
    int Digit(qsizetype pos) const { return StrToInt(QString(At(pos))); }

    // Two characters through StrToInt, which stops at a NUL. Both go in, so
    // the error message shows a NUL and what follows it.
    int Count(qsizetype pos) const
    {
        if (At(pos).isNull() || At(pos + 1).isNull())
            cutShort_ = true;
        return StrToInt(QString(At(pos)) + At(pos + 1));
    }

    bool CutShort() const { return cutShort_; }

private:
    QString text_;
    mutable bool cutShort_ = false;
};

// Each field is converted and appended before the next one is read, so an
// exception leaves exactly the earlier writes in `out`.
void ReadSystemParameters(const Reply &reply, QList<FieldValue> &out)
{
    if (const auto at = reply.Find(QLatin1StringView("MOD:")))
        out.append(FieldValue::Digit(BoardField::Mode(), reply.Digit(*at + 4)));

    for (const Port port : Ports) {
        const auto at = reply.Find(QLatin1StringView(PortKey(port)));
        if (!at)
            continue;
        out.append(FieldValue::Digit(BoardField::Baud(port), reply.Digit(*at + 4)));
        out.append(FieldValue::Digit(BoardField::Parity(port), reply.Digit(*at + 5)));
        out.append(FieldValue::Digit(BoardField::StopBits(port), reply.Digit(*at + 6)));
    }

    for (const Timeout timeout : Timeouts) {
        if (const auto at = reply.Find(QLatin1StringView(TimeoutKey(timeout))))
            out.append(FieldValue::Text(BoardField::TimeoutOf(timeout), reply.TextField(*at + 4, 3)));
    }
}

// The slot a marker names, or nothing when the first marker is missing or
// its slot character is not 1 to 9 (a later marker is never looked at).
std::optional<std::pair<qsizetype, int>> FindSlot(const Reply &reply, QLatin1StringView marker)
{
    const auto at = reply.Find(marker);
    if (!at)
        return std::nullopt;
    const QChar slot = reply.At(*at + 5);
    if (slot < QLatin1Char('1') || slot > QLatin1Char('9'))
        return std::nullopt;
    return std::pair{*at, slot.digitValue()};
}

void ReadMeterCommand(const Reply &reply, ReplyReading &reading)
{
    const auto slot = FindSlot(reply, QLatin1StringView("COMR0?:"));
    if (!slot)
        return;
    const auto [at, k] = *slot;
    reading.slot = k;
    QList<FieldValue> &out = reading.values;
    out.append(FieldValue::Digit(BoardField::SlotEnable(k), reply.Digit(at + 7)));
    // The count is in bytes; the payload is two hex characters per byte.
    const qint64 bytes = reply.Count(at + 9);
    const QString payload = bytes > 0 ? reply.TextField(at + 12, 2 * bytes) : QString();
    out.append(FieldValue::Text(BoardField::SlotCommand(k), payload));
}

void ReadResponseHeader(const Reply &reply, ReplyReading &reading)
{
    const auto slot = FindSlot(reply, QLatin1StringView("COMP0?:"));
    if (!slot)
        return;
    const auto [at, k] = *slot;
    reading.slot = k;
    QList<FieldValue> &out = reading.values;
    for (int j = 0; j < HeaderByteCount; ++j)
        out.append(FieldValue::Text(BoardField::HeaderByte(k, j), reply.TextField(at + 7 + 2 * j, 2)));
}

} // namespace

ReplyReading ReadReply(qint32 kind, const QByteArray &text)
{
    const Reply reply(text);
    ReplyReading reading;
    try {
        switch (kind) {
        case ReplyKind::SystemParams: ReadSystemParameters(reply, reading.values); break;
        case ReplyKind::MeterCommand: ReadMeterCommand(reply, reading); break;
        case ReplyKind::ResponseHeader: ReadResponseHeader(reply, reading); break;
        default: break;
        }
    } catch (const EConvertError &e) {
        reading.error = e.Message();
    }
    reading.cutShort = reply.CutShort();
    return reading;
}

QList<BoardField> ReplyFields(qint32 kind, int slot)
{
    QList<BoardField> fields;
    switch (kind) {
    case ReplyKind::SystemParams:
        fields << BoardField::Mode();
        for (const Port port : Ports)
            fields << BoardField::Baud(port) << BoardField::Parity(port) << BoardField::StopBits(port);
        for (const Timeout timeout : Timeouts)
            fields << BoardField::TimeoutOf(timeout);
        break;
    case ReplyKind::MeterCommand:
        fields << BoardField::SlotEnable(slot) << BoardField::SlotCommand(slot);
        break;
    case ReplyKind::ResponseHeader:
        for (int j = 0; j < HeaderByteCount; ++j)
            fields << BoardField::HeaderByte(slot, j);
        break;
    default: break;
    }
    return fields;
}
