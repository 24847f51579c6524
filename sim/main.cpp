// vmux-sim: plays the Smart Multiplexer's master serial line on a
// pseudo-terminal (or on a real serial device), with line faults on request.
//
// stdout: the path to open, one line, then one answer line per control line.
// stdin:  control lines (see `help`). stderr: a log of the traffic.

#include "device.h"
#include "faults.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace vmuxsim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kUsage =
    "usage: vmux-sim [options]\n"
    "  --link PATH        stable link to the pseudo-terminal (default /tmp/ttyVMUX0)\n"
    "  --no-link          make no link\n"
    "  --device PATH      serve a real serial device instead of a pseudo-terminal\n"
    "  --delay-ms MS      answer after MS milliseconds\n"
    "  --split[=AT]       send each reply in two parts, cut after AT bytes (default: the middle)\n"
    "  --split-pause-ms MS  quiet time between the two parts (default 250)\n"
    "  --nul[=AT]         insert a NUL byte at offset AT of each reply (default: the middle)\n"
    "  --noise[=COUNT]    send COUNT random bytes before each reply (default 8)\n"
    "  --silent           receive and obey commands, answer nothing\n"
    "  --stream BPS|full  send unsolicited bytes, BPS per second or as fast as the line takes\n"
    "  --drop-after N     close the line 0.5 s after the N-th reply (commands in between go unheard)\n"
    "  --replug-ms MS     after a drop, come back on a new line after MS milliseconds\n"
    "  --random PERCENT   give PERCENT of the replies one random fault (see --seed)\n"
    "  --seed N           seed of the noise and random faults (default 1)\n"
    "  --quiet            no traffic log on stderr\n"
    "  --no-parent-watch  keep running when the parent process ends\n";

constexpr std::string_view kControlHelp =
    "help: delay MS | split on|off|AT | pause MS | nul on|off|AT | noise on|off|COUNT | "
    "silent on|off | stream BPS|full|off | drop | drop-after N | plug | random SEED PERCENT | "
    "random off | clear | reset | state | quit";

// A pseudo-terminal loses whatever its far end has not read yet when it is
// closed, so a drop after a reply waits this long for the reply to be read.
constexpr milliseconds kDropLinger {500};

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) { stopSignal = signal; }

std::optional<long> number(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::string printable(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            text += escaped;
        }
    }
    return text;
}

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

speed_t speedOf(int baudDigit)
{
    static constexpr speed_t speeds[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
    return speeds[baudDigit];
}

struct Options {
    std::string link = "/tmp/ttyVMUX0";
    std::string device;
    Faults faults;
    unsigned seed = 1;
    long streamBps = 0; // -1: as fast as the line takes
    long dropAfter = 0;
    long replugMs = -1;
    bool quiet = false;
    bool watchParent = true;
};

class Simulator {
public:
    explicit Simulator(Options options) : options_(std::move(options)), random_(options_.seed) {}
    ~Simulator() { closeLine(); }

    bool start();
    int run();

private:
    // Each piece waits from the moment the piece before it went out, so a
    // pause inside a reply is never shortened by a late first part.
    struct Queued {
        int waitMs = 0;
        std::string bytes;
        bool endsReply = false;
        Clock::time_point due {}; // known once the piece is at the front
    };

    bool openLine();
    bool createPty();
    bool openDevice();
    void closeLine();
    void drop(const char *why);
    void updateLink();
    void removeLink();

    void readLine();
    void lineLost();
    void queueReplies(const std::vector<std::string> &replies);
    void popOutput(Clock::time_point now);
    void writeOutput(Clock::time_point now);
    void stream(Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;

    void readControl();
    void control(const std::string &line);
    void log(const char *direction, std::string_view bytes) const;

    Options options_;
    Device device_;
    std::mt19937 random_;

    int fd_ = -1;
    std::string path_;       // what the panel opens
    bool listener_ = false;  // somebody has the line open
    bool dropped_ = false;   // closed on purpose; waits for `plug`
    Clock::time_point nextListenerCheck_ {};
    Clock::time_point reopenAt_ {};
    std::optional<Clock::time_point> replugAt_;

    std::deque<Queued> out_;
    std::size_t outWritten_ = 0; // bytes of out_.front() already written
    long answered_ = 0;
    std::optional<Clock::time_point> dropAt_; // the N-th reply went out: deaf until then

    double streamCredit_ = 0;
    std::size_t streamed_ = 0;
    Clock::time_point lastStreamTick_ {};

    std::string controlBuffer_;
    bool controlOpen_ = true;
    bool quit_ = false;
};

bool Simulator::start()
{
    if (!options_.link.empty() && options_.device.empty()) {
        struct stat info {};
        if (::lstat(options_.link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "vmux-sim: %s exists and is no link; not replacing it\n", options_.link.c_str());
            return false;
        }
    }
    if (!openLine())
        return false;
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Simulator::openLine()
{
    const bool ok = options_.device.empty() ? createPty() : openDevice();
    if (!ok)
        return false;
    dropped_ = false;
    replugAt_.reset();
    out_.clear();
    outWritten_ = 0;
    updateLink();
    say(path_);
    return true;
}

bool Simulator::createPty()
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
    nextListenerCheck_ = Clock::now();
    return true;
}

bool Simulator::openDevice()
{
    const int fd = ::open(options_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "vmux-sim: cannot open %s: %s\n", options_.device.c_str(), std::strerror(errno));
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
        std::fprintf(stderr, "vmux-sim: %s is no serial line: %s\n", options_.device.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = options_.device;
    listener_ = true;
    return true;
}

void Simulator::closeLine()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    listener_ = false;
    out_.clear();
    outWritten_ = 0;
    dropAt_.reset();
    removeLink();
}

void Simulator::drop(const char *why)
{
    closeLine();
    dropped_ = true;
    if (options_.replugMs >= 0)
        replugAt_ = Clock::now() + milliseconds(options_.replugMs);
    if (!options_.quiet)
        std::fprintf(stderr, "-- line dropped (%s)\n", why);
}

void Simulator::updateLink()
{
    if (options_.link.empty() || !options_.device.empty())
        return;
    // Replace in one step, so the link never points nowhere while we serve.
    const std::string temporary = options_.link + ".new" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(path_.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), options_.link.c_str()) != 0) {
        std::fprintf(stderr, "vmux-sim: cannot link %s: %s\n", options_.link.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
    }
}

void Simulator::removeLink()
{
    if (options_.link.empty() || !options_.device.empty() || path_.empty())
        return;
    // Another simulator may have taken the name over since: leave it alone then.
    char target[4096];
    const ssize_t n = ::readlink(options_.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, std::size_t(n)) == path_)
        ::unlink(options_.link.c_str());
}

