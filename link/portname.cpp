#include "portname.h"

#include "netport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString DevicePathForPortName(const QString &name)
{
    // A port over the network is named by its address, on every system.
    if (IsNetPortName(name))
        return name.trimmed();
#ifdef Q_OS_WIN
    return name;
#else
    // No name, or one that names only a folder: there is no such port, and
    // the empty path says so rather than opening /dev/ or / as a device.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return QString();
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

QHash<QString, QString> StableSerialNames(const QString &folder)
{
    QHash<QString, QString> names;
    const QDir byId(folder);
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, link.absoluteFilePath());
    }
    return names;
}
