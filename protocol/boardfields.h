#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <utility>

// The values a board holds, named by what they are: its operation mode, the
// line settings of its four ports, its three time-outs, each slot's enable
// flag, meter read command and response header, and its identity. Replies
// are read into these fields, files are made of them, vmuxctl judges them,
// and the panel alone knows which control shows each one.

enum class Port { Master, A, B, C };
enum class Timeout { Mode0, PollingInterval, ReadTimeout };
inline constexpr std::array<Port, 4> Ports{Port::Master, Port::A, Port::B, Port::C};
inline constexpr std::array<Timeout, 3> Timeouts{Timeout::Mode0, Timeout::PollingInterval, Timeout::ReadTimeout};

// Meter read command slots are numbered 1 to SlotCount; each has three
// response-header bytes.
inline constexpr int SlotCount = 9;
inline constexpr int HeaderByteCount = 3;

// What a digit on the wire selects, digit for digit: 3 modes; 8 baud rates;
// parity none, odd, even; 1 or 2 stop bits.
inline constexpr int ModeCount = 3;
inline constexpr std::array<int, 8> BaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int ParityCount = 3;
inline constexpr int StopBitsCount = 2;

// The key a port or a time-out goes by, in its setting command and in the
// system parameters reply: "BAZ:", "BAA:", "BAB:", "BAC:"; "OTM:", "RTM:", "ODM:".
const char *PortKey(Port port);
const char *TimeoutKey(Timeout timeout);
// The same for people: "master port", "port A"; "mode 0 time-out",
// "polling interval", "read time-out".
QString PortLabel(Port port);
QString TimeoutLabel(Timeout timeout);

class BoardField {
public:
    enum class Kind : quint8 {
        Mode,
        Baud,
        Parity,
        StopBits,
        Timeout,
        SlotEnable,
        SlotCommand,
        HeaderByte,
        Serial,
        Inspector,
    };

    constexpr BoardField() = default;
    static constexpr BoardField Mode() { return BoardField(Kind::Mode); }
    static constexpr BoardField Baud(Port port) { return BoardField(Kind::Baud, int(port)); }
    static constexpr BoardField Parity(Port port) { return BoardField(Kind::Parity, int(port)); }
    static constexpr BoardField StopBits(Port port) { return BoardField(Kind::StopBits, int(port)); }
    static constexpr BoardField TimeoutOf(Timeout timeout) { return BoardField(Kind::Timeout, int(timeout)); }
    static constexpr BoardField SlotEnable(int slot) { return BoardField(Kind::SlotEnable, slot); }
    static constexpr BoardField SlotCommand(int slot) { return BoardField(Kind::SlotCommand, slot); }
    // byte 0, 1 or 2
    static constexpr BoardField HeaderByte(int slot, int byte) { return BoardField(Kind::HeaderByte, slot, byte); }
    static constexpr BoardField Serial() { return BoardField(Kind::Serial); }
    static constexpr BoardField Inspector() { return BoardField(Kind::Inspector); }

    constexpr Kind kind() const { return kind_; }
    constexpr Port port() const { return Port(at_); }          // Baud, Parity, StopBits
    constexpr Timeout timeout() const { return Timeout(at_); } // Timeout
    constexpr int slot() const { return at_; }                 // SlotEnable, SlotCommand, HeaderByte: 1 to 9
    constexpr int byte() const { return byte_; }               // HeaderByte: 0 to 2
    constexpr bool IsSlotField() const
    {
        return kind_ == Kind::SlotEnable || kind_ == Kind::SlotCommand || kind_ == Kind::HeaderByte;
    }
    // A digit field holds a list's item index (the digit on the wire); every
    // other field holds text.
    constexpr bool IsDigit() const
    {
        return kind_ == Kind::Mode || kind_ == Kind::Baud || kind_ == Kind::Parity || kind_ == Kind::StopBits
            || kind_ == Kind::SlotEnable;
    }

    friend constexpr bool operator==(BoardField, BoardField) = default;

private:
    constexpr explicit BoardField(Kind kind, int at = 0, int byte = 0)
        : kind_(kind), at_(quint8(at)), byte_(quint8(byte))
    {
    }

    Kind kind_ = Kind::Mode;
    quint8 at_ = 0;
    quint8 byte_ = 0;
};

size_t qHash(BoardField field, size_t seed = 0) noexcept;

// Every field, in the board's order: mode; each port's baud, parity and stop
// bits; the three time-outs; each slot's enable, command and header bytes;
// serial; inspector.
QList<BoardField> AllFields();

// "mode", "port A baud", "mode 0 time-out", "slot 3 command", "slot 3 header
// byte 2", "serial", "inspector": a field named for people.
QString FieldName(BoardField field);

// One field's value: a digit field's item index (which may lie beyond its
// list, as a reply may say) or a text field's text (never holding a NUL).
struct FieldValue {
    BoardField field;
    int digit = 0;
    QString text;

    static FieldValue Digit(BoardField field, int digit) { return {field, digit, QString()}; }
    static FieldValue Text(BoardField field, QString text) { return {field, 0, std::move(text)}; }
    bool operator==(const FieldValue &) const = default;
};

// Field values by field, a later value replacing an earlier one: what a
// board was read to hold, or what the panel's controls hold.
class FieldValues {
public:
    void Set(const FieldValue &value) { values_.insert(value.field, value); }
    void Apply(const QList<FieldValue> &values);
    void Apply(const FieldValues &values);
    bool Has(BoardField field) const { return values_.contains(field); }
    bool isEmpty() const { return values_.isEmpty(); }
    // Nothing when the field has no value, or is not of that form.
    std::optional<int> Digit(BoardField field) const;
    std::optional<QString> Text(BoardField field) const;
    std::optional<FieldValue> Value(BoardField field) const;
    // Every value held, in the board's order.
    QList<FieldValue> InOrder() const;

private:
    QHash<BoardField, FieldValue> values_;
};