void Simulator::log(const char *direction, std::string_view bytes) const
{
    if (!options_.quiet)
        std::fprintf(stderr, "%s %s\n", direction, printable(bytes).c_str());
}

void Simulator::lineLost()
{
    if (options_.device.empty()) {
        // The panel closed the pseudo-terminal. Reading now gives EIO until
        // somebody opens it again; look again shortly. What the panel had not
        // read yet must not greet the next one to open.
        listener_ = false;
        nextListenerCheck_ = Clock::now() + milliseconds(50);
        ::tcflush(fd_, TCIOFLUSH);
        return;
    }
    if (!options_.quiet)
        std::fprintf(stderr, "-- %s lost, reopening\n", options_.device.c_str());
    closeLine();
    reopenAt_ = Clock::now() + milliseconds(500);
}

void Simulator::readLine()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            const std::string_view bytes(buffer, std::size_t(n));
            log("<", bytes);
            // About to be unplugged: what comes now never reaches the device.
            if (!dropAt_)
                queueReplies(device_.feed(bytes));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        lineLost();
        return;
    }
}

void Simulator::queueReplies(const std::vector<std::string> &replies)
{
    // Replies keep their order: a delayed one holds back those after it.
    const bool idle = out_.empty();
    for (const std::string &reply : replies) {
        for (Piece &piece : shapeReply(reply, options_.faults, random_))
            out_.push_back({piece.waitMs, std::move(piece.bytes)});
        // Marks the end of this command's reply, also when it stays silent.
        out_.push_back({0, {}, true});
    }
    if (idle && !out_.empty())
        out_.front().due = Clock::now() + milliseconds(out_.front().waitMs);
}

void Simulator::popOutput(Clock::time_point now)
{
    out_.pop_front();
    outWritten_ = 0;
    if (!out_.empty())
        out_.front().due = now + milliseconds(out_.front().waitMs);
}

void Simulator::writeOutput(Clock::time_point now)
{
    while (fd_ >= 0 && !out_.empty() && out_.front().due <= now) {
        Queued &front = out_.front();
        if (listener_ && outWritten_ < front.bytes.size()) {
            const ssize_t n = ::write(fd_, front.bytes.data() + outWritten_, front.bytes.size() - outWritten_);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    lineLost();
                return;
            }
            if (outWritten_ == 0)
                log(">", front.bytes);
            outWritten_ += std::size_t(n);
            if (outWritten_ < front.bytes.size())
                return;
        }
        // Written, or spoken into a line nobody listens on.
        const bool endsReply = front.endsReply;
        popOutput(now);
        if (endsReply && ++answered_ == options_.dropAfter) {
            options_.dropAfter = 0;
            dropAt_ = now + kDropLinger;
            out_.clear();
            return;
        }
    }
}

