#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The system's reason as a part of a sentence: Windows ends its own with a
// full stop.
QString Reason(const QString &text)
{
    return text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text;
}

// Paths as the system writes them (C:\Users\... on Windows).
QString SaveFailed(const QString &path, const QString &reason, const QString &left)
{
    return QStringLiteral("Could not save %1: %2; %3.").arg(QDir::toNativeSeparators(path), Reason(reason), left);
}

// Every piece written, then the flush checked, before `file` may be
// committed: QSaveFile's commit() renames even when the last flush failed.
QString WritePieces(QSaveFile &file, const PieceSource &next)
{
    QByteArray piece;
    while (next(piece)) {
        // A write that stops short sets no error string of Qt's; the
        // system's reason is in errno then.
        errno = 0;
        if (file.write(piece) != piece.size())
            return errno ? qt_error_string(errno) : file.errorString();
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return file.errorString();
    return QString();
}

} // namespace

#ifdef Q_OS_UNIX
namespace {

// What a name is when it is no regular file, in the words of the messages.
QString KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QString();
}

QString NotAFileText(const QString &path, mode_t mode)
{
    const QString kind = KindOf(mode);
    if (kind.isEmpty())
        return QStringLiteral("%1 is not a file").arg(path);
    return QStringLiteral("%1 is %2, not a file").arg(path, kind);
}

QString SystemReason(int error) { return qt_error_string(error); }

} // namespace

WholeRead ReadWholeFile(const QString &path, qint64 limit)
{
    WholeRead result;
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening: opening a serial port raises its control
    // lines, and opening a FIFO waits for a writer.
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        result.error = SystemReason(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = NotAFileText(path, st.st_mode);
        return result;
    }
    // The name may have been replaced since; O_NONBLOCK keeps even that
    // open from waiting, and the opened file is looked at again.
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = SystemReason(errno);
        return result;
    }
    if (::fstat(fd, &st) != 0) {
        result.error = SystemReason(errno);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = NotAFileText(path, st.st_mode);
        ::close(fd);
        return result;
    }
    QByteArray bytes(qsizetype(std::min<qint64>(limit, std::max<qint64>(st.st_size, 0) + 1)), Qt::Uninitialized);
    qint64 got = 0;
    while (got < limit) {
        if (got == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit, 2 * got + 4096)));
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = SystemReason(errno);
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(qsizetype(got));
    result.bytes = bytes;
    return result;
}

QString SaveWholeFile(const QString &path, const PieceSource &next)
{
    struct stat st;
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (!exists && errno != ENOENT) // a loop of links, a folder that is a file, ...
        return SaveFailed(path, SystemReason(errno), QStringLiteral("nothing was changed"));
    // Renaming over a FIFO or a device would put a regular file in its
    // place (as root, over /dev/null itself).
    if (exists && !S_ISREG(st.st_mode))
        return SaveFailed(path, NotAFileText(path, st.st_mode), QStringLiteral("it is unchanged"));
    const QString left = exists ? QStringLiteral("the old file is unchanged") : QStringLiteral("no file was made");

    // QSaveFile writes beside the file (beside a link's target, keeping the
    // link) and renames only on commit(). Its commit() renames even when
    // the last flush failed and ignores a failed sync, so both are done and
    // checked here first: a full disk must not empty the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveFailed(path, file.errorString(), left);
    // On a failure the temporary goes with `file`.
    if (const QString reason = WritePieces(file, next); !reason.isEmpty())
        return SaveFailed(path, reason, left);
    if (::fsync(file.handle()) != 0)
        return SaveFailed(path, SystemReason(errno), left);
    if (!file.commit())
        return SaveFailed(path, file.errorString(), left);
    return QString();
}

#else
namespace {

// Qt tells a folder from a file; Windows has no FIFOs, devices or sockets
// in its folders.
QString NotAFileText(const QString &path, const QFileInfo &info)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (info.isDir())
        return QStringLiteral("%1 is a directory, not a file").arg(shown);
    return QStringLiteral("%1 is not a file").arg(shown);
}

} // namespace

// Where there is no POSIX: the same rules through Qt's view of the file.
WholeRead ReadWholeFile(const QString &path, qint64 limit)
{
    WholeRead result;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        result.error = NotAFileText(path, info);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = Reason(file.errorString());
        return result;
    }
    result.bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        result.bytes.clear();
        result.error = Reason(file.errorString());
    }
    return result;
}

QString SaveWholeFile(const QString &path, const PieceSource &next)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return SaveFailed(path, NotAFileText(path, info), QStringLiteral("it is unchanged"));
    const QString left = info.exists() ? QStringLiteral("the old file is unchanged") : QStringLiteral("no file was made");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveFailed(path, file.errorString(), left);
    if (const QString reason = WritePieces(file, next); !reason.isEmpty())
        return SaveFailed(path, reason, left);
    if (!file.commit())
        return SaveFailed(path, file.errorString(), left);
    return QString();
}
#endif

QString SaveWholeFile(const QString &path, const QByteArray &bytes)
{
    bool given = false;
    return SaveWholeFile(path, [&](QByteArray &piece) {
        if (given)
            return false;
        piece = bytes;
        given = true;
        return true;
    });
}
