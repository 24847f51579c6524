#include "trafficentry.h"

namespace {

constexpr char Digits[] = "0123456789ABCDEF";

} // namespace

QString OneLineText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F) {
            out += QLatin1String("\\x");
            out += QLatin1Char(Digits[u >> 4]);
            out += QLatin1Char(Digits[u & 0xF]);
        } else {
            out += c;
        }
    }
    return out;
}

TrafficEntry SentEntry(const QByteArray &bytes)
{
    TrafficEntry e;
    e.time = QDateTime::currentDateTime();
    e.direction = TrafficEntry::Direction::Sent;
    e.bytes = bytes;
    return e;
}

TrafficEntry ReceivedEntry(const QByteArray &bytes, bool shown, const QString &reason)
{
    TrafficEntry e;
    e.time = QDateTime::currentDateTime();
    e.direction = TrafficEntry::Direction::Received;
    e.bytes = bytes;
    e.shown = shown;
    e.note = reason;
    return e;
}

TrafficEntry NoteEntry(const QString &text)
{
    TrafficEntry e;
    e.time = QDateTime::currentDateTime();
    e.direction = TrafficEntry::Direction::Note;
    e.note = text;
    return e;
}

QString EscapedText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1String("\\x");
            out += QLatin1Char(Digits[b >> 4]);
            out += QLatin1Char(Digits[b & 0xF]);
        }
    }
    return out;
}

QString HexView(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QString out(bytes.size() * 3 - 1, QLatin1Char(' '));
    QChar *p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        p[i * 3] = QLatin1Char(Digits[b >> 4]);
        p[i * 3 + 1] = QLatin1Char(Digits[b & 0xF]);
    }
    return out;
}

QString TimeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss.zzz")) : QStringLiteral("--:--:--.---");
}

QString DirectionText(const TrafficEntry &e)
{
    switch (e.direction) {
    case TrafficEntry::Direction::Sent:
        return QStringLiteral("sent");
    case TrafficEntry::Direction::Received:
        if (e.shown)
            return QStringLiteral("received");
        if (e.note.isEmpty())
            return QStringLiteral("received (not shown)");
        return QStringLiteral("received (not shown: %1)").arg(OneLineText(e.note));
    case TrafficEntry::Direction::Note:
        break;
    }
    return QStringLiteral("note");
}

QString FormatLine(const TrafficEntry &e)
{
    QString line = TimeText(e.time);
    line += QLatin1String("  ");
    line += DirectionText(e).leftJustified(8);
    line += QLatin1String("  ");
    if (e.direction == TrafficEntry::Direction::Note)
        return line + OneLineText(e.note);
    if (e.bytes.isEmpty())
        return line + QLatin1String("(no bytes)");
    line += EscapedText(e.bytes);
    line += QLatin1String("  |  ");
    line += HexView(e.bytes);
    return line;
}
