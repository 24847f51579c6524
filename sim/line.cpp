#include "line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vmuxsim {

namespace {

using std::chrono::milliseconds;

// A pseudo-terminal loses whatever its far end has not read yet when it is
// closed, so a drop after a reply waits this long for the reply to be read.
constexpr milliseconds kDropLinger {500};
// Nobody on the pseudo-terminal: how often to look whether somebody came.
constexpr milliseconds kListenerCheck {50};
// A real device that went away, or a plug that failed, is tried again after this.
constexpr milliseconds kRetry {500};
// The longest the loop sleeps with nothing due.
constexpr milliseconds kIdle {1000};
// How often a paced stream is topped up.
constexpr milliseconds kStreamTick {10};

// Where a link points while something still serves it: the target of a
// link whose pseudo-terminal (or device) still exists. A pseudo-terminal's
// node goes away with its last holder, so a link left by a simulator that
// was killed points nowhere and is free to take.
std::string servedTarget(const std::string &link)
{
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    struct stat info {};
    if (::stat(link.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    return std::string(target, std::size_t(n));
}

speed_t speedOf(int baudDigit)
{
    static constexpr speed_t speeds[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
    return speeds[baudDigit];
}

long rateOf(speed_t speed)
{
    static constexpr std::pair<speed_t, long> rates[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},
                                                         {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                                                         {B57600, 57600}, {B115200, 115200}};
    for (const auto &[code, rate] : rates)
        if (code == speed)
            return rate;
    return -1;
}

// "HOST:PORT", the host an IPv6 address in brackets: the two parts.
bool splitHostPort(const std::string &text, std::string &host, std::string &port)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size())
        return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return !host.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

Line::Line(Settings &settings, Device &device, LineHooks hooks)
    : settings_(settings), device_(device), hooks_(std::move(hooks))
{
}

Line::~Line() { closeLine(); }

bool Line::start()
{
    if (!settings_.link.empty() && settings_.device.empty() && !listening()) {
        struct stat info {};
        if (::lstat(settings_.link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "vmux-sim: %s exists and is no link; not replacing it\n", settings_.link.c_str());
            return false;
        }
        const std::string served = servedTarget(settings_.link);
        if (!served.empty()) {
            linkTaken_ = true;
            std::fprintf(stderr,
                         "vmux-sim: %s is taken: it points to %s, which is still served (a simulator "
                         "still running?); not taking it over. Stop that one, give another --link, or "
                         "remove the link if nothing serves it.\n",
                         settings_.link.c_str(), served.c_str());
            return false;
        }
    }
    lastStreamTick_ = hooks_.now();
    return openLine();
}

bool Line::openLine()
{
    const bool ok = listening() ? openListener() : settings_.device.empty() ? createPty() : openDevice();
    if (!ok)
        return false;
    dropped_ = false;
    replugAt_.reset();
    out_.clear();
    asides_.clear();
    outWritten_ = 0;
    updateLink();
    hooks_.say(path_);
    return true;
}

bool Line::createPty()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "vmux-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        if (master >= 0)
            ::close(master);
        return false;
    }
    const char *slave = ::ptsname(master);
    // Raw both ways: bytes pass unchanged, nothing is echoed. Termios set on
    // the master applies to the slave side too.
    termios raw {};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    // Until the slave has been opened once, the master cannot tell whether
    // anybody listens; one open and close makes "nobody" read as hang-up.
    const int probe = ::open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    fd_ = master;
    path_ = slave;
    listener_ = false;
    nextListenerCheck_ = hooks_.now();
    return true;
}

bool Line::openDevice()
{
    const std::string &device = settings_.device;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "vmux-sim: cannot open %s: %s\n", device.c_str(), std::strerror(errno));
        return false;
    }
    // The master port runs with its own line settings, 8 data bits, no flow control.
    const LineSettings &line = device_.state().ports[Master];
    termios tio {};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CRTSCTS | PARENB | PARODD | CSTOPB);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (line.parity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (line.parity == 2)
        tio.c_cflag |= PARENB;
    if (line.stop == 1)
        tio.c_cflag |= CSTOPB;
    ::cfsetspeed(&tio, speedOf(line.baud));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        std::fprintf(stderr, "vmux-sim: %s is no serial line: %s\n", device.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = device;
    listener_ = true;
    return true;
}

bool Line::openListener()
{
    std::string host;
    std::string port;
    if (!splitHostPort(settings_.listen, host, port)) {
        std::fprintf(stderr, "vmux-sim: --listen takes HOST:PORT, not %s\n", settings_.listen.c_str());
        return false;
    }
    // Plugged again, the board comes back where it was, also after port 0.
    if (!boundPort_.empty())
        port = boundPort_;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        std::fprintf(stderr, "vmux-sim: cannot listen on %s: %s\n", settings_.listen.c_str(), ::gai_strerror(error));
        return false;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    const int on = 1;
    // A port given again after a hang-up (plug) is free at once.
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
        std::fprintf(stderr, "vmux-sim: cannot listen on %s: %s\n", settings_.listen.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        ::freeaddrinfo(found);
        return false;
    }
    ::freeaddrinfo(found);
    // The port said is the one taken, also when 0 asked for any free one.
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    char service[NI_MAXSERV] = "";
    ::getnameinfo(reinterpret_cast<sockaddr *>(&bound), length, nullptr, 0, service, sizeof service, NI_NUMERICSERV);
    const bool v6 = host.find(':') != std::string::npos;
    listenFd_ = fd;
    boundPort_ = service;
    path_ = "socket://" + (v6 ? "[" + host + "]" : host) + ":" + service;
    listener_ = false;
    return true;
}

// A connection comes: it is the line while it lasts. The board has one
// master line, so another that comes meanwhile is closed at once.
void Line::acceptClient()
{
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0)
        return;
    if (fd_ >= 0) {
        hooks_.log("--", "a second connection refused: the line is taken");
        ::close(client);
        return;
    }
    fd_ = client;
    listener_ = true;
    inputEnd_ = {};
    hooks_.log("--", "line opened");
}

