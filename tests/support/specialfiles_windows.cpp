#include "specialfiles.h"

#include <QFileInfo>

#include <windows.h>

// Windows has no FIFOs, device nodes or socket files in a folder, and no
// small file system a test may mount: each says so, for the test's QSKIP.
namespace SpecialFiles {

bool IsRoot() { return false; }

QString MakeFifo(const QString &)
{
    return QStringLiteral("Windows has no FIFOs in its folders (its named pipes live apart, under \\\\.\\pipe\\)");
}

QString MakeNullDevice(const QString &)
{
    return QStringLiteral("Windows has no device nodes in its folders");
}

QString MakeSocket(const QString &)
{
    return QStringLiteral("Windows has no socket files that Qt tells from regular files");
}

QString MakeSymLink(const QString &, const QString &)
{
    // QFile::link makes a .lnk shortcut here: a file of its own, which
    // opening it does not follow.
    return QStringLiteral("a symbolic link on Windows needs a privilege (or Developer Mode) a test does not have, "
                          "and Wine makes none");
}

// Qt gives Windows' own texts (with a full stop the messages leave out).
QString NoSuchFileText() { return qt_error_string(ERROR_FILE_NOT_FOUND).chopped(1); }

QString NoSuchFolderText() { return qt_error_string(ERROR_PATH_NOT_FOUND).chopped(1); }

QPair<quint32, quint64> Identity(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {0, 0};
    // Kinds as distinct numbers, and the size: enough to see a name replaced.
    const quint32 kind = info.isSymLink() ? 3 : info.isDir() ? 2 : 1;
    return {kind, quint64(info.size())};
}

} // namespace SpecialFiles

FullDisk::FullDisk()
{
    unavailable_ = QStringLiteral("no small file system can be mounted for a full disk on Windows");
}

FullDisk::~FullDisk() = default;

bool FullDisk::fill() { return false; }

// No FIFO can be made, so no reader can wait on one.
FifoHangGuard::FifoHangGuard(const QString &, int) {}

FifoHangGuard::~FifoHangGuard() = default;
