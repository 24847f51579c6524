#pragma once

#include <QByteArray>
#include <QJsonParseError>
#include <QString>
#include <optional>

// Where text that QJsonDocument refuses stops being JSON, in the terms of an
// editor: Qt's own offset lands before, on or after the fault depending on
// the fault, and its words often name the wrong one (a missing comma
// between members is "unterminated object").

struct JsonSyntaxError {
    // 1-based. Lines end at each line feed. A column counts characters: a
    // tab is one, a character of several UTF-8 bytes is one, a byte that is
    // no UTF-8 is one; a byte order mark at the start is not counted.
    int line = 0;
    int column = 0;
    // What the place needed or what is wrong with it:
    //   expected '{'                      (the start of the text)
    //   expected a key in double quotes or '}', expected a key in double quotes
    //   expected ':'
    //   expected ',' or '}', expected ',' or ']'
    //   expected a value, expected a value or ']'
    //   ... each of the above "before the end of the file" where the text
    //   ends instead (the place is then the end)
    //   a ',' with no member after it, a ',' with no item after it  (at the ',')
    //   a string is not closed          (at its opening quote: it meets a
    //                                     line end or the end of the text)
    //   a \u escape needs four hex digits  (at the backslash)
    //   not valid UTF-8                 (at the first byte that is not)
    //   not a valid number, a number out of range  (at the number)
    //   not a JSON value                (at a word or sign that starts none)
    //   nested more than 1024 deep      (at the opening bracket; Qt's limit)
    //   text after the end of the document
    //   the file is empty
    QString cause;
    bool operator==(const JsonSyntaxError &) const = default;
};

// The first place where `text` breaks JSON as Qt reads it, with what was
// expected there; none when the scan finds the text sound. Lenient where Qt
// is (any character after a backslash but 'u', control characters other
// than a line feed in strings, "1." and ".5"), so that for a text Qt
// refuses it names a fault Qt would refuse too; a line feed inside a
// string, which Qt takes, is reported, as it is how an unclosed string
// shows.
std::optional<JsonSyntaxError> FindJsonSyntaxError(const QByteArray &text);

// The place and cause for a text Qt refused with `qtError`: the scan's,
// or, should the scan find nothing, Qt's offset with its code in honest
// words (JsonParseCause).
JsonSyntaxError LocateJsonSyntaxError(const QByteArray &text, const QJsonParseError &qtError);

// Each of Qt's codes as a cause in the words above, for the place Qt names.
QString JsonParseCause(QJsonParseError::ParseError error);

// The 1-based line and column of byte `offset` of `text`, counted as above.
JsonSyntaxError PlaceOf(const QByteArray &text, qsizetype offset);
