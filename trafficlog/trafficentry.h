#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One thing that happened on the line: bytes sent, a chunk received, or a note.
struct TrafficEntry {
    enum class Direction { Sent, Received, Note };
    QDateTime time;            // local time, shown to the millisecond
    Direction direction = Direction::Note;
    QByteArray bytes;          // Sent / Received: the bytes as they went or came
    QString note;              // Note: its text. Received: empty, or why the chunk was not shown
    bool shown = true;         // Received: false when the panel dropped the chunk
    qsizetype notKept = 0;     // bytes that followed `bytes` but were not kept (a long command)
};

// Entries stamped with the current local time.
TrafficEntry SentEntry(const QByteArray &bytes);
TrafficEntry ReceivedEntry(const QByteArray &bytes, bool shown = true, const QString &reason = {});
TrafficEntry NoteEntry(const QString &text);

// "50 50 50 23": upper case, one space between bytes, empty for no bytes.
QString HexView(const QByteArray &bytes);

// One line, no line end. Columns are separated by two spaces; the direction
// is padded to eight characters so the text starts in the same column:
//
//   HH:mm:ss.zzz  sent      <escaped>  |  <hex>
//   HH:mm:ss.zzz  received  <escaped>  |  <hex>
//   HH:mm:ss.zzz  received (not shown: <reason>)  <escaped>  |  <hex>
//   HH:mm:ss.zzz  received (not shown)  <escaped>  |  <hex>
//   HH:mm:ss.zzz  note      <text>
//   HH:mm:ss.zzz  sent      (no bytes)
//
// e.g. "14:03:07.125  sent      PPP#\x0D  |  50 50 50 23 0D". An entry that
// kept only the head of its bytes ends "  (+N bytes not kept)".
// The hex view follows the last "  |  " (hex never holds a '|'). A time that
// is not valid shows as "--:--:--.---". Control characters in a note or a
// reason are escaped as \xNN so the entry stays on one line.
QString FormatLine(const TrafficEntry &e);

// A note or a reason on one line: controls (below 0x20, and 0x7F) as \xNN,
// everything else as is.
QString OneLineText(const QString &text);

// The direction column on its own: "sent", "received", "note", or
// "received (not shown: <reason>)" for a dropped chunk.
QString DirectionText(const TrafficEntry &e);

// The time column on its own: "HH:mm:ss.zzz".
QString TimeText(const QDateTime &time);

// The first line of a log file or of a saved log, since the lines carry the
// time of day only: "# vellumar-panel 0.1, Qt 6.4.2, 2026-12-13 01:52:10
// +01:00" (the program's name and version as the application gives them).
QString LogHeaderLine(const QDateTime &at);
// Written before the first line of a new day: "# 2026-12-14".
QString DateLine(const QDate &date);
