#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "boardfields.h"

// The read-back replies turned into field values, in the order they are
// read. The tick applies them in order and then raises the error, if any, so
// that values read before a bad field are written and nothing after it is
// read.

struct ReplyReading {
    QList<FieldValue> values;
    // The conversion error's message ("'<chars>' is not a valid integer
    // value", control characters shown as \xNN) when a digit or count fails;
    // it comes after every value in `values`.
    std::optional<QString> error;
    // A text field or a count ended before its width (a NUL, or the end of
    // the reply):
    // the panel shows what there is; a reader that must be sure of a value
    // takes this as a reply cut short.
    bool cutShort = false;
    // The slot a slot reply's marker names (1 to 9), whether or not its
    // values could be read; 0 when no marker was found.
    int slot = 0;
};

// Reads a reply text (any length, NULs allowed; bytes taken as Latin-1) for
// the reply kind it was received under: 201 system parameters, 1501 meter
// read command, 1502 response header. Any other kind reads nothing.
//
// Keys and slot markers are found at their first occurrence only, with exact
// capitals and every compared character inside the text. A position past
// the end reads as NUL; a NUL ends a text field.
ReplyReading ReadReply(qint32 kind, const QByteArray &text);

// Every field a reading of `kind` can give, in reading order: the system
// parameters' fields, or slot `slot`'s enable and command, or its three
// header bytes. Empty for any other kind.
QList<BoardField> ReplyFields(qint32 kind, int slot = 0);
