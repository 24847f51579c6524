#include "portname.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

QString SystemDevicePath(const QString &name)
{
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

QString ListedPortName(const QSerialPortInfo &info, const QHash<QString, QString> &stable)
{
    const QString device = info.systemLocation();
    const QString target = QFileInfo(device).canonicalFilePath();
    return stable.value(target.isEmpty() ? device : target, device);
}

QString SameDeviceName(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString stable = target.isEmpty() ? QString() : StableSerialNames().value(target);
    return stable.isEmpty() ? path : stable;
}

bool DevicePresent(const QString &path)
{
    return QFileInfo::exists(path);
}
