#include "panelargs.h"

#include <cstring>

PanelArguments ParsePanelArguments(const QStringList &arguments, bool qtOptionsLeft)
{
    PanelArguments parsed;
    for (qsizetype i = 1; i < arguments.size() && parsed.error.isEmpty(); ++i) {
        const QString &arg = arguments.at(i);
        const bool oneDash = arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1String("--"));
        if (qtOptionsLeft && oneDash && arg != QLatin1String("-h")) {
            // Perhaps Qt's, perhaps with a value: QApplication judges it.
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-')))
                ++i;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--log")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                parsed.error = QStringLiteral("--log needs a file name");
            else
                parsed.logFile = arguments.at(++i);
        } else if (arg.startsWith(QLatin1String("--log="))) {
            parsed.logFile = arg.mid(6);
            if (parsed.logFile.isEmpty())
                parsed.error = QStringLiteral("--log needs a file name");
        } else {
            parsed.error = arg.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option: %1").arg(arg)
                                                            : QStringLiteral("unexpected argument: %1").arg(arg);
        }
    }
    return parsed;
}

bool AsksForHelp(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

QString PanelUsage()
{
    return QStringLiteral(
        "Usage: vellumar-panel [--log FILE]\n"
        "The configuration panel of the Vellumar Smart Multiplexer.\n"
        "\n"
        "  --log FILE   also append the traffic log (every command, every chunk\n"
        "               received, notes) to FILE, one line each, written at once\n"
        "  -h, --help   show this help and exit\n");
}