void Line::closeLine()
{
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    listener_ = false;
    out_.clear();
    asides_.clear();
    outWritten_ = 0;
    dropAt_.reset();
    removeLink();
}

void Line::hangUp(const char *why)
{
    closeLine();
    dropped_ = true;
    if (settings_.replugMs >= 0)
        replugAt_ = hooks_.now() + milliseconds(settings_.replugMs);
    hooks_.log("--", std::string("line dropped (") + why + ")");
}

bool Line::drop()
{
    if (fd_ < 0)
        return false;
    hangUp("on request");
    return true;
}

bool Line::plug() { return fd_ < 0 && listenFd_ < 0 && openLine(); }

void Line::updateLink()
{
    const std::string &link = settings_.link;
    if (link.empty() || !settings_.device.empty() || listening())
        return;
    // While the line was down another simulator may have taken the name:
    // leave it to that one then.
    const std::string served = servedTarget(link);
    if (!served.empty() && served != path_) {
        std::fprintf(stderr, "vmux-sim: %s is now served by another (%s); serving %s without it\n",
                     link.c_str(), served.c_str(), path_.c_str());
        return;
    }
    // Replace in one step, so the link never points nowhere while we serve.
    const std::string temporary = link + ".new" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(path_.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "vmux-sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
    }
}

void Line::removeLink()
{
    const std::string &link = settings_.link;
    if (link.empty() || !settings_.device.empty() || listening() || path_.empty())
        return;
    // Another simulator may have taken the name over since: leave it alone then.
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, std::size_t(n)) == path_)
        ::unlink(link.c_str());
}

