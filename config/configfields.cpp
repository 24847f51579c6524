/*
 * Converts a board's values between FieldValues and a BoardConfig, in both directions, and words
 * either one in a few words. ReadFields walks the mode, the ports, the time-outs, the slots and
 * the identity through a FieldReader, which adds a note to leftOut for each value that is present
 * but refused. FieldValuesOf emits field values in the same order. DescribeContents sums up a
 * config. DescribeFields sums up a set of fields, grouping a complete port, slot, time-out set or
 * identity under one name.
 */
#include "configfields.h"

#include "inttext.h"

#include <algorithm>

namespace {

// Accepts only ASCII hex digits, in either case.
bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Left-pads with zeros to at least `width` characters: Zeros(42, 3) gives "042".
QString Zeros(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Holds a reference to the FieldValues, which must outlive it. An absent field gives nullopt and
// no note; a field that is present but refused gives one note.
class FieldReader {
public:
    explicit FieldReader(const FieldValues &values) : values_(values) {}

    QStringList leftOut;

    // A digit through `value` (digit -> value, nullopt when it selects
    // nothing); nullopt and a note when it cannot go into a file.
    template <typename F>
    std::optional<int> Digit(BoardField field, const QString &key, F value)
    {
        // nullopt from FieldValues means the field has no value, so nothing is reported.
        const std::optional<int> digit = values_.Digit(field);
        if (!digit)
            return std::nullopt;
        // A negative digit, a list with no selection, is noted here before `value` is called, so
        // `value` only ever sees digits of 0 and above.
        if (*digit < 0) {
            leftOut << key + QStringLiteral(" (no item selected)");
            return std::nullopt;
        }
        const std::optional<int> result = value(*digit);
        if (!result)
            leftOut << key + QStringLiteral(" (item %1 is not in the list)").arg(*digit);
        return result;
    }

    // A text read as the panel sends it (through the integer conversion),
    // when it lies in lo..hi.
    std::optional<int> Number(BoardField field, const QString &key, int lo, int hi)
    {
        const std::optional<QString> text = values_.Text(field);
        if (!text)
            return std::nullopt;
        if (text->isEmpty()) {
            leftOut << key + QStringLiteral(" (empty)");
            return std::nullopt;
        }
        // Text that fails to parse and a number out of range share one note, such as
        // "timeouts.mode0 (not 0 to 999)".
        const std::optional<qint32> value = TryStrToInt(*text);
        if (!value || *value < lo || *value > hi) {
            leftOut << key + QStringLiteral(" (not %1 to %2)").arg(lo).arg(hi);
            return std::nullopt;
        }
        return *value;
    }

    // Returns the text without checks or notes; callers validate it themselves.
    std::optional<QString> Text(BoardField field) const { return values_.Text(field); }

private:
    const FieldValues &values_;
};

// Accepts 0..count-1: Below(1, 2) is 1 and Below(2, 2) is nullopt.
std::optional<int> Below(int digit, int count) { return digit < count ? std::optional<int>(digit) : std::nullopt; }

// The slot's parts are read independently, and the slot is added only when one of them was
// accepted.
void ReadSlot(FieldReader &reader, int k, BoardConfig &config)
{
    SlotConfig slot;
    slot.slot = k;
    const QString prefix = QStringLiteral("slot %1 ").arg(k);

    // A digit of 0 or 1 becomes false or true; 2 or more is noted.
    if (const auto enable = reader.Digit(BoardField::SlotEnable(k), prefix + QStringLiteral("enable"),
                                         [](int i) { return Below(i, 2); }))
        slot.enabled = *enable == 1;

    // The command must be all hex digits in an even count. Empty text passes and is kept as an
    // empty command.
    if (const std::optional<QString> command = reader.Text(BoardField::SlotCommand(k))) {
        if (!std::all_of(command->begin(), command->end(), IsHex))
            reader.leftOut << prefix + QStringLiteral("command (not only hex digits)");
        else if (command->size() % 2 != 0)
            reader.leftOut << prefix + QStringLiteral("command (odd number of hex digits)");
        else
            slot.command = command->toLatin1().toUpper();
    }

    // The bytes are stored only when all HeaderByteCount of them are present and valid. `bad` is
    // the first invalid position, counted from 1.
    std::array<QByteArray, HeaderByteCount> header;
    int present = 0;
    int bad = 0;
    for (int j = 0; j < HeaderByteCount; ++j) {
        const std::optional<QString> byte = reader.Text(BoardField::HeaderByte(k, j));
        if (!byte)
            continue;
        ++present;
        if (byte->size() == 2 && IsHex(byte->at(0)) && IsHex(byte->at(1)))
            header[j] = byte->toLatin1().toUpper();
        else if (bad == 0)
            bad = j + 1;
    }
    // When some bytes are present and all are valid, `bad` is 0 and the note names byte 1.
    if (present == HeaderByteCount && bad == 0)
        slot.header = header;
    else if (present > 0)
        reader.leftOut << prefix + QStringLiteral("header (byte %1 is not two hex digits)").arg(bad ? bad : 1);

    if (slot.enabled || slot.command || slot.header)
        config.slotList.append(slot);
}

// "slot 4", "slots 1, 2, 5", "slots 1 to 9": three or more in a row read
// as a range.
QString SlotNumbers(QList<int> numbers)
{
    // `numbers` is taken by value, so sorting leaves the caller's list alone.
    std::sort(numbers.begin(), numbers.end());
    QStringList slotNumbers;
    // For 2, 3, 4, 7, 8 this gives "2 to 4" for the run of three and "7", "8" separately: "slots 2
    // to 4, 7, 8".
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j - i >= 2) {
            slotNumbers << QStringLiteral("%1 to %2").arg(numbers[i]).arg(numbers[j]);
        } else {
            for (qsizetype n = i; n <= j; ++n)
                slotNumbers << QString::number(numbers[n]);
        }
        i = j + 1;
    }
    // Both callers pass a non-empty list; "slot" is used for exactly one number.
    return (numbers.size() == 1 ? QStringLiteral("slot ") : QStringLiteral("slots ")) + slotNumbers.join(QStringLiteral(", "));
}

} // namespace

