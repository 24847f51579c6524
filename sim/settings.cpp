/*
 * Reads the simulator's command-line options and its control lines into Settings from one table,
 * and builds the usage texts from the same table. Each row of kTable holds an option name, a
 * control word, up to two argument descriptions, a help text, and either an apply function or an
 * Action. readOptions and applyControl both look a row up with find, gather the following words,
 * check them with valuesOf (through valueOf, oneOf and number), and then call the row's apply.
 * applyControl also returns the row's action. usage and controlHelp walk the table in order and
 * render each form with written.
 */
#include "settings.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>

namespace vmuxsim {

namespace {

// Held as long so it fits Argument::high. Numbers capped here stay within int, so the int() casts
// in the apply functions keep their value.
constexpr long kIntMax = INT_MAX;
// The largest std::uint32_t, so the casts at the seed calls keep any accepted number.
constexpr long kSeedMax = UINT32_MAX;

// One argument: a number from 0 to `high`, one of `words`, or, for a path,
// any word at all.
struct Argument {
    // A slot whose name and words are both empty is unused; argumentCount stops at the first such
    // slot.
    std::string_view name;       // as the help shows it; empty: no argument
    // valueOf accepts a number only when high is above 0 and the number is at most high. For kMs
    // that is 0 to INT_MAX.
    long high = 0;               // 0: takes no number
    // Alternatives are split at '|' and must match a word whole (oneOf). They are checked before
    // any number is parsed.
    std::string_view words = {}; // "on|off": words taken instead of a number
    // valuesOf lets an optional argument be left out, readOptions never takes it from a following
    // "--" word, and written shows it in brackets.
    bool optional = false;
    // Any text is taken as the word and is never parsed as a number; this is used for paths and
    // HOST:PORT.
    bool anyWord = false;
};

// An argument as given: a word or a number; not given when an optional one
// was left out.
struct Value {
    bool given = false;
    std::string_view word;
    // Stays -1 when a word was given instead of a number.
    long number = -1;
};

using Values = std::array<Value, 2>;
using Apply = void (*)(Settings &, const Values &);

struct Setting {
    std::string_view option;  // on the command line, after "--"; empty: control lines only
    std::string_view control; // the control line's first word; empty: command line only
    // Unused slots are default Arguments, with both name and words empty.
    std::array<Argument, 2> arguments;
    std::string_view help;
    Apply apply = nullptr;    // a setting, or else
    // Rows without apply are reached from readOptions only as help or version, which it handles
    // before applying anything.
    Action action = Action::None;
};

// "on" (or nothing) picks the usual place or amount, "off" clears it, a
// number sets it.
int onOffNumber(const Value &value, int whenOn, int whenOff)
{
    // "split" alone or "split on" gives Faults::kMiddle, "split off" gives Faults::kOff, and
    // "split 12" gives 12.
    if (!value.given || value.word == "on")
        return whenOn;
    if (value.word == "off")
        return whenOff;
    // A given value that is neither word carries a number here, because valueOf tries the words
    // first.
    return int(value.number);
}

// Declared ahead of the table because the baud row's apply parses its word with it.
std::optional<long> number(std::string_view text);

constexpr Argument kMs {"MS", kIntMax};
constexpr Argument kOnOffAt {"AT", kIntMax, "on|off", true};

// Both forms of one setting share its row: its arguments, in this order,
// their ranges, the help and what it changes.
const Setting kTable[] = {
    {"link", {}, {Argument {"PATH", 0, {}, false, true}}, "stable link to the pseudo-terminal (default /tmp/ttyVMUX0)",
     [](Settings &s, const Values &v) { s.link = v[0].word; }},
    {"no-link", {}, {}, "make no link", [](Settings &s, const Values &) { s.link.clear(); }},
    {"device", {}, {Argument {"PATH", 0, {}, false, true}}, "serve a real serial device instead of a pseudo-terminal",
     [](Settings &s, const Values &v) { s.device = v[0].word; }},
    {"listen", {}, {Argument {"HOST:PORT", 0, {}, false, true}},
     "serve the board over raw TCP instead, one connection at a time (socket://HOST:PORT; port 0: a free one)",
     [](Settings &s, const Values &v) { s.listen = v[0].word; }},
    {"delay-ms", "delay", {kMs}, "answer MS milliseconds after a command arrived",
     [](Settings &s, const Values &v) { s.faults.delayMs = int(v[0].number); }},
    {"split", "split", {kOnOffAt}, "send each reply in two parts, cut after AT bytes (on: the middle)",
     [](Settings &s, const Values &v) { s.faults.splitAt = onOffNumber(v[0], Faults::kMiddle, Faults::kOff); }},
    {"split-pause-ms", "pause", {kMs}, "quiet time between the two parts (default 250)",
     [](Settings &s, const Values &v) { s.faults.splitPauseMs = int(v[0].number); }},
    {"nul", "nul", {kOnOffAt}, "insert a NUL byte at offset AT of each reply (on: the middle)",
     [](Settings &s, const Values &v) { s.faults.nulAt = onOffNumber(v[0], Faults::kMiddle, Faults::kOff); }},
    {"noise", "noise", {Argument {"COUNT", kIntMax, "on|off", true}}, "send COUNT random bytes before each reply (on: 8)",
     [](Settings &s, const Values &v) { s.faults.noiseBytes = onOffNumber(v[0], 8, 0); }},
    {"silent", "silent", {Argument {{}, 0, "on|off", true}}, "receive and obey commands, answer nothing",
     [](Settings &s, const Values &v) { s.faults.silent = onOffNumber(v[0], 1, 0) != 0; }},
    {"line-end-ms", "line-end", {Argument {"MS", kIntMax, "off"}},
     "end each reply with CR LF, MS milliseconds after its last byte (a USB adapter's latency)",
     [](Settings &s, const Values &v) { s.faults.lineEndMs = v[0].word == "off" ? Faults::kOff : int(v[0].number); }},
    {"hollow-ok", "hollow-ok", {Argument {"MS", kIntMax, "on|off", true}},
     "answer each setting OK without taking it, then send the value asked for as its query's reply, MS "
     "milliseconds later (on: 3 to 90 at random)",
     [](Settings &s, const Values &v) { s.faults.hollowOkMs = onOffNumber(v[0], Faults::kAtRandom, Faults::kOff); }},
    {"stream", "stream", {Argument {"BPS", LONG_MAX, "full|off"}},
     "send unsolicited bytes, BPS per second or as fast as the line takes",
     [](Settings &s, const Values &v) {
         // "full" gives -1, "off" gives 0, and any number up to LONG_MAX is taken as bytes per
         // second.
         s.streamBps = v[0].word == "full" ? -1 : v[0].word == "off" ? 0 : v[0].number;
     }},
    {"drop-after", "drop-after", {Argument {"N", LONG_MAX}},
     "hang up 0.5 s after the N-th reply from now (commands in between go unheard; 0: never)",
     [](Settings &s, const Values &v) { s.dropAfter = v[0].number; }},
    {"replug-ms", {}, {kMs}, "after a hang-up, come back on a new line after MS milliseconds",
     [](Settings &s, const Values &v) { s.replugMs = v[0].number; }},
    {"baud", "baud", {Argument {{}, 0, "1200|2400|4800|9600|19200|38400|57600|115200|off"}},
     "answer only while the line is set to this rate (and --stop); off: at any",
     [](Settings &s, const Values &v) { s.baud = v[0].word == "off" ? 0 : *number(v[0].word); }},
    {"stop", "stop", {Argument {{}, 0, "1|2"}}, "the stop bits the line must have with a baud (default 1)",
     [](Settings &s, const Values &v) { s.stopBits = v[0].word == "2" ? 2 : 1; }},
    {"wire", "wire", {Argument {{}, 0, "on|off", true}},
     "the line keeps the rate the panel set: a command is taken once its last byte has had its time (10 bits "
     "a byte), and a reply goes out byte after byte at that rate",
     [](Settings &s, const Values &v) { s.wire = onOffNumber(v[0], 1, 0) != 0; }},
    {"reply-delay", "reply-delay", {kMs}, "the device's own time from a command taken to its reply (default 0)",
     [](Settings &s, const Values &v) { s.replyDelayMs = v[0].number; }},
    {"random", "random", {Argument {"PERCENT", 100, "off"}, Argument {"SEED", kSeedMax, {}, true}},
     "give PERCENT of the replies one random fault; SEED reseeds first",
     [](Settings &s, const Values &v) {
         // The reseed happens before the percentage is set, and only when a SEED was given.
         if (v[1].given)
             s.random.seed(std::uint32_t(v[1].number));
         s.faults.randomPercent = v[0].word == "off" ? 0 : int(v[0].number);
     }},
    {"seed", "seed", {Argument {"N", kSeedMax}}, "seed of the noise and the random faults (default 1)",
     [](Settings &s, const Values &v) { s.random.seed(std::uint32_t(v[0].number)); }},
    {"quiet", {}, {}, "no traffic log on stderr, and no \"dropped\" line on stdout unless --control-stdin",
     [](Settings &s, const Values &) { s.quiet = true; }},
    {"no-parent-watch", {}, {}, "keep running when the parent process ends",
     [](Settings &s, const Values &) { s.watchParent = false; }},
    {"control-stdin", {}, {}, "read control lines also from a standard input that is no terminal (a pipe)",
     [](Settings &s, const Values &) { s.controlStdin = true; }},
    {{}, "clear", {}, "every fault, the stream, a pending drop-after and the baud off",
     [](Settings &s, const Values &) {
         // Link, wire, reply delay, replug and the generator's state are left as they were.
         s.faults = Faults {};
         s.streamBps = 0;
         s.dropAfter = 0;
         s.baud = 0;
         s.stopBits = 1;
     }},
    {{}, "drop", {}, "hang up now", nullptr, Action::Drop},
    {{}, "plug", {}, "after a hang-up, serve a new line; the answer is its path", nullptr, Action::Plug},
    {{}, "reset", {}, "the device's settings back to the factory values", nullptr, Action::Reset},
    {{}, "state", {}, "the device's settings on one line", nullptr, Action::State},
    {{}, "traffic", {}, "bytes taken and sent and replies given so far: \"traffic in N out N replies N\"", nullptr,
     Action::Traffic},
    {"help", "help", {}, "this usage; as a control line, the control lines' forms on one line", nullptr, Action::Help},
    {"version", {}, {}, "print the program's name and version", nullptr, Action::Version},
    {{}, "quit", {}, "end", nullptr, Action::Quit},
};

// The whole text must be a non-negative decimal. "12x" fails the end check, and "-3" parses but
// fails the sign test. An empty text or an out-of-range value sets an error.
std::optional<long> number(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

bool oneOf(std::string_view words, std::string_view word)
{
    while (!words.empty()) {
        // With no bar left, find gives npos, and min turns it into the rest of the list.
        const std::size_t bar = std::min(words.find('|'), words.size());
        if (words.substr(0, bar) == word)
            return true;
        // Drops the piece and its bar; after the last piece the list becomes empty. With "on|off"
        // and "off", "on" is dropped first, and then "off" matches.
        words.remove_prefix(std::min(bar + 1, words.size()));
    }
    return false;
}

std::optional<Value> valueOf(const Argument &argument, std::string_view text)
{
    // Words win over numbers. For baud the words are the digits themselves, so "9600" arrives as a
    // word, and the row's apply parses it.
    if (argument.anyWord || oneOf(argument.words, text))
        return Value {true, text};
    // A number above high is rejected. So is any number for an argument with high 0, such as
    // silent's, which takes only its words.
    if (const auto n = number(text); argument.high > 0 && n && *n <= argument.high)
        return Value {true, {}, *n};
    return std::nullopt;
}

// Counts the used slots from the front. A row with no arguments gives 0.
std::size_t argumentCount(const Setting &setting)
{
    std::size_t count = 0;
    while (count < setting.arguments.size()
           && (!setting.arguments[count].name.empty() || !setting.arguments[count].words.empty()))
        ++count;
    return count;
}

// The given words as the setting's arguments, or nothing when they do not fit.
std::optional<Values> valuesOf(const Setting &setting, const std::vector<std::string_view> &given)
{
    const std::size_t count = argumentCount(setting);
    // More words than the row takes fails the whole line.
    if (given.size() > count)
        return std::nullopt;
    Values values {};
    for (std::size_t i = 0; i < count; ++i) {
        const Argument &argument = setting.arguments[i];
        if (i >= given.size()) {
            // A left-out optional argument keeps its default Value, with given false, for
            // onOffNumber and the seed check to see.
            if (!argument.optional)
                return std::nullopt;
            continue;
        }
        const std::optional<Value> value = valueOf(argument, given[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return values;
}

// The member pointer picks the option column or the control column. An empty name finds nothing,
// so a bare "--" does not match the control-only rows. The first matching row wins.
const Setting *find(std::string_view Setting::*form, std::string_view name)
{
    if (name.empty())
        return nullptr;
    for (const Setting &setting : kTable)
        if (setting.*form == name)
            return &setting;
    return nullptr;
}

// How one form is written: "--split [AT|on|off]", "random PERCENT|off [SEED]".
std::string written(const Setting &setting, bool option)
{
    std::string text = option ? "--" + std::string(setting.option) : std::string(setting.control);
    for (std::size_t i = 0; i < argumentCount(setting); ++i) {
        const Argument &argument = setting.arguments[i];
        std::string choices(argument.name);
        // Appended in steps: GCC 12 takes `"|" + std::string(words)` for an
        // overlapping copy at -O3 (-Wrestrict, a false positive).
        if (!argument.words.empty()) {
            if (!choices.empty())
                choices += '|';
            choices += argument.words;
        }
        // For example, the random row gives "random PERCENT|off [SEED]".
        text += argument.optional ? " [" + choices + "]" : " " + choices;
    }
    return text;
}

} // namespace

// Every word must be "-h" or a known "--" option followed by its arguments. The first word that
// fails ends the reading with ok false.
OptionsRead readOptions(const std::vector<std::string_view> &words, Settings &settings)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Kept so the error names the option itself, even after its arguments were consumed.
        const std::size_t at = i;
        std::string_view name = words[i];
        if (name == "-h")
            return {true, true, {}};
        const Setting *setting = nullptr;
        std::vector<std::string_view> given;
        if (name.starts_with("--")) {
            name.remove_prefix(2);
            // "--delay-ms=40" supplies the first argument, so the loop below starts at the second
            // slot.
            if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
                given.push_back(name.substr(eq + 1));
                name = name.substr(0, eq);
            }
            setting = find(&Setting::option, name);
        }
        if (!setting)
            return {false, false, std::string(words[i])};
        if (setting->action == Action::Help)
            return {true, true, {}};
        // Only a bare --version counts. "--version=x" falls through and fails valuesOf, because
        // the row takes no argument.
        if (setting->action == Action::Version && given.empty())
            return {true, false, {}, true};
        // The arguments are the next words, as on a control line; an
        // optional one is not taken from the next option.
        for (std::size_t a = given.size(); a < argumentCount(*setting) && i + 1 < words.size(); ++a) {
            // "--split --quiet" leaves split's AT out, so split goes to its middle and --quiet is
            // read as the next option.
            if (setting->arguments[a].optional && words[i + 1].starts_with("--"))
                break;
            given.push_back(words[++i]);
        }
        const std::optional<Values> values = valuesOf(*setting, given);
        if (!values)
            return {false, false, std::string(words[at])};
        // A row found by its option here always has an apply, because the rows without one were
        // returned above.
        setting->apply(settings, *values);
    }
    return {};
}

// Words are split at spaces only, and runs of spaces count as one. A blank line or an unknown
// first word gives nothing.
std::optional<Action> applyControl(std::string_view line, Settings &settings)
{
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    if (words.empty())
        return std::nullopt;
    const Setting *setting = find(&Setting::control, words[0]);
    if (!setting)
        return std::nullopt;
    // The words after the control word are its arguments.
    const std::optional<Values> values = valuesOf(*setting, {words.begin() + 1, words.end()});
    if (!values)
        return std::nullopt;
    // Action rows have no apply and return their action. Setting rows apply and return
    // Action::None.
    if (setting->apply)
        setting->apply(settings, *values);
    return setting->action;
}

namespace {

// One form and its help, the help in a column of its own, at least two
// blanks after the form; a form too wide for that stands on a line of its
// own. help2man takes the man page's option list from these lines.
std::string helpLine(const std::string &form, std::string_view help)
{
    constexpr std::size_t kColumn = 30;
    std::string line = "  " + form;
    // A line of up to 28 characters is padded to column 30. A longer one puts its help on the next
    // line, indented 30. "  --random PERCENT|off [SEED]" is 29 characters, so its help goes on its
    // own line.
    line += line.size() + 2 <= kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    return line + std::string(help) + "\n";
}

} // namespace

// Options come first and then control lines, each group in table order and each holding only the
// rows that have that form.
std::string usage()
{
    std::string text = "Usage: vmux-sim [options]\n"
                       "Plays the Smart Multiplexer's master serial line on a pseudo-terminal (or on a\n"
                       "serial device), with line faults on request.\n"
                       "\n"
                       "Options:\n";
    for (const Setting &setting : kTable) {
        if (!setting.option.empty())
            text += helpLine(written(setting, true), setting.help);
    }
    text += "\n"
            "An option's arguments are the words after it (the first also as --option=VALUE);\n"
            "an optional one is never taken from the next option. Control lines are read from\n"
            "standard input when it is the terminal the simulator runs in the foreground of,\n"
            "or with --control-stdin; each is answered with one line.\n"
            "\n"
            "Control lines:\n";
    for (const Setting &setting : kTable) {
        if (!setting.control.empty())
            text += helpLine(written(setting, false), setting.help);
    }
    return text;
}

std::string controlHelp()
{
    // Gives "help: FORM | FORM | ...", where only the first form follows a single space.
    std::string text = "help:";
    const char *separator = " ";
    for (const Setting &setting : kTable) {
        if (setting.control.empty())
            continue;
        text += separator + written(setting, false);
        separator = " | ";
    }
    return text;
}

// Returns the rate's index in the list, so 9600 gives 3. Baud 0, or any rate not in the list,
// gives -1.
int playedBaudDigit(const Settings &settings)
{
    constexpr long rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int digit = 0; digit < int(std::size(rates)); ++digit) {
        if (rates[digit] == settings.baud)
            return digit;
    }
    return -1;
}

} // namespace vmuxsim