void Line::lineLost()
{
    if (listening()) {
        // The client went: the board waits for the next, as it was.
        hooks_.log("--", "connection closed");
        ::close(fd_);
        fd_ = -1;
        listener_ = false;
        out_.clear();
        outWritten_ = 0;
        nextByteAt_.reset();
        return;
    }
    if (settings_.device.empty()) {
        // The panel closed the pseudo-terminal. Reading now gives EIO until
        // somebody opens it again; look again shortly. What the panel had not
        // read yet must not greet the next one to open.
        listener_ = false;
        nextListenerCheck_ = hooks_.now() + kListenerCheck;
        ::tcflush(fd_, TCIOFLUSH);
        return;
    }
    hooks_.log("--", settings_.device + " lost, reopening");
    closeLine();
    reopenAt_ = hooks_.now() + kRetry;
}

// Whether the panel's end is set to the rate and stop bits the board plays.
// The master of a pseudo-terminal reads the rate and CSTOPB its slave side
// set; parity it never sees (the driver clears it), so that is not played.
bool Line::settingsMatch()
{
    if (settings_.baud == 0 || !settings_.device.empty())
        return true;
    termios tio {};
    if (::tcgetattr(fd_, &tio) != 0)
        return true;
    const long rate = rateOf(::cfgetospeed(&tio));
    const int stop = (tio.c_cflag & CSTOPB) ? 2 : 1;
    const bool match = rate == settings_.baud && stop == settings_.stopBits;
    if (!match && !mismatchLogged_)
        hooks_.log("--", "line set to " + std::to_string(rate) + " baud, " + std::to_string(stop)
                             + " stop bits; the board plays " + std::to_string(settings_.baud) + ", "
                             + std::to_string(settings_.stopBits) + ": replies are unreadable");
    mismatchLogged_ = !match;
    return match;
}

void Line::readLine(Clock::time_point now)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            const std::string_view bytes(buffer, std::size_t(n));
            hooks_.log("<", bytes);
            bytesIn_ += std::size_t(n);
            // About to be unplugged: what comes now never reaches the device.
            if (!dropAt_) {
                device_.setHollow(settings_.faults.hollowOkMs != Faults::kOff);
                std::vector<std::string> replies = device_.feed(bytes);
                std::vector<std::string> claims = device_.claims();
                // Commands still come through; a panel at the wrong rate
                // could not read the answer, so it gets bytes it cannot read.
                if (!replies.empty() && !settingsMatch()) {
                    for (std::vector<std::string> *texts : {&replies, &claims}) {
                        for (std::string &text : *texts) {
                            text = wrongRateBytes(wrongRateSent_, text.size());
                            wrongRateSent_ += text.size();
                        }
                    }
                }
                // The device takes a command once its bytes have crossed the
                // wire, then thinks for its reply delay.
                Clock::time_point taken = now;
                if (settings_.wire) {
                    inputEnd_ = std::max(now, inputEnd_) + byteTime() * std::int64_t(bytes.size());
                    taken = inputEnd_;
                }
                queueReplies(replies, claims, now, taken + milliseconds(settings_.replyDelayMs));
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        lineLost();
        return;
    }
}

void Line::queueReplies(const std::vector<std::string> &replies, const std::vector<std::string> &claims,
                        Clock::time_point now, Clock::time_point notBefore)
{
    // Replies keep their order: a delayed one holds back those after it.
    const bool idle = out_.empty();
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const std::vector<Piece> pieces = shapeReply(replies[i], settings_.faults, settings_.random);
        for (const Piece &piece : pieces)
            out_.push_back({piece.waitMs, piece.bytes, false, notBefore});
        // A hollow board's claim follows its "OK", counted from when the OK
        // went out, and keeps nothing after it waiting.
        if (i < claims.size() && !claims[i].empty() && !pieces.empty()) {
            Queued claim {claimWaitMs(settings_.faults, settings_.random), claims[i], false, notBefore};
            claim.aside = true;
            out_.push_back(std::move(claim));
        }
        // Marks the end of this command's reply, also when it stays silent.
        out_.push_back({0, {}, true, notBefore});
    }
    if (idle && !out_.empty())
        out_.front().due = dueOf(out_.front(), now);
}

