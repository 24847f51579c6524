#pragma once

#include <QByteArray>

// The fixed layout of the reply a command gets, so that a reader that knows
// it can tell a reply is whole as soon as its last character is in, instead
// of waiting for the line to go quiet. Only exact layouts count: anything
// before the reply, a field out of place or a character that is no digit
// leaves the reply to the quiet rule.

enum class ReplyLayout {
    Free,             // no fixed layout (the communication query, anything unknown)
    Answer,           // a setting's "OK" or "ERR"
    SystemParameters, // "MOD:m,BAZ:ddd,BAA:ddd,BAB:ddd,BAC:ddd,OTM:ddd,RTM:ddd,ODM:ddd"
    MeterCommand,     // "COMR0k:e,NN," and 2 x NN hex digits
    ResponseHeader,   // "COMP0k:" and six hex digits
};

// The layout of the reply to `command`, as the builders make them.
ReplyLayout LayoutOfReplyTo(const QByteArray &command);

// True when `text` is one whole reply of `layout` from its first byte,
// followed by nothing but line ends (CR, LF).
bool ReplyComplete(ReplyLayout layout, const QByteArray &text);
