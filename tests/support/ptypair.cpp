/*
 * Opens a raw pseudo-terminal pair and makes its master end non-blocking. Writes on that master
 * loop until every byte is taken, waiting on poll whenever the terminal's buffer is full. Reads
 * gather whatever arrives until a count or a deadline is reached, and readFor is the same read
 * with no count limit. Either descriptor can be closed early and is then set to -1, so the
 * destructor skips it and attributes() falls back to the other end.
 */
#include "ptypair.h"

#include <QtGlobal>
#include <cstring>
#include <limits>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    termios raw {};
    cfmakeraw(&raw);
    // The raw termios is given to the pair as it is made, so the terminal neither echoes nor
    // translates the bytes either side writes. If this fails, the test run ends at once.
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    slavePath_ = QString::fromLocal8Bit(name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeSlave();
    closeMaster();
}

void PtyPair::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        // A short write advances by what was taken. EAGAIN (the buffer is full) or EINTR waits up
        // to 100 ms for room and tries again, and any other error ends the run.
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p {master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            qFatal("pty write failed: %s", strerror(errno));
        }
    }
}

QByteArray PtyPair::readExactly(qsizetype count, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (out.size() < count) {
        // The time left is worked out again on each turn, so all the polls together stay within
        // timeoutMs however many reads it takes. A poll that times out or is interrupted only
        // loops back to this check.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        // One read may bring more than `count` bytes, and the result is not cut down to `count`.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

QByteArray PtyPair::readFor(int ms)
{
    // With the largest count, only the deadline or a read error ends the loop, so it returns
    // everything that came within `ms`.
    return readExactly(std::numeric_limits<qsizetype>::max(), ms);
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void PtyPair::closeSlave()
{
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

termios PtyPair::attributes() const
{
    // Settings are read through the slave while the fixture holds it, and through the master once
    // closeSlave() has let it go.
    termios tio {};
    ::tcgetattr(slave_ >= 0 ? slave_ : master_, &tio);
    return tio;
}
