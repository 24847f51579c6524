#pragma once

#include <QChar>
#include <QString>
#include <functional>

class QLineEdit;
class QObject;

// Keystroke filters of the hex and decimal fields. Each judges one typed
// character before the field takes it and discards it by replacing it with
// the null character.
namespace KeyFilters {

constexpr char16_t Backspace = 8;

// Payload and response header fields: 0-9, A-F and backspace pass.
void HexKey(QChar &Key);

// Timeout fields: digits and backspace pass, but a digit only while
// `fieldText`, the text the key joins, is at most two characters long.
void DecimalKey(const QString &fieldText, QChar &Key);
// The text a key typed into `field` joins: typed text replaces a selection,
// so the selected part is not counted.
QString KeptText(const QLineEdit *field);

// A field's key-press event: receives the typed character by reference.
using KeyPressHandler = std::function<void(QObject *Sender, QChar &Key)>;
// Told of each typed character the handler refused; the refusal itself is
// the handler's.
using RefusedHandler = std::function<void(QChar key)>;

// Routes every character typed into `field` through `handler` before the
// field takes it: keystrokes (printable characters and backspace), key
// events that carry several characters, and what dead keys, compose
// sequences and input methods commit. Several characters are judged one at
// a time, each against the text the ones before it left. Text still being
// composed is shown but not taken until committed. Navigation keys, Delete
// and the clipboard and undo shortcuts are not judged, and text that
// arrives by pasting or by setText is never filtered.
void HookKeyPress(QLineEdit *field, KeyPressHandler handler, RefusedHandler refused = {});

} // namespace KeyFilters