// The reads follow file order, so leftOut comes out in file order too.
ConfigFromFields ReadFields(const FieldValues &values)
{
    FieldReader reader(values);
    BoardConfig config;

    config.mode = reader.Digit(BoardField::Mode(), QStringLiteral("mode"), [](int i) { return Below(i, ModeCount); });

    // A port is set only when at least one of its baud, parity or stop bits was accepted.
    for (const Port p : Ports) {
        const QString key = QStringLiteral("ports.") + QLatin1StringView(PortFileKey(p)) + QLatin1Char('.');
        PortConfig port;
        port.baud = reader.Digit(BoardField::Baud(p), key + QStringLiteral("baud"), BaudAtIndex);
        port.parity = reader.Digit(BoardField::Parity(p), key + QStringLiteral("parity"),
                                   [](int i) { return Below(i, ParityCount); });
        port.stopBits = reader.Digit(BoardField::StopBits(p), key + QStringLiteral("stopBits"), StopBitsAtIndex);
        if (port.baud || port.parity || port.stopBits)
            config.port(p) = port;
    }

    // Each time-out slot is assigned even when the read gives nullopt.
    for (const Timeout t : Timeouts)
        config.timeout(t) = reader.Number(BoardField::TimeoutOf(t),
                                          QStringLiteral("timeouts.") + QLatin1StringView(TimeoutFileKey(t)), 0, 999);

    for (int k = 1; k <= SlotCount; ++k)
        ReadSlot(reader, k, config);

    // The range 0..99999999 fits in an int, so the cast to quint32 keeps the value.
    if (const auto serial = reader.Number(BoardField::Serial(), QStringLiteral("identity.serial"), 0, 99999999))
        config.identitySerial = quint32(*serial);
    // Stored as three digits, the same form FieldValuesOf writes.
    if (const auto inspector = reader.Number(BoardField::Inspector(), QStringLiteral("identity.inspector"), 0, 999))
        config.inspector = Zeros(*inspector, 3);

    return {config, reader.leftOut};
}

// Emits values in the order ReadFields reads, and only for the values the config holds.
QList<FieldValue> FieldValuesOf(const BoardConfig &config)
{
    QList<FieldValue> values;
    const auto digit = [&](BoardField field, int i) { values.append(FieldValue::Digit(field, i)); };
    const auto text = [&](BoardField field, const QString &t) { values.append(FieldValue::Text(field, t)); };

    if (config.mode)
        digit(BoardField::Mode(), *config.mode);
    for (const Port p : Ports) {
        const std::optional<PortConfig> &port = config.port(p);
        if (!port)
            continue;
        if (port->baud)
            digit(BoardField::Baud(p), BaudIndex(*port->baud).value_or(-1));
        if (port->parity)
            digit(BoardField::Parity(p), *port->parity);
        if (port->stopBits)
            digit(BoardField::StopBits(p), StopBitsIndex(*port->stopBits).value_or(-1));
    }
    for (const Timeout t : Timeouts) {
        if (const std::optional<int> &value = config.timeout(t))
            text(BoardField::TimeoutOf(t), Zeros(*value, 3));
    }
    for (const SlotConfig &slot : config.slotList) {
        if (slot.enabled)
            digit(BoardField::SlotEnable(slot.slot), *slot.enabled ? 1 : 0);
        if (slot.command)
            text(BoardField::SlotCommand(slot.slot), QString::fromLatin1(*slot.command));
        if (slot.header) {
            for (int j = 0; j < HeaderByteCount; ++j)
                text(BoardField::HeaderByte(slot.slot, j), QString::fromLatin1((*slot.header)[j]));
        }
    }
    if (config.identitySerial)
        text(BoardField::Serial(), Zeros(int(*config.identitySerial), 8));
    if (config.inspector) {
        // The list's items are three digits, as the device keeps the code.
        bool digits = false;
        const int code = config.inspector->toInt(&digits);
        // Text that toInt parses as a non-negative number is padded to three digits; any other
        // text is written unchanged.
        text(BoardField::Inspector(), digits && code >= 0 ? Zeros(code, 3) : *config.inspector);
    }
    return values;
}

