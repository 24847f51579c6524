#pragma once

#include "boardconfig.h"

#include <QByteArray>
#include <QString>

// Board configuration files on disk: the one way the panel and vmuxctl read
// and save them.

// A board configuration is a few KiB; anything larger is some other file.
inline constexpr qint64 MaxBoardFileBytes = 1024 * 1024;

// The file read and checked whole: the config, or why not (the system's
// reason for an open or read that failed, "(file): larger than 1 MiB, which
// no board configuration is", or the reader's "<path>: <message>").
ConfigResult LoadBoardFile(const QString &path);

// `config` written beside `path` and renamed over it only once whole, so a
// failed save leaves any earlier file as it was. Empty when saved; otherwise
// the reason.
QString SaveBoardFile(const QString &path, const BoardConfig &config);
