#include "statustext.h"

#include "errors.h"
#include "replykind.h"

namespace StatusText {

QString PortNotOpen() { return QStringLiteral("Port not open: nothing was sent."); }

QString Sent(qsizetype bytes, const QString &path)
{
    return QStringLiteral("Sent %1 bytes to %2.").arg(bytes).arg(path);
}

QString NoReply() { return QStringLiteral("No reply after 2 s."); }

QString ReplyReceived(qsizetype bytes) { return QStringLiteral("Reply received (%1 bytes).").arg(bytes); }

QString ReadBack(int written, int possible, int parts)
{
    const QString count = QStringLiteral("Read back %1 of %2 values.").arg(written).arg(possible);
    if (parts <= 1)
        return count;
    return QStringLiteral("The reply came in %1 parts; only the last part was read. ").arg(parts) + count;
}

QString ReadFailed(const QString &errorMessage)
{
    return QStringLiteral("Could not read the reply: ") + ErrorBoxText(errorMessage);
}

QString Opened(const QString &path, quint32 baud, int parity, bool stopBits2)
{
    static const char *const parities[] = {"no parity", "odd parity", "even parity", "mark parity",
                                           "space parity"};
    const QString parityText = parity >= 0 && parity < 5 ? QLatin1StringView(parities[parity])
                                                         : QStringLiteral("parity %1").arg(parity);
    return QStringLiteral("Open: %1, %2 bit/s, %3, %4.")
        .arg(path)
        .arg(baud)
        .arg(parityText, stopBits2 ? QStringLiteral("2 stop bits") : QStringLiteral("1 stop bit"));
}

QString Closed() { return QStringLiteral("Closed."); }

QString Lost() { return QStringLiteral("Serial port connection lost."); }

QString Saved(const QString &path, const QString &contents, const QStringList &leftOut)
{
    QString text = QStringLiteral("Saved %1: %2").arg(path, contents);
    if (!leftOut.isEmpty())
        text += QStringLiteral("; left out: ") + leftOut.join(QStringLiteral(", "));
    return text + QLatin1Char('.');
}

QString SaveFailed(const QString &failure) { return ErrorBoxText(failure); }

QString Loaded(const QString &path, const QString &contents)
{
    return QStringLiteral("Loaded %1: %2; nothing sent.").arg(path, contents);
}

QString LoadRefused(const QString &path, const QString &error)
{
    return QStringLiteral("Could not load %1: %2; no control was changed.").arg(path, error);
}

int ReadBackValues(qint32 kind)
{
    switch (kind) {
    case ReplyKind::SystemParams: return 16;
    case ReplyKind::MeterCommand: return 2;
    case ReplyKind::ResponseHeader: return 3;
    default: return 0;
    }
}

} // namespace StatusText
