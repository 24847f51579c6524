#pragma once

#include <QString>

// The device path the operating system is given for a port name typed into
// the panel. On Linux "COMn" is /dev/ttyS(n-1), a name holding "/" is a path
// used as it stands, and any other name is looked up under /dev/. On Windows
// the name passes unchanged. An empty or blank name, ".", and ".." name no
// port: the path is empty.
QString DevicePathForPortName(const QString &name);
