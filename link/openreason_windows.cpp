#include "openreason.h"

#include <QFileInfo>

// Windows opens a port for one program at a time and says so as "access
// denied": another program holds it. A COMn with no port behind it is not
// found. A name that is a file or a folder is no port at all.
void ObserveOnSystem(OpenObservation &o, QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError: o.cause = OpenCause::Missing; break;
    case QSerialPort::PermissionError: o.cause = OpenCause::InUse; break;
    default: break;
    }
    const QFileInfo info(o.path);
    if (o.cause != OpenCause::InUse && info.isDir()) {
        o.cause = OpenCause::NotSerial;
        o.kind = NotSerialKind::Folder;
    } else if (o.cause != OpenCause::InUse && info.isFile()) {
        o.cause = OpenCause::NotSerial;
        o.kind = NotSerialKind::File;
    }
}
