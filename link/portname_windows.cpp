#include "portname.h"

#include <QSerialPortInfo>
#include <algorithm>

QString SystemDevicePath(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return QString();
    // "com10" as "COM10": Qt opens a name starting "COM" as \\.\COMn, the
    // only form that reaches COM10 and above.
    if (IsComPortName(trimmed))
        return trimmed.toUpper();
    return name;
}

QHash<QString, QString> StableSerialNames(const QString &)
{
    return {}; // Windows keeps a port's COMn name across an unplug itself
}

QString ListedPortName(const QSerialPortInfo &info, const QHash<QString, QString> &)
{
    return info.portName();
}

QString SameDeviceName(const QString &path)
{
    return path;
}

bool DevicePresent(const QString &path)
{
    // A COMn name is no file: the ports the system lists now are looked at.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.cbegin(), ports.cend(), [&](const QSerialPortInfo &port) {
        return port.portName().compare(path, Qt::CaseInsensitive) == 0;
    });
}
