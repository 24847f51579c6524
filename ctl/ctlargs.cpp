/*
 * Turns vmuxctl's argument words into a CtlArgs or a one-line error, and gives the file stems that
 * "{port}" in -o becomes. ParseCtlArgs first has FindMisfit find the first option word not spelled
 * as vmuxctl spells it. Only the words before that word go to QCommandLineParser. The options
 * found are then replayed in their written order through Apply, which checks each value and fills
 * CtlArgs. After that come the command, its operand and the rules that join options to commands
 * and ports. Options(), the Option enum and CtlUsageText must list the same options.
 */
#include "ctlargs.h"

#include "boardconfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>

namespace {

// vmuxctl's options, numbered in the order Options() lists them; their help
// is CtlUsageText's.
enum Option { Help, Port, Baud, Parity, Stop, Timeout, Retries, Json, Quiet, NoVerify, Identity, Output, WaitQuiet, Version,
              Serial, Log };

// The list's order is the Option enum's: Apply casts an index straight to Option and ParseCtlArgs
// reaches options by enum (options.at(Output)), so an option added or moved here must move there
// too. An empty value name marks a flag; FindMisfit and ParseCtlArgs both decide from it whether a
// value follows.
QList<QCommandLineOption> Options()
{
    const auto flag = [](std::initializer_list<QString> names) { return QCommandLineOption(QStringList(names)); };
    const auto valued = [](std::initializer_list<QString> names, const QString &value) {
        return QCommandLineOption(QStringList(names), QString(), value);
    };
    return {flag({QStringLiteral("h"), QStringLiteral("help")}),
            valued({QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("NAME")),
            valued({QStringLiteral("baud")}, QStringLiteral("N")),
            valued({QStringLiteral("parity")}, QStringLiteral("P")),
            valued({QStringLiteral("stop")}, QStringLiteral("N")),
            valued({QStringLiteral("timeout")}, QStringLiteral("MS")),
            valued({QStringLiteral("retries")}, QStringLiteral("N")),
            flag({QStringLiteral("json")}),
            flag({QStringLiteral("q"), QStringLiteral("quiet")}),
            flag({QStringLiteral("no-verify")}),
            flag({QStringLiteral("identity")}),
            valued({QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("FILE")),
            flag({QStringLiteral("wait-quiet")}),
            flag({QStringLiteral("version")}),
            valued({QStringLiteral("serial")}, QStringLiteral("NNNNNNNN")),
            valued({QStringLiteral("log")}, QStringLiteral("FILE"))};
}

// Matches short and long names alike, so "h" and "help" both give 0; -1 when no option has the
// name, which FindMisfit reports as unknown.
qsizetype IndexOf(const QList<QCommandLineOption> &options, const QString &name)
{
    const auto found = std::find_if(options.cbegin(), options.cend(),
                                    [&](const QCommandLineOption &option) { return option.names().contains(name); });
    return found == options.cend() ? -1 : found - options.cbegin();
}

// The parser also takes spellings vmuxctl never did ("--p" for "-p",
// "-json" for "--json", "-p=a"), and names an unknown option without its
// dashes or value. So the words are first looked over as it takes them, and
// only those before the first option word not written as ours go to it.
struct Misfit {
    qsizetype at = 0; // where it stands; after the last word when there is none
    // Empty when every option word was well written; otherwise the message ParseCtlArgs reports
    // once the options before the misfit have passed.
    QString error;
};

// Returns the first option word vmuxctl would not accept, or words.size() when there is none.
Misfit FindMisfit(const QStringList &words, const QList<QCommandLineOption> &options)
{
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("--"))
            break; // the rest are words, whatever they look like
        // Words without a dash and a lone "-" are positional; they are passed over and left to the
        // parser.
        if (!word.startsWith(QLatin1Char('-')) || word == QLatin1String("-"))
            continue;
        const bool twoDashes = word.startsWith(QLatin1String("--"));
        // With one dash everything after it is the name, so "-p=a" looks up "p=a" and is unknown,
        // as is "-qh": letters are never bundled. With two dashes the name stops at '=', so
        // "--port=COM1" looks up "port".
        const QString name = twoDashes ? word.mid(2).section(QLatin1Char('='), 0, 0) : word.mid(1);
        const qsizetype option = IndexOf(options, name);
        // One dash and a letter, or two and a longer name.
        if (option < 0 || (name.size() > 1) != twoDashes)
            return {i, QStringLiteral("unknown option %1").arg(word)};
        const bool takesValue = !options.at(option).valueName().isEmpty();
        // A flag written with a value is refused here, e.g. "--json=1" gives "--json takes no
        // value".
        if (!takesValue && word.contains(QLatin1Char('=')))
            return {i, QStringLiteral("%1 takes no value").arg(word.section(QLatin1Char('='), 0, 0))};
        // Without '=' the next word is the value even if it starts with a dash: in "-p -q info",
        // "-q" is the port name and is not checked as an option.
        if (takesValue && !word.contains(QLatin1Char('=')))
            ++i; // its value, whatever it looks like
    }
    return {words.size(), QString()};
}

// Parses `text` as a decimal int within lo..hi inclusive; on failure writes a message naming the
// option as written into *error and returns nullopt.
std::optional<int> Whole(const QString &option, const QString &text, int lo, int hi, QString *error)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // QString::toInt takes a leading '+', so "+9600" is refused by hand; "--baud 0" fails the
    // range and gives "--baud: '0' is not a number from 1 to 4000000".
    if (!ok || value < lo || value > hi || text.startsWith(QLatin1Char('+'))) {
        *error = QStringLiteral("%1: '%2' is not a number from %3 to %4").arg(option, text).arg(lo).arg(hi);
        return std::nullopt;
    }
    return value;
}

