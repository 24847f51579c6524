#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Files read and saved whole, for anything the programs keep on disk (board
// configuration files, the traffic log). No widgets; QtCore and POSIX only.

struct WholeRead {
    QByteArray bytes;
    QString error; // empty when read; otherwise the system's reason or what the name is instead of a file
};

// At most `limit` bytes of the regular file `path` (or of the regular file
// a symbolic link leads to). Anything else is refused by what it is, without
// being opened and without waiting: "<path> is a FIFO, not a file" (or a
// directory, a character device, a block device, a socket).
WholeRead ReadWholeFile(const QString &path, qint64 limit);

// Hands out the next piece of what to save in `piece`; false when there is
// no more.
using PieceSource = std::function<bool(QByteArray &piece)>;

// Saves what `next` gives as the file `path`: written beside it and renamed
// over it only once every write, the flush and the sync to disk went well,
// so that a failure leaves an earlier file byte for byte. Only a regular file
// (or a symbolic link to one, which is kept) or a new name is saved over; a
// FIFO, device, socket or directory is left alone. Empty when saved;
// otherwise the sentence to show, e.g.
//   Could not save board.json: No space left on device; the old file is unchanged.
//   Could not save x: x is a FIFO, not a file; it is unchanged.
//   Could not save new.json: Permission denied; no file was made.
QString SaveWholeFile(const QString &path, const PieceSource &next);
QString SaveWholeFile(const QString &path, const QByteArray &bytes);
