#pragma once

#include "boardconfig.h"
#include "boardfields.h"

#include <QList>
#include <QString>
#include <QStringList>

// A board's values as fields (what a reply gave, what the panel's controls
// hold) and as a file's values, both ways. The panel's Save and Load and
// vmuxctl's read and write go through here, so a file means the same values
// everywhere.

struct ConfigFromFields {
    BoardConfig config;
    // The values present that could not go into a file, in file order, each
    // named by its file key and why: "ports.A.parity (no item selected)",
    // "timeouts.mode0 (not 0 to 999)", "slot 3 command (odd number of hex
    // digits)".
    QStringList leftOut;
};

// Every value present that a file can hold. A digit of -1 (a list with no
// item selected), a digit that selects nothing, a text the file would refuse
// and a slot's header with any byte that is not two hex digits are left out
// and listed. Commands and headers are kept in upper case. A field with no
// value is not there to read (vmuxctl never has the serial, say).
ConfigFromFields ReadFields(const FieldValues &values);

// The field values that hold a file's values, in file order: digits for the
// lists, texts for the rest (time-outs and the inspector code as three
// digits, the serial as eight, as the panel sends them).
QList<FieldValue> FieldValuesOf(const BoardConfig &config);

// "mode; ports master, A; 3 time-outs; slots 1, 2, 5; identity": what a
// file holds, in a few words, for the panel's status line and vmuxctl.
// With `identity` false the identity is not named (it is never verified).
QString DescribeContents(const BoardConfig &config, bool identity = true);

// The same words for a set of fields: whole ports and slots as above, a
// part of one by its field name ("slot 1 header; slots 2 to 9; identity",
// "port B stop bits; polling interval"); "nothing" for none.
QString DescribeFields(const QList<BoardField> &fields);
