#include "portname.h"

#include <QRegularExpression>

QString DevicePathForPortName(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    if (name.contains(QLatin1Char('/')))
        return name;
    static const QRegularExpression comN(QStringLiteral("^COM([1-9][0-9]{0,8})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = comN.match(name);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toLongLong() - 1);
    return QStringLiteral("/dev/") + name;
#endif
}
