#pragma once

#include "boardconfig.h"
#include "boardjob.h"
#include "boardline.h"

#include <QString>

// Writes `config` into the device on `port` as vmuxctl would, before the
// panel opens its line; true when it was written and verified.
inline bool PreloadBoard(const QString &port, const BoardConfig &config)
{
    BoardLine line(BoardLine::DefaultTimeoutMs);
    LinkSettings settings;
    settings.portName = port;
    line.Open(settings);
    BoardJob job([&line](const QByteArray &command) { return line.Transact(command); }, JobSettings{});
    return job.Write(config).end == RunEnd::Done;
}
