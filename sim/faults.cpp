#include "faults.h"

#include <algorithm>
#include <cstdint>

namespace vmuxsim {

namespace {

std::size_t offsetIn(std::string_view text, int at)
{
    if (at == Faults::kMiddle)
        return text.size() / 2;
    return std::min(std::size_t(at), text.size());
}

int between(std::mt19937 &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// One fault of the five kinds, with random strength, for a soak.
Faults withRandomFault(Faults faults, std::size_t replySize, std::mt19937 &random)
{
    switch (between(random, 0, 4)) {
    case 0:
        faults.delayMs += between(random, 50, 1500);
        break;
    case 1:
        if (replySize > 1) {
            faults.splitAt = between(random, 1, int(replySize) - 1);
            faults.splitPauseMs = between(random, 150, 600);
        } else {
            faults.delayMs += between(random, 50, 1500);
        }
        break;
    case 2:
        faults.nulAt = between(random, 0, int(replySize));
        break;
    case 3:
        faults.noiseBytes += between(random, 1, 16);
        break;
    default:
        faults.silent = true;
        break;
    }
    return faults;
}

} // namespace

std::vector<Piece> shapeReply(std::string_view reply, const Faults &settings, std::mt19937 &random)
{
    Faults faults = settings;
    if (faults.randomPercent > 0 && between(random, 1, 100) <= faults.randomPercent)
        faults = withRandomFault(faults, reply.size(), random);
    if (faults.silent)
        return {};

    std::string bytes(reply);
    if (faults.nulAt != Faults::kOff)
        bytes.insert(offsetIn(reply, faults.nulAt), 1, '\0');

    // Noise is any byte but NUL, which has a fault of its own.
    std::string noise;
    for (int i = 0; i < faults.noiseBytes; ++i)
        noise += char(between(random, 1, 255));
    bytes.insert(0, noise);

    std::vector<Piece> pieces {{faults.delayMs, bytes}};
    if (faults.splitAt != Faults::kOff) {
        const std::size_t cut = faults.splitAt == Faults::kMiddle ? bytes.size() / 2
                                                                   : std::min(std::size_t(faults.splitAt), bytes.size());
        if (cut > 0 && cut < bytes.size())
            pieces = {{faults.delayMs, bytes.substr(0, cut)}, {faults.splitPauseMs, bytes.substr(cut)}};
    }
    // A line end that comes late, as a USB adapter's latency timer holds
    // the last bytes of a reply back.
    if (faults.lineEndMs != Faults::kOff)
        pieces.push_back({faults.lineEndMs, "\r\n"});
    return pieces;
}

int claimWaitMs(const Faults &faults, std::mt19937 &random)
{
    return faults.hollowOkMs == Faults::kAtRandom ? between(random, 3, 90) : faults.hollowOkMs;
}

std::string streamBytes(std::size_t offset, std::size_t count)
{
    static constexpr std::string_view pattern = "~STREAM 0123456789abcdef~\r\n";
    std::string bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes += pattern[(offset + i) % pattern.size()];
    return bytes;
}

std::string wrongRateBytes(std::size_t offset, std::size_t count)
{
    std::string bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A hash of the position; the high bit keeps every byte out of ASCII,
        // as framing errors and misread start bits mostly do.
        std::uint32_t x = std::uint32_t(offset + i) * 0x9E3779B1u;
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        bytes += char(0x80 | (x & 0x7F));
    }
    return bytes;
}

} // namespace vmuxsim
