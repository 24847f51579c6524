#pragma once

#include "boardfields.h"
#include "jsonsyntax.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>

// A board's settings as saved to a file and written to many boards.
//
// The file is a UTF-8 JSON object:
//
//   { "format": "vellumar-mux", "version": 1,
//     "mode": 1,
//     "ports": { "master": {"baud": 9600, "parity": "none", "stopBits": 1},
//                "A": {...}, "B": {...}, "C": {...} },
//     "timeouts": { "mode0": 10, "pollingInterval": 50, "readTimeout": 20 },
//     "slots": [ { "slot": 1, "enabled": true, "command": "0103000000044409",
//                  "header": ["01", "03", "08"] }, ... ],
//     "identity": { "serial": 12345678, "inspector": "001" } }
//
// Only "format" (exactly "vellumar-mux") and "version" (exactly 1) are
// required, and "slot" inside a slot entry. Everything else may be left out
// at any level; what is left out is neither read nor written.
//
// Whole numbers are JSON numbers with an integral value (9600.0 is 9600).
// Values: mode 0 to 2; baud one of BaudRates; parity "none", "odd" or "even";
// stopBits 1 or 2; each timeout 0 to 999 (tenths of a second); slot 1 to 9,
// each at most once; command an even count of hex digits, empty allowed;
// header exactly three strings of two hex digits; serial 0 to 99999999;
// inspector 1 to 3 decimal digits. Hex digits may be in either case and are
// kept in upper case; the inspector code is kept as given.
//
// A file with any fault is refused as a whole. The error is
// "<path>: <message>" for the first fault, the path in JSON form with array
// positions from 0 ("slots[0].command", "ports.A.baud"), "(file)" for the
// whole text. Text that is no JSON gives "line <L>, column <C>: <cause>"
// instead, the place and cause as FindJsonSyntaxError (jsonsyntax.h) tells
// them: "line 4, column 3: expected ',' or '}'". A key that is no plain name is written in brackets and quotes
// (["a b"]). "First" is fixed because object key order is not kept: the keys
// of an object are looked at in the order of the layout above (format,
// version, mode, ports, timeouts, slots, identity; master, A, B, C; baud,
// parity, stopBits; mode0, pollingInterval, readTimeout; slot, enabled,
// command, header; serial, inspector), each one in full before the next,
// then its unknown keys in sorted order; array items in order.
//
// The messages, word for word (%1 the value given):
//   line <L>, column <C>: <cause>        (not JSON; see jsonsyntax.h)
//   (file): the top level must be an object
//   <path>: key given twice              (anywhere in the file; before all
//                                         else, the first repeat in text order)
//   <path>: missing                      (format, version, slot)
//   format: must be "vellumar-mux"       (any other value or type)
//   version: must be 1                   (any other value or type)
//   <path>: unknown key
//   <path>: must be an object            (ports and each port, timeouts,
//                                         identity, each slot entry)
//   <path>: must be an array             (slots, header)
//   <path>: must be a string             (parity, command, header items,
//                                         inspector)
//   <path>: must be true or false        (enabled)
//   <path>: must be a whole number       (another type, or a fraction)
//   mode: must be 0 to 2
//   <path>: %1 is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200
//   <path>: must be "none", "odd" or "even"
//   <path>: must be 1 or 2               (stopBits)
//   <path>: must be 0 to 999             (timeouts)
//   <path>: must be 1 to 9               (slot)
//   <path>: slot %1 is given twice       (at the second entry)
//   <path>: must hold only hex digits    (command; checked before the count)
//   <path>: odd number of hex digits     (command)
//   <path>: must hold exactly 3 items    (header)
//   <path>: must be two hex digits       (each header item)
//   identity.serial: must be 0 to 99999999
//   identity.inspector: must be 1 to 3 decimal digits

// Parity as the file names it, digit for digit.
inline constexpr std::array<const char *, ParityCount> ParityNames = {"none", "odd", "even"};

// Digit <-> value; nullopt (resp. an empty name) for a digit that selects
// nothing. Stop bits: digit 0 is 1 stop bit, digit 1 is 2.
std::optional<int> BaudIndex(int baud);
std::optional<int> BaudAtIndex(int index);
std::optional<int> ParityIndex(QStringView name);
QString ParityName(int index);
std::optional<int> StopBitsIndex(int stopBits);
std::optional<int> StopBitsAtIndex(int index);

struct PortConfig {
    std::optional<int> baud;     // one of BaudRates
    std::optional<int> parity;   // 0 none, 1 odd, 2 even
    std::optional<int> stopBits; // 1 or 2
    bool operator==(const PortConfig &) const = default;
};

struct SlotConfig {
    int slot = 0; // 1 to 9
    std::optional<bool> enabled;
    std::optional<QByteArray> command;               // hex digits, upper case
    std::optional<std::array<QByteArray, 3>> header; // two hex digits each, upper case
    bool operator==(const SlotConfig &) const = default;
};

// The keys of a port in "ports" and of a time-out in "timeouts".
const char *PortFileKey(Port port);
const char *TimeoutFileKey(Timeout timeout);

struct BoardConfig {
    std::optional<int> mode; // 0 to 2
    std::array<std::optional<PortConfig>, Ports.size()> ports; // by Port: master, A, B, C
    // Tenths of a second, 0 to 999.
    std::optional<int> mode0Timeout;
    std::optional<int> pollingInterval;
    std::optional<int> readTimeout;
    // The "slots" entries in file order. (Not named "slots": Qt defines that
    // word as a macro.) An empty list is the same as no "slots" key.
    QList<SlotConfig> slotList;
    std::optional<quint32> identitySerial; // 0 to 99999999
    std::optional<QString> inspector;      // 1 to 3 decimal digits, as given
    bool operator==(const BoardConfig &) const = default;

    std::optional<PortConfig> &port(Port p) { return ports[size_t(p)]; }
    const std::optional<PortConfig> &port(Port p) const { return ports[size_t(p)]; }
    std::optional<int> &timeout(Timeout t);
    const std::optional<int> &timeout(Timeout t) const;
};

struct ConfigResult {
    std::optional<BoardConfig> config; // set exactly when error is empty
    QString error;                     // "<path>: <message>"
    // Set when the text is no JSON: the place and cause `error` gives in words.
    std::optional<JsonSyntaxError> syntax;
};

// The file's text checked and read.
ConfigResult ReadBoardConfig(const QByteArray &json);

// JSON (UTF-8, ending in a line end) in the layout's order, one port, one
// slot and the time-outs per line, holding format, version and
// what is set, no more. "ports", "timeouts" and "identity" are written when
// any of their members is set, "slots" when the list is not empty. Values are
// written as they are held: a value the reader would refuse gives a file it
// refuses (a parity outside 0 to 2 is written as an empty name).
QByteArray WriteBoardConfig(const BoardConfig &config);
