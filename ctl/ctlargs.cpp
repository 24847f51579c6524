#include "ctlargs.h"

#include "boardconfig.h"

#include <QRegularExpression>

namespace {

struct Parser {
    QStringList args;
    int at = 0;
    QString error;

    bool Fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    // The value of an option given as "--opt VALUE" or "--opt=VALUE".
    std::optional<QString> Value(const QString &option, const std::optional<QString> &inline_)
    {
        if (inline_)
            return inline_;
        if (at + 1 >= args.size()) {
            Fail(QStringLiteral("%1 needs a value").arg(option));
            return std::nullopt;
        }
        return args.at(++at);
    }

    std::optional<int> Whole(const QString &option, const QString &text, int lo, int hi)
    {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < lo || value > hi || text.startsWith(QLatin1Char('+'))) {
            Fail(QStringLiteral("%1: '%2' is not a number from %3 to %4").arg(option, text).arg(lo).arg(hi));
            return std::nullopt;
        }
        return value;
    }
};

} // namespace

CtlArgsResult ParseCtlArgs(const QStringList &arguments)
{
    Parser p;
    p.args = arguments;
    CtlArgs a;
    QStringList words;
    bool optionsEnded = false;
    bool outputGiven = false;

    for (p.at = 0; p.at < p.args.size() && p.error.isEmpty(); ++p.at) {
        const QString arg = p.args.at(p.at);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            words << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = arg;
        std::optional<QString> inlineValue;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            name = arg.section(QLatin1Char('='), 0, 0);
            inlineValue = arg.section(QLatin1Char('='), 1);
        }
        const auto flag = [&](bool &field) {
            if (inlineValue)
                return p.Fail(QStringLiteral("%1 takes no value").arg(name));
            field = true;
            return true;
        };

        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            flag(a.help);
        } else if (name == QLatin1String("-p") || name == QLatin1String("--port")) {
            if (const auto value = p.Value(name, inlineValue)) {
                for (const QString &port : value->split(QLatin1Char(','))) {
                    if (port.trimmed().isEmpty())
                        p.Fail(QStringLiteral("%1: an empty port name").arg(name));
                    else if (a.ports.contains(port))
                        p.Fail(QStringLiteral("port %1 is given twice").arg(port));
                    else
                        a.ports << port;
                }
            }
        } else if (name == QLatin1String("--baud")) {
            if (const auto value = p.Value(name, inlineValue)) {
                if (const auto baud = p.Whole(name, *value, 1, 4000000))
                    a.baud = *baud;
            }
        } else if (name == QLatin1String("--parity")) {
            if (const auto value = p.Value(name, inlineValue)) {
                if (const auto parity = ParityIndex(*value))
                    a.parity = *parity;
                else
                    p.Fail(QStringLiteral("--parity: '%1' is not none, odd or even").arg(*value));
            }
        } else if (name == QLatin1String("--stop")) {
            if (const auto value = p.Value(name, inlineValue)) {
                if (*value == QLatin1String("1") || *value == QLatin1String("2"))
                    a.stopBits = value->toInt();
                else
                    p.Fail(QStringLiteral("--stop: '%1' is not 1 or 2").arg(*value));
            }
        } else if (name == QLatin1String("--timeout")) {
            if (const auto value = p.Value(name, inlineValue)) {
                if (const auto ms = p.Whole(name, *value, 1, 600000))
                    a.timeoutMs = *ms;
            }
        } else if (name == QLatin1String("--retries")) {
            if (const auto value = p.Value(name, inlineValue)) {
                if (const auto n = p.Whole(name, *value, 0, 100))
                    a.retries = *n;
            }
        } else if (name == QLatin1String("--json")) {
            flag(a.json);
        } else if (name == QLatin1String("--quiet") || name == QLatin1String("-q")) {
            flag(a.quiet);
        } else if (name == QLatin1String("--no-verify")) {
            flag(a.noVerify);
        } else if (name == QLatin1String("--identity")) {
            flag(a.identity);
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output")) {
            if (const auto value = p.Value(name, inlineValue)) {
                a.output = *value;
                outputGiven = true;
            }
        } else {
            p.Fail(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    if (!p.error.isEmpty())
        return {std::nullopt, p.error};
    if (a.help)
        return {a, QString()};

    if (words.isEmpty())
        return {std::nullopt, QStringLiteral("no command given (info, read, write, verify or send)")};
    const QString command = words.takeFirst();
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
    } else {
        return {std::nullopt, QStringLiteral("unknown command '%1' (info, read, write, verify or send)").arg(command)};
    }
    if (words.size() < operands)
        return {std::nullopt, a.command == CtlArgs::Send ? QStringLiteral("send needs the command text")
                                                         : QStringLiteral("%1 needs a file").arg(command)};
    if (words.size() > operands)
        return {std::nullopt, QStringLiteral("%1: unexpected '%2'").arg(command, words.at(operands))};
    if (a.command == CtlArgs::Write || a.command == CtlArgs::Verify)
        a.file = words.value(0);
    if (a.command == CtlArgs::Send) {
        const QString text = words.value(0);
        if (text.isEmpty())
            return {std::nullopt, QStringLiteral("send: the command text is empty")};
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                return {std::nullopt, QStringLiteral("send: '%1' is not a character of the line (Latin-1)").arg(c)};
        }
        a.sendText = text.toLatin1();
    }

    if (outputGiven && a.command != CtlArgs::Read)
        return {std::nullopt, QStringLiteral("-o is for read only")};
    if (a.noVerify && a.command != CtlArgs::Write)
        return {std::nullopt, QStringLiteral("--no-verify is for write only")};
    if (a.identity && a.command != CtlArgs::Write)
        return {std::nullopt, QStringLiteral("--identity is for write only")};
    if (a.ports.isEmpty())
        return {std::nullopt, QStringLiteral("no port given (-p NAME)")};
    if (a.command == CtlArgs::Read && a.ports.size() > 1 && !a.output.contains(QLatin1String("{port}")))
        return {std::nullopt, QStringLiteral("read from several ports needs -o with {port} in the file name")};
    if (a.output.contains(QLatin1String("{port}")) && PortFileStems(a.ports).isEmpty())
        return {std::nullopt, QStringLiteral("-o: two ports would be saved to the same file; name them apart")};
    return {a, QString()};
}

