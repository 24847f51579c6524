#include "portname.h"

#include "netport.h"

#include <QRegularExpression>

QString DevicePathForPortName(const QString &name)
{
    // A port over the network is named by its address, on every system.
    if (IsNetPortName(name))
        return name.trimmed();
    return SystemDevicePath(name);
}

bool IsComPortName(const QString &name)
{
    static const QRegularExpression comN(QStringLiteral("^COM[1-9][0-9]{0,8}$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return comN.match(name).hasMatch();
}