// One option as found, its value (if it takes one) already in `value`.
QString Apply(Option option, const QString &written, const QString &value, CtlArgs &a)
{
    // Set by Whole or a value check; empty means the option was taken. A repeated valued option
    // other than -p overwrites, so "--baud 4800 --baud 9600" ends at 9600.
    QString error;
    switch (option) {
    case Help:
        a.help = true;
        break;
    case Port:
        // One -p may carry a comma list and -p may repeat; together "-p a,b -p a" fails on the
        // second "a". Emptiness is judged on the trimmed name, but the name is stored as written.
        for (const QString &port : value.split(QLatin1Char(','))) {
            if (port.trimmed().isEmpty())
                return QStringLiteral("%1: an empty port name").arg(written);
            if (a.ports.contains(port))
                return QStringLiteral("port %1 is given twice").arg(port);
            a.ports << port;
        }
        break;
    case Baud:
        if (const auto baud = Whole(written, value, 1, 4000000, &error))
            a.baud = *baud;
        break;
    case Parity:
        // An empty optional from ParityIndex means the word is not one of the three parities.
        if (const auto parity = ParityIndex(value))
            a.parity = *parity;
        else
            error = QStringLiteral("--parity: '%1' is not none, odd or even").arg(value);
        break;
    case Stop:
        // Only the exact texts "1" and "2" pass, so "01" or "2.0" is refused.
        if (value == QLatin1String("1") || value == QLatin1String("2"))
            a.stopBits = value.toInt();
        else
            error = QStringLiteral("--stop: '%1' is not 1 or 2").arg(value);
        break;
    case Timeout:
        if (const auto ms = Whole(written, value, 1, 600000, &error)) {
            a.timeoutMs = *ms;
            // timeoutGiven lets scan tell an explicit --timeout from the default 1000; only then
            // does RunScan use timeoutMs instead of its own wait.
            a.timeoutGiven = true;
        }
        break;
    case Retries:
        if (const auto n = Whole(written, value, 0, 100, &error))
            a.retries = *n;
        break;
    case Json:
        a.json = true;
        break;
    case Quiet:
        a.quiet = true;
        break;
    case NoVerify:
        a.noVerify = true;
        break;
    case Identity:
        a.identity = true;
        break;
    case Output:
        a.output = value;
        break;
    case WaitQuiet:
        a.waitQuiet = true;
        break;
    case Version:
        a.version = true;
        break;
    case Serial: {
        // The board's serial number field: eight digits, leading zeros kept.
        static const QRegularExpression eightDigits(QStringLiteral("^[0-9]{8}$"));
        // toUInt drops the leading zeros the text keeps, so "00001234" is stored as 1234; even
        // "00000000" sets the optional, which is what the later --serial checks test.
        if (eightDigits.match(value).hasMatch())
            a.serial = value.toUInt();
        else
            error = QStringLiteral("--serial: '%1' is not 8 digits (a board's serial number, 00000000 to 99999999)")
                        .arg(value);
        break;
    }
    case Log:
        // Run opens the log only when a.log is not empty, so an empty name is refused here rather
        // than silently giving no log.
        if (value.isEmpty())
            return QStringLiteral("%1 needs a file name").arg(written);
        a.log = value;
        break;
    }
    return error;
}

} // namespace