Clock::time_point Line::dueOf(const Queued &piece, Clock::time_point now) const
{
    // A claim's wait is kept for it aside: here it holds nothing back.
    return std::max(now + milliseconds(piece.aside ? 0 : piece.waitMs), piece.notBefore);
}

long Line::lineRate()
{
    termios tio {};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0)
        return 0;
    return rateOf(::cfgetospeed(&tio));
}

std::chrono::nanoseconds Line::byteTime()
{
    const long rate = lineRate();
    return rate > 0 ? std::chrono::nanoseconds(10'000'000'000LL / rate) : std::chrono::nanoseconds(0);
}

void Line::popOutput(Clock::time_point now)
{
    out_.pop_front();
    outWritten_ = 0;
    nextByteAt_.reset();
    if (!out_.empty())
        out_.front().due = dueOf(out_.front(), now);
}

void Line::writeOutput(Clock::time_point now)
{
    while (fd_ >= 0 && !out_.empty() && out_.front().due <= now) {
        Queued &front = out_.front();
        if (front.aside) {
            asides_.push_back({now + milliseconds(front.waitMs), std::move(front.bytes)});
            popOutput(now);
            continue;
        }
        if (listener_ && outWritten_ < front.bytes.size()) {
            std::size_t count = front.bytes.size() - outWritten_;
            if (settings_.wire) {
                // Byte after byte at the line's rate, from the piece's start:
                // each is in once its ten bits have had their time.
                const auto each = byteTime();
                if (each.count() > 0) {
                    const auto since = now - front.due;
                    const std::size_t through = std::size_t(since / each);
                    if (through <= outWritten_) {
                        nextByteAt_ = front.due + each * std::int64_t(outWritten_ + 1);
                        return;
                    }
                    count = std::min(count, through - outWritten_);
                }
            }
            const ssize_t n = ::write(fd_, front.bytes.data() + outWritten_, count);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    lineLost();
                return;
            }
            if (outWritten_ == 0)
                hooks_.log(">", front.bytes);
            outWritten_ += std::size_t(n);
            bytesOut_ += std::size_t(n);
            if (outWritten_ < front.bytes.size()) {
                if (settings_.wire)
                    nextByteAt_ = front.due + byteTime() * std::int64_t(outWritten_ + 1);
                return;
            }
        }
        // Written, or spoken into a line nobody listens on.
        const bool endsReply = front.endsReply;
        replies_ += endsReply ? 1 : 0;
        popOutput(now);
        if (endsReply && settings_.dropAfter > 0 && --settings_.dropAfter == 0) {
            dropAt_ = now + kDropLinger;
            out_.clear();
            return;
        }
    }
}

void Line::writeAsides(Clock::time_point now)
{
    // Whole, between two pieces, never inside one that goes out paced.
    while (fd_ >= 0 && outWritten_ == 0 && !asides_.empty() && asides_.front().due <= now) {
        const std::string bytes = std::move(asides_.front().bytes);
        asides_.pop_front();
        if (!listener_)
            continue;
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                lineLost();
            return;
        }
        hooks_.log(">", bytes);
        bytesOut_ += std::size_t(n);
    }
}

void Line::stream(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - lastStreamTick_).count();
    lastStreamTick_ = now;
    const long bps = settings_.streamBps;
    if (bps == 0 || fd_ < 0 || !listener_ || outWritten_ > 0 || dropAt_) {
        streamCredit_ = 0;
        return;
    }
    std::size_t count = 4096;
    if (bps > 0) {
        // At most a tenth of a second's worth at once, so a full line does
        // not turn into a burst later.
        const double cap = std::max(1.0, double(bps) / 10);
        streamCredit_ = std::min(cap, streamCredit_ + seconds * double(bps));
        count = std::size_t(streamCredit_);
        if (count == 0)
            return;
    }
    const std::string bytes = streamBytes(streamed_, count);
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
        streamed_ += std::size_t(n);
        streamCredit_ = std::max(0.0, streamCredit_ - double(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        lineLost();
    }
}

