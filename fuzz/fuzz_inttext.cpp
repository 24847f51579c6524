// The text-to-integer conversion over arbitrary text, checked against a
// second, deliberately different reading of the same rules (a pattern and a
// wide integer), plus the error path and the message's shape.
#include "check.h"

#include "errors.h"
#include "inttext.h"

#include <QRegularExpression>
#include <cstdint>
#include <limits>

namespace {

std::optional<qint32> Reference(const QString &whole)
{
    const qsizetype nul = whole.indexOf(QChar(u'\0'));
    const QString text = nul < 0 ? whole : whole.left(nul);
    // \A and \z, not ^ and $: "$" would let a trailing line feed through.
    static const QRegularExpression form(
        QStringLiteral("\\A *([+-]?)(?:(?:\\$|[xX]|0[xX])([0-9A-Fa-f]+)|([0-9]+))\\z"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool negative = m.captured(1) == QLatin1String("-");

    auto significant = [](QString digits) {
        while (digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return digits;
    };

    if (m.hasCaptured(2)) {
        const QString digits = significant(m.captured(2));
        if (digits.size() > 8)
            return std::nullopt; // more than 32 bits
        const quint32 pattern = digits.isEmpty() ? 0u : digits.toUInt(nullptr, 16);
        return qint32(negative ? 0u - pattern : pattern);
    }

    const QString digits = significant(m.captured(3));
    if (digits.size() > 10)
        return std::nullopt;
    qint64 value = digits.isEmpty() ? 0 : digits.toLongLong();
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

QString Shown(const std::optional<qint32> &v)
{
    return v ? QString::number(*v) : QStringLiteral("refused");
}

void Check(const QString &text, bool throwing)
{
    const std::optional<qint32> got = TryStrToInt(text);
    const std::optional<qint32> want = Reference(text);
    REQUIRE(got == want, Visible(text) + " gives " + Shown(got) + ", expected " + Shown(want));

    // StrToInt accepts exactly what TryStrToInt accepts, and its error
    // carries the message for this very text. A throw under the sanitizers
    // is costly, so only one of the two readings of an input takes this path.
    if (throwing) {
        try {
            const qint32 value = StrToInt(text);
            REQUIRE(got && *got == value, Visible(text));
        } catch (const EConvertError &e) {
            REQUIRE(!got, Visible(text));
            REQUIRE(e.Message() == InvalidIntegerMessage(text), Visible(text) + " -> " + e.Message());
        }
    }

    // The message shows every character: control characters as \xNN, so a
    // NUL can never cut it short, and nothing else is added or lost.
    const QString message = InvalidIntegerMessage(text);
    qsizetype controls = 0;
    for (QChar c : text)
        controls += c.unicode() < 0x20 || c.unicode() == 0x7F;
    const QLatin1String tail("' is not a valid integer value");
    REQUIRE(message.startsWith(QLatin1Char('\'')) && message.endsWith(tail), Visible(message));
    REQUIRE(message.size() == 1 + text.size() + 3 * controls + tail.size(), Visible(message));
    for (QChar c : message)
        REQUIRE(c.unicode() >= 0x20 && c.unicode() != 0x7F, Visible(message));

    // A value converts back from its decimal and its hexadecimal writing.
    if (got) {
        const QString decimal = QString::number(*got);
        const QString hex = QLatin1Char('$') + QString::number(quint32(*got), 16);
        REQUIRE(TryStrToInt(decimal) == got, Visible(text) + " via " + decimal);
        REQUIRE(TryStrToInt(hex) == got, Visible(text) + " via " + hex);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    // Latin-1 reaches every byte value as one character, NUL included;
    // UTF-8 reaches characters beyond Latin-1 (other scripts' digits).
    Check(QString::fromLatin1(bytes, qsizetype(size)), true);
    Check(QString::fromUtf8(bytes, qsizetype(size)), false);
    return 0;
}
