#pragma once

#include <QtGlobal>

// What the last command expects of the next reply: the value kept in
// PendingReply. Stored by each command, read by the receive handler and the
// parse timer's tick.
namespace ReplyKind {
constexpr qint32 Idle = 0;              // nothing expected: received data is dropped
constexpr qint32 Plain = 100;           // shown only
constexpr qint32 SlotAck = 106;         // shown only, exactly like Plain
constexpr qint32 SystemParams = 201;    // read back on the tick
constexpr qint32 MeterCommand = 1501;   // read back on the tick
constexpr qint32 ResponseHeader = 1502; // read back on the tick

constexpr bool IsReadBack(qint32 kind)
{
    return kind == SystemParams || kind == MeterCommand || kind == ResponseHeader;
}
} // namespace ReplyKind
