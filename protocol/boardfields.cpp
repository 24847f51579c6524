/*
 * Gives ports and time-outs their wire keys and people's labels, lists and names every board
 * field, and stores field values. FieldValues keeps one value per field in a hash, so Set and both
 * Apply overloads let a later value for a field replace an earlier one. Digit and Text answer only
 * for a field of their form, and InOrder walks AllFields to hand the held values back in the
 * board's order.
 */
#include "boardfields.h"

const char *PortKey(Port port)
{
    switch (port) {
    case Port::A: return "BAA:";
    case Port::B: return "BAB:";
    case Port::C: return "BAC:";
    case Port::Master: break;
    }
    // Port::Master leaves the switch and lands here, as would any Port value outside the
    // enumerators.
    return "BAZ:";
}

const char *TimeoutKey(Timeout timeout)
{
    switch (timeout) {
    case Timeout::PollingInterval: return "RTM:";
    case Timeout::ReadTimeout: return "ODM:";
    case Timeout::Mode0: break;
    }
    // Timeout::Mode0, and any unlisted value, falls through to the mode 0 key.
    return "OTM:";
}

QString PortLabel(Port port)
{
    switch (port) {
    case Port::A: return QStringLiteral("port A");
    case Port::B: return QStringLiteral("port B");
    case Port::C: return QStringLiteral("port C");
    case Port::Master: break;
    }
    return QStringLiteral("master port");
}

QString TimeoutLabel(Timeout timeout)
{
    switch (timeout) {
    case Timeout::PollingInterval: return QStringLiteral("polling interval");
    case Timeout::ReadTimeout: return QStringLiteral("read time-out");
    case Timeout::Mode0: break;
    }
    return QStringLiteral("mode 0 time-out");
}

size_t qHash(BoardField field, size_t seed) noexcept
{
    // Kind goes in bits 16 up, slot, port or time-out in bits 8 to 15, byte in 0 to 7; each is a
    // quint8, so they never overlap: HeaderByte(3, 2) packs to 0x070302.
    return ::qHash((uint(field.kind()) << 16) | (uint(field.slot()) << 8) | uint(field.byte()), seed);
}

QList<BoardField> AllFields()
{
    // 1 mode + 4 ports × 3 + 3 time-outs + 9 slots × 5 + serial and inspector gives 63 fields.
    QList<BoardField> fields{BoardField::Mode()};
    for (const Port port : Ports)
        fields << BoardField::Baud(port) << BoardField::Parity(port) << BoardField::StopBits(port);
    for (const Timeout timeout : Timeouts)
        fields << BoardField::TimeoutOf(timeout);
    for (int k = 1; k <= SlotCount; ++k) {
        fields << BoardField::SlotEnable(k) << BoardField::SlotCommand(k);
        for (int j = 0; j < HeaderByteCount; ++j)
            fields << BoardField::HeaderByte(k, j);
    }
    fields << BoardField::Serial() << BoardField::Inspector();
    return fields;
}

QString FieldName(BoardField field)
{
    using Kind = BoardField::Kind;
    switch (field.kind()) {
    case Kind::Mode: return QStringLiteral("mode");
    case Kind::Baud: return PortLabel(field.port()) + QStringLiteral(" baud");
    case Kind::Parity: return PortLabel(field.port()) + QStringLiteral(" parity");
    case Kind::StopBits: return PortLabel(field.port()) + QStringLiteral(" stop bits");
    case Kind::Timeout: return TimeoutLabel(field.timeout());
    case Kind::SlotEnable: return QStringLiteral("slot %1 enable").arg(field.slot());
    case Kind::SlotCommand: return QStringLiteral("slot %1 command").arg(field.slot());
    // The byte is held from 0 but named from 1: byte 0 reads "header byte 1".
    case Kind::HeaderByte: return QStringLiteral("slot %1 header byte %2").arg(field.slot()).arg(field.byte() + 1);
    case Kind::Serial: return QStringLiteral("serial");
    case Kind::Inspector: return QStringLiteral("inspector");
    }
    return {};
}

void FieldValues::Apply(const QList<FieldValue> &values)
{
    for (const FieldValue &value : values)
        Set(value);
}

void FieldValues::Apply(const FieldValues &values)
{
    for (const FieldValue &value : values.values_)
        Set(value);
}

std::optional<int> FieldValues::Digit(BoardField field) const
{
    const auto it = values_.constFind(field);
    // The field's kind decides the form, not what was stored: a value held for a text field gives
    // nothing here.
    if (it == values_.constEnd() || !field.IsDigit())
        return std::nullopt;
    return it->digit;
}

std::optional<QString> FieldValues::Text(BoardField field) const
{
    const auto it = values_.constFind(field);
    if (it == values_.constEnd() || field.IsDigit())
        return std::nullopt;
    return it->text;
}

std::optional<FieldValue> FieldValues::Value(BoardField field) const
{
    const auto it = values_.constFind(field);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

QList<FieldValue> FieldValues::InOrder() const
{
    QList<FieldValue> out;
    // The hash's order is arbitrary, so the order comes from AllFields; a value for a field
    // AllFields never yields, such as slot 10, is left out.
    for (const BoardField field : AllFields()) {
        if (const auto it = values_.constFind(field); it != values_.constEnd())
            out << *it;
    }
    return out;
}
