#pragma once

#include "boardconfig.h"

#include <QByteArray>
#include <QString>

// Board configuration files on disk: the one way the panel and vmuxctl read
// and save them.

// A board configuration is a few KiB; anything larger is some other file.
inline constexpr qint64 MaxBoardFileBytes = 1024 * 1024;

// The file read and checked whole: the config, or why not (the system's
// reason for an open or read that failed, "<path> is a FIFO, not a file"
// and the like for what is no regular file, "(file): larger than 1 MiB,
// which no board configuration is", or the reader's "<path>: <message>").
ConfigResult LoadBoardFile(const QString &path);

// A refused file's error after its name, as a compiler names a place:
// "site.json:4:3: expected ',' or '}'" for text that is no JSON,
// "site.json: slots[0].command: odd number of hex digits" otherwise.
QString BoardFileError(const QString &name, const ConfigResult &result);

// `config` saved whole as SaveWholeFile saves (a failed save leaves any
// earlier file as it was; nothing but a regular file or a new name is saved
// over). Empty when saved; otherwise the sentence to show:
// "Could not save board.json: No space left on device; the old file is unchanged."
QString SaveBoardFile(const QString &path, const BoardConfig &config);
