#pragma once

#include "boardconfig.h"
#include "replies.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A board's settings as the panel's controls hold them, by objectName:
// ComboBox7 (mode); BOADZ/ODDZ/STOPZ, BOADA..., BOADB..., BOADC... (ports);
// Edit1, Edit2, Edit3 (mode 0 time-out, polling interval, read time-out);
// COMENk, COMAk, COMBYk1..COMBYk3 (slot k); PCBSN and JIANZHI (identity).
// The panel's Save and Load and vmuxctl's read and write go through here, so
// a file means the same controls everywhere.

// The controls of a port's three lists and of the time-outs, by BoardPort
// and in file order; the labels name them for the operator.
struct PortControlNames {
    const char *baud;
    const char *parity;
    const char *stop;
    const char *label;
};
inline constexpr std::array<PortControlNames, 4> PortControls{{
    {"BOADZ", "ODDZ", "STOPZ", "master port"},
    {"BOADA", "ODDA", "STOPA", "port A"},
    {"BOADB", "ODDB", "STOPB", "port B"},
    {"BOADC", "ODDC", "STOPC", "port C"},
}};

struct TimeoutControlNames {
    const char *edit;
    const char *key; // in the file's "timeouts"
    std::optional<int> BoardConfig::*member;
    const char *label;
};
inline constexpr std::array<TimeoutControlNames, 3> TimeoutControls{{
    {"Edit1", "mode0", &BoardConfig::mode0Timeout, "mode 0 time-out"},
    {"Edit2", "pollingInterval", &BoardConfig::pollingInterval, "polling interval"},
    {"Edit3", "readTimeout", &BoardConfig::readTimeout, "read time-out"},
}};

// What the controls hold: the selected index of a list (-1: none) and the
// text of a field (JIANZHI's is its shown text). A control that is not in
// the table is not there to read (vmuxctl never has PCBSN, say).
struct ControlValues {
    QHash<QString, int> index;
    QHash<QString, QString> text;

    // A read-back reading's writes, applied in order.
    void Apply(const QList<ControlWrite> &writes);
};

struct ConfigFromControls {
    BoardConfig config;
    // The values present in the table that could not go into a file, in
    // file order, each named by its file key and why: "ports.A.parity (no
    // item selected)", "timeouts.mode0 (not 0 to 999)", "slot 3 command (odd
    // number of hex digits)".
    QStringList leftOut;
};

// Every value the table holds that a file can hold. A list with no item
// selected, a field whose text the file would refuse, and a slot's header
// with any byte that is not two hex digits are left out and listed.
// Commands and headers are kept in upper case.
ConfigFromControls ReadControls(const ControlValues &values);

// The control writes that put a file's values into the controls, in file
// order: lists by index, fields by text (time-outs and the inspector code
// as three digits, the serial as eight, as the panel sends them). JIANZHI
// gets a Text write.
QList<ControlWrite> ControlWritesFor(const BoardConfig &config);

// "mode; ports master, A; 3 time-outs; slots 1, 2, 5; identity": what a
// file holds, in a few words, for the panel's status line and vmuxctl.
// With `identity` false the identity is not named (it is never verified).
QString DescribeContents(const BoardConfig &config, bool identity = true);
