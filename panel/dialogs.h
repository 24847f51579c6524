#pragma once

#include <QString>
#include <functional>

// The two kinds of modal box the panel shows. Tests replace the sink to read
// what would have been shown without a modal loop.
namespace Dialogs {

enum class Kind {
    Error,   // the default error handler: stop icon, OK, application title
    Message, // a plain message box with OK
};

using Sink = std::function<void(Kind kind, const QString &text)>;

// Installs a sink and returns the one it replaces; an empty sink restores
// the real message boxes.
Sink SetSink(Sink sink);

// Shows an error's message as the default error handler does, with the
// full stop added by ErrorBoxText.
void ShowError(const QString &message);
void ShowMessage(const QString &text);

} // namespace Dialogs

// Runs one event handler. Whatever it raises stops here and is shown by the
// default error handler; nothing crosses Qt's event loop.
void Guarded(const std::function<void()> &handler);
