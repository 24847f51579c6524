#pragma once

#include <QHash>
#include <QString>

// The device path the operating system is given for a port name typed into
// the panel. On Linux "COMn" is /dev/ttyS(n-1), a name holding "/" is a path
// used as it stands, and any other name is looked up under /dev/. On Windows
// the name passes unchanged. A network name (rfc2217://, socket://, see
// netport.h) is its own path, without surrounding blanks. An empty or blank name, ".", and ".." name no
// port: the path is empty.
QString DevicePathForPortName(const QString &name);

// Device path -> stable name, from the links in `folder` (each resolved to
// the device it points to): the name a USB adapter keeps whichever /dev/tty
// it is given.
QHash<QString, QString> StableSerialNames(const QString &folder = QStringLiteral("/dev/serial/by-id"));