QString DescribeContents(const BoardConfig &config, bool identity)
{
    QStringList parts;
    if (config.mode)
        parts << QStringLiteral("mode");
    QStringList ports;
    for (const Port port : Ports) {
        if (config.port(port))
            ports << QLatin1StringView(PortFileKey(port));
    }
    if (!ports.isEmpty())
        parts << QStringLiteral("ports %1").arg(ports.join(QStringLiteral(", ")));
    // Counts how many time-outs the config holds.
    const auto timeouts = std::count_if(Timeouts.begin(), Timeouts.end(),
                                        [&](Timeout t) { return config.timeout(t).has_value(); });
    if (timeouts > 0)
        parts << (timeouts == 1 ? QStringLiteral("1 time-out") : QStringLiteral("%1 time-outs").arg(timeouts));
    QList<int> numbers;
    for (const SlotConfig &slot : config.slotList)
        numbers << slot.slot;
    if (!numbers.isEmpty())
        parts << SlotNumbers(numbers);
    if (identity && (config.identitySerial || config.inspector))
        parts << QStringLiteral("identity");
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
}

// Each `has` is a linear search of `fields`.
QString DescribeFields(const QList<BoardField> &fields)
{
    const auto has = [&](BoardField field) { return fields.contains(field); };
    QStringList parts;
    if (has(BoardField::Mode()))
        parts << QStringLiteral("mode");

    // Whole ports and whole slots by name or number, as DescribeContents
    // words a file; the parts of one named on their own.
    QStringList ports;
    QStringList portParts;
    for (const Port p : Ports) {
        // With all three of a port's fields present, the port is named by its file key. Otherwise
        // each field it has is named on its own.
        const std::array<BoardField, 3> of{BoardField::Baud(p), BoardField::Parity(p), BoardField::StopBits(p)};
        const auto count = std::count_if(of.begin(), of.end(), has);
        if (count == qsizetype(of.size()))
            ports << QLatin1StringView(PortFileKey(p));
        else
            for (const BoardField field : of)
                if (has(field))
                    portParts << FieldName(field);
    }
    if (!ports.isEmpty())
        parts << QStringLiteral("ports %1").arg(ports.join(QStringLiteral(", ")));
    // The loose port fields follow the group of whole ports.
    parts << portParts;

    const auto timeouts = std::count_if(Timeouts.begin(), Timeouts.end(),
                                        [&](Timeout t) { return has(BoardField::TimeoutOf(t)); });
    // Only the complete set is grouped, as "3 time-outs" when there are three; otherwise each
    // present time-out is named.
    if (timeouts == qsizetype(Timeouts.size())) {
        parts << QStringLiteral("%1 time-outs").arg(timeouts);
    } else {
        for (const Timeout t : Timeouts)
            if (has(BoardField::TimeoutOf(t)))
                parts << FieldName(BoardField::TimeoutOf(t));
    }

    QList<int> wholeSlots;
    QStringList slotParts;
    for (int k = 1; k <= SlotCount; ++k) {
        int header = 0;
        for (int j = 0; j < HeaderByteCount; ++j)
            header += has(BoardField::HeaderByte(k, j)) ? 1 : 0;
        const bool enable = has(BoardField::SlotEnable(k));
        const bool command = has(BoardField::SlotCommand(k));
        // A slot is whole only with its enable, its command and every header byte present.
        if (enable && command && header == HeaderByteCount) {
            wholeSlots << k;
            continue;
        }
        if (enable)
            slotParts << FieldName(BoardField::SlotEnable(k));
        if (command)
            slotParts << FieldName(BoardField::SlotCommand(k));
        // A full header without the rest of the slot reads "slot k header"; the bytes of a partial
        // header are each named.
        if (header == HeaderByteCount)
            slotParts << QStringLiteral("slot %1 header").arg(k);
        else
            for (int j = 0; j < HeaderByteCount; ++j)
                if (has(BoardField::HeaderByte(k, j)))
                    slotParts << FieldName(BoardField::HeaderByte(k, j));
    }
    // The slot parts come before the whole slots, as in "slot 1 header; slots 2 to 9".
    parts << slotParts;
    if (!wholeSlots.isEmpty())
        parts << SlotNumbers(wholeSlots);

    // "identity" needs both the serial and the inspector; one alone is named by its field name.
    if (has(BoardField::Serial()) && has(BoardField::Inspector()))
        parts << QStringLiteral("identity");
    else if (has(BoardField::Serial()))
        parts << FieldName(BoardField::Serial());
    else if (has(BoardField::Inspector()))
        parts << FieldName(BoardField::Inspector());
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
}
