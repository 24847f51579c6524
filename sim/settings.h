#pragma once

// What the simulator can be told: one table serves the command line and the
// control lines, so an option and its control line take the same arguments
// in the same order, with the same ranges, and change the same thing. No
// I/O here; the program prints the texts and carries out the actions.

#include "faults.h"

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vmuxsim {

struct Settings {
    std::string link = "/tmp/ttyVMUX0"; // empty: no link
    std::string device;                 // empty: a pseudo-terminal
    std::string listen;                 // HOST:PORT to serve over raw TCP instead; empty: none
    Faults faults;
    std::mt19937 random {1};            // the noise bytes and the random faults
    long streamBps = 0;                 // -1: as fast as the line takes
    long dropAfter = 0;                 // replies still to go before hanging up; 0: never
    long replugMs = -1;                 // -1: wait for `plug`
    long baud = 0;                      // the rate the line must be set to; 0: any
    int stopBits = 1;                   // the stop bits it must have, with a baud
    bool wire = false;                  // bytes take their time at the line's rate, both ways
    long replyDelayMs = 0;              // the device's own time before it answers
    bool quiet = false;
    bool watchParent = true;
    bool controlStdin = false;          // read control lines from any standard input, not only a terminal
};

// The line-settings digit of the rate the board is played at (--baud):
// 0 for 1200 to 7 for 115200; -1 when it plays none.
int playedBaudDigit(const Settings &settings);

// What a control line asks of the running simulator besides a setting.
enum class Action { None, Help, Version, State, Traffic, Reset, Drop, Plug, Quit };

// A command line read into settings; help when --help or -h was given,
// version for --version (whichever comes first).
struct OptionsRead {
    bool ok = true;
    bool help = false;
    std::string error; // the offending word, when not ok
    bool version = false;
};
OptionsRead readOptions(const std::vector<std::string_view> &words, Settings &settings);

// One control line: its setting is applied, or the action it asks for is
// returned for the caller to carry out. Nothing when it is not understood.
std::optional<Action> applyControl(std::string_view line, Settings &settings);

// The usage for --help, and the one-line answer to `help`.
std::string usage();
std::string controlHelp();

} // namespace vmuxsim
