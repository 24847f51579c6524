#pragma once

// The Smart Multiplexer as seen from its master serial line: the settings it
// keeps and the reader that turns the received byte stream into replies.
// No I/O here: bytes in, reply texts out, so every rule is testable with
// plain strings.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vmuxsim {

inline constexpr std::string_view kSettingPrefix = "TOWRAV#";
inline constexpr std::string_view kQueryPrefix = "PPPPPP#";

inline constexpr std::string_view kAck = "OK";
inline constexpr std::string_view kError = "ERR";
inline constexpr std::string_view kIdentity = "VELLUMAR MUX V1.0 OK";

// The reply count has two digits, so a slot holds at most 99 payload bytes.
inline constexpr std::size_t kMaxPayloadBytes = 99;
// A command body longer than this without its closing "#" is line noise.
inline constexpr std::size_t kMaxBody = 70000;

struct Slot {
    int enable = 0;                     // 0 closed, 1 open
    std::string payload;                // hex text, as the panel sent it
    std::array<std::string, 3> header;  // two hex characters each
    bool operator==(const Slot &) const = default;
};

struct LineSettings {
    int baud = 3;    // 0..7: 1200 .. 115200
    int parity = 0;  // 0..2: none, odd, even
    int stop = 0;    // 0..1: one, two stop bits
    bool operator==(const LineSettings &) const = default;
};

enum Port { Master, PortA, PortB, PortC };
enum Timeout { Mode0Timeout, PollInterval, ReadTimeout };

struct DeviceState {
    int mode = 0;                      // 0..2
    std::array<LineSettings, 4> ports; // master, A, B, C
    std::array<int, 3> timeouts {};    // tenths of a second, 1..999
    std::array<Slot, 9> meterSlots;    // not "slots": Qt code reads this header
    std::string boardSerial;           // eight digits
    std::string inspector;             // three digits

    static DeviceState factory();

    // One line, space separated "KEY:value" tokens, for the control channel
    // and for tests: "MOD:1 BAZ:300 ... COM1:1,0103000000044409,010308 ...
    // PCBSN:00000000,001".
    std::string describe() const;

    bool operator==(const DeviceState &) const = default;
};

// The replies the device builds from its state.
std::string systemParametersReply(const DeviceState &state);
std::string meterCommandReply(const DeviceState &state, int slot);   // slot 1..9
std::string responseHeaderReply(const DeviceState &state, int slot); // slot 1..9

class Device {
public:
    Device() : state_(DeviceState::factory()) {}

    // Takes the next received bytes and returns the reply to every command
    // they complete, in order. A command may arrive in any number of pieces
    // and several may arrive in one; bytes outside a command are skipped.
    std::vector<std::string> feed(std::string_view bytes);

    const DeviceState &state() const { return state_; }
    // Back to the factory values, with the master line it is played at.
    void reset();
    // A board played at a fixed rate (and stop bits) has its master port set
    // to it, and keeps it over a reset; parity stays as it is. `baud` and
    // `stop` are the line-settings digits; a negative `baud` plays none.
    void playMasterLine(int baud, int stop);

    // A hollow board answers a setting it accepts "OK" but keeps its old
    // value, and then claims the new one: it sends the value asked for in
    // the layout of its query's reply, as if that had been asked.
    void setHollow(bool on) { hollow_ = on; }
    // The claim after each reply the last feed returned, in their order;
    // empty where there is none (a query, a refusal, a solid board).
    const std::vector<std::string> &claims() const { return claims_; }

    // Bytes skipped as noise so far, cut-off commands included.
    std::size_t skippedBytes() const { return skipped_; }
    // Bytes of a command still waiting for its end.
    std::size_t pendingBytes() const { return buffer_.size(); }

private:
    std::string answer(std::string_view prefix, std::string_view body);
    std::string answerAny(std::string_view prefix, std::string_view body);
    std::string claimFor(std::string_view key) const;
    std::string answerSetting(std::string_view key, std::string_view value);
    std::string answerQuery(std::string_view key);

    DeviceState state_;
    std::string buffer_;
    std::size_t skipped_ = 0;
    bool hollow_ = false;
    std::vector<std::string> claims_;
    int playedBaud_ = -1;
    int playedStop_ = 0;
};

} // namespace vmuxsim
