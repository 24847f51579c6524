#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// The read-back replies turned into writes to the panel's controls. The
// reading knows control names, not widgets: the tick applies the writes in
// order and then raises the error, if any, so that controls written before
// a bad field keep their new values and nothing after it is read.

// One write to a control, named by its objectName ("ComboBox7", "BOADZ",
// "Edit1", "COMEN3", "COMA3", "COMBY31", ...).
struct ControlWrite {
    enum Kind {
        Index, // select item `index` of a drop-down list; the digit's value,
               // which may lie beyond the list's items (no item selected then)
        Text,  // set the control's whole text to `text` (never holds a NUL)
    };

    QString control;
    Kind kind = Index;
    int index = 0;
    QString text;

    bool operator==(const ControlWrite &) const = default;
};

struct ReplyReading {
    QList<ControlWrite> writes;
    // The conversion error's message ("'<chars>' is not a valid integer
    // value", control characters shown as \xNN) when a digit or count fails;
    // it comes after every write in `writes`.
    std::optional<QString> error;
    // A text field or a count ended before its width (a NUL, or the end of
    // the reply):
    // the panel shows what there is; a reader that must be sure of a value
    // takes this as a reply cut short.
    bool cutShort = false;
};

// Reads a reply text (any length, NULs allowed; bytes taken as Latin-1) for
// the reply kind it was received under: 201 system parameters, 1501 meter
// read command, 1502 response header. Any other kind reads nothing.
//
// Keys and slot markers are found at their first occurrence only, with exact
// capitals and every compared character inside the text. A position past
// the end reads as NUL; a NUL ends a text field.
ReplyReading ReadReply(qint32 kind, const QByteArray &text);

// Every control a reading can write, with the kind of write it gets: the
// window resolves them once, when it is built.
struct ReadBackTarget {
    QString control;
    ControlWrite::Kind kind = ControlWrite::Index;
};
QList<ReadBackTarget> ReadBackTargets();
