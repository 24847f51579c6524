#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A board set to another baud rate, parity or stop bits than the line
// answers bytes that are not text: a start bit taken at the wrong moment
// reads as a byte with its high bit set, a framing error as a NUL or
// another control character. Every reply the board gives is printable
// ASCII, at most with a CR or LF around it, so such bytes are counted.

// The bytes of `reply` that are not text: the high bit set, or a control
// character other than CR and LF (NUL and DEL included).
int UnreadableBytes(const QByteArray &reply);

// A reply is taken as unreadable when more than half of its bytes are not
// text: one stray byte among an answer is line noise, a reply mostly of
// them is no answer at all. Never for an empty reply.
bool MostlyUnreadable(const QByteArray &reply);

// For a mostly unreadable reply: "The reply is not readable text (14 of 16
// bytes): the board may use another baud rate, parity or stop bits.
// <finder> tries them all." `finder` names what tries every setting
// ("Find...", "vmuxctl scan"). Nothing for a readable reply.
std::optional<QString> UnreadableReplyText(const QByteArray &reply, const QString &finder);
