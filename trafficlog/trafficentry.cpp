/*
 * Builds TrafficEntry values stamped with the current local time and turns them into text: the
 * time, direction, escaped-text and hex columns, the single log line that joins them, and the
 * header and date lines that give a log its dates. FormatLine is assembled from TimeText,
 * DirectionText, OneLineText and HexView, and the model's cells call the same helpers, so a change
 * to any of them shows both in the window and in saved or written lines.
 */
#include "trafficentry.h"

#include <QCoreApplication>

#include "bytetext.h"

namespace {

// Upper-case hex digits indexed by a nibble; both the \xNN escapes and the hex view take their
// digits from here.
constexpr char Digits[] = "0123456789ABCDEF";

} // namespace

QString OneLineText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Only code units below 0x20 and 0x7F are escaped, and all of them fit in one byte, so two
        // digits are enough: a tab (0x09) becomes "\x09". Characters from 0x80 up pass through
        // unchanged.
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

namespace {
// Shared by the three entry makers, so every entry is stamped at the moment it is built; shown
// stays true and notKept stays 0 unless a caller changes them.
TrafficEntry Stamped(TrafficEntry::Direction direction, const QByteArray &bytes, const QString &note)
{
    TrafficEntry e;
    e.time = QDateTime::currentDateTime();
    e.direction = direction;
    e.bytes = bytes;
    e.note = note;
    return e;
}
} // namespace

TrafficEntry SentEntry(const QByteArray &bytes)
{
    return Stamped(TrafficEntry::Direction::Sent, bytes, {});
}

TrafficEntry ReceivedEntry(const QByteArray &bytes, bool shown, const QString &reason)
{
    // The reason is kept in note, and DirectionText reads it only when shown is false.
    TrafficEntry e = Stamped(TrafficEntry::Direction::Received, bytes, reason);
    e.shown = shown;
    return e;
}

TrafficEntry NoteEntry(const QString &text)
{
    return Stamped(TrafficEntry::Direction::Note, {}, text);
}

QString HexView(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    // Three characters a byte minus the trailing space, with the spaces already in place: 4 bytes
    // give 11 characters, the spaces sitting at 2, 5 and 8, so the loop writes only digits. An
    // empty input returns early because the size would be -1.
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
    if (!time.isValid())
        return QStringLiteral("--:--:--.---");
    // By hand: QDateTime::toString reads its format anew on every call.
    const QTime t = time.time();
    const int fields[] = {t.hour(), t.minute(), t.second()};
    QString out(12, Qt::Uninitialized);
    QChar *p = out.data();
    // Each field writes two digits and a colon; after seconds p is at index 9, so "14:03:07:" is
    // complete and its last colon is at index 8.
    for (const int value : fields) {
        *p++ = QLatin1Char(char('0' + value / 10));
        *p++ = QLatin1Char(char('0' + value % 10));
        *p++ = QLatin1Char(':');
    }
    // Turns the colon after the seconds into the point; the three millisecond digits then fill
    // indexes 9 to 11, e.g. 125 ms gives "125".
    p[-1] = QLatin1Char('.');
    const int ms = t.msec();
    *p++ = QLatin1Char(char('0' + ms / 100));
    *p++ = QLatin1Char(char('0' + ms / 10 % 10));
    *p++ = QLatin1Char(char('0' + ms % 10));
    return out;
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
        // The reason goes through OneLineText so that a line break in it cannot split the log
        // line.
        return QStringLiteral("received (not shown: %1)").arg(OneLineText(e.note));
    // A Note falls out of the switch to the return below, as would any value outside the three.
    case TrafficEntry::Direction::Note:
        break;
    }
    return QStringLiteral("note");
}

QString FormatLine(const TrafficEntry &e)
{
    const bool note = e.direction == TrafficEntry::Direction::Note;
    const QString text = note ? OneLineText(e.note) : EscapedText(e.bytes);
    QString line;
    // A size estimate: about 40 characters for the time, direction and separators, plus the text
    // and three characters for each hex byte.
    line.reserve(40 + text.size() + e.bytes.size() * 3);
    line += TimeText(e.time);
    line += QLatin1String("  ");
    // leftJustified pads to eight but never truncates, so "received (not shown...)" pushes the
    // text further right.
    line += DirectionText(e).leftJustified(8);
    line += QLatin1String("  ");
    if (note)
        return line + text;
    if (e.bytes.isEmpty())
        return line + QLatin1String("(no bytes)");
    line += text;
    line += QLatin1String("  |  ");
    line += HexView(e.bytes);
    // notKept is set by TrafficLog when it trims an entry for the model.
    if (e.notKept > 0)
        line += QStringLiteral("  (+%1 bytes not kept)").arg(e.notKept);
    return line;
}

QString LogHeaderLine(const QDateTime &at)
{
    const QString version = QCoreApplication::applicationVersion();
    const int offset = at.offsetFromUtc();
    // offsetFromUtc is in seconds: 3600 gives 60 minutes and "+01:00", -19800 gives 330 minutes
    // and "-05:30", and UTC gives "+00:00".
    const int minutes = qAbs(offset) / 60;
    const QString zone = QString(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("# ") + QCoreApplication::applicationName() + QLatin1Char(' ')
        + (version.isEmpty() ? QStringLiteral("(no version)") : version) + QStringLiteral(", Qt ")
        + QString::fromLatin1(qVersion()) + QStringLiteral(", ") + at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
        + zone;
}

QString DateLine(const QDate &date)
{
    return QStringLiteral("# ") + date.toString(Qt::ISODate);
}