void Simulator::stream(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - lastStreamTick_).count();
    lastStreamTick_ = now;
    if (options_.streamBps == 0 || fd_ < 0 || !listener_ || outWritten_ > 0 || dropAt_) {
        streamCredit_ = 0;
        return;
    }
    std::size_t count = 4096;
    if (options_.streamBps > 0) {
        // At most a tenth of a second's worth at once, so a full line does
        // not turn into a burst later.
        const double cap = std::max(1.0, double(options_.streamBps) / 10);
        streamCredit_ = std::min(cap, streamCredit_ + seconds * double(options_.streamBps));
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

int Simulator::pollTimeoutMs(Clock::time_point now) const
{
    auto until = now + milliseconds(1000);
    auto consider = [&](Clock::time_point t) { until = std::min(until, std::max(now, t)); };
    if (fd_ >= 0 && !listener_)
        consider(nextListenerCheck_);
    if (!out_.empty())
        consider(out_.front().due);
    if (options_.streamBps > 0 && listener_)
        consider(now + milliseconds(10));
    if (replugAt_)
        consider(*replugAt_);
    if (dropAt_)
        consider(*dropAt_);
    if (fd_ < 0 && !dropped_)
        consider(reopenAt_);
    return int(std::chrono::ceil<milliseconds>(until - now).count());
}

void Simulator::readControl()
{
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            controlBuffer_.append(buffer, std::size_t(n));
            std::size_t end;
            while ((end = controlBuffer_.find('\n')) != std::string::npos) {
                std::string line = controlBuffer_.substr(0, end);
                controlBuffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    control(line);
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            controlOpen_ = false; // no controller: keep serving
        return;
    }
}

void Simulator::control(const std::string &line)
{
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(std::string_view(line).substr(start, end - start));
        at = end;
    }
    if (words.empty())
        return;
    const std::string_view command = words[0];
    const std::string_view arg = words.size() > 1 ? words[1] : std::string_view();
    const std::optional<long> value = number(arg);
    const bool on = arg == "on";
    const bool off = arg == "off";
    const std::string ok = "ok " + line;
    const std::string bad = "error " + line;
    Faults &faults = options_.faults;

    // "on" picks the usual place or amount, "off" clears, a number sets it.
    auto onOffNumber = [&](int &setting, int whenOn, int whenOff) {
        if (!on && !off && !value)
            return false;
        setting = on ? whenOn : off ? whenOff : int(*value);
        return true;
    };

    bool done = true;
    if (command == "help") {
        say(std::string(kControlHelp));
        return;
    } else if (command == "state") {
        say("state " + device_.state().describe());
        return;
    } else if (command == "delay" && value) {
        faults.delayMs = int(*value);
    } else if (command == "pause" && value) {
        faults.splitPauseMs = int(*value);
    } else if (command == "split") {
        done = onOffNumber(faults.splitAt, Faults::kMiddle, Faults::kOff);
    } else if (command == "nul") {
        done = onOffNumber(faults.nulAt, Faults::kMiddle, Faults::kOff);
    } else if (command == "noise") {
        done = onOffNumber(faults.noiseBytes, 8, 0);
    } else if (command == "silent" && (on || off)) {
        faults.silent = on;
    } else if (command == "stream") {
        done = arg == "full" || off || value;
        if (done)
            options_.streamBps = arg == "full" ? -1 : off ? 0 : *value;
    } else if (command == "drop-after" && value) {
        options_.dropAfter = *value == 0 ? 0 : answered_ + *value;
    } else if (command == "drop") {
        if (fd_ >= 0) {
            drop("on request");
        } else {
            done = false;
        }
    } else if (command == "plug") {
        if (fd_ < 0) {
            if (openLine())
                return; // the new path is the answer
        }
        done = false;
    } else if (command == "random") {
        if (off) {
            faults.randomPercent = 0;
        } else if (words.size() == 3 && value && number(words[2]) && *number(words[2]) <= 100) {
            random_.seed(unsigned(*value));
            faults.randomPercent = int(*number(words[2]));
        } else {
            done = false;
        }
    } else if (command == "clear") {
        faults = Faults {};
        options_.streamBps = 0;
        options_.dropAfter = 0;
    } else if (command == "reset") {
        device_.reset();
    } else if (command == "quit") {
        quit_ = true;
    } else {
        done = false;
    }
    say(done ? ok : bad);
}

