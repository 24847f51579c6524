/*
 * Finds processes, other than this one and its parent, that hold the same character device open.
 * It scans each numeric /proc entry's fd links and compares device numbers. Network names, paths
 * that are no device, and directories it may not read all yield nothing.
 */
#include "portholders.h"

#include "netport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

QList<PortHolder> OtherPortHolders(const QString &path)
{
    QList<PortHolder> out;
    struct stat device {};
    // stat follows symlinks, so a link to the device matches the same st_rdev as the node itself.
    if (path.isEmpty() || IsNetPortName(path) || ::stat(QFile::encodeName(path).constData(), &device) != 0
        || !S_ISCHR(device.st_mode))
        return out;
    const qint64 self = ::getpid();
    const qint64 parent = ::getppid();
    // Linux lists each process's open files under /proc/PID/fd; elsewhere
    // there is nothing to read and nothing is said.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        // Entries whose names are not numbers are not processes; this process and its parent are
        // left out.
        if (!number || pid == self || pid == parent)
            continue;
        const QString fds = QStringLiteral("/proc/") + name + QStringLiteral("/fd");
        // Another user's process: not ours to look at.
        const QStringList entries = QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            struct stat held {};
            // stat follows each fd link to what it opens. A descriptor closed meanwhile fails and
            // is skipped.
            if (::stat(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), &held) != 0)
                continue;
            if (S_ISCHR(held.st_mode) && held.st_rdev == device.st_rdev) {
                QFile comm(QStringLiteral("/proc/") + name + QStringLiteral("/comm"));
                QString program = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
                if (program.isEmpty())
                    program = QStringLiteral("a program");
                out << PortHolder{program, pid};
                // One match per process is enough, so a process that holds the device twice is
                // listed once.
                break;
            }
        }
    }
    return out;
}
