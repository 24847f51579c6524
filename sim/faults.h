#pragma once

// Line faults put on a reply before it goes out: the reply becomes pieces,
// each written after a wait. No I/O here; the caller keeps the clock.

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vmuxsim {

struct Faults {
    static constexpr int kOff = -1;
    static constexpr int kMiddle = -2; // the middle of each reply
    static constexpr int kAtRandom = -3; // a wait drawn anew for each reply

    int delayMs = 0;         // wait before the reply
    int splitAt = kOff;      // cut the reply after this many bytes (or kMiddle)
    int splitPauseMs = 250;  // quiet time between the two parts
    int nulAt = kOff;        // insert one NUL byte at this offset (or kMiddle)
    int noiseBytes = 0;      // random bytes sent just before the reply
    bool silent = false;     // no reply at all
    int randomPercent = 0;   // share of replies that get one random fault
    int lineEndMs = kOff;    // CR LF after each reply, this long after its last byte
    // Settings answered "OK" and not taken; the value asked for follows in
    // the layout of its query's reply, this long after the "OK" (kAtRandom:
    // 3 to 90 ms).
    int hollowOkMs = kOff;
};

struct Piece {
    int waitMs = 0;    // after the previous piece (or from now, for the first)
    std::string bytes;
};

// What goes on the line for one reply. The generator feeds the noise bytes
// and the random faults, so a fixed seed repeats a run exactly.
std::vector<Piece> shapeReply(std::string_view reply, const Faults &faults, std::mt19937 &random);

// The wait before a hollow board's claim (hollowOkMs, drawn when at random).
int claimWaitMs(const Faults &faults, std::mt19937 &random);

// Unsolicited bytes for streaming: a recognisable pattern with no marker the
// panel looks for, continued from `offset`.
std::string streamBytes(std::size_t offset, std::size_t count);

// What a reply looks like to a panel set to another rate or other stop bits:
// as many bytes, none of them text, continued from `offset` so that runs
// repeat exactly.
std::string wrongRateBytes(std::size_t offset, std::size_t count);

} // namespace vmuxsim
