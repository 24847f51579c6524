#include "panelargs.h"
#include "pipesignals.h"
#include "portlist.h"
#include "tform1.h"
#include "trafficlog.h"
#include "vmux_version.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>

static int UsageError(const QString &error)
{
    std::fprintf(stderr, "vellumar-panel: %s\n%s", qPrintable(error), qPrintable(PanelUsage()));
    return 2;
}

int main(int argc, char *argv[])
{
    IgnoreBrokenPipes();
    // Help and mistakes in our options are told before the application
    // object exists: they need no display.
    if (AsksForHelp(argc, argv)) {
        std::fputs(qPrintable(PanelUsage()), stdout);
        return 0;
    }
    if (AsksForVersion(argc, argv)) {
        std::fputs("vellumar-panel " VMUX_VERSION_TEXT "\n", stdout);
        return 0;
    }
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (const QString early = ParsePanelArguments(raw, true).error; !early.isEmpty())
        return UsageError(early);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellumar-panel"));
    // The traffic log's header names the release: "# vellumar-panel 0.1, Qt ...".
    QCoreApplication::setApplicationVersion(QStringLiteral(VMUX_VERSION));
    // Lets a Wayland desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumar-panel"));
    // The last ports that opened are offered again in the next run.
    QCoreApplication::setOrganizationName(QStringLiteral("Vellumar"));
    PortList::SetRecentStore(PortList::SettingsStore());
    const PanelArguments arguments = ParsePanelArguments(QCoreApplication::arguments());
    if (!arguments.error.isEmpty())
        return UsageError(arguments.error);
    TForm1 Form1;
    if (!arguments.logFile.isEmpty()) {
        QString error;
        if (!Form1.trafficLog().openFile(arguments.logFile, &error)) {
            std::fprintf(stderr, "vellumar-panel: cannot write the log %s: %s\n",
                         qPrintable(arguments.logFile), qPrintable(error));
            return 2;
        }
    }
    Form1.show();
    return app.exec();
}
