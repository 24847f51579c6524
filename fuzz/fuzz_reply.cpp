// The reading of one read-back reply kind (FUZZ_REPLY_KIND: 201, 1501 or
// 1502) over arbitrary bytes: NULs anywhere, any length. Each reading is
// compared with a plain model of the reply layout and checked for the
// properties the panel relies on when it applies the values.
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

    void Pick(BoardField field, int digit) { r_.values.append(FieldValue::Digit(field, digit)); }
    void Set(BoardField field, const QString &text) { r_.values.append(FieldValue::Text(field, text)); }

    void SystemParameters()
    {
        if (const qsizetype at = b_.indexOf("MOD:"); at >= 0)
            Pick(BoardField::Mode(), Digit(at + 4));
        const std::pair<const char *, Port> ports[] = {{"Z", Port::Master}, {"A", Port::A}, {"B", Port::B}, {"C", Port::C}};
        for (const auto &[letter, port] : ports) {
            const qsizetype at = b_.indexOf(QByteArray("BA") + letter + ":");
            if (at < 0)
                continue;
            Pick(BoardField::Baud(port), Digit(at + 4));
            Pick(BoardField::Parity(port), Digit(at + 5));
            Pick(BoardField::StopBits(port), Digit(at + 6));
        }
        const std::pair<const char *, Timeout> keys[] = {
            {"OTM:", Timeout::Mode0}, {"RTM:", Timeout::PollingInterval}, {"ODM:", Timeout::ReadTimeout}};
        for (const auto &[key, timeout] : keys) {
            if (const qsizetype at = b_.indexOf(key); at >= 0)
                Set(BoardField::TimeoutOf(timeout), Text(at + 4, 3));
        }
    }

    // First "COMR0"/"COMP0" whose seventh character, inside the text, is ":".
    std::optional<std::pair<qsizetype, int>> Slot(const char *head) const
    {
        for (qsizetype at = b_.indexOf(head); at >= 0; at = b_.indexOf(head, at + 1)) {
            if (at + 6 < b_.size() && b_.at(at + 6) == ':') {
                const char k = b_.at(at + 5);
                if (k < '1' || k > '9')
                    return std::nullopt;
                return std::pair{at, k - '0'};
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
        Pick(BoardField::SlotEnable(k), Digit(at + 7));
        const int n = Count(at + 9);
        Set(BoardField::SlotCommand(k), n > 0 ? Text(at + 12, 2 * n) : QString());
    }

    void ResponseHeader()
    {
        const auto slot = Slot("COMP0");
        if (!slot)
            return;
        const auto &[at, k] = *slot;
        for (int j = 0; j < 3; ++j)
            Set(BoardField::HeaderByte(k, j), Text(at + 7 + 2 * j, 2));
    }

    QByteArray b_;
    ReplyReading r_;
};

// ---------------------------------------------------------------------------
// Properties of any reading, model or not.

QString Shown(const ReplyReading &r)
{
    QStringList lines;
    for (const FieldValue &v : r.values) {
        lines << (v.field.IsDigit() ? QStringLiteral("%1 digit %2").arg(FieldName(v.field)).arg(v.digit)
                                    : QStringLiteral("%1 text %2").arg(FieldName(v.field), Visible(v.text)));
    }
    lines << (r.error ? Visible(*r.error) : QStringLiteral("no error"));
    return lines.join(QLatin1String("; "));
}

// The fields this kind may give, in the order the reading visits them.
const QList<BoardField> &Order()
{
    static const QList<BoardField> order = [] {
        QList<BoardField> fields;
        if (Kind == ReplyKind::SystemParams) {
            fields << BoardField::Mode();
            for (const Port p : {Port::Master, Port::A, Port::B, Port::C})
                fields << BoardField::Baud(p) << BoardField::Parity(p) << BoardField::StopBits(p);
            for (const Timeout t : {Timeout::Mode0, Timeout::PollingInterval, Timeout::ReadTimeout})
                fields << BoardField::TimeoutOf(t);
        }
        for (int k = 1; k <= 9; ++k) {
            if (Kind == ReplyKind::MeterCommand)
                fields << BoardField::SlotEnable(k) << BoardField::SlotCommand(k);
            if (Kind == ReplyKind::ResponseHeader) {
                for (int j = 0; j < 3; ++j)
                    fields << BoardField::HeaderByte(k, j);
            }
        }
        return fields;
    }();
    return order;
}

qsizetype LongestText(BoardField field)
{
    switch (field.kind()) {
    case BoardField::Kind::Timeout: return 3;
    case BoardField::Kind::HeaderByte: return 2;
    default: return 2 * 99; // a slot's command: at most 99 bytes of two characters
    }
}

void CheckProperties(const QByteArray &bytes, const ReplyReading &r)
{
    const auto where = [&] { return Visible(bytes) + " -> " + Shown(r); };
    const QString latin1 = QString::fromLatin1(bytes);
    qsizetype last = -1;
    QSet<int> slotsNamed;
    for (const FieldValue &v : r.values) {
        // A field of this kind, each at most once, in reading order.
        const qsizetype place = Order().indexOf(v.field);
        REQUIRE(place >= 0, where());
        REQUIRE(place > last, where());
        last = place;
        if (v.field.IsDigit()) {
            REQUIRE(v.digit >= 0 && v.digit <= 9, where()); // a single digit
            REQUIRE(v.text.isEmpty(), where());
        } else {
            REQUIRE(v.digit == 0, where());
            REQUIRE(!v.text.contains(QChar(u'\0')), where());
            REQUIRE(v.text.size() <= LongestText(v.field), where());
            REQUIRE(latin1.contains(v.text), where()); // copied from the reply, never made up
        }
        if (Kind != ReplyKind::SystemParams)
            slotsNamed.insert(v.field.slot());
    }
    REQUIRE(slotsNamed.size() <= 1, where()); // one slot's fields only

    if (r.error) {
        const QLatin1String tail("' is not a valid integer value");
        REQUIRE(r.error->startsWith(QLatin1Char('\'')) && r.error->endsWith(tail), where());
    }
    if (Kind == ReplyKind::MeterCommand) // enable, then payload; only the count can stop between them
        REQUIRE(r.error ? r.values.size() <= 1 : (r.values.size() == 0 || r.values.size() == 2), where());
    if (Kind == ReplyKind::ResponseHeader) // no conversions: all three or nothing
        REQUIRE(!r.error && (r.values.size() == 0 || r.values.size() == 3), where());
}

void Check(const QByteArray &bytes)
{
    const ReplyReading got = ReadReply(Kind, bytes);
    const ReplyReading want = Model(bytes).Read();
    REQUIRE(got.values == want.values && got.error == want.error,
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
    REQUIRE(plain.values == padded.values && plain.error == padded.error,
            Visible(bytes) + "\n  as is:  " + Shown(plain) + "\n  padded: " + Shown(padded));

    // Kinds that are only shown read nothing from the same bytes.
    for (qint32 other : {ReplyKind::Idle, ReplyKind::Plain, ReplyKind::SlotAck}) {
        const ReplyReading none = ReadReply(other, bytes);
        REQUIRE(none.values.isEmpty() && !none.error, Visible(bytes));
    }
    return 0;
}
