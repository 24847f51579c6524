#pragma once

#include <QString>
#include <optional>

// The text-to-integer conversion every numeric field and reply digit goes
// through. Leading blanks, one sign, then decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X" (a 32-bit two's-complement pattern), up to
// the end of the text or a NUL. Nothing may follow the digits; a decimal value
// must fit a signed 32-bit integer.
std::optional<qint32> TryStrToInt(const QString &text);

// As TryStrToInt, but a refused text raises EConvertError with
// "'<text>' is not a valid integer value".
qint32 StrToInt(const QString &text);

// The conversion error's message for a text. Control characters (NUL above
// all, which replies may carry) are written visibly as \xNN so the message is
// never cut short.
QString InvalidIntegerMessage(const QString &text);
