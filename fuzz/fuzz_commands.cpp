// The command builders over arbitrary field texts (and arbitrary list
// indexes), checked for the layout a device relies on: prefix, key, value,
// closing "#", a payload count equal to the bytes that follow it, one wire
// byte per character, numbers that convert back to the field's value.
//
// Input layout:
//   byte 0      how the field texts are decoded (value % 3): Latin-1, UTF-8,
//               UTF-16 little-endian code units (lone surrogates included)
//   byte 1      slot, 1 + value % 9
//   byte 2      enable list index (signed)
//   bytes 3..5  baud, parity, stop list indexes (signed); byte 3 is also the
//               operation mode index, byte 5 also picks the field and the
//               number form checked
//   the rest    up to four field texts separated by '\n'
#include "check.h"

#include "commands.h"
#include "errors.h"
#include "inttext.h"

#include <QList>
#include <algorithm>
#include <cstdint>

namespace {

QString Decode(const QByteArray &bytes, int how)
{
    switch (how) {
    case 0: return QString::fromLatin1(bytes);
    case 1: return QString::fromUtf8(bytes);
    default: {
        QString text;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            text += QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8));
        return text;
    }
    }
}

bool IsDecimal(const QByteArray &digits)
{
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPrintableAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// "prefix key value #": returns the value.
QByteArray Value(const QByteArray &command, const QByteArray &head, const Where &where)
{
    REQUIRE(command.startsWith(head), where() + " -> " + Visible(command));
    REQUIRE(command.endsWith('#') && command.size() > head.size(), where() + " -> " + Visible(command));
    return command.mid(head.size(), command.size() - head.size() - 1);
}

// One byte per character (a surrogate pair is one character), the character
// itself up to Latin-1, "?" beyond.
void CheckWireText(const QString &text)
{
    const QByteArray wire = WireText(text);
    const QList<uint> characters = text.toUcs4();
    REQUIRE(wire.size() == characters.size(), Visible(text) + " -> " + Visible(wire));
    for (qsizetype i = 0; i < wire.size(); ++i) {
        const char expected = characters[i] <= 0xFF ? char(characters[i]) : '?';
        REQUIRE(wire[i] == expected, Visible(text) + " -> " + Visible(wire));
    }
    REQUIRE(PayloadLengthIsEven(text) == (characters.size() % 2 == 0), Visible(text));
}

// A number written with at least `width` digits: it converts back to the
// field's value, keeps every digit of the value and pads only with zeros.
void CheckNumberText(const QByteArray &written, std::optional<qint32> converted, int width, const Where &where)
{
    const auto shown = [&] { return where() + " -> " + Visible(written); };
    REQUIRE(converted.has_value(), shown() + " built from a refused text");
    const qint32 value = *converted;
    REQUIRE(TryStrToInt(QString::fromLatin1(written)) == value, shown());
    const bool negative = written.startsWith('-');
    REQUIRE(negative == (value < 0), shown());
    const QByteArray digits = negative ? written.mid(1) : written;
    REQUIRE(IsDecimal(digits), shown());
    const qsizetype significant = QByteArray::number(qAbs(qint64(value))).size();
    REQUIRE(digits.size() == std::max<qsizetype>(width, significant), shown());
}

// A number form either converts the field or refuses it with the message
// naming the field; which one is the conversion's decision. `build` checks
// what it built with CheckNumberText, which also fails a refused text.
template <typename Build>
void CheckConverted(const QString &text, Build build, const Where &where)
{
    const std::optional<qint32> value = TryStrToInt(text);
    try {
        build(value);
    } catch (const EConvertError &e) {
        REQUIRE(!value.has_value(), where() + " refused a number");
        REQUIRE(e.Message() == InvalidIntegerMessage(text), where() + " -> " + e.Message());
    }
}

// Refusals are the common case for random texts and each one is a thrown
// exception, the slowest step under the sanitizers: so an input sends one
// field through one number form or timeout setting (`which`).
void CheckNumbers(const QString &text, int which)
{
    const auto where = [&] { return Visible(text); };
    if (which == 0) {
        CheckConverted(text, [&](auto value) {
            const QByteArray three = ThreeDigitNumber(text);
            CheckNumberText(three, value, 3, where);
            if (*value >= 0 && *value <= 999) // the device's range: exactly three digits
                REQUIRE(three.size() == 3, where());
        }, where);
        return;
    }
    if (which == 1) {
        CheckConverted(text, [&](auto value) {
            CheckNumberText(EightDigitNumber(text), value, 8, where);
        }, where);
        return;
    }
    const std::pair<Timeout, const char *> timeouts[] = {
        {Timeout::Mode0, "OTM:"}, {Timeout::PollingInterval, "RTM:"}, {Timeout::ReadTimeout, "ODM:"}};
    const Timeout timeout = timeouts[which - 2].first; // clang 14 lambdas cannot capture bindings
    const char *key = timeouts[which - 2].second;
    CheckConverted(text, [&](auto value) {
        const QByteArray command = TimeoutSetting(timeout, text);
        REQUIRE(IsPrintableAscii(command), where());
        CheckNumberText(Value(command, QByteArray("TOWRAV#") + key, where), value, 3, where);
    }, where);
}

void CheckMeterCommand(int slot, int enable, const QString &payload)
{
    const auto where = [&] { return QStringLiteral("slot %1 enable %2 payload %3").arg(slot).arg(enable).arg(Visible(payload)); };
    const QByteArray bytes = WireText(payload);
    const std::optional<QByteArray> command = MeterCommandSetting(slot, enable, payload);
    REQUIRE(command.has_value() == (bytes.size() % 2 == 0), where());
    if (!command)
        return;

    const QByteArray head = "TOWRAV#COMW" + QByteArray::number(slot) + ':' + QByteArray::number(enable) + ',';
    const QByteArray value = Value(*command, head, where);
    // After the count come exactly the payload's bytes, then the closing "#".
    REQUIRE(value.endsWith(bytes), where() + " -> " + Visible(*command));
    const QByteArray count = value.left(value.size() - bytes.size());
    REQUIRE(IsDecimal(count) && count.toLongLong() == bytes.size(), where() + " -> " + Visible(*command));
    REQUIRE(count.size() == std::max<qsizetype>(2, QByteArray::number(bytes.size()).size()), where());
}

void CheckResponseHeader(int slot, const QString &b1, const QString &b2, const QString &b3)
{
    const auto where = [&] { return QStringLiteral("slot %1 header %2 %3 %4").arg(slot).arg(Visible(b1), Visible(b2), Visible(b3)); };
    const QByteArray command = ResponseHeaderSetting(slot, b1, b2, b3);
    const QByteArray value = Value(command, "TOWRAV#COMP0" + QByteArray::number(slot) + ':', where);
    REQUIRE(value == WireText(b1) + WireText(b2) + WireText(b3), where() + " -> " + Visible(command));
}

void CheckBoardIdentity(const QString &pcbsn, const QString &inspector)
{
    const auto where = [&] { return QStringLiteral("board %1 %2").arg(Visible(pcbsn), Visible(inspector)); };
    const auto serial = TryStrToInt(pcbsn);
    const auto code = TryStrToInt(inspector);
    try {
        const QByteArray command = BoardIdentitySetting(pcbsn, inspector);
        REQUIRE(IsPrintableAscii(command), where());
        const QByteArray value = Value(command, "PPPPPP#PCBSN:", where);
        const QList<QByteArray> parts = value.split(',');
        REQUIRE(parts.size() == 2, where() + " -> " + Visible(command));
        CheckNumberText(parts[0], serial, 8, where);
        CheckNumberText(parts[1], code, 3, where);
    } catch (const EConvertError &e) {
        // The serial number is converted first, so it is named when both fail.
        REQUIRE(!serial || !code, where() + " refused numbers");
        REQUIRE(e.Message() == InvalidIntegerMessage(!serial ? pcbsn : inspector), where() + " -> " + e.Message());
    }
}

void CheckListBuilders(int slot, int mode, int baud, int parity, int stop)
{
    const auto where = [&] { return QStringLiteral("slot %1 mode %2 lines %3 %4 %5").arg(slot).arg(mode).arg(baud).arg(parity).arg(stop); };
    const QByteArray modeValue = Value(OperationModeSetting(mode), "TOWRAV#MOD:", where);
    REQUIRE(TryStrToInt(QString::fromLatin1(modeValue)) == mode, where());

    const QByteArray lines = QByteArray::number(baud) + QByteArray::number(parity) + QByteArray::number(stop);
    REQUIRE(LineSettingsDigits(baud, parity, stop) == lines, where());
    const std::pair<Port, const char *> ports[] = {
        {Port::Master, "BAZ:"}, {Port::A, "BAA:"}, {Port::B, "BAB:"}, {Port::C, "BAC:"}};
    for (const auto &[port, key] : ports) {
        const QByteArray command = PortSetting(port, baud, parity, stop);
        REQUIRE(IsPrintableAscii(command), where());
        REQUIRE(Value(command, QByteArray("TOWRAV#") + key, where) == lines, where());
    }

    const QByteArray k = QByteArray::number(slot);
    REQUIRE(MeterCommandQuery(slot) == "PPPPPP#COMR0" + k + '#', where());
    REQUIRE(ResponseHeaderQuery(slot) == "PPPPPP#COMP0" + k + '#', where());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    auto byte = [&](qsizetype i) { return i < input.size() ? uchar(input[i]) : uchar(0); };
    auto index = [&](qsizetype i) { return int(qint8(byte(i))); };

    const int how = byte(0) % 3;
    const int slot = 1 + byte(1) % SlotCount;
    QList<QString> fields;
    QList<QByteArray> parts = input.mid(6).split('\n');
    while (parts.size() > 4) // a fourth field keeps any further line feeds
        parts[3] += '\n' + parts.takeAt(4);
    for (const QByteArray &part : parts)
        fields << Decode(part, how);
    while (fields.size() < 4)
        fields << QString();

    for (const QString &field : fields)
        CheckWireText(field);
    // One field through one number form per input (fields 0 and 1 also go
    // through the board identity setting below); byte 5 picks which.
    const int forms = 5; // three-digit, eight-digit, the three timeout settings
    CheckNumbers(fields[byte(5) % 4], int(byte(5) / 4 % forms));
    CheckMeterCommand(slot, index(2), fields[0]);
    CheckResponseHeader(slot, fields[1], fields[2], fields[3]);
    CheckBoardIdentity(fields[0], fields[1]);
    CheckListBuilders(slot, index(3), index(3), index(4), index(5));

    const qsizetype n = byte(3) | byte(4) << 8;
    REQUIRE(PayloadCount(n) == QByteArray::number(n).rightJustified(2, '0'), QString::number(n));
    return 0;
}
