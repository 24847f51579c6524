#include "portname.h"

#include <QDir>
#include <QRegularExpression>

QString DevicePathForPortName(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    // A path, absolute or relative to the working folder. QSerialPort would
    // put a relative one under /dev/, so it is made absolute here.
    if (name.contains(QLatin1Char('/')))
        return QDir::isAbsolutePath(name) ? name : QDir::cleanPath(QDir::current().absoluteFilePath(name));
    static const QRegularExpression comN(QStringLiteral("^COM([1-9][0-9]{0,8})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = comN.match(name);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toLongLong() - 1);
    return QStringLiteral("/dev/") + name;
#endif
}
