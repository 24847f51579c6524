#pragma once

#include <QByteArray>
#include <QString>

// Bytes shown as one line of text, for the traffic log and vmuxctl's output:
// printable ASCII (0x20..0x7E) as is, every other byte as \xNN with two
// upper-case hex digits, NUL included. A backslash stays a backslash, so
// "\x41" may be four bytes or one: a hex view settles it.
QString EscapedText(const QByteArray &bytes);
