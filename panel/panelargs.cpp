#include "panelargs.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstring>
#include <optional>

PanelArguments ParsePanelArguments(const QStringList &arguments, bool qtOptionsLeft)
{
    // The parser would also take "--h", "-help" or "-log FILE", end the
    // options at "--" and take "-" for a word; none of them was ever ours. So
    // the words are looked over as written first, and only ours, up to the
    // first that is not, go to the parser.
    QStringList ours {arguments.value(0)};
    std::optional<QString> misfit;
    for (qsizetype i = 1; i < arguments.size() && !misfit; ++i) {
        const QString &arg = arguments.at(i);
        const bool oneDash = arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1String("--"));
        if (arg == QLatin1String("--log")) {
            ours << arg;
            if (i + 1 < arguments.size())
                ours << arguments.at(++i); // its file, whatever it looks like
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help") || arg == QLatin1String("--version")
                   || arg.startsWith(QLatin1String("--log="))) {
            ours << arg;
        } else if (qtOptionsLeft && oneDash) {
            // Perhaps Qt's, perhaps with a value: QApplication judges it.
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-')))
                ++i;
        } else {
            misfit = arg;
        }
    }

    const QCommandLineOption help(QStringList {QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    QCommandLineParser parser;
    parser.addOptions({help, version, log});
    parser.parse(ours);

    // In the order given: a --log without a file before the misfit is the
    // first mistake.
    PanelArguments parsed;
    const QStringList files = parser.values(log);
    qsizetype filesTaken = 0;
    for (const QString &name : parser.optionNames()) {
        if (help.names().contains(name)) {
            parsed.help = true;
        } else if (version.names().contains(name)) {
            parsed.version = true;
        } else if (const QString file = files.value(filesTaken++); !file.isEmpty()) {
            parsed.logFile = file;
        } else {
            parsed.error = QStringLiteral("--log needs a file name");
            return parsed;
        }
    }
    if (misfit)
        parsed.error = misfit->startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option: %1").arg(*misfit)
                                                            : QStringLiteral("unexpected argument: %1").arg(*misfit);
    return parsed;
}

bool AsksForHelp(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

bool AsksForVersion(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    return false;
}

QString PanelUsage()
{
    return QStringLiteral(
        "Usage: vellumar-panel [--log FILE]\n"
        "The configuration panel of the Vellumar Smart Multiplexer.\n"
        "\n"
        "Options:\n"
        "  --log FILE   also append the traffic log (every command, every chunk\n"
        "               received, notes) to FILE, one line each, written at once\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the program's name and version and exit\n");
}
