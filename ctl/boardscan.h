#pragma once

#include "boardfields.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// Looking for boards when the port or its line settings are not known: each
// port is asked for its system parameters at one line setting after another
// until a reply reads cleanly. Up to MaxPortsAtOnce ports are tried at once,
// each on a thread of its own; the rest wait their turn. A port under way
// holds a few files (its device, its lock file, two threads' wake-ups), so
// fewer go at once where the process may open fewer files.

// One line setting a port is tried at.
struct ScanSetting {
    quint32 baud = 9600;
    int parity = 0; // 0 none, 1 odd, 2 even
    int stopBits = 1;
    bool operator==(const ScanSetting &) const = default;
};

// Every setting the panel's lists offer, in the order tried: the rates from
// the most used (9600 first) with no parity and 1 stop bit, as nearly every
// board is set; then every rate in the same order with the other parities
// and stop bits.
QList<ScanSetting> ScanSettings();

// "19200 bit/s, no parity, 1 stop bit"
QString ScanSettingText(const ScanSetting &setting);

struct PortScan {
    enum Result {
        Found,     // a board answered cleanly at `setting`
        Silent,    // nothing answered at any setting
        NotABoard, // bytes came, but never a system parameters reply
        Held,      // another program holds the port; it is left alone
        OpenFailed, // the port could not be opened (see `detail`)
        Skipped,   // left out by the caller (`detail` says why)
        Stopped,   // cancelled before a result
    };
    QString port;  // as given
    QString path;  // the device path tried
    QString name;  // the name shown: the /dev/serial/by-id/ name where there is one, else the port as given
    Result result = Silent;
    ScanSetting setting; // Found
    int mode = -1;       // Found: the board's operation mode, 0 to 2
    QByteArray reply;    // Found: its reply
    int tried = 0;       // settings tried
    QList<quint32> ratesAsked; // the baud rates the port was asked at, each once
    QString detail;      // Held, OpenFailed, Skipped: why, in words for the operator
    bool unreadable = false; // NotABoard: whatever came was never readable text
};

// "<name>: 19200 bit/s, no parity, 1 stop bit; mode 1", "<name>: no answer
// at 48 settings", "<name>: something answers, not a board", ...
QString PortScanText(const PortScan &scan);
// The result's word in vmuxctl's JSON: "found", "silent", "not-a-board",
// "held", "open-failed", "skipped", "stopped".
QString PortScanWord(PortScan::Result result);

constexpr int MaxPortsAtOnce = 64;

struct ScanOptions {
    int waitMs = 300; // for a reply's first byte, at each setting
    // Ports tried at once; 0: MaxPortsAtOnce, or as many as the open-file
    // limit leaves room for.
    int atOnce = 0;
    QList<ScanSetting> settings = ScanSettings();
    // Device paths not to touch, with the reason shown (the panel's own port).
    QList<std::pair<QString, QString>> skip;
    // Device path -> /dev/serial/by-id/ name; empty: looked up.
    std::function<QString(const QString &path)> stableName;
};

// Called from the ports' threads, at most one call at a time: port `index`
// has tried `tried` of its settings (it is done when `done`).
using ScanProgress = std::function<void(int index, int tried, bool done, const PortScan &scan)>;

// Tries the ports, up to `options.atOnce` at a time in the order given, and
// returns one result each, in that order. `stop`, when set, ends each port's
// scan after the try under way; ports not begun by then are Stopped.
QList<PortScan> ScanPorts(const QStringList &ports, const ScanOptions &options, const ScanProgress &progress = {},
                          const std::atomic<int> *stop = nullptr);

// The ports to try: those present (by device path, under their stable
// names), then `typed` when it names a device none of them is. Each device
// once, whatever name it is reached by.
QStringList ScanCandidates(const QStringList &present, const QString &typed);
// The ports QSerialPortInfo finds on this machine, by device path.
QStringList PresentSerialPorts();

// The ports tried at once for `ports` ports: `wanted`, or when 0
// MaxPortsAtOnce, never more than the open-file limit leaves room for, and
// at least one.
int ScanPortsAtOnce(qsizetype ports, int wanted);

// The distinct baud rates the ports were asked at, over all of them.
int RatesAsked(const QList<PortScan> &scans);

// The board's mode read from a clean system parameters reply; -1 when none.
int ModeOf(const FieldValues &values);
