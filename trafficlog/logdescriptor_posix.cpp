#include "logdescriptor.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class PosixLogDescriptor : public LogDescriptor {
public:
    explicit PosixLogDescriptor(int fd) : fd_(fd) {}
    ~PosixLogDescriptor() override { ::close(fd_); }

    Written Write(const char *data, qsizetype size) override
    {
        Written written;
        while (written.bytes < size) {
            const ssize_t n = ::write(fd_, data + written.bytes, size_t(size - written.bytes));
            if (n > 0) {
                written.bytes += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                written.later = true;
            } else {
                // A disk that fills takes part of a write and then refuses
                // the rest: the second write names why.
                written.error = ErrorText(n < 0 ? errno : EIO);
            }
            break;
        }
        return written;
    }

    void CutBack(qsizetype bytes) override
    {
        struct stat about {};
        if (bytes <= 0 || ::fstat(fd_, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size < bytes)
            return;
        // Cutting frees a block, so this succeeds on the full disk too.
        [[maybe_unused]] const int cut = ::ftruncate(fd_, about.st_size - bytes);
    }

    bool WaitForRoom(int ms) override
    {
        pollfd p {fd_, POLLOUT, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & POLLOUT);
    }

private:
    int fd_;
};

} // namespace

std::unique_ptr<LogDescriptor> LogDescriptor::Open(const QString &path, QString *error)
{
    // O_NONBLOCK stays: the open does not wait for a FIFO's reader (with
    // none it fails, ENXIO), and a write never waits for a slow one. A file
    // on a disk takes no notice of it. The descriptor is a new one even for
    // /dev/stdout, so the flag is not the shell's.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (error)
            *error = errno == ENXIO ? QStringLiteral("it is a FIFO that no program reads") : ErrorText(errno);
        return nullptr;
    }
    return std::make_unique<PosixLogDescriptor>(fd);
}
