// The reading of one read-back reply kind (FUZZ_REPLY_KIND: 201, 1501 or
// 1502) over arbitrary bytes: NULs anywhere, any length. Each reading is
// compared with a plain model of the reply layout and checked for the
// properties the panel relies on when it applies the writes.
#include "check.h"

#include "inttext.h"
#include "replies.h"
#include "replykind.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdint>

#ifndef FUZZ_REPLY_KIND
#error "FUZZ_REPLY_KIND selects the reply kind this target reads"
#endif

namespace {

constexpr qint32 Kind = FUZZ_REPLY_KIND;

// ---------------------------------------------------------------------------
// The model: the layout read with QByteArray::indexOf and plain indexing.

struct Stop {}; // a digit or count that does not convert ends the reading

class Model {
public:
    explicit Model(const QByteArray &bytes) : b_(bytes) {}

    ReplyReading Read()
    {
        try {
            switch (Kind) {
            case ReplyKind::SystemParams: SystemParameters(); break;
            case ReplyKind::MeterCommand: MeterCommand(); break;
            case ReplyKind::ResponseHeader: ResponseHeader(); break;
            }
        } catch (const Stop &) {
        }
        return r_;
    }

private:
    char At(qsizetype i) const { return i < b_.size() ? b_.at(i) : '\0'; }

    int Digit(qsizetype i)
    {
        const char c = At(i);
        if (c >= '0' && c <= '9')
            return c - '0';
        Fail(QString(QChar(uchar(c))));
    }

    int Count(qsizetype i)
    {
        const QString two = QString(QChar(uchar(At(i)))) + QChar(uchar(At(i + 1)));
        if (const auto n = TryStrToInt(two))
            return *n;
        Fail(two);
    }

    [[noreturn]] void Fail(const QString &chars)
    {
        r_.error = InvalidIntegerMessage(chars);
        throw Stop{};
    }

    QString Text(qsizetype from, qsizetype width) const
    {
        QByteArray field;
        for (qsizetype i = from; i < from + width && At(i) != '\0'; ++i)
            field += At(i);
        return QString::fromLatin1(field);
    }

    void Pick(const QString &control, int index) { r_.writes.append({control, ControlWrite::Index, index, {}}); }
    void Set(const QString &control, const QString &text) { r_.writes.append({control, ControlWrite::Text, 0, text}); }

    void SystemParameters()
    {
        if (const qsizetype at = b_.indexOf("MOD:"); at >= 0)
            Pick("ComboBox7", Digit(at + 4));
        for (const char *port : {"Z", "A", "B", "C"}) {
            const qsizetype at = b_.indexOf(QByteArray("BA") + port + ":");
            if (at < 0)
                continue;
            Pick(QStringLiteral("BOAD") + port, Digit(at + 4));
            Pick(QStringLiteral("ODD") + port, Digit(at + 5));
            Pick(QStringLiteral("STOP") + port, Digit(at + 6));
        }
        const char *keys[] = {"OTM:", "RTM:", "ODM:"};
        for (int i = 0; i < 3; ++i) {
            if (const qsizetype at = b_.indexOf(keys[i]); at >= 0)
                Set(QStringLiteral("Edit%1").arg(i + 1), Text(at + 4, 3));
        }
    }

    // First "COMR0"/"COMP0" whose seventh character, inside the text, is ":".
    std::optional<std::pair<qsizetype, QString>> Slot(const char *head) const
    {
        for (qsizetype at = b_.indexOf(head); at >= 0; at = b_.indexOf(head, at + 1)) {
            if (at + 6 < b_.size() && b_.at(at + 6) == ':') {
                const char k = b_.at(at + 5);
                if (k < '1' || k > '9')
                    return std::nullopt;
                return std::pair{at, QString(QLatin1Char(k))};
            }
        }
        return std::nullopt;
    }

    void MeterCommand()
    {
        const auto slot = Slot("COMR0");
        if (!slot)
            return;
        const auto &[at, k] = *slot;
        Pick("COMEN" + k, Digit(at + 7));
        const int n = Count(at + 9);
        Set("COMA" + k, n > 0 ? Text(at + 12, 2 * n) : QString());
    }

    void ResponseHeader()
    {
        const auto slot = Slot("COMP0");
        if (!slot)
            return;
        const auto &[at, k] = *slot;
        for (int j = 0; j < 3; ++j)
            Set(QStringLiteral("COMBY%1%2").arg(k).arg(j + 1), Text(at + 7 + 2 * j, 2));
    }

