#pragma once

#include <QHash>
#include <QString>

class QSerialPortInfo;

// The device path the operating system is given for a port name typed into
// the panel. On Linux "COMn" is /dev/ttyS(n-1), a name holding "/" is a path
// used as it stands, and any other name is looked up under /dev/. On Windows
// the name passes unchanged, but for a COMn of any case, which is made
// "COMn" (COM10 and above too). A network name (rfc2217://, socket://, see
// netport.h) is its own path, without surrounding blanks. An empty or blank
// name, ".", and ".." name no port: the path is empty.
QString DevicePathForPortName(const QString &name);

// Whether `name` is "COM" and a port number, in any case.
bool IsComPortName(const QString &name);

// What differs by system (portname_posix.cpp, portname_windows.cpp):

// DevicePathForPortName for a name that is no network port.
QString SystemDevicePath(const QString &name);

// Device path -> stable name, from the links in `folder` (each resolved to
// the device it points to): the name a USB adapter keeps whichever /dev/tty
// it is given. None on Windows, whose COMn names stay with the adapter.
QHash<QString, QString> StableSerialNames(const QString &folder = QStringLiteral("/dev/serial/by-id"));

// The name a port the system lists is shown and opened by: on Linux its
// stable name (from `stable`) where it has one, else its /dev path; on
// Windows its COMn.
QString ListedPortName(const QSerialPortInfo &info, const QHash<QString, QString> &stable);

// What names the device at `path` across an unplug: its stable name where it
// has one (an adapter may come back as another /dev/ttyUSBn), else the path.
QString SameDeviceName(const QString &path);

// Whether the device at `path` is there now: its file on Linux, a port the
// system lists on Windows.
bool DevicePresent(const QString &path);
