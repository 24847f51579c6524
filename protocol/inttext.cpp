/*
 * TryStrToInt walks the text once with a cursor: blanks, an optional sign, an optional hex prefix,
 * then digits, in that order. StrToInt wraps it and throws an EConvertError whose text comes from
 * InvalidIntegerMessage.
 */
#include "inttext.h"

#include "errors.h"

namespace {

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> TryStrToInt(const QString &text)
{
    // The text ends at its first NUL, as a C string would.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const qsizetype end = nul < 0 ? text.size() : nul;
    // at() reads 0 past the end or the first NUL, so the prefix checks can look one or two
    // characters ahead without bounds tests; for "0", at(1) reads 0.
    auto at = [&](qsizetype i) { return i < end ? text.at(i).unicode() : char16_t(0); };

    qsizetype i = 0;
    while (at(i) == u' ')
        ++i;

    bool negative = false;
    if (at(i) == u'+' || at(i) == u'-') {
        negative = at(i) == u'-';
        ++i;
    }

    bool hex = false;
    if (at(i) == u'$' || at(i) == u'x' || at(i) == u'X') {
        hex = true;
        ++i;
    } else if (at(i) == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }

    // "", "-", "   " and "$" leave no digits here and are refused.
    if (i >= end)
        return std::nullopt; // no digits at all

    if (hex) {
        quint32 value = 0;
        for (; i < end; ++i) {
            const int digit = HexValue(text.at(i));
            // The check comes before the shift so no bit is lost. After "$FFFFFFF", value is
            // 0x0FFFFFFF and an eighth digit fits, but a ninth digit is refused; leading zeros
            // keep value at 0 and are accepted.
            if (digit < 0 || value > 0x0FFFFFFFu)
                return std::nullopt;
            value = (value << 4) | quint32(digit);
        }
        // Two's complement: "$FFFFFFFF" is -1, and a sign negates the pattern.
        const quint32 result = negative ? 0u - value : value;
        return qint32(result);
    }

    // Decimal: accumulate the magnitude with room for -2147483648.
    quint64 magnitude = 0;
    for (; i < end; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (u - '0');
        // This is checked after every digit, so the accumulator stays small. 2147483648 is let
        // through only for a negative sign, which is checked below.
        if (magnitude > 2147483648ull)
            return std::nullopt;
    }
    if (!negative && magnitude > 2147483647ull)
        return std::nullopt;
    // The negation is done in 64 bits, so -2147483648 comes out exact.
    return negative ? qint32(-qint64(magnitude)) : qint32(magnitude);
}

QString InvalidIntegerMessage(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        // Only C0 controls and DEL are escaped, in lower-case hex, so "1" followed by NUL is shown
        // as '1\x00'.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return QStringLiteral("'%1' is not a valid integer value").arg(shown);
}

qint32 StrToInt(const QString &text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw EConvertError(InvalidIntegerMessage(text));
}