CtlArgsResult ParseCtlArgs(const QStringList &arguments)
{
    const QList<QCommandLineOption> options = Options();
    const Misfit misfit = FindMisfit(arguments, options);
    QCommandLineParser parser;
    // The parse below puts "vmuxctl" in front because QCommandLineParser::parse takes the first
    // word as the program's name; arguments.first(misfit.at) keeps the misfit and every word after
    // it away from the parser.
    parser.addOptions(options);
    // All it can still object to is a value missing at the end, told below
    // as vmuxctl always has.
    parser.parse(QStringList(QStringLiteral("vmuxctl")) + arguments.first(misfit.at));

    // The options in the order given, so that the first mistake is the one told.
    CtlArgs a;
    // optionNames() lists an option once per time it was given, in the given order, while values()
    // holds all its values; valuesTaken counts how many of those earlier occurrences used, so "-p
    // a --baud 4800 -p b" applies a, 4800, b in that order.
    QList<qsizetype> valuesTaken(options.size(), 0);
    for (const QString &name : parser.optionNames()) {
        // FindMisfit let through only one-letter names after one dash and longer names after two,
        // so the spelling for messages is rebuilt from the name's length.
        const QString written = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        const qsizetype at = IndexOf(options, name);
        QString value;
        if (!options.at(at).valueName().isEmpty()) {
            const QStringList values = parser.values(options.at(at));
            // An occurrence with no value left is the one given last without its value, e.g. "info
            // -p".
            if (valuesTaken[at] >= values.size())
                return {std::nullopt, QStringLiteral("%1 needs a value").arg(written)};
            value = values.at(valuesTaken[at]++);
        }
        if (const QString error = Apply(Option(at), written, value, a); !error.isEmpty())
            return {std::nullopt, error};
    }
    // The misfit stands after every word the parser took, so an error among those options is told
    // before it.
    if (!misfit.error.isEmpty())
        return {std::nullopt, misfit.error};
    // --help and --version need no command and skip every later check; a bad option before them
    // still fails.
    if (a.help || a.version)
        return {a, QString()};

    QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return {std::nullopt, QStringLiteral("no command given (info, read, write, verify, send or scan)")};
    const QString command = words.takeFirst();
    // How many words the command takes after its name: one for write, verify and send, none for
    // the others.
    int operands = 0;
    if (command == QLatin1String("info")) {
        a.command = CtlArgs::Info;
    } else if (command == QLatin1String("read")) {
        a.command = CtlArgs::Read;
    } else if (command == QLatin1String("write")) {
        a.command = CtlArgs::Write;
        operands = 1;
    } else if (command == QLatin1String("verify")) {
        a.command = CtlArgs::Verify;
        operands = 1;
    } else if (command == QLatin1String("send")) {
        a.command = CtlArgs::Send;
        operands = 1;
    } else if (command == QLatin1String("scan")) {
        a.command = CtlArgs::Scan;
    } else {
        return {std::nullopt, QStringLiteral("unknown command '%1' (info, read, write, verify, send or scan)").arg(command)};
    }
    if (words.size() < operands)
        return {std::nullopt, a.command == CtlArgs::Send ? QStringLiteral("send needs the command text")
                                                         : QStringLiteral("%1 needs a file").arg(command)};
    // e.g. "read x" fails with "read: unexpected 'x'".
    if (words.size() > operands)
        return {std::nullopt, QStringLiteral("%1: unexpected '%2'").arg(command, words.at(operands))};
    if (a.command == CtlArgs::Write || a.command == CtlArgs::Verify)
        a.file = words.value(0);
    if (a.command == CtlArgs::Send) {
        const QString text = words.value(0);
        if (text.isEmpty())
            return {std::nullopt, QStringLiteral("send: the command text is empty")};
        for (const QChar c : text) {
            // Only code points up to 0xFF have a Latin-1 byte, so toLatin1 below gives exactly one
            // byte per character.
            if (c.unicode() > 0xFF)
                return {std::nullopt, QStringLiteral("send: '%1' is not a character of the line (Latin-1)").arg(c)};
        }
        a.sendText = text.toLatin1();
    }

    // isSet rather than a.output, so even "-o ''" with another command is refused.
    if (parser.isSet(options.at(Output)) && a.command != CtlArgs::Read)
        return {std::nullopt, QStringLiteral("-o is for read only")};
    if (a.noVerify && a.command != CtlArgs::Write)
        return {std::nullopt, QStringLiteral("--no-verify is for write only")};
    if (a.identity && a.command != CtlArgs::Write)
        return {std::nullopt, QStringLiteral("--identity is for write only")};
    // Tests has_value, not the number: a serial of 00000000 is still a given --serial.
    if (a.serial && !a.identity)
        return {std::nullopt, QStringLiteral("--serial goes with write --identity: it replaces the file's serial number")};
    // Scan returns before the port rules below: with no -p RunScan looks at every port present, so
    // an empty list is allowed.
    if (a.command == CtlArgs::Scan) {
        // It tries every setting itself: one given would be ignored, so it is refused.
        for (const Option option : {Baud, Parity, Stop, Retries}) {
            if (parser.isSet(options.at(option))) {
                const QString name = options.at(option).names().constLast();
                return {std::nullopt, QStringLiteral("--%1 is not for scan: it tries every setting").arg(name)};
            }
        }
        return {a, QString()};
    }
    if (a.ports.isEmpty())
        return {std::nullopt, QStringLiteral("no port given (-p NAME)")};
    // A serial number belongs to one board.
    if (a.identity && a.ports.size() > 1)
        return {std::nullopt, QStringLiteral("--identity with several ports would give every board the same serial "
                                             "number: write the identity to one board at a time, each with its own "
                                             "--serial NNNNNNNN")};
    // With several ports, a name without {port} would put every board in one file, or with no -o
    // all on standard output.
    if (a.command == CtlArgs::Read && a.ports.size() > 1 && !a.output.contains(QLatin1String("{port}")))
        return {std::nullopt, QStringLiteral("read from several ports needs -o with {port} in the file name")};
    // PortFileStems is empty when stems still match after whole names are used, e.g. "/x/tty0" and
    // "x/tty0" both becoming "x_tty0".
    if (a.output.contains(QLatin1String("{port}")) && PortFileStems(a.ports).isEmpty())
        return {std::nullopt, QStringLiteral("-o: two ports would be saved to the same file; name them apart")};
    return {a, QString()};
}

