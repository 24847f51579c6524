#include "device.h"

#include <algorithm>
#include <cstdint>

namespace vmuxsim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool allHex(std::string_view text) { return std::all_of(text.begin(), text.end(), isHex); }

// A digit character in [low, high], or -1.
int digitIn(char c, int low, int high)
{
    if (!isDigit(c))
        return -1;
    const int value = c - '0';
    return value >= low && value <= high ? value : -1;
}

std::string hexByte(unsigned value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

std::string zeroFilled(int value, std::size_t width)
{
    std::string text = std::to_string(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

// The factory slots hold a Modbus RTU "read four holding registers from 0"
// request for meter address k, so they carry a correct CRC like real ones.
std::string modbusReadRequest(unsigned address)
{
    const std::uint8_t frame[] = {std::uint8_t(address), 0x03, 0x00, 0x00, 0x00, 0x04};
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    std::string text;
    for (const std::uint8_t byte : frame)
        text += hexByte(byte);
    return text + hexByte(crc & 0xFF) + hexByte(crc >> 8);
}

// "COMW3" gives 3, "COMP05" with prefix "COMP0" gives 5; anything else 0.
int slotOfKey(std::string_view key, std::string_view stem)
{
    if (key.size() != stem.size() + 1 || key.substr(0, stem.size()) != stem)
        return 0;
    const int slot = digitIn(key.back(), 1, 9);
    return slot < 0 ? 0 : slot;
}

// The panel writes a payload count as tens then units: "08" for 8, "16" for
// 16, "100" for 100. Count and payload follow each other with nothing
// between, but the count's width grows with its value, so the total length
// alone tells how many characters the payload has.
bool splitCountedPayload(std::string_view text, std::string_view &payload)
{
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const std::string count = zeroFilled(int(n), 2);
        if (count.size() + n < text.size())
            continue;
        if (count.size() + n > text.size())
            return false;
        if (text.substr(0, count.size()) != count)
            return false;
        payload = text.substr(count.size());
        return true;
    }
    return false;
}

bool startsPrefixAt(std::string_view buffer, std::size_t at, std::string_view prefix)
{
    const std::size_t length = std::min(prefix.size(), buffer.size() - at);
    return buffer.substr(at, length) == prefix.substr(0, length);
}

} // namespace

DeviceState DeviceState::factory()
{
    DeviceState state;
    state.mode = 1;
    state.ports[Master] = {3, 0, 0}; // 9600, none, one stop bit
    state.ports[PortA] = {3, 0, 0};
    state.ports[PortB] = {1, 2, 0};  // 2400, even: the usual meter line
    state.ports[PortC] = {4, 1, 0};  // 19200, odd
    state.timeouts = {10, 50, 20};
    for (unsigned k = 1; k <= 9; ++k) {
        Slot &slot = state.meterSlots[k - 1];
        slot.enable = k == 1 ? 1 : 0;
        slot.payload = modbusReadRequest(k);
        slot.header = {hexByte(k), "03", "08"};
    }
    state.boardSerial = "00000000";
    state.inspector = "001";
    return state;
}

void Device::reset()
{
    state_ = DeviceState::factory();
    playMasterLine(playedBaud_, playedStop_);
}

void Device::playMasterLine(int baud, int stop)
{
    playedBaud_ = baud;
    playedStop_ = stop;
    if (baud < 0)
        return;
    state_.ports[Master].baud = baud;
    state_.ports[Master].stop = stop;
}

namespace {

std::string portDigits(const LineSettings &line)
{
    return std::to_string(line.baud) + std::to_string(line.parity) + std::to_string(line.stop);
}

constexpr std::string_view kPortKeys[] = {"BAZ", "BAA", "BAB", "BAC"};
constexpr std::string_view kTimeoutKeys[] = {"OTM", "RTM", "ODM"};

// Appended piece by piece: GCC 12 at -O3 takes `"," + std::string(key)` for
// an overlapping copy (-Wrestrict, a false positive).
void appendKeyValue(std::string &text, char separator, std::string_view key, const std::string &value)
{
    text += separator;
    text += key;
    text += ':';
    text += value;
}

} // namespace

std::string DeviceState::describe() const
{
    std::string line = "MOD:" + std::to_string(mode);
    for (int port = 0; port < 4; ++port)
        appendKeyValue(line, ' ', kPortKeys[port], portDigits(ports[port]));
    for (int t = 0; t < 3; ++t)
        appendKeyValue(line, ' ', kTimeoutKeys[t], zeroFilled(timeouts[t], 3));
    for (int k = 1; k <= 9; ++k) {
        const Slot &slot = meterSlots[k - 1];
        line += " COM" + std::to_string(k) + ":" + std::to_string(slot.enable) + "," + slot.payload + ","
            + slot.header[0] + slot.header[1] + slot.header[2];
    }
    line += " PCBSN:" + boardSerial + "," + inspector;
    return line;
}

std::string systemParametersReply(const DeviceState &state)
{
    std::string reply = "MOD:" + std::to_string(state.mode);
    for (int port = 0; port < 4; ++port)
        appendKeyValue(reply, ',', kPortKeys[port], portDigits(state.ports[port]));
    for (int t = 0; t < 3; ++t)
        appendKeyValue(reply, ',', kTimeoutKeys[t], zeroFilled(state.timeouts[t], 3));
    return reply;
}

std::string meterCommandReply(const DeviceState &state, int slot)
{
    const Slot &s = state.meterSlots[slot - 1];
    // The reply counts bytes, where the setting counted characters.
    return "COMR0" + std::to_string(slot) + ":" + std::to_string(s.enable) + ","
        + zeroFilled(int(s.payload.size() / 2), 2) + "," + s.payload;
}

std::string responseHeaderReply(const DeviceState &state, int slot)
{
    const Slot &s = state.meterSlots[slot - 1];
    return "COMP0" + std::to_string(slot) + ":" + s.header[0] + s.header[1] + s.header[2];
}

std::vector<std::string> Device::feed(std::string_view bytes)
{
    claims_.clear();
    buffer_.append(bytes);
    std::vector<std::string> replies;
    const std::string_view buffer = buffer_;
    std::size_t pos = 0;
    while (pos < buffer.size()) {
        // Skip to the first place where a prefix starts, or may start once
        // more bytes come.
        std::size_t start = pos;
        while (start < buffer.size() && !startsPrefixAt(buffer, start, kSettingPrefix)
               && !startsPrefixAt(buffer, start, kQueryPrefix))
            ++start;
        skipped_ += start - pos;
        pos = start;
        if (buffer.size() - pos < kSettingPrefix.size())
            break;

        const std::string_view prefix = buffer.substr(pos, kSettingPrefix.size());
        const std::size_t bodyStart = pos + prefix.size();
        const std::size_t end = buffer.find('#', bodyStart);
        if (end == std::string_view::npos) {
            if (buffer.size() - bodyStart <= kMaxBody)
                break; // the rest is still on its way
            skipped_ += 1; // endless text after a prefix: give the prefix up
            pos += 1;
            continue;
        }
        const std::string_view body = buffer.substr(bodyStart, end - bodyStart);
        // Prefixes are letters no value holds, so a body ending in one means
        // the command was cut off and the next one began: drop the stump.
        const std::string_view stem = kSettingPrefix.substr(0, 6);
        const std::string_view queryStem = kQueryPrefix.substr(0, 6);
        if (body.ends_with(stem) || body.ends_with(queryStem)) {
            skipped_ += end - 6 - pos;
            pos = end - 6;
            continue;
        }
        replies.push_back(answer(prefix, body));
        pos = end + 1;
    }
    buffer_.erase(0, pos);
    return replies;
}

std::string Device::answer(std::string_view prefix, std::string_view body)
{
    const DeviceState before = state_;
    std::string reply = answerAny(prefix, body);
    std::string claim;
    if (hollow_ && reply == kAck) {
        if (prefix == kSettingPrefix)
            claim = claimFor(body.substr(0, body.find(':')));
        state_ = before;
    }
    claims_.push_back(std::move(claim));
    return reply;
}

// The reply the query for `key`'s value would get from the state as it is.
std::string Device::claimFor(std::string_view key) const
{
    if (const int k = slotOfKey(key, "COMW"))
        return meterCommandReply(state_, k);
    if (const int k = slotOfKey(key, "COMP0"))
        return responseHeaderReply(state_, k);
    return systemParametersReply(state_); // the mode, a port or a time-out
}

std::string Device::answerAny(std::string_view prefix, std::string_view body)
{
    const std::size_t colon = body.find(':');
    if (prefix == kSettingPrefix) {
        if (colon == std::string_view::npos)
            return std::string(kError);
        return answerSetting(body.substr(0, colon), body.substr(colon + 1));
    }
    if (colon == std::string_view::npos)
        return answerQuery(body);

    // The board identity is set with the query prefix.
    if (body.substr(0, colon) != "PCBSN")
        return std::string(kError);
    const std::string_view value = body.substr(colon + 1);
    const std::string_view serial = value.substr(0, 8);
    if (value.size() != 12 || value[8] != ',' || !allDigits(serial) || !allDigits(value.substr(9)))
        return std::string(kError);
    state_.boardSerial = serial;
    state_.inspector = value.substr(9);
    return std::string(kAck);
}

std::string Device::answerSetting(std::string_view key, std::string_view value)
{
    const std::string error(kError);
    const std::string ack(kAck);

    if (key == "MOD") {
        const int mode = value.size() == 1 ? digitIn(value[0], 0, 2) : -1;
        if (mode < 0)
            return error;
        state_.mode = mode;
        return ack;
    }
    for (int port = 0; port < 4; ++port) {
        if (key != kPortKeys[port])
            continue;
        if (value.size() != 3)
            return error;
        const LineSettings line {digitIn(value[0], 0, 7), digitIn(value[1], 0, 2), digitIn(value[2], 0, 1)};
        if (line.baud < 0 || line.parity < 0 || line.stop < 0)
            return error;
        state_.ports[port] = line;
        return ack;
    }
    for (int t = 0; t < 3; ++t) {
        if (key != kTimeoutKeys[t])
            continue;
        // Three digits are all the device stores; a zero time never expires.
        if (value.size() != 3 || !allDigits(value))
            return error;
        const int tenths = std::stoi(std::string(value));
        if (tenths == 0)
            return error;
        state_.timeouts[t] = tenths;
        return ack;
    }
    if (const int k = slotOfKey(key, "COMW")) {
        if (value.size() < 2 || value[1] != ',')
            return error;
        const int enable = digitIn(value[0], 0, 1);
        std::string_view payload;
        if (enable < 0 || !splitCountedPayload(value.substr(2), payload))
            return error;
        if (payload.size() % 2 != 0 || payload.size() / 2 > kMaxPayloadBytes || !allHex(payload))
            return error;
        state_.meterSlots[k - 1].enable = enable;
        state_.meterSlots[k - 1].payload = payload;
        return ack;
    }
    if (const int k = slotOfKey(key, "COMP0")) {
        if (value.size() != 6 || !allHex(value))
            return error;
        for (int i = 0; i < 3; ++i)
            state_.meterSlots[k - 1].header[i] = value.substr(2 * i, 2);
        return ack;
    }
    return error;
}

std::string Device::answerQuery(std::string_view key)
{
    if (key == "VAR")
        return std::string(kIdentity);
    if (key == "QX1")
        return systemParametersReply(state_);
    if (const int k = slotOfKey(key, "COMR0"))
        return meterCommandReply(state_, k);
    if (const int k = slotOfKey(key, "COMP0"))
        return responseHeaderReply(state_, k);
    return std::string(kError);
}

} // namespace vmuxsim