int Simulator::run()
{
    sigset_t blocked {};
    sigset_t waiting {};
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    // Stop signals are held back except inside ppoll, so none is missed
    // between checking the flag and going to sleep.
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGHUP);

    lastStreamTick_ = Clock::now();
    while (!stopSignal && !quit_) {
        auto now = Clock::now();
        if (dropAt_ && now >= *dropAt_) {
            drop("after the requested number of replies");
            say("dropped");
        }
        if (fd_ < 0 && dropped_ && replugAt_ && now >= *replugAt_) {
            if (!openLine())
                replugAt_ = now + milliseconds(500);
        }
        if (fd_ < 0 && !dropped_ && now >= reopenAt_) {
            if (!openLine())
                reopenAt_ = now + milliseconds(500);
        }

        // Nobody on the pseudo-terminal: the master reports hang-up at once,
        // so it is only looked at every 50 ms until somebody opens it.
        const bool watchLine = fd_ >= 0 && (listener_ || now >= nextListenerCheck_);
        const bool replyDue = !out_.empty() && out_.front().due <= now && !out_.front().bytes.empty();
        const bool wantWrite = listener_ && (replyDue || (options_.streamBps < 0 && !dropAt_));
        pollfd fds[2] {};
        nfds_t count = 0;
        int lineIndex = -1;
        int controlIndex = -1;
        if (controlOpen_) {
            controlIndex = int(count);
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (watchLine) {
            lineIndex = int(count);
            fds[count++] = {fd_, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        }
        const int timeoutMs = (watchLine && !listener_) ? 0 : pollTimeoutMs(now);
        const timespec timeout {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int ready = ::ppoll(fds, count, &timeout, &waiting);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "vmux-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready < 0)
            continue;

        if (controlIndex >= 0 && (fds[controlIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            readControl();
        if (lineIndex >= 0 && fd_ >= 0 && fds[lineIndex].fd == fd_) {
            const short events = fds[lineIndex].revents;
            const bool hungUp = (events & (POLLHUP | POLLERR)) && !(events & POLLIN);
            if (!hungUp && !listener_) {
                listener_ = true;
                if (!options_.quiet)
                    std::fprintf(stderr, "-- line opened\n");
            }
            if (events & POLLIN)
                readLine();
            if (hungUp) {
                if (listener_ || !options_.device.empty())
                    lineLost();
                else
                    nextListenerCheck_ = Clock::now() + milliseconds(50);
            }
        }
        now = Clock::now();
        writeOutput(now);
        stream(now);
    }
    return 0;
}

bool parseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view inlineValue;
        bool hasInline = false;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInline = true;
        }
        auto value = [&]() -> std::optional<std::string_view> {
            if (hasInline)
                return inlineValue;
            if (i + 1 < argc)
                return std::string_view(argv[++i]);
            return std::nullopt;
        };
        auto count = [&]() -> std::optional<long> {
            const auto text = value();
            return text ? number(*text) : std::nullopt;
        };
        auto optionalCount = [&](int whenBare) -> std::optional<long> {
            return hasInline ? number(inlineValue) : std::optional<long>(whenBare);
        };

        std::optional<long> n;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage.data(), stdout);
            std::exit(0);
        } else if (arg == "--link") {
            const auto text = value();
            if (!text)
                return false;
            options.link = *text;
        } else if (arg == "--no-link") {
            options.link.clear();
        } else if (arg == "--device") {
            const auto text = value();
            if (!text)
                return false;
            options.device = *text;
        } else if (arg == "--delay-ms" && (n = count())) {
            options.faults.delayMs = int(*n);
        } else if (arg == "--split" && (n = optionalCount(Faults::kMiddle))) {
            options.faults.splitAt = int(*n);
        } else if (arg == "--split-pause-ms" && (n = count())) {
            options.faults.splitPauseMs = int(*n);
        } else if (arg == "--nul" && (n = optionalCount(Faults::kMiddle))) {
            options.faults.nulAt = int(*n);
        } else if (arg == "--noise" && (n = optionalCount(8))) {
            options.faults.noiseBytes = int(*n);
        } else if (arg == "--silent") {
            options.faults.silent = true;
        } else if (arg == "--stream") {
            const auto text = value();
            if (!text)
                return false;
            if (*text == "full") {
                options.streamBps = -1;
            } else if ((n = number(*text))) {
                options.streamBps = *n;
            } else {
                return false;
            }
        } else if (arg == "--drop-after" && (n = count())) {
            options.dropAfter = *n;
        } else if (arg == "--replug-ms" && (n = count())) {
            options.replugMs = *n;
        } else if (arg == "--random" && (n = count()) && *n <= 100) {
            options.faults.randomPercent = int(*n);
        } else if (arg == "--seed" && (n = count())) {
            options.seed = unsigned(*n);
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--no-parent-watch") {
            options.watchParent = false;
        } else {
            std::fprintf(stderr, "vmux-sim: bad option %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage.data(), stderr);
        return 2;
    }

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGHUP, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (options.watchParent) {
        // Started beside the panel, the simulator ends with whoever started it.
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 0;
    }

    Simulator simulator(std::move(options));
    if (!simulator.start())
        return 1;
    return simulator.run();
}
