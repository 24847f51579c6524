#pragma once

#include <QString>
#include <QStringList>

// The panel's command line: `--log FILE`, `--help` and `--version`, nothing else.
struct PanelArguments {
    bool help = false;
    bool version = false;
    QString logFile;  // append the traffic log to this file
    QString error;    // the first thing that is no option of ours; empty when all is well
};

// `arguments` as the program got them, the program's name first. With
// `qtOptionsLeft`, Qt's own options (one dash, as in "-platform offscreen")
// may still be among them and are passed over, so that mistakes in ours are
// told before anything needs a display; without it they must be gone already
// (QApplication takes them out).
PanelArguments ParsePanelArguments(const QStringList &arguments, bool qtOptionsLeft = false);

// True when `--help` (or -h) is among the raw arguments, so the usage can be
// printed before anything needs a display.
bool AsksForHelp(int argc, const char *const *argv);

// True when `--version` is among the raw arguments, for the same reason.
bool AsksForVersion(int argc, const char *const *argv);

QString PanelUsage();