namespace {

// Characters other than letters, digits, '.', '_' and '-' become '_', e.g. "host:4001" gives
// "host_4001"; an empty, "." or ".." stem becomes "port".
QString SafeStem(QString stem)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    stem.replace(unsafe, QStringLiteral("_"));
    if (stem.isEmpty() || stem == QLatin1String(".") || stem == QLatin1String(".."))
        stem = QStringLiteral("port");
    return stem;
}

} // namespace

QString PortFileStem(const QString &port)
{
    return SafeStem(port.section(QLatin1Char('/'), -1));
}

QStringList PortFileStems(const QStringList &ports)
{
    QStringList last;
    for (const QString &port : ports)
        last << PortFileStem(port);
    QStringList stems;
    // Only ports whose last part clashes take the longer stem; the others keep their short one
    // even where a longer stem then matches it, which the check below catches.
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (last.count(last.at(i)) == 1) {
            stems << last.at(i);
            continue;
        }
        QString whole = ports.at(i);
        while (whole.startsWith(QLatin1Char('/')))
            whole.remove(0, 1);
        stems << SafeStem(whole.replace(QLatin1Char('/'), QLatin1Char('_')));
    }
    // Any duplicate left gives an empty list, which ParseCtlArgs reports as an -o error; otherwise
    // there is one stem per port in port order, which Run pairs with its results by index.
    for (const QString &stem : stems) {
        if (stems.count(stem) > 1)
            return {};
    }
    return stems;
}

