// vmux-sim: plays the Smart Multiplexer's master serial line on a
// pseudo-terminal (or on a real serial device), with line faults on request.
//
// stdout: the path to open, one line, then one answer line per control line.
// stdin:  control lines (see `help`). stderr: a log of the traffic.

#include "device.h"
#include "line.h"
#include "settings.h"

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

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Standard input, cut into control lines; each is answered with one line.
class Controller {
public:
    Controller(Settings &settings, Device &device, Line &line) : settings_(settings), device_(device), line_(line) {}

    bool open() const { return open_; }
    bool quit() const { return quit_; }

    void read()
    {
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) {
                buffer_.append(buffer, std::size_t(n));
                std::size_t end;
                while ((end = buffer_.find('\n')) != std::string::npos) {
                    std::string line = buffer_.substr(0, end);
                    buffer_.erase(0, end + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    if (!line.empty())
                        control(line);
                }
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                open_ = false; // no controller: keep serving
            return;
        }
    }

private:
    void control(const std::string &line)
    {
        const std::optional<Action> action = applyControl(line, settings_);
        bool done = action.has_value();
        switch (action.value_or(Action::None)) {
        case Action::Help:
            return say(controlHelp());
        case Action::State:
            return say("state " + device_.state().describe());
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
        case Action::None:
            break;
        }
        say((done ? "ok " : "error ") + line);
    }

    Settings &settings_;
    Device &device_;
    Line &line_;
    std::string buffer_;
    bool open_ = true;
    bool quit_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    const OptionsRead read = readOptions(std::vector<std::string_view>(argv + 1, argv + argc), settings);
    if (read.help) {
        std::fputs(usage().c_str(), stdout);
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

    // Stop signals are held back except inside ppoll, so none is missed
    // between checking the flag and going to sleep.
    sigset_t blocked {};
    sigset_t waiting {};
    sigemptyset(&blocked);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&blocked, signal);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waiting, signal);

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
    Line line(settings, device, std::move(hooks));
    Controller controller(settings, device, line);
    if (!line.start())
        return line.linkTaken() ? 3 : 1;
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    while (!stopSignal && !controller.quit()) {
        if (!line.turn(controller.open() ? STDIN_FILENO : -1, [&] { controller.read(); }))
            return 1;
    }
    return 0;
}
