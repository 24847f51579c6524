#include "trafficlogfile.h"

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

bool TrafficLogFile::open(const QString &path, QString *error)
{
    close();
    file_.setFileName(path);
#ifdef Q_OS_UNIX
    // Opened without blocking: a FIFO with no reader, or a device waiting
    // for its line, would otherwise hold the program before any window.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (error)
            *error = errno == ENXIO ? QStringLiteral("it is a FIFO that no program reads")
                                    : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Writes wait as for any file from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_APPEND appends; QFile would try to seek to the end, which a FIFO cannot.
    if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
#else
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
#endif
        if (error)
            *error = file_.errorString();
        return false;
    }
    // A header that cannot be written now (a full disk) goes with the first
    // line, whose failure is then told as any other.
    const QDateTime now = QDateTime::currentDateTime();
    day_ = now.date();
    pending_ = LogHeaderLine(now).toUtf8() + '\n';
    if (file_.write(pending_) == pending_.size() && file_.flush())
        pending_.clear();
    return true;
}

void TrafficLogFile::close()
{
    if (file_.isOpen())
        file_.close();
    writeError_.clear();
    pending_.clear();
    day_ = QDate();
}

bool TrafficLogFile::add(const TrafficEntry &entry)
{
    if (!file_.isOpen() || !writeError_.isEmpty())
        return false;
    QByteArray lines = std::exchange(pending_, {});
    if (const QDate day = entry.time.date(); day.isValid() && day != day_) {
        lines += DateLine(day).toUtf8() + '\n';
        day_ = day;
    }
    lines += FormatLine(entry).toUtf8();
    lines += '\n';
    // A full disk must not stop the panel; the first failure is kept to tell.
    if (file_.write(lines) == lines.size() && file_.flush())
        return false;
    writeError_ = file_.errorString();
    if (writeError_.isEmpty())
        writeError_ = QStringLiteral("the write failed");
    return true;
}
