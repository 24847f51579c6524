#include "seriallock.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
enum class LockState { Absent, Live, Dead, Unknown };

struct LockRead {
    LockState state = LockState::Absent;
    qint64 pid = 0;
    QByteArray text;
};

bool ProcessLives(qint64 pid)
{
    // EPERM: the process is there, only owned by another user.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

LockRead ReadLock(const QString &file)
{
    LockRead lock;
    // O_NONBLOCK: a FIFO of that name must not hang the open.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that is there but cannot be read still holds the port. One
        // this process has no descriptor left to open is looked for without.
        const int cause = errno;
        const bool absent = cause == ENOENT || cause == ENOTDIR
            || ((cause == EMFILE || cause == ENFILE) && ::access(QFile::encodeName(file).constData(), F_OK) != 0
                && errno == ENOENT);
        lock.state = absent ? LockState::Absent : LockState::Unknown;
        return lock;
    }
    struct stat info {};
    const bool dated = ::fstat(fd, &info) == 0;
    char buffer[1024];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            lock.state = LockState::Unknown;
            return lock;
        }
        got += size_t(n);
    }
    ::close(fd);
    lock.text = QByteArray(buffer, qsizetype(got));
    lock.pid = PidInLockText(lock.text);
    // No pid: an empty file may be one its writer has only just created.
    lock.state = lock.pid == 0 ? LockState::Unknown : ProcessLives(lock.pid) ? LockState::Live : LockState::Dead;
    // A writer puts its pid in right after creating the file; one still
    // empty seconds later was left by a writer that died in between.
    if (got == 0 && dated) {
        const qint64 age = qint64(std::time(nullptr)) - qint64(info.st_mtime);
        if (age > EmptySerialLockStaleSeconds)
            lock.state = LockState::Dead;
    }
    return lock;
}

// Another program may have taken over the same dead lock and written its own
// since we read it: read again right before removing.
void RemoveDeadLock(const QString &file, const QByteArray &seen)
{
    const LockRead again = ReadLock(file);
    if (again.state == LockState::Dead && again.text == seen)
        ::unlink(QFile::encodeName(file).constData());
}
#endif

QString RemovalLockName(const QString &path)
{
    const QString file = QtSerialLockFile(path);
    return file.isEmpty() ? QString() : file + QLatin1String(".rmlock");
}

} // namespace

QStringList SerialLockFolders()
{
    return {QStringLiteral("/var/lock"),       QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
}

QString SerialLockName(const QString &path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QString QtSerialLockFile(const QString &path)
{
    const QString name = SerialLockName(SerialDevicePath(path));
    for (const QString &folder : SerialLockFolders()) {
        const QFileInfo info(folder);
        const QString file = folder + QLatin1Char('/') + name;
        if (info.isReadable() && (QFile::exists(file) || info.isWritable()))
            return file;
    }
    return {};
}

QString SerialDevicePath(const QString &path)
{
#ifdef Q_OS_UNIX
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? path : device;
#else
    return path; // COM4 and alike are no files to resolve
#endif
}

qint64 PidInLockText(const QByteArray &text)
{
    const QByteArray word = text.left(text.indexOf('\n')).simplified().split(' ').value(0);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (word.isEmpty() || word.size() > 10 || !std::all_of(word.begin(), word.end(), digit))
        return 0;
    const qint64 pid = word.toLongLong();
    return pid <= std::numeric_limits<qint32>::max() ? pid : 0;
}

SerialLockHolder FindSerialLockHolder(const QString &path, bool takeOver)
{
    SerialLockHolder unknown;
#ifdef Q_OS_UNIX
    // The holder may have opened the port under another name: a stable
    // link and the device it points to have lock files of their own.
    QStringList names {SerialLockName(path)};
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty() && SerialLockName(target) != names.first())
        names << SerialLockName(target);
    for (const QString &folder : SerialLockFolders())
        for (const QString &name : names) {
            const QString file = folder + QLatin1Char('/') + name;
            const LockRead lock = ReadLock(file);
            switch (lock.state) {
            case LockState::Absent: break;
            case LockState::Live: return {file, lock.pid};
            case LockState::Unknown:
                if (!unknown.held())
                    unknown.file = file;
                break;
            case LockState::Dead:
                if (takeOver)
                    RemoveDeadLock(file, lock.text);
                break;
            }
        }
#else
    Q_UNUSED(path);
    Q_UNUSED(takeOver);
#endif
    return unknown;
}

qint64 SerialLockOwner(const QString &path)
{
    return FindSerialLockHolder(path, false).pid;
}

SerialLockRemovalGuard::SerialLockRemovalGuard(const QString &path)
    : lock_(RemovalLockName(path))
{
    // Without a lock folder QSerialPort does not open at all: nothing to guard.
    if (!lock_.fileName().isEmpty())
        lock_.tryLock();
}

bool OpenSerialPort(QSerialPort &port, const QString &path, QIODevice::OpenMode mode,
                    SerialLockHolder *holder)
{
#ifdef Q_OS_UNIX
    // QSerialPort names its lock file after the name it opens: opened by
    // the device's own name, every link to it takes the same lock.
    port.setPortName(SerialDevicePath(path));
    // Held across the look and the open: a lock another program writes in
    // between makes the open fail instead of being deleted by QLockFile.
    const SerialLockRemovalGuard guard(path);
    const SerialLockHolder found = FindSerialLockHolder(path, true);
    if (holder)
        *holder = found;
    if (found.held())
        return false;
#else
    port.setPortName(path);
    if (holder)
        *holder = {};
#endif
    return port.open(mode);
}