namespace {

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
    for (const QString &stem : stems) {
        if (stems.count(stem) > 1)
            return {};
    }
    return stems;
}

QString CtlUsageText()
{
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
        "\n"
        "Options:\n"
        "  -p, --port NAME      the port: COMn (/dev/ttyS(n-1)), a path, or a name under\n"
        "                       /dev/; repeat it or give a comma list to work on several\n"
        "                       boards at once\n"
        "  --baud N             the line's baud rate (9600)\n"
        "  --parity P           none, odd or even (none)\n"
        "  --stop N             stop bits, 1 or 2 (1)\n"
        "  --timeout MS         how long to wait for a reply's first byte (1000); a reply\n"
        "                       ends when the line is quiet for more than 100 ms\n"
        "  --retries N          tries after the first for a reply that did not come or\n"
        "                       could not be read (2)\n"
        "  --no-verify          write: do not read back\n"
        "  --identity           write: also write the board identity the file holds (a\n"
        "                       board does not tell it, so it cannot be verified)\n"
        "  --json               print the results as JSON on standard output\n"
        "  -q, --quiet          no progress and no notes; errors only\n"
        "  -h, --help           print this text\n"
        "\n"
        "Whether a setting took is judged by reading it back; the device's answer to a\n"
        "setting is only shown. Progress goes to standard error when it is a terminal.\n"
        "\n"
        "Exit status (with several ports, the highest):\n"
        "  0  done, and verified where something was written or compared\n"
        "  1  a difference between the file and the board\n"
        "  2  usage or file error\n"
        "  3  a port could not be opened\n"
        "  4  no reply, an unreadable reply after the retries, or the line was lost\n");
}