QString CtlUsageText()
{
    // The defaults in parentheses (9600, none, 1, 1000, 2) are the values CtlArgs starts with; a
    // change to one needs the same change to the other.
    return QStringLiteral(
        "Usage: vmuxctl [options] COMMAND\n"
        "Reads, writes and verifies Smart Multiplexer boards over their master serial line.\n"
        "\n"
        "Commands:\n"
        "  info                 the communication query; prints the device's reply\n"
        "  read [-o FILE]       reads everything back (system parameters, nine meter read\n"
        "                       commands, nine response headers) into a configuration file\n"
        "                       (standard output without -o; with several ports FILE must\n"
        "                       hold {port}, replaced by each port's name)\n"
        "  write FILE           sends every setting the file holds, then reads back and\n"
        "                       verifies (--no-verify to skip)\n"
        "  verify FILE          reads back and lists every difference\n"
        "  send TEXT            one raw command; prints the reply with bytes outside\n"
        "                       printable ASCII as \\xNN\n"
        "  scan                 looks for boards: asks each port (every serial port\n"
        "                       present, or those given with -p) for its system\n"
        "                       parameters at every baud rate, parity and stop bits, up\n"
        "                       to 64 ports at once; one line per port. --timeout is the\n"
        "                       wait for a reply's first byte at each setting (300)\n"
        "\n"
        "Options:\n"
        "  -p, --port NAME      the port: COMn (/dev/ttyS(n-1)), a path, or a name under\n"
        "                       /dev/; repeat it or give a comma list to work on several\n"
        "                       boards at once. Over the network: rfc2217://HOST:PORT\n"
        "                       (line settings sent to the server) or socket://HOST:PORT\n"
        "                       (raw TCP: the server's line settings)\n"
        "  --baud N             the line's baud rate (9600)\n"
        "  --parity P           none, odd or even (none)\n"
        "  --stop N             stop bits, 1 or 2 (1)\n"
        "  --timeout MS         how long to wait for a reply's first byte (1000); a reply\n"
        "                       ends when the line is quiet for more than 100 ms, or\n"
        "                       once it is whole where its layout is known\n"
        "  --retries N          tries after the first for a reply that did not come or\n"
        "                       could not be read (2)\n"
        "  --wait-quiet         end every reply only after 100 ms of quiet; without it a\n"
        "                       reply of a known layout (OK, ERR, a read-back) ends as\n"
        "                       soon as it is whole (for a device that pauses inside its\n"
        "                       replies)\n"
        "  --no-verify          write: do not read back\n"
        "  --identity           write: also write the board identity the file holds (a\n"
        "                       board does not tell it, so it cannot be verified); one\n"
        "                       port only, as a serial number belongs to one board\n"
        "  --serial NNNNNNNN    write --identity: this serial number (8 digits) instead\n"
        "                       of the file's\n"
        "  --json               print the results as JSON on standard output\n"
        "  -q, --quiet          no progress and no notes; errors only\n"
        "  --log FILE           append the traffic (every command sent, every reply,\n"
        "                       notes) to FILE, as the panel's --log does\n"
        "  -h, --help           print this text\n"
        "  --version            print the program's name and version\n"
        "\n"
        "Whether a setting took is judged by reading it back; the device's answer to a\n"
        "setting is only shown. Progress goes to standard error when it is a terminal.\n"
        "\n"
        "Exit status (with several ports, the highest):\n"
        "  0  done, and verified where something was written or compared; scan: a\n"
        "     board was found\n"
        "  1  a difference between the file and the board\n"
        "  2  usage or file error, or standard output could not be written\n"
        "  3  a port could not be opened\n"
        "  4  no reply, an unreadable reply after the retries, a line that never went\n"
        "     quiet (a device streaming?), or the line was lost; scan: no board found\n"
        "  129, 130, 131, 143  stopped by SIGHUP, SIGINT, SIGQUIT or SIGTERM: each\n"
        "            board finishes the exchange under way (an open under way ends at\n"
        "            once), and a write that stopped early says what was sent and what\n"
        "            not\n");
}
