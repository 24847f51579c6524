#pragma once

// The simulator's serial line: a pseudo-terminal (or a real serial device,
// or a TCP connection to a port it listens on) it opens, reads and writes, the replies waiting for their pauses, the
// stream, hang-ups and new plugs. The clock and the wait come from outside,
// so a test can run the real line on a clock of its own and read the pauses
// it asks for instead of timing them.

#include "device.h"
#include "settings.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>

namespace vmuxsim {

using Clock = std::chrono::steady_clock;

struct LineHooks {
    std::function<Clock::time_point()> now;
    // Waits until a descriptor is ready or `timeoutMs` passed, as poll does.
    std::function<int(pollfd *fds, nfds_t count, int timeoutMs)> wait;
    // A line for standard output: the path of a new line, "dropped" (not
    // when quiet, unless control lines come from a pipe).
    std::function<void(const std::string &)> say;
    // Traffic: "<" and the bytes received, ">" and a reply part sent (its
    // first write), "--" and what happened to the line.
    std::function<void(std::string_view kind, std::string_view text)> log;
};

class Line {
public:
    Line(Settings &settings, Device &device, LineHooks hooks);
    ~Line();
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // Opens the line and says its path; false when it cannot, when the
    // link's name belongs to a file that is no link, or when the link points
    // to a line that is still served (linkTaken() then tells so).
    bool start();
    bool linkTaken() const { return linkTaken_; }
    // One turn: waits for the line, the control descriptor (when not -1) or
    // whatever falls due next, then does what is due. `onControl` runs when
    // the control descriptor has something. False on a failed wait.
    bool turn(int controlFd, const std::function<void()> &onControl);

    // Hangs up on request; false when the line is down already.
    bool drop();
    // Serves a new line after a hang-up; false while the line is up or when
    // no new one opens.
    bool plug();

    bool isOpen() const { return fd_ >= 0; }
    // Unsolicited bytes written so far.
    std::size_t streamed() const { return streamed_; }
    // Bytes read from the line, reply bytes written to it, and replies whose
    // last byte went out (silent ones too), so far.
    std::size_t bytesIn() const { return bytesIn_; }
    std::size_t bytesOut() const { return bytesOut_; }
    std::size_t replies() const { return replies_; }

private:
    // Each piece waits from the moment the piece before it went out, so a
    // pause inside a reply is never shortened by a late first part.
    struct Queued {
        int waitMs = 0;
        std::string bytes;
        bool endsReply = false;
        Clock::time_point notBefore {}; // the command taken and thought over
        Clock::time_point due {}; // known once the piece is at the front
        // A hollow board's claim: once at the front it goes aside, due its
        // wait after the piece before it, and holds back nothing.
        bool aside = false;
    };
    struct Aside {
        Clock::time_point due;
        std::string bytes;
    };

    bool openLine();
    bool createPty();
    bool openDevice();
    bool openListener();
    void acceptClient();
    bool listening() const { return !settings_.listen.empty(); }
    void closeLine();
    void hangUp(const char *why);
    void updateLink();
    void removeLink();

    bool settingsMatch();
    // The rate the panel's end is set to, in bit/s; 0 when it cannot be told.
    long lineRate();
    // One byte's time on the wire at the line's rate (10 bits).
    std::chrono::nanoseconds byteTime();
    Clock::time_point dueOf(const Queued &piece, Clock::time_point now) const;
    void readLine(Clock::time_point now);
    void lineLost();
    void queueReplies(const std::vector<std::string> &replies, const std::vector<std::string> &claims,
                      Clock::time_point now, Clock::time_point notBefore);
    void popOutput(Clock::time_point now);
    void writeOutput(Clock::time_point now);
    void writeAsides(Clock::time_point now);
    void stream(Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;

    Settings &settings_;
    Device &device_;
    LineHooks hooks_;

    int fd_ = -1;
    int listenFd_ = -1;      // --listen: the TCP socket clients connect to; fd_ is the one connected
    std::string boundPort_;  // --listen: the port it took, the one a plug listens on again
    std::string path_;       // what the panel opens
    bool listener_ = false;  // somebody has the line open
    bool dropped_ = false;   // closed on purpose; waits for `plug`
    bool linkTaken_ = false; // start() refused: the link is served by another
    Clock::time_point nextListenerCheck_ {};
    Clock::time_point reopenAt_ {};
    std::optional<Clock::time_point> replugAt_;

    std::deque<Queued> out_;
    std::deque<Aside> asides_; // claims waiting for their time, in order
    std::size_t outWritten_ = 0; // bytes of out_.front() already written
    // On a paced wire: when the last command byte is through, and when the
    // next byte of the piece going out is.
    Clock::time_point inputEnd_ {};
    std::optional<Clock::time_point> nextByteAt_;
    std::optional<Clock::time_point> dropAt_; // the last reply went out: deaf until then

    double streamCredit_ = 0;
    std::size_t streamed_ = 0;
    std::size_t bytesIn_ = 0;
    std::size_t bytesOut_ = 0;
    std::size_t replies_ = 0;
    std::size_t wrongRateSent_ = 0;
    bool mismatchLogged_ = false;
    Clock::time_point lastStreamTick_ {};
};

} // namespace vmuxsim
