/*
 * Creates the non-regular files the file tests need (FIFOs, a device node with /dev/null's
 * numbers, Unix sockets and symbolic links), each returning an empty string on success or the
 * failing call's name with the system's error text. FullDisk mounts a 256 KiB tmpfs on a new
 * temporary folder as root, and fill() then writes until the space runs out; its destructor
 * detaches the mount and removes the folder. FifoHangGuard runs a thread that, after a grace
 * period, keeps opening a FIFO's writing end so that a reader blocked in open() returns.
 */
#include "specialfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace SpecialFiles {
namespace {

// Reads errno at once, so a caller must call it before anything else that could change errno, as
// the bind failure path does before close().
QString Failed(const char *what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), qt_error_string(errno)); }

} // namespace

bool IsRoot() { return ::geteuid() == 0; }

QString MakeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 ? QString() : Failed("mkfifo");
}

QString MakeNullDevice(const QString &path)
{
    if (!IsRoot())
        return QStringLiteral("making a device node needs root");
    // makedev(1, 3) gives the major and minor numbers of /dev/null, which Identity later reports
    // through st_rdev.
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? QString()
                                                                                          : Failed("mknod");
}

QString MakeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero that the zero-initialised address
    // supplies, so a name as long as sun_path is refused.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return QStringLiteral("the socket's path is too long");
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failed("socket");
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const QString why = Failed("bind");
        ::close(fd);
        return why;
    }
    ::close(fd); // the name stays in the folder
    return QString();
}

QString MakeSymLink(const QString &target, const QString &path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0
        ? QString()
        : Failed("symlink");
}

QString NoSuchFileText() { return QStringLiteral("No such file or directory"); }

// A missing folder on the way yields the same ENOENT text as a missing file.
QString NoSuchFolderText() { return NoSuchFileText(); }

QPair<quint32, quint64> Identity(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint32(st.st_mode & S_IFMT), quint64(st.st_rdev)};
}

} // namespace SpecialFiles

namespace {

// The folders the mounts go on; each one removed after its unmount.
QString MountPoint()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fulldisk-XXXXXX"));
    // Keeps the folder after dir goes out of scope; FullDisk removes it itself once the mount is
    // gone.
    dir.setAutoRemove(false);
    return dir.isValid() ? dir.path() : QString();
}

} // namespace

FullDisk::FullDisk()
{
    if (!SpecialFiles::IsRoot()) {
        unavailable_ = QStringLiteral("mounting a small tmpfs for a full disk needs root");
        return;
    }
    path_ = MountPoint();
    if (path_.isEmpty()) {
        unavailable_ = QStringLiteral("no folder to mount on");
        return;
    }
    // 256 KiB: room for a few small files, then nothing.
    if (::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=256k,mode=0777") != 0) {
        unavailable_ = QStringLiteral("mount tmpfs: %1").arg(qt_error_string(errno));
        QDir().rmdir(path_);
        return;
    }
    mounted_ = true;
}

FullDisk::~FullDisk()
{
    // MNT_DETACH detaches even while files on the tmpfs are still open, so the rmdir below can
    // then succeed.
    if (mounted_)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    if (!path_.isEmpty())
        QDir().rmdir(path_);
}

bool FullDisk::fill()
{
    if (!mounted_)
        return false;
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    // Blocks, then single bytes for whatever is left of a page.
    for (qsizetype size : {qsizetype(4096), qsizetype(1)}) {
        while (true) {
            const ssize_t n = ::write(fd, block.constData(), size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
        }
    }
    // Only ENOSPC from the last failing write counts as full; any other error returns false.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

FifoHangGuard::FifoHangGuard(const QString &fifo, int seconds)
{
    const QByteArray name = QFile::encodeName(fifo);
    thread_ = std::thread([this, name, seconds] {
        std::unique_lock lock(mutex_);
        // The first wait is the grace period; a destructor that sets stop_ sooner ends the thread
        // without ever touching the FIFO.
        if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; }))
            return;
        // A reader waits in open() exactly when a non-blocking open for
        // writing succeeds; opening and closing the writing end lets it go
        // on to an empty read.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
            // With O_NONBLOCK, opening for writing fails at once when no reader has the FIFO open,
            // so the thread never blocks here while it holds the lock.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired_ = true;
                ::close(fd);
            }
        }
    });
}

FifoHangGuard::~FifoHangGuard()
{
    {
        std::lock_guard lock(mutex_);
        // Setting stop_ under the mutex means the thread either sees it before waiting or is woken
        // by notify_all; join then waits for its last open to finish.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}
