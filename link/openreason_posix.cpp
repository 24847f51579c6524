#include "openreason.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString GroupName(gid_t gid)
{
    struct group entry {};
    struct group *found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return QString::number(gid);
    return QString::fromLocal8Bit(found->gr_name);
}

} // namespace

void ObserveOnSystem(OpenObservation &o, QSerialPort::SerialPortError error)
{
    const QString &path = o.path;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        const int cause = errno;
        if (cause == ENOENT || cause == ENOTDIR)
            o.cause = OpenCause::Missing;
        else if (cause == EACCES)
            o.cause = OpenCause::PermissionDenied; // a folder on the way may not be searched
        else
            o.systemText = QString::fromLocal8Bit(std::strerror(cause));
        return;
    }
    o.group = GroupName(info.st_gid);
    if (S_ISDIR(info.st_mode)) {
        o.cause = OpenCause::NotSerial;
        o.kind = NotSerialKind::Folder;
        return;
    }
    // access() rather than an open: opening a serial device raises its
    // modem lines, which some devices take as a reset.
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        o.cause = OpenCause::PermissionDenied;
        return;
    }
    if (!S_ISCHR(info.st_mode)) {
        o.cause = OpenCause::NotSerial;
        o.kind = S_ISREG(info.st_mode) ? NotSerialKind::File : NotSerialKind::Special;
        return;
    }
    // A lock file written after the open looked for one; its pid, if any.
    const SerialLockHolder holder = FindSerialLockHolder(path, false);
    if (holder.held()) {
        o.lockPid = holder.pid;
        o.cause = OpenCause::InUse;
        return;
    }
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        switch (cause) {
        case EACCES:
        case EPERM: o.cause = OpenCause::PermissionDenied; break;
        case EBUSY: o.cause = OpenCause::InUse; break; // held in exclusive mode
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case EIO: o.cause = OpenCause::Missing; break; // a name with no port behind it
        default: o.systemText = QString::fromLocal8Bit(std::strerror(cause)); break;
        }
        return;
    }
    if (!::isatty(fd)) {
        o.cause = OpenCause::NotSerial;
        o.kind = NotSerialKind::Device;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        o.cause = OpenCause::InUse;
    }
    ::close(fd);
    if (o.cause == OpenCause::Other && error == QSerialPort::DeviceNotFoundError)
        o.cause = OpenCause::Missing;
}
