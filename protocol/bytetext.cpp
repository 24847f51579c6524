#include "bytetext.h"

namespace {

constexpr char Digits[] = "0123456789ABCDEF";

} // namespace

QString EscapedText(const QByteArray &bytes)
{
    // Sized first and filled in place: a 2 KiB chunk is escaped on the
    // receive path when a file sink is set.
    qsizetype size = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        size += (b >= 0x20 && b <= 0x7E) ? 1 : 4;
    }
    QString out(size, Qt::Uninitialized);
    QChar *p = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            *p++ = QLatin1Char(c);
        } else {
            *p++ = QLatin1Char('\\');
            *p++ = QLatin1Char('x');
            *p++ = QLatin1Char(Digits[b >> 4]);
            *p++ = QLatin1Char(Digits[b & 0xF]);
        }
    }
    return out;
}
