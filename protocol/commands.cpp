/*
 * Builds the exact wire bytes for each command family from plain values. Settings begin "TOWRAV#"
 * and queries "PPPPPP#", while the board identity setting uses the query prefix under its own
 * "PCBSN:" key. Numeric fields pass through StrToInt and ZeroFilled, and free texts pass through
 * WireText, so a bad number throws EConvertError before any bytes are returned.
 */
#include "commands.h"

#include "inttext.h"

namespace {

const QByteArray SettingPrefix = QByteArrayLiteral("TOWRAV#");
const QByteArray QueryPrefix = QByteArrayLiteral("PPPPPP#");

// Zero-filled to at least `width` digits. The magnitude is taken unsigned so
// that -2147483648 needs no wider type and cannot overflow.
QByteArray ZeroFilled(qint32 value, int width)
{
    // The magnitude is computed in unsigned arithmetic, so -5 gives 5 and -2147483648 gives
    // 2147483648, which fits quint32. For ZeroFilled(-5, 3) the digits are "005" and the result is
    // "-005".
    const quint32 magnitude = value < 0 ? 0u - quint32(value) : quint32(value);
    // rightJustified keeps a longer number whole, so 12345 at width 3 stays "12345".
    QByteArray digits = QByteArray::number(magnitude).rightJustified(width, '0');
    if (value < 0)
        digits.prepend('-');
    return digits;
}

QByteArray SlotDigit(int slot)
{
    // The assertion only checks in debug builds; within 1..9 the slot is written as one decimal
    // character.
    Q_ASSERT(slot >= 1 && slot <= SlotCount);
    return QByteArray::number(slot);
}

} // namespace

QByteArray IndexText(int index)
{
    return QByteArray::number(index);
}

QByteArray LineSettingsDigits(int baud, int parity, int stop)
{
    return IndexText(baud) + IndexText(parity) + IndexText(stop);
}

QByteArray ThreeDigitNumber(const QString &text)
{
    return ZeroFilled(StrToInt(text), 3);
}

QByteArray EightDigitNumber(const QString &text)
{
    return ZeroFilled(StrToInt(text), 8);
}

QByteArray PayloadCount(qsizetype n)
{
    // Below 100 this matches two-digit zero fill (8 -> "0"+"8"). From 100 up the tens part grows,
    // so the field widens (100 -> "10"+"0").
    return QByteArray::number(n / 10) + QByteArray::number(n % 10);
}

QByteArray WireText(const QString &text)
{
    // QString::toLatin1 would turn a surrogate pair into two "?", making a
    // pasted emoji count as two payload characters; one character, one byte.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xFF) {
            bytes.append(char(c.unicode()));
            continue;
        }
        // A high surrogate followed by its low surrogate is consumed as one character, so the pair
        // yields a single "?". A lone surrogate also yields one "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        bytes.append('?');
    }
    return bytes;
}

bool IsSetting(const QByteArray &command)
{
    // The board identity setting needs its full "PPPPPP#PCBSN:" start because it shares the query
    // prefix, so other "PPPPPP#" queries stay non-settings.
    return command.startsWith(SettingPrefix) || command.startsWith("PPPPPP#PCBSN:");
}

QByteArray CommunicationQuery()
{
    return QueryPrefix + "VAR#";
}

QByteArray OperationModeSetting(int modeIndex)
{
    return SettingPrefix + "MOD:" + IndexText(modeIndex) + '#';
}

QByteArray PortSetting(Port port, int baudIndex, int parityIndex, int stopIndex)
{
    return SettingPrefix + PortKey(port) + LineSettingsDigits(baudIndex, parityIndex, stopIndex) + '#';
}

QByteArray TimeoutSetting(Timeout timeout, const QString &fieldText)
{
    // The conversion happens here, so a bad field throws before any bytes are built.
    return TimeoutSetting(timeout, StrToInt(fieldText));
}

QByteArray TimeoutSetting(Timeout timeout, qint32 value)
{
    return SettingPrefix + TimeoutKey(timeout) + ZeroFilled(value, 3) + '#';
}

QByteArray SystemParametersQuery()
{
    return QueryPrefix + "QX1#";
}

bool PayloadLengthIsEven(const QString &payload)
{
    return WireText(payload).size() % 2 == 0;
}

std::optional<QByteArray> MeterCommandSetting(int slot, int enableIndex, const QString &payload)
{
    const QByteArray bytes = WireText(payload);
    // The odd count is refused before anything is built. For example, "ABC" is three bytes and
    // returns nullopt.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // For slot 2, enable index 1 and payload "0103", this builds "TOWRAV#COMW2:1,040103#", with
    // PayloadCount(4) giving "04".
    return SettingPrefix + "COMW" + SlotDigit(slot) + ':' + IndexText(enableIndex) + ','
        + PayloadCount(bytes.size()) + bytes + '#';
}

QByteArray MeterCommandQuery(int slot)
{
    return QueryPrefix + "COMR0" + SlotDigit(slot) + '#';
}

QByteArray ResponseHeaderSetting(int slot, const QString &b1, const QString &b2, const QString &b3)
{
    return SettingPrefix + "COMP0" + SlotDigit(slot) + ':' + WireText(b1) + WireText(b2)
        + WireText(b3) + '#';
}

QByteArray ResponseHeaderQuery(int slot)
{
    return QueryPrefix + "COMP0" + SlotDigit(slot) + '#';
}

QByteArray BoardIdentitySetting(const QString &pcbsn, const QString &inspectorText)
{
    // Sequenced on purpose: when both are bad, the error names PCBSN.
    const qint32 serial = StrToInt(pcbsn);
    // Function arguments have an unspecified evaluation order in C++, so converting the serial in
    // the statement above fixes which conversion throws first.
    return BoardIdentitySetting(serial, StrToInt(inspectorText));
}

QByteArray BoardIdentitySetting(qint32 serial, qint32 inspector)
{
    // The board identity is set with the query prefix.
    return QByteArrayLiteral("PPPPPP#PCBSN:") + ZeroFilled(serial, 8) + ',' + ZeroFilled(inspector, 3) + '#';
}
