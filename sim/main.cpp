// vmux-sim: plays the Smart Multiplexer's master serial line on a
// pseudo-terminal (or on a real serial device), with line faults on request.
//
// stdout: the path to open, one line, then one answer line per control line.
// stdin:  control lines (see `help`), when it is the terminal the simulator
//         runs in the foreground of, or with --control-stdin.
// stderr: a log of the traffic.

#include "device.h"
#include "line.h"
#include "settings.h"
#include "vmux_version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace vmuxsim;

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) { stopSignal = signal; }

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

// A board played at a rate reports that rate as its master port's.
void playRate(const Settings &settings, Device &device)
{
    device.playMasterLine(playedBaudDigit(settings), settings.stopBits == 2 ? 1 : 0);
}

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Standard input, cut into control lines; each is answered with one line.
// A terminal is shared with the shell the simulator was started from: it is
// read only while the simulator is the terminal's foreground job, and its
// file flags are left alone (O_NONBLOCK on it would be the shell's too).
class Controller {
public:
    // `readMask` is the signal mask for the read itself: the stop signals
    // let through, SIGTTIN held back.
    Controller(Settings &settings, Device &device, Line &line, const sigset_t &readMask)
        : settings_(settings), device_(device), line_(line), readMask_(readMask),
          terminal_(::isatty(STDIN_FILENO) == 1)
    {
    }

    bool quit() const { return quit_; }

    // What to wait on this turn: standard input, or -1 when it ended, is no
    // terminal and nobody asked for it, or is a terminal another job holds in
    // the foreground (reading it then would stop the simulator with SIGTTIN).
    // Asked before every wait, so `fg` is noticed within a turn.
    int descriptor() const
    {
        if (!open_)
            return -1;
        if (!terminal_)
            return settings_.controlStdin ? STDIN_FILENO : -1;
        return mayReadTerminal() ? STDIN_FILENO : -1;
    }

    // One read per readiness: a terminal's description is blocking, so a
    // second read could wait for the next line while stop signals and
    // `quit` go unseen.
    void read()
    {
        char buffer[1024];
        // Should the read block after all (another reader took the line
        // between the wait and now), a stop signal ends it with EINTR. With
        // SIGTTIN held back, a read that finds the simulator moved to the
        // background meanwhile fails with EIO instead of stopping it.
        sigset_t held;
        ::sigprocmask(SIG_SETMASK, &readMask_, &held);
        ssize_t n = -1;
        int error = EINTR;
        if (!stopSignal) {
            n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            error = errno;
        }
        ::sigprocmask(SIG_SETMASK, &held, nullptr);
        if (n > 0)
            return take(std::string_view(buffer, std::size_t(n)));
        if (n < 0 && (error == EINTR || error == EAGAIN))
            return;
        if (n < 0 && error == EIO && terminal_ && !mayReadTerminal())
            return; // sent to the background meanwhile; read again after `fg`
        open_ = false; // no controller: keep serving
    }

private:
    bool mayReadTerminal() const
    {
        const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
        if (foreground == ::getpgrp())
            return true;
        // A terminal that is not ours to control stops nobody who reads it.
        return foreground < 0 && errno == ENOTTY && settings_.controlStdin;
    }

    void take(std::string_view bytes)
    {
        buffer_.append(bytes);
        std::size_t end;
        // Nothing after `quit` is carried out.
        while (!quit_ && (end = buffer_.find('\n')) != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                control(line);
        }
    }

    void control(const std::string &line)
    {
        const long baud = settings_.baud;
        const int stopBits = settings_.stopBits;
        const std::optional<Action> action = applyControl(line, settings_);
        if (settings_.baud != baud || settings_.stopBits != stopBits)
            playRate(settings_, device_);
        bool done = action.has_value();
        switch (action.value_or(Action::None)) {
        case Action::Help:
            return say(controlHelp());
        case Action::State:
            return say("state " + device_.state().describe());
        case Action::Traffic:
            return say("traffic in " + std::to_string(line_.bytesIn()) + " out " + std::to_string(line_.bytesOut())
                       + " replies " + std::to_string(line_.replies()));
        case Action::Reset:
            device_.reset();
            break;
        case Action::Drop:
            done = line_.drop();
            break;
        case Action::Plug:
            if (line_.plug())
                return; // the new path is the answer
            done = false;
            break;
        case Action::Quit:
            quit_ = true;
            break;
        case Action::Version: // the command line's only: no control line asks it
        case Action::None:
            break;
        }
        say((done ? "ok " : "error ") + line);
    }

    Settings &settings_;
    Device &device_;
    Line &line_;
    const sigset_t readMask_;
    const bool terminal_;
    std::string buffer_;
    bool open_ = true;
    bool quit_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    // A closed standard descriptor would be taken by the pseudo-terminal,
    // which would then be read as the control channel or printed into.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd)
            return 1;

    Settings settings;
    const OptionsRead read = readOptions(std::vector<std::string_view>(argv + 1, argv + argc), settings);
    if (read.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (read.version) {
        std::fputs("vmux-sim " VMUX_VERSION_TEXT "\n", stdout);
        return 0;
    }
    if (!read.ok) {
        std::fprintf(stderr, "vmux-sim: bad option %s\n", read.error.c_str());
        std::fputs(usage().c_str(), stderr);
        return 2;
    }

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGHUP, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (settings.watchParent) {
        // Started beside the panel, the simulator ends with whoever started it.
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 0;
    }

    // Stop signals are held back except inside ppoll (and the read of a
    // control line), so none is missed between checking the flag and going
    // to sleep. One that comes while the simulator is stopped waits, and
    // ends it once it is continued.
    sigset_t blocked {};
    sigset_t waiting {};
    sigemptyset(&blocked);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&blocked, signal);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waiting, signal);
    sigset_t reading = waiting;
    sigaddset(&reading, SIGTTIN);

    LineHooks hooks;
    hooks.now = Clock::now;
    hooks.wait = [&waiting](pollfd *fds, nfds_t count, int timeoutMs) {
        const timespec timeout {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        return ::ppoll(fds, count, &timeout, &waiting);
    };
    hooks.say = say;
    hooks.log = [&settings](std::string_view kind, std::string_view text) {
        if (!settings.quiet)
            std::fprintf(stderr, "%.*s %s\n", int(kind.size()), kind.data(),
                         (kind == "--" ? std::string(text) : printable(text)).c_str());
    };

    Device device;
    playRate(settings, device);
    Line line(settings, device, std::move(hooks));
    Controller controller(settings, device, line, reading);
    if (!line.start())
        return line.linkTaken() ? 3 : 1;
    while (!stopSignal && !controller.quit()) {
        if (!line.turn(controller.descriptor(), [&] { controller.read(); }))
            return 1;
    }
    return 0;
}
