#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// vmuxctl's command line, read without touching a port or a file.
struct CtlArgs {
    enum Command { Info, Read, Write, Verify, Send, Scan };
    Command command = Info;
    bool help = false;
    bool version = false;
    QStringList ports;     // as given, each once
    int baud = 9600;
    int parity = 0;        // 0 none, 1 odd, 2 even
    int stopBits = 1;
    int timeoutMs = 1000;
    bool timeoutGiven = false; // scan waits less unless told
    int retries = 2;
    bool json = false;
    bool quiet = false;
    bool waitQuiet = false; // every reply ends after 100 ms of quiet, whatever its layout
    bool noVerify = false; // write
    bool identity = false; // write
    std::optional<quint32> serial; // write --identity: replaces the file's serial number
    QString output;        // read -o; with several ports it holds "{port}"
    QString file;          // write, verify
    QString log;           // --log: the traffic log is appended to this file
    QByteArray sendText;   // send, as Latin-1 bytes
};

struct CtlArgsResult {
    std::optional<CtlArgs> args; // set exactly when error is empty
    QString error;
};

// The arguments after the program's name.
CtlArgsResult ParseCtlArgs(const QStringList &arguments);

// The --help text.
QString CtlUsageText();

// A port's name as it goes into a file name for "{port}": the last part of
// the name, with anything but letters, digits, '-', '_' and '.' made '_'.
QString PortFileStem(const QString &port);

// The stems of several ports, one each: where two ports' last parts are the
// same (/tmp/a/tty0, /tmp/b/tty0), those ports get their whole name instead
// ("tmp_a_tty0"). Empty when even that leaves two alike.
QStringList PortFileStems(const QStringList &ports);