int Line::pollTimeoutMs(Clock::time_point now) const
{
    auto until = now + kIdle;
    auto consider = [&](Clock::time_point t) { until = std::min(until, std::max(now, t)); };
    if (fd_ >= 0 && !listener_)
        consider(nextListenerCheck_);
    if (!out_.empty())
        consider(nextByteAt_ ? *nextByteAt_ : out_.front().due);
    if (!asides_.empty())
        consider(asides_.front().due);
    if (settings_.streamBps > 0 && listener_)
        consider(now + kStreamTick);
    if (replugAt_)
        consider(*replugAt_);
    if (dropAt_)
        consider(*dropAt_);
    if (fd_ < 0 && !dropped_ && listenFd_ < 0)
        consider(reopenAt_);
    return int(std::chrono::ceil<milliseconds>(until - now).count());
}

bool Line::turn(int controlFd, const std::function<void()> &onControl)
{
    auto now = hooks_.now();
    if (dropAt_ && now >= *dropAt_) {
        hangUp("after the requested number of replies");
        // For whoever drives the simulator through its standard input; in a
        // terminal where it runs quietly in the background it would only
        // garble the shell's output.
        if (!settings_.quiet || settings_.controlStdin)
            hooks_.say("dropped");
    }
    if (fd_ < 0 && dropped_ && replugAt_ && now >= *replugAt_) {
        if (!openLine())
            replugAt_ = now + kRetry;
    }
    if (fd_ < 0 && !dropped_ && listenFd_ < 0 && now >= reopenAt_) {
        if (!openLine())
            reopenAt_ = now + kRetry;
    }

    // Nobody on the pseudo-terminal: the master reports hang-up at once,
    // so it is only looked at every 50 ms until somebody opens it.
    const bool watchLine = fd_ >= 0 && (listener_ || now >= nextListenerCheck_);
    const bool replyDue = (!out_.empty() && out_.front().due <= now && !out_.front().bytes.empty())
        || (!asides_.empty() && asides_.front().due <= now);
    const bool wantWrite = listener_ && (replyDue || (settings_.streamBps < 0 && !dropAt_));
    pollfd fds[3] {};
    nfds_t count = 0;
    int lineIndex = -1;
    int controlIndex = -1;
    int listenIndex = -1;
    if (controlFd >= 0) {
        controlIndex = int(count);
        fds[count++] = {controlFd, POLLIN, 0};
    }
    if (listenFd_ >= 0) {
        listenIndex = int(count);
        fds[count++] = {listenFd_, POLLIN, 0};
    }
    if (watchLine) {
        lineIndex = int(count);
        fds[count++] = {fd_, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    }
    const int timeoutMs = (watchLine && !listener_) ? 0 : pollTimeoutMs(now);
    const int ready = hooks_.wait(fds, count, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        std::fprintf(stderr, "vmux-sim: poll: %s\n", std::strerror(errno));
        return false;
    }
    if (ready < 0)
        return true;

    if (controlIndex >= 0 && (fds[controlIndex].revents & (POLLIN | POLLHUP | POLLERR)))
        onControl();
    now = hooks_.now();
    // The control line may have dropped or replaced the line meanwhile.
    if (lineIndex >= 0 && fd_ >= 0 && fds[lineIndex].fd == fd_) {
        const short events = fds[lineIndex].revents;
        const bool hungUp = (events & (POLLHUP | POLLERR)) && !(events & POLLIN);
        if (!hungUp && !listener_) {
            listener_ = true;
            hooks_.log("--", "line opened");
        }
        if (events & POLLIN)
            readLine(now);
        if (hungUp) {
            if (listener_ || !settings_.device.empty())
                lineLost();
            else
                nextListenerCheck_ = now + kListenerCheck;
        }
    }
    if (listenIndex >= 0 && listenFd_ >= 0 && fds[listenIndex].fd == listenFd_ && (fds[listenIndex].revents & POLLIN))
        acceptClient();
    writeOutput(now);
    writeAsides(now);
    stream(now);
    return true;
}

} // namespace vmuxsim
