/*
 * Holds an exception's message with the UTF-8 copy what() returns, and appends the error box's
 * full stop.
 */
#include "errors.h"

// utf8_ reads message_ after the move; this works because message_ is declared first and so is
// initialised first.
Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8())
{
}

QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
