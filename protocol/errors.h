#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error the panel raises inside a handler. Handlers never let
// it escape into Qt's event loop: the panel's guard catches it and shows its
// message the way the application's default error handler does.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &Message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A text that the text-to-integer conversion does not accept.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The text the default error handler shows for an error message: the message
// followed by a full stop, but only when its last character sorts after ".",
// so a message ending in a blank (or already in a stop) is shown unchanged.
QString ErrorBoxText(const QString &message);