    QByteArray b_;
    ReplyReading r_;
};

// ---------------------------------------------------------------------------
// Properties of any reading, model or not.

QString Shown(const ReplyReading &r)
{
    QStringList lines;
    for (const ControlWrite &w : r.writes) {
        lines << (w.kind == ControlWrite::Index ? QStringLiteral("%1 item %2").arg(w.control).arg(w.index)
                                                : QStringLiteral("%1 text %2").arg(w.control, Visible(w.text)));
    }
    lines << (r.error ? Visible(*r.error) : QStringLiteral("no error"));
    return lines.join(QLatin1String("; "));
}

// The controls this kind may write, in the order the reading visits them.
const QStringList &Order()
{
    static const QStringList order = [] {
        QStringList names;
        if (Kind == ReplyKind::SystemParams) {
            names << "ComboBox7";
            for (QChar p : {u'Z', u'A', u'B', u'C'})
                names << QStringLiteral("BOAD") + p << QStringLiteral("ODD") + p << QStringLiteral("STOP") + p;
            names << "Edit1" << "Edit2" << "Edit3";
        }
        for (int k = 1; k <= 9; ++k) {
            if (Kind == ReplyKind::MeterCommand)
                names << QStringLiteral("COMEN%1").arg(k) << QStringLiteral("COMA%1").arg(k);
            if (Kind == ReplyKind::ResponseHeader) {
                for (int j = 1; j <= 3; ++j)
                    names << QStringLiteral("COMBY%1%2").arg(k).arg(j);
            }
        }
        return names;
    }();
    return order;
}

bool IsList(const QString &control)
{
    return control.startsWith(QLatin1String("ComboBox")) || control.startsWith(QLatin1String("BOAD"))
        || control.startsWith(QLatin1String("ODD")) || control.startsWith(QLatin1String("STOP"))
        || control.startsWith(QLatin1String("COMEN"));
}

qsizetype LongestText(const QString &control)
{
    if (control.startsWith(QLatin1String("Edit")))
        return 3;
    if (control.startsWith(QLatin1String("COMBY")))
        return 2;
    return 2 * 99; // COMAk: at most 99 bytes of two characters
}

void CheckProperties(const QByteArray &bytes, const ReplyReading &r)
{
    const auto where = [&] { return Visible(bytes) + " -> " + Shown(r); };
    const QString latin1 = QString::fromLatin1(bytes);
    qsizetype last = -1;
    QSet<QChar> slotsNamed;
    for (const ControlWrite &w : r.writes) {
        // A known control of this kind, each at most once, in reading order.
        const qsizetype place = Order().indexOf(w.control);
        REQUIRE(place >= 0, where());
        REQUIRE(place > last, where());
        last = place;
        REQUIRE((w.kind == ControlWrite::Index) == IsList(w.control), where());
        if (w.kind == ControlWrite::Index) {
            REQUIRE(w.index >= 0 && w.index <= 9, where()); // a single digit
        } else {
            REQUIRE(!w.text.contains(QChar(u'\0')), where());
            REQUIRE(w.text.size() <= LongestText(w.control), where());
            REQUIRE(latin1.contains(w.text), where()); // copied from the reply, never made up
        }
        if (Kind != ReplyKind::SystemParams)
            slotsNamed.insert(w.control.at(Kind == ReplyKind::MeterCommand ? w.control.size() - 1 : 5));
    }
    REQUIRE(slotsNamed.size() <= 1, where()); // one slot's controls only

    if (r.error) {
        const QLatin1String tail("' is not a valid integer value");
        REQUIRE(r.error->startsWith(QLatin1Char('\'')) && r.error->endsWith(tail), where());
    }
    if (Kind == ReplyKind::MeterCommand) // enable, then payload; only the count can stop between them
        REQUIRE(r.error ? r.writes.size() <= 1 : (r.writes.size() == 0 || r.writes.size() == 2), where());
    if (Kind == ReplyKind::ResponseHeader) // no conversions: all three or nothing
        REQUIRE(!r.error && (r.writes.size() == 0 || r.writes.size() == 3), where());
}

void Check(const QByteArray &bytes)
{
    const ReplyReading got = ReadReply(Kind, bytes);
    const ReplyReading want = Model(bytes).Read();
    REQUIRE(got.writes == want.writes && got.error == want.error,
            Visible(bytes) + "\n  read:  " + Shown(got) + "\n  model: " + Shown(want));
    CheckProperties(bytes, got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *raw = reinterpret_cast<const char *>(data);
    const QByteArray bytes(raw, qsizetype(size));
    Check(bytes);

    // What the receive path keeps: the first 255 bytes, viewed in place.
    // libFuzzer's buffer ends exactly at `size`, so a read past the kept
    // bytes is a heap overflow for AddressSanitizer; no terminator hides it.
    if (size > 255)
        Check(QByteArray::fromRawData(raw, 255));

    // Past the end reads as NUL, so NULs appended change nothing: no marker
    // can end in them and every field already read NUL there.
    const ReplyReading plain = ReadReply(Kind, bytes);
    const ReplyReading padded = ReadReply(Kind, bytes + QByteArray(16, '\0'));
    REQUIRE(plain.writes == padded.writes && plain.error == padded.error,
            Visible(bytes) + "\n  as is:  " + Shown(plain) + "\n  padded: " + Shown(padded));

    // Kinds that are only shown read nothing from the same bytes.
    for (qint32 other : {ReplyKind::Idle, ReplyKind::Plain, ReplyKind::SlotAck}) {
        const ReplyReading none = ReadReply(other, bytes);
        REQUIRE(none.writes.isEmpty() && !none.error, Visible(bytes));
    }
    return 0;
}
