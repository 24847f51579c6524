/*
 * Finds the first byte at which a text stops being JSON as Qt's parser reads it, and turns a byte
 * offset into an editor's line and column. Scan walks the text once, keeping a stack of open
 * brackets and a state that names what may come next. The first fault it meets ends the walk and
 * is returned as a byte offset and a cause. FindJsonSyntaxError runs Scan and places its fault
 * with PlaceOf. When the scan finds nothing, LocateJsonSyntaxError falls back to Qt's own offset
 * and code, put into the same words by JsonParseCause.
 */
#include "jsonsyntax.h"

#include <QList>
#include <cmath>

namespace {

// Qt's parser refuses text nested deeper than this.
constexpr int NestingLimit = 1024;

// Run and PlaceOf both skip these three leading bytes, the byte order mark, so that scanning and
// columns start after it.
bool StartsWithBom(const QByteArray &text)
{
    return text.startsWith("\xEF\xBB\xBF");
}

// Only the four whitespace bytes JSON allows between tokens. Any other control byte outside a
// string is not skipped, so Step reports a fault at it.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the UTF-8 character at `i`; 0 where the bytes are none
// (an overlong form, a surrogate, beyond U+10FFFF, cut short), as Qt judges.
int Utf8Length(const QByteArray &text, qsizetype i)
{
    // byte() reads a position past the end as 0, which is no continuation byte. A sequence cut
    // short by the end of the text therefore gets length 0 instead of reading outside the array.
    const auto byte = [&](qsizetype k) { return k < text.size() ? uchar(text[k]) : uchar(0); };
    const auto follows = [&](qsizetype k) { return (byte(k) & 0xC0) == 0x80; };
    const uchar c = byte(i);
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads begin at 0xC2: C3
    // A9 gives 2, C0 80 gives 0.
    if (c >= 0xC2 && c <= 0xDF)
        return follows(i + 1) ? 2 : 0;
    // For the lead bytes E0 and ED the second byte's range is narrowed; the other three-byte leads
    // accept any continuation. For example, ED A0 80 gives 0 because A0 is above 9F, while ED 9F
    // BF gives 3.
    if (c == 0xE0)
        return byte(i + 1) >= 0xA0 && follows(i + 1) && follows(i + 2) ? 3 : 0;
    if (c == 0xED)
        return byte(i + 1) <= 0x9F && follows(i + 1) && follows(i + 2) ? 3 : 0;
    if (c >= 0xE1 && c <= 0xEF)
        return follows(i + 1) && follows(i + 2) ? 3 : 0;
    // F0 needs a second byte of at least 90, and F4 one of at most 8F. Lead bytes F5 and above,
    // C0, C1 and stray continuation bytes 80 to BF all reach the final return of 0.
    if (c == 0xF0)
        return byte(i + 1) >= 0x90 && follows(i + 1) && follows(i + 2) && follows(i + 3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return follows(i + 1) && follows(i + 2) && follows(i + 3) ? 4 : 0;
    if (c == 0xF4)
        return byte(i + 1) <= 0x8F && follows(i + 1) && follows(i + 2) && follows(i + 3) ? 4 : 0;
    return 0;
}

// A fault found: its byte offset and cause.
struct Fault {
    // A byte offset into the whole text, counting the byte order mark's bytes; PlaceOf turns it
    // into a line and column.
    qsizetype at;
    QString cause;
};

// One pass over the text, no recursion (a file may nest a thousand deep),
// keeping only the open brackets and what may come next.
class Scan {
public:
    // Holds only a reference to `text`, so the array must outlive the Scan. FindJsonSyntaxError
    // builds and runs it within one expression.
    explicit Scan(const QByteArray &text) : t_(text) {}

    // Each turn skips blanks and lets Step consume one token: a bracket, a string, a word, a
    // number, a ':' or a ','. The loop therefore ends either at a fault or at the end of the text,
    // and at the end only the End state is sound. For example, "[1" ends in ArrayNext and gives
    // "expected ',' or ']' before the end of the file" at offset 2.
    std::optional<Fault> Run()
    {
        // An empty text is caught before anything else. A text of only blanks instead reaches the
        // end in Top and gets "expected '{' before the end of the file".
        if (t_.isEmpty())
            return Fault{0, QStringLiteral("the file is empty")};
        i_ = StartsWithBom(t_) ? 3 : 0;
        for (;;) {
            while (i_ < t_.size() && Blank(t_[i_]))
                ++i_;
            if (i_ >= t_.size()) {
                if (want_ == Want::End)
                    return std::nullopt;
                return Fault{i_, Expected() + QStringLiteral(" before the end of the file")};
            }
            if (std::optional<Fault> fault = Step())
                return fault;
        }
    }

private:
    // Top comes before the first bracket. FirstItem and FirstKey come right after an opening
    // bracket, where a closer may follow; Item and Key come right after a comma, where it may not.
    // Value follows a ':', ObjectNext and ArrayNext follow a finished value inside the innermost
    // bracket, and End follows the outermost closer.
    enum class Want { Top, Value, FirstItem, Item, FirstKey, Key, Colon, ObjectNext, ArrayNext, End };

    // Reaching the end of the text in End is success, so End's phrase is used only for the fault
    // Step gives on text after the outermost closer.
    QString Expected() const
    {
        switch (want_) {
        case Want::Top: return QStringLiteral("expected '{'");
        case Want::Value:
        case Want::Item: return QStringLiteral("expected a value");
        case Want::FirstItem: return QStringLiteral("expected a value or ']'");
        case Want::FirstKey: return QStringLiteral("expected a key in double quotes or '}'");
        case Want::Key: return QStringLiteral("expected a key in double quotes");
        case Want::Colon: return QStringLiteral("expected ':'");
        case Want::ObjectNext: return QStringLiteral("expected ',' or '}'");
        case Want::ArrayNext: return QStringLiteral("expected ',' or ']'");
        case Want::End: break;
        }
        return QStringLiteral("text after the end of the document");
    }

    // Each branch either returns a fault at i_ (or at the last comma), or moves i_ past one token
    // and sets the next state.
    std::optional<Fault> Step()
    {
        const char c = t_[i_];
        switch (want_) {
        // Either bracket is taken at the top; a bare scalar there is refused with Expected's
        // words.
        case Want::Top:
            if (c != '{' && c != '[')
                return Fault{i_, Expected()};
            return Open(c);
        // "[]" closes at once: Close pops the bracket and, with the stack empty, sets End.
        case Want::FirstItem:
            if (c == ']')
                return Close();
            return Value(c);
        // For "[1,]" the fault is at offset 2, the comma, and not at the ']' at offset 3.
        case Want::Item:
            // The comma is the fault: it is what is to go.
            if (c == ']')
                return Fault{comma_, QStringLiteral("a ',' with no item after it")};
            return Value(c);
        case Want::Value:
            return Value(c);
        // FirstKey falls into Key's code so that both share the string check. The want_ test below
        // keeps "{}" legal while "{"a":1,}" faults at its comma.
        case Want::FirstKey:
            if (c == '}')
                return Close();
            [[fallthrough]];
        case Want::Key:
            if (want_ == Want::Key && c == '}')
                return Fault{comma_, QStringLiteral("a ',' with no member after it")};
            if (c != '"')
                return Fault{i_, Expected()};
            // Keys go through the same String as values, so an unclosed key is also reported at
            // its opening quote.
            if (std::optional<Fault> fault = String())
                return fault;
            want_ = Want::Colon;
            return std::nullopt;
        case Want::Colon:
            if (c != ':')
                return Fault{i_, Expected()};
            // The ':' is consumed here; the Value that follows sets the next state itself through
            // AfterValue.
            ++i_;
            want_ = Want::Value;
            return std::nullopt;
        case Want::ObjectNext:
        case Want::ArrayNext: {
            // One branch serves both containers, with the closer chosen by the state. comma_ keeps
            // the comma's offset for the Item and Key faults.
            const char closer = want_ == Want::ObjectNext ? '}' : ']';
            if (c == closer)
                return Close();
            if (c != ',')
                return Fault{i_, Expected()};
            comma_ = i_++;
            want_ = want_ == Want::ObjectNext ? Want::Key : Want::Item;
            return std::nullopt;
        }
        case Want::End:
            break;
        }
        // Reached only from End: any non-blank byte after the outermost closer.
        return Fault{i_, Expected()};
    }

    // A word is matched as a prefix at i_ with no check of what follows. "truex" takes "true" and
    // then faults at the x with the container's Expected, while "nul" is "not a JSON value" at its
    // 'n'. A leading '.' starts a number, as Qt takes ".5".
    std::optional<Fault> Value(char c)
    {
        if (c == '{' || c == '[')
            return Open(c);
        if (c == '"') {
            if (std::optional<Fault> fault = String())
                return fault;
            return AfterValue();
        }
        if (c == 't' || c == 'f' || c == 'n') {
            for (const char *word : {"true", "false", "null"}) {
                if (t_.mid(i_, qsizetype(qstrlen(word))) == word) {
                    i_ += qsizetype(qstrlen(word));
                    return AfterValue();
                }
            }
            return Fault{i_, QStringLiteral("not a JSON value")};
        }
        if (c == '-' || c == '.' || Digit(c))
            return Number();
        if (c == '}' || c == ']' || c == ',' || c == ':')
            return Fault{i_, Expected()};
        return Fault{i_, QStringLiteral("not a JSON value")};
    }

    std::optional<Fault> Open(char bracket)
    {
        // With 1024 brackets open, the 1025th faults at its own offset and is not pushed.
        if (open_.size() >= NestingLimit)
            return Fault{i_, QStringLiteral("nested more than %1 deep").arg(NestingLimit)};
        open_.append(bracket);
        want_ = bracket == '{' ? Want::FirstKey : Want::FirstItem;
        ++i_;
        return std::nullopt;
    }

    std::optional<Fault> Close()
    {
        // Close is reached only from states that imply an open bracket, so open_ is not empty
        // here. A mismatched closer such as the '}' in "[1}" never gets here: it is an Expected
        // fault in ArrayNext.
        open_.removeLast();
        ++i_;
        return AfterValue();
    }

    std::optional<Fault> AfterValue()
    {
        // An empty stack means the outermost value has just closed, so only blanks may follow.
        want_ = open_.isEmpty() ? Want::End : open_.last() == '{' ? Want::ObjectNext : Want::ArrayNext;
        return std::nullopt;
    }

    // A string from its opening quote at i_. A line feed ends it unclosed:
    // that is how a missing quote shows, several lines before Qt notices.
    std::optional<Fault> String()
    {
        const qsizetype open = i_++;
        const Fault unclosed{open, QStringLiteral("a string is not closed")};
        for (;;) {
            if (i_ >= t_.size() || t_[i_] == '\n')
                return unclosed;
            const char c = t_[i_];
            if (c == '"') {
                ++i_;
                return std::nullopt;
            }
            if (c == '\\') {
                // A backslash as the last byte, or before a line feed, also leaves the string
                // unclosed, reported at the opening quote.
                if (i_ + 1 >= t_.size() || t_[i_ + 1] == '\n')
                    return unclosed;
                if (t_[i_ + 1] == 'u') {
                    for (qsizetype k = i_ + 2; k < i_ + 6; ++k) {
                        if (k >= t_.size() || !HexDigit(t_[k]))
                            return Fault{i_, QStringLiteral("a \\u escape needs four hex digits")};
                    }
                    i_ += 6;
                } else {
                    i_ += 2; // Qt takes any other character after a backslash
                }
                continue;
            }
            // Any other byte below 0x80, control bytes other than a line feed included, passes as
            // a one-byte character. Bytes from 0x80 up must form a whole UTF-8 character, else the
            // fault is at the first such byte.
            const int length = Utf8Length(t_, i_);
            if (length == 0)
                return Fault{i_, QStringLiteral("not valid UTF-8")};
            i_ += length;
        }
    }

    // A number in Qt's form: an optional '-', one '0' or any digits, an
    // optional fraction and exponent, each with digits or none; it must
    // then be a finite double.
    std::optional<Fault> Number()
    {
        // `start` is the offset of the '-' or the first digit or '.', where every number fault
        // points. digits() returns how many digits it consumed.
        const qsizetype start = i_;
        const auto digits = [&] {
            const qsizetype from = i_;
            while (i_ < t_.size() && Digit(t_[i_]))
                ++i_;
            return i_ - from;
        };
        if (t_[i_] == '-')
            ++i_;
        // `mantissa` counts the integer digits (a lone '0' counts 1) plus the fraction digits.
        // "-", "." and "-." have none and are refused, while "1." counts 1 and passes.
        qsizetype mantissa = 0;
        // After a leading '0' no further digits are consumed, so in "01" the '1' is caught by the
        // trailing check and the fault is at the '0'.
        if (i_ < t_.size() && t_[i_] == '0') {
            ++i_;
            mantissa = 1;
        } else {
            mantissa = digits();
        }
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            mantissa += digits();
        }
        // Becomes false for "1e" or "1e+": an exponent marker or sign with no digit after it.
        bool exponentWhole = true;
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-'))
                ++i_;
            exponentWhole = digits() > 0;
        }
        // "01", "1.5.5", "1e5e5": one malformed number, not a number and
        // then a stray character.
        if (i_ < t_.size()
            && (Digit(t_[i_]) || t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E' || t_[i_] == '+' || t_[i_] == '-'))
            return Fault{start, QStringLiteral("not a valid number")};
        if (mantissa == 0 || !exponentWhole)
            return Fault{start, QStringLiteral("not a valid number")};
        bool ok = false;
        const double value = t_.mid(start, i_ - start).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return Fault{start, QStringLiteral("a number out of range")};
        return AfterValue();
    }

    const QByteArray &t_;
    qsizetype i_ = 0;
    // The offset of the last ',' that Step consumed; meaningful only in the Item and Key states
    // that follow it.
    qsizetype comma_ = 0; // the last ',' between members or items
    Want want_ = Want::Top;
    // A stack of '{' and '[' bytes; its size is the current nesting depth.
    QList<char> open_;
};

} // namespace

JsonSyntaxError PlaceOf(const QByteArray &text, qsizetype offset)
{
    offset = qBound(qsizetype(0), offset, text.size());
    JsonSyntaxError place;
    place.line = 1;
    // The byte order mark is skipped only when offset reaches past it: offset 3, the first byte
    // after the mark, is column 1.
    qsizetype lineStart = StartsWithBom(text) && offset >= 3 ? 3 : 0;
    for (qsizetype k = lineStart; k < offset; ++k) {
        if (text[k] == '\n') {
            ++place.line;
            lineStart = k + 1;
        }
    }
    place.column = 1;
    // qMax(1, …) makes a byte that is no UTF-8 move one byte and count as one column, while a
    // two-byte character also counts one: the byte after "é" is column 2.
    for (qsizetype k = lineStart; k < offset; k += qMax(1, Utf8Length(text, k)))
        ++place.column;
    return place;
}

std::optional<JsonSyntaxError> FindJsonSyntaxError(const QByteArray &text)
{
    // Only the scan's fault; none when the scan finds the text sound, whatever Qt would say.
    const std::optional<Fault> fault = Scan(text).Run();
    if (!fault)
        return std::nullopt;
    JsonSyntaxError error = PlaceOf(text, fault->at);
    error.cause = fault->cause;
    return error;
}

JsonSyntaxError LocateJsonSyntaxError(const QByteArray &text, const QJsonParseError &qtError)
{
    // The scan's place and cause win; Qt's offset and code are used only when the scan finds
    // nothing.
    if (std::optional<JsonSyntaxError> found = FindJsonSyntaxError(text))
        return *found;
    JsonSyntaxError error = PlaceOf(text, qtError.offset);
    error.cause = JsonParseCause(qtError.error);
    return error;
}

QString JsonParseCause(QJsonParseError::ParseError error)
{
    // NoError and any code not listed fall through to "not JSON". The words match Scan's causes,
    // so both paths read alike.
    switch (error) {
    case QJsonParseError::NoError: break;
    // Qt says "unterminated object" for a missing comma too.
    case QJsonParseError::UnterminatedObject: return QStringLiteral("expected ',' or '}'");
    case QJsonParseError::MissingNameSeparator: return QStringLiteral("expected ':'");
    case QJsonParseError::UnterminatedArray: return QStringLiteral("expected ',' or ']'");
    case QJsonParseError::MissingValueSeparator: return QStringLiteral("expected ',' or ']'");
    case QJsonParseError::IllegalValue: return QStringLiteral("not a JSON value");
    case QJsonParseError::TerminationByNumber: return QStringLiteral("the file ends after a number");
    case QJsonParseError::IllegalNumber: return QStringLiteral("not a valid number");
    case QJsonParseError::IllegalEscapeSequence: return QStringLiteral("a \\u escape needs four hex digits");
    case QJsonParseError::IllegalUTF8String: return QStringLiteral("not valid UTF-8");
    case QJsonParseError::UnterminatedString: return QStringLiteral("a string is not closed");
    // "object is missing after a comma" also comes for "{"a": }".
    case QJsonParseError::MissingObject: return QStringLiteral("expected a value");
    case QJsonParseError::DeepNesting: return QStringLiteral("nested more than %1 deep").arg(NestingLimit);
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("too large for a JSON document");
    case QJsonParseError::GarbageAtEnd: return QStringLiteral("text after the end of the document");
    }
    return QStringLiteral("not JSON");
}
