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
// A sink that also gets the box's informative text (its second paragraph;
// empty when the box has none).
using DetailSink = std::function<void(Kind kind, const QString &text, const QString &detail)>;

// Installs a sink and returns the one it replaces; an empty sink restores
// the real message boxes. There is one sink: a plain one installed over a
// detail sink hides it, and the plain sink returned for a detail sink
// passes the text on without the detail.
Sink SetSink(Sink sink);
DetailSink SetDetailSink(DetailSink sink);

// Shows an error's message as the default error handler does, with the
// full stop added by ErrorBoxText; a non-empty `detail` goes under it as
// the box's informative text.
void ShowError(const QString &message);
void ShowError(const QString &message, const QString &detail);
void ShowMessage(const QString &text);

} // namespace Dialogs

// Runs one event handler. Whatever it raises stops here and is shown by the
// default error handler; nothing crosses Qt's event loop. An ECommsError's
// detail (why the port did not open) is shown as the box's informative text.
void Guarded(const std::function<void()> &handler);
