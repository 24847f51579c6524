/*
 * UnreadableReplyText builds its message only when MostlyUnreadable holds, and MostlyUnreadable
 * weighs the count from UnreadableBytes against the reply's size; the bytes are counted again for
 * the message text.
 */
#include "unreadable.h"

int UnreadableBytes(const QByteArray &reply)
{
    int count = 0;
    for (const char c : reply) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x7F || (b < 0x20 && b != '\r' && b != '\n'))
            ++count;
    }
    return count;
}

bool MostlyUnreadable(const QByteArray &reply)
{
    // Doubling the count avoids halving an odd size: 3 bad bytes of 5 give 6 > 5, so the reply is
    // unreadable, while 2 of 4 give 4 > 4, false.
    return 2 * qsizetype(UnreadableBytes(reply)) > reply.size();
}

std::optional<QString> UnreadableReplyText(const QByteArray &reply, const QString &finder)
{
    if (!MostlyUnreadable(reply))
        return std::nullopt;
    return QStringLiteral("The reply is not readable text (%1 of %2 bytes): the board may use another baud rate, "
                          "parity or stop bits. %3 tries them all.")
        .arg(UnreadableBytes(reply))
        .arg(reply.size())
        .arg(finder);
}
