/*
 * Converts a board's settings between the panel's controls, held in a ControlValues table keyed by
 * objectName, and a BoardConfig, in both directions, and sums up a config in a few words.
 * ReadControls walks the mode, the four ports, the three time-outs, each slot and the identity, in
 * that order, through a ControlReader. The reader looks up each control and adds a note to leftOut
 * for every value that is present but cannot go into a file. ControlWritesFor turns a config back
 * into control writes in the same order, and ControlValues::Apply replays such writes into the
 * table.
 */
#include "boardcontrols.h"

#include "commands.h"
#include "inttext.h"

#include <algorithm>

namespace {

// Wraps a Latin-1 objectName from the header's tables as a QString, so it can be looked up in
// ControlValues.
QString Name(const char *control) { return QLatin1StringView(control); }

// Joins the stem, the slot number and, when above zero, the position: SlotName("COMBY", 3, 2)
// gives "COMBY32", and SlotName("COMA", 10) gives "COMA10".
QString SlotName(const char *stem, int slot, int position = 0)
{
    QString name = QLatin1StringView(stem) + QString::number(slot);
    if (position > 0)
        name += QString::number(position);
    return name;
}

// Accepts only ASCII hex digits, in either case; any other character is false.
bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Left-pads the decimal value with zeros to at least `width` characters: Zeros(7, 3) gives "007".
// A value that is already wider is kept whole.
QString Zeros(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Holds a reference to the table, so the ControlValues must outlive the reader. An absent control
// yields nullopt and no note; a control that is present but refused yields nullopt and exactly one
// note.
class ControlReader {
public:
    explicit ControlReader(const ControlValues &values) : values_(values) {}

    // Grows in the order the reads are made; ReadControls makes them in file order.
    QStringList leftOut;

    // A list's index through `value` (index -> value, nullopt when the list
    // has no such item); nullopt and a note when it cannot go into a file.
    template <typename F>
    std::optional<int> List(const QString &control, const QString &key, F value)
    {
        // The list is not in the table, so there is nothing to read and nothing to report.
        const auto it = values_.index.constFind(control);
        if (it == values_.index.constEnd())
            return std::nullopt;
        // A negative index is a list with no selection, which the file cannot hold.
        if (*it < 0) {
            leftOut << key + QStringLiteral(" (no item selected)");
            return std::nullopt;
        }
        // `value` decides which indexes the file accepts. The mode's lambda, for example, maps
        // 0..2 to itself and refuses 3.
        const std::optional<int> result = value(*it);
        if (!result)
            leftOut << key + QStringLiteral(" (item %1 is not in the list)").arg(*it);
        return result;
    }

    // A field's text read as the panel sends it (through the integer
    // conversion), when it lies in lo..hi.
    std::optional<int> Number(const QString &control, const QString &key, int lo, int hi)
    {
        const auto it = values_.text.constFind(control);
        if (it == values_.text.constEnd())
            return std::nullopt;
        // An empty field gets its own note, so that it is not reported as out of range.
        if (it->isEmpty()) {
            leftOut << key + QStringLiteral(" (empty)");
            return std::nullopt;
        }
        // Parsed the way the panel converts the text. Text that fails to parse and a number
        // outside lo..hi give the same note: "1000" for the mode 0 time-out gives "timeouts.mode0
        // (not 0 to 999)".
        const std::optional<qint32> value = TryStrToInt(*it);
        if (!value || *value < lo || *value > hi) {
            leftOut << key + QStringLiteral(" (not %1 to %2)").arg(lo).arg(hi);
            return std::nullopt;
        }
        return *value;
    }

    // Returns a pointer into the table, or null when the control is absent. It does no checks and
    // adds no notes, so callers validate the text themselves.
    const QString *Text(const QString &control) const
    {
        const auto it = values_.text.constFind(control);
        return it == values_.text.constEnd() ? nullptr : &*it;
    }

private:
    const ControlValues &values_;
};

// Reads slot k's enable list, command field and three header fields, each on its own. The slot is
// added to slotList only when at least one part was accepted, so a slot whose present controls
// were all refused shows up only in leftOut.
void ReadSlot(ControlReader &reader, int k, BoardConfig &config)
{
    SlotConfig slot;
    slot.slot = k;
    const QString prefix = QStringLiteral("slot %1 ").arg(k);

    // Index 0 becomes false and index 1 becomes true; 2 or more is noted as not in the list.
    if (const auto enable = reader.List(SlotName("COMEN", k), prefix + QStringLiteral("enable"),
                                        [](int i) { return i <= 1 ? std::optional<int>(i) : std::nullopt; }))
        slot.enabled = *enable == 1;

    // The command must be all hex digits, in an even count so it forms whole bytes. Empty text
    // passes both checks and is kept as an empty command, which also makes the slot count as
    // present.
    if (const QString *command = reader.Text(SlotName("COMA", k))) {
        if (!std::all_of(command->begin(), command->end(), IsHex))
            reader.leftOut << prefix + QStringLiteral("command (not only hex digits)");
        else if (command->size() % 2 != 0)
            reader.leftOut << prefix + QStringLiteral("command (odd number of hex digits)");
        else
            slot.command = command->toLatin1().toUpper();
    }

    // The bytes are gathered first and stored only as a complete set. `bad` records the first
    // position, counted from 1, whose text is not two hex digits.
    std::array<QByteArray, 3> header;
    int present = 0;
    int bad = 0;
    for (int j = 0; j < 3; ++j) {
        const QString *byte = reader.Text(SlotName("COMBY", k, j + 1));
        if (!byte)
            continue;
        ++present;
        if (byte->size() == 2 && IsHex(byte->at(0)) && IsHex(byte->at(1)))
            header[j] = byte->toLatin1().toUpper();
        else if (bad == 0)
            bad = j + 1;
    }
    // The header is all or nothing. With COMBY52 set to "G1", `bad` is 2 and the note names byte
    // 2. When only one or two bytes are present and all of them are valid, `bad` stays 0 and the
    // note names byte 1.
    if (present == 3 && bad == 0)
        slot.header = header;
    else if (present > 0)
        reader.leftOut << prefix + QStringLiteral("header (byte %1 is not two hex digits)").arg(bad ? bad : 1);

    if (slot.enabled || slot.command || slot.header)
        config.slotList.append(slot);
}

} // namespace

// Because insert overwrites, a later write to the same control replaces an earlier one. An Index
// write goes only into `index` and a Text write only into `text`.
void ControlValues::Apply(const QList<ControlWrite> &writes)
{
    for (const ControlWrite &write : writes) {
        if (write.kind == ControlWrite::Index)
            index.insert(write.control, write.index);
        else
            text.insert(write.control, write.text);
    }
}

// The reads follow file order (mode, ports, time-outs, slots 1..SlotCount, identity), which gives
// leftOut the same order.
ConfigFromControls ReadControls(const ControlValues &values)
{
    ControlReader reader(values);
    BoardConfig config;

    config.mode = reader.List(Name("ComboBox7"), QStringLiteral("mode"),
                              [](int i) { return i <= 2 ? std::optional<int>(i) : std::nullopt; });

    // Ports are read in PortControls order, each under the key prefix "ports." + PortKeys[p] +
    // ".". A port is set only when at least one of its three lists was accepted.
    for (int p = 0; p < 4; ++p) {
        const QString key = QStringLiteral("ports.") + QLatin1StringView(PortKeys[p]) + QLatin1Char('.');
        PortConfig port;
        port.baud = reader.List(Name(PortControls[p].baud), key + QStringLiteral("baud"), BaudAtIndex);
        // A parity index is accepted when ParityName gives a non-empty name for it.
        port.parity = reader.List(Name(PortControls[p].parity), key + QStringLiteral("parity"),
                                  [](int i) { return ParityName(i).isEmpty() ? std::nullopt : std::optional<int>(i); });
        port.stopBits = reader.List(Name(PortControls[p].stop), key + QStringLiteral("stopBits"), StopBitsAtIndex);
        if (port.baud || port.parity || port.stopBits)
            config.ports[p] = port;
    }

    // The member pointer in TimeoutControls picks the BoardConfig field, which is assigned even
    // when the read gives nullopt.
    for (const TimeoutControlNames &field : TimeoutControls)
        config.*field.member = reader.Number(Name(field.edit), QStringLiteral("timeouts.") + QLatin1StringView(field.key), 0, 999);

    for (int k = 1; k <= SlotCount; ++k)
        ReadSlot(reader, k, config);

    // The range 0..99999999 fits in an int, so the cast to quint32 keeps the value.
    if (const auto serial = reader.Number(QStringLiteral("PCBSN"), QStringLiteral("identity.serial"), 0, 99999999))
        config.identitySerial = quint32(*serial);
    // Stored as three digits, so "42" becomes "042", the same form ControlWritesFor writes.
    if (const auto inspector = reader.Number(QStringLiteral("JIANZHI"), QStringLiteral("identity.inspector"), 0, 999))
        config.inspector = Zeros(*inspector, 3);

    return {config, reader.leftOut};
}

// Emits writes in the order ReadControls reads, and only for the values the config holds.
QList<ControlWrite> ControlWritesFor(const BoardConfig &config)
{
    QList<ControlWrite> writes;
    // Each kind of write fills only its own payload; the other one is left as 0 or an empty
    // string.
    const auto index = [&](const QString &control, int i) { writes.append({control, ControlWrite::Index, i, QString()}); };
    const auto text = [&](const QString &control, const QString &t) { writes.append({control, ControlWrite::Text, 0, t}); };

    if (config.mode)
        index(Name("ComboBox7"), *config.mode);
    for (int p = 0; p < 4; ++p) {
        const std::optional<PortConfig> &port = config.ports[p];
        if (!port)
            continue;
        if (port->baud)
            index(Name(PortControls[p].baud), BaudIndex(*port->baud).value_or(-1));
        if (port->parity)
            index(Name(PortControls[p].parity), *port->parity);
        if (port->stopBits)
            index(Name(PortControls[p].stop), StopBitsIndex(*port->stopBits).value_or(-1));
    }
    for (const TimeoutControlNames &field : TimeoutControls) {
        if (const std::optional<int> &value = config.*field.member)
            text(Name(field.edit), Zeros(*value, 3));
    }
    for (const SlotConfig &slot : config.slotList) {
        if (slot.enabled)
            index(SlotName("COMEN", slot.slot), *slot.enabled ? 1 : 0);
        if (slot.command)
            text(SlotName("COMA", slot.slot), QString::fromLatin1(*slot.command));
        if (slot.header) {
            // The three header bytes go to COMBYk1, COMBYk2 and COMBYk3.
            for (int j = 0; j < 3; ++j)
                text(SlotName("COMBY", slot.slot, j + 1), QString::fromLatin1((*slot.header)[j]));
        }
    }
    if (config.identitySerial)
        text(QStringLiteral("PCBSN"), Zeros(int(*config.identitySerial), 8));
    if (config.inspector) {
        // The list's items are three digits, as the device keeps the code.
        bool digits = false;
        const int code = config.inspector->toInt(&digits);
        // Text that toInt parses as a non-negative number is re-padded, so "42" becomes "042". Any
        // other text is written unchanged.
        text(QStringLiteral("JIANZHI"), digits && code >= 0 ? Zeros(code, 3) : *config.inspector);
    }
    return writes;
}

// The parts are joined with "; ", and the result is "nothing" when no part applies.
QString DescribeContents(const BoardConfig &config, bool identity)
{
    QStringList parts;
    if (config.mode)
        parts << QStringLiteral("mode");
    QStringList ports;
    for (int p = 0; p < 4; ++p) {
        if (config.ports[p])
            ports << QLatin1StringView(PortKeys[p]);
    }
    if (!ports.isEmpty())
        parts << QStringLiteral("ports %1").arg(ports.join(QStringLiteral(", ")));
    // Counts how many of the three time-outs the config holds.
    const int timeouts = int(bool(config.mode0Timeout)) + int(bool(config.pollingInterval)) + int(bool(config.readTimeout));
    if (timeouts > 0)
        parts << (timeouts == 1 ? QStringLiteral("1 time-out") : QStringLiteral("%1 time-outs").arg(timeouts));
    QList<int> numbers;
    for (const SlotConfig &slot : config.slotList)
        numbers << slot.slot;
    // Sorting lets runs be found whatever the order of slotList.
    std::sort(numbers.begin(), numbers.end());
    // Three or more in a row read as a range: "slots 1 to 9", "slots 1, 2, 5".
    QStringList slotNumbers;
    // For 1, 2, 3, 5, 6, the first pass stops at j=2, giving "1 to 3". The next pass covers 5 and
    // 6, a run of only two, which are listed singly: "slots 1 to 3, 5, 6".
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
    // Uses "slot" only when there is exactly one number.
    if (!numbers.isEmpty())
        parts << (numbers.size() == 1 ? QStringLiteral("slot ") : QStringLiteral("slots ")) + slotNumbers.join(QStringLiteral(", "));
    if (identity && (config.identitySerial || config.inspector))
        parts << QStringLiteral("identity");
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
}
