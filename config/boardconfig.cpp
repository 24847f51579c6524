/*
 * Reads and writes a board's settings file as JSON. ReadBoardConfig runs four checks in order and
 * stops at the first fault. First, Qt parses the text, and a parse error becomes a line and column
 * message. Then the top level must be an object. Then the raw text is scanned for repeated keys,
 * which Qt's parser would quietly merge. Last, Reader walks the object in the layout's fixed
 * order. The repeat scan assumes the text is valid JSON, so it must come after the parse.
 * WriteBoardConfig builds its text by hand in that same order, using the same key tables
 * (PortFileKey, TimeoutFileKey, ParityNames) that the reader checks against.
 */
#include "boardconfig.h"

#include "jsonsyntax.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <initializer_list>
#include <utility>

const char *PortFileKey(Port port)
{
    // Master, and any value other than A, B and C, falls through the switch to "master".
    switch (port) {
    case Port::A: return "A";
    case Port::B: return "B";
    case Port::C: return "C";
    case Port::Master: break;
    }
    return "master";
}

const char *TimeoutFileKey(Timeout timeout)
{
    // Mode0, and any value other than the two named cases, falls through to "mode0".
    switch (timeout) {
    case Timeout::PollingInterval: return "pollingInterval";
    case Timeout::ReadTimeout: return "readTimeout";
    case Timeout::Mode0: break;
    }
    return "mode0";
}

std::optional<int> &BoardConfig::timeout(Timeout t)
{
    // The non-const overload calls the const one and casts the const away, so both share one
    // switch. This is sound because *this is non-const here. ReadTimeouts writes into the field it
    // returns.
    return const_cast<std::optional<int> &>(std::as_const(*this).timeout(t));
}

const std::optional<int> &BoardConfig::timeout(Timeout t) const
{
    // Any value other than the two named cases selects mode0Timeout, in the same way
    // TimeoutFileKey maps it to "mode0".
    switch (t) {
    case Timeout::PollingInterval: return pollingInterval;
    case Timeout::ReadTimeout: return readTimeout;
    case Timeout::Mode0: break;
    }
    return mode0Timeout;
}

std::optional<int> BaudIndex(int baud)
{
    // Finds the rate's position by a linear search; a rate missing from BaudRates gives nullopt.
    const auto it = std::find(BaudRates.begin(), BaudRates.end(), baud);
    if (it == BaudRates.end())
        return std::nullopt;
    return int(it - BaudRates.begin());
}

std::optional<int> BaudAtIndex(int index)
{
    // The bounds are checked before indexing, so a negative index or one past the end gives
    // nullopt instead of reading outside the array.
    if (index < 0 || index >= int(BaudRates.size()))
        return std::nullopt;
    return BaudRates[size_t(index)];
}

std::optional<int> ParityIndex(QStringView name)
{
    // The match is exact and case-sensitive: "odd" gives 1, but "Odd" gives nullopt.
    for (size_t i = 0; i < ParityNames.size(); ++i) {
        if (name == QLatin1StringView(ParityNames[i]))
            return int(i);
    }
    return std::nullopt;
}

QString ParityName(int index)
{
    // An index out of range gives an empty string, which WriteBoardConfig then writes as "".
    if (index < 0 || index >= int(ParityNames.size()))
        return QString();
    return QLatin1StringView(ParityNames[size_t(index)]);
}

std::optional<int> StopBitsIndex(int stopBits)
{
    // The stop-bit count maps to its digit: 1 gives 0, 2 gives 1, and any other count (0, 3) gives
    // nullopt.
    if (stopBits == 1 || stopBits == 2)
        return stopBits - 1;
    return std::nullopt;
}

std::optional<int> StopBitsAtIndex(int index)
{
    // The inverse of StopBitsIndex: digit 0 gives 1 and digit 1 gives 2.
    if (index == 0 || index == 1)
        return index + 1;
    return std::nullopt;
}

namespace {

// The reader requires this exact value under "format", and the writer always writes it.
const QString FormatName = QStringLiteral("vellumar-mux");

bool IsHexDigit(QChar c)
{
    // Only ASCII hex digits pass; full-width or other non-Latin digits are refused.
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool IsPlainKey(QStringView key)
{
    // An empty key counts as not plain, so KeyPath writes it quoted, as [""], and never as a bare
    // dot.
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!plain)
            return false;
    }
    return true;
}

// A key or value as a message quotes it: a line that quotes half a megabyte
// of key helps no one, so a long one is cut to its first characters and an
// ellipsis, 80 characters in all.
constexpr qsizetype QuotedChars = 80;

QString Shortened(const QString &text)
{
    // Worked example: a 100-character key keeps 79 characters plus the ellipsis, 80 in all. If
    // character 79 is a high surrogate, only 78 are kept, giving 79 in all.
    if (text.size() <= QuotedChars)
        return text;
    qsizetype keep = QuotedChars - 1;
    if (text.at(keep - 1).isHighSurrogate()) // never half a character
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QString KeyPath(const QString &parent, const QString &key)
{
    // A plain key is joined with a dot, as "ports" and "A" give "ports.A"; at the root there is no
    // dot, so "" and "mode" give "mode".
    if (IsPlainKey(key))
        return parent.isEmpty() ? Shortened(key) : parent + u'.' + Shortened(key);
    // The key as a JSON string, so blanks, dots and quotes stay readable.
    const QByteArray quoted = QJsonDocument(QJsonArray{Shortened(key)}).toJson(QJsonDocument::Compact);
    return parent + QString::fromUtf8(quoted);
}

QString IndexPath(const QString &parent, qsizetype index)
{
    // For example, "slots" and 2 give "slots[2]".
    return parent + u'[' + QString::number(index) + u']';
}

// A whole number as the file gave it, without a fraction part or "-0".
QString WholeNumberText(double value)
{
    // Callers pass values WholeNumber has already passed, so format 'f' with 0 decimals loses
    // nothing. For example, 5e9 prints as 5000000000, not in exponent form. -0 compares equal to 0
    // and so prints as "0".
    return value == 0 ? QStringLiteral("0") : Shortened(QString::number(value, 'f', 0));
}

QString BaudList()
{
    // The rates are listed in table order, for the "is not one of" message.
    QStringList rates;
    for (const int rate : BaudRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

// A key's text between its quotes, decoded as Qt decodes it. Most keys hold
// no escape and are plain UTF-8 (the text is known to be valid JSON).
QString KeyText(const QByteArray &json, qsizetype open, qsizetype close)
{
    // open and close are the byte positions of the key's two quote marks, so the text between them
    // is open+1 up to close.
    const QByteArrayView inside(json.constData() + open + 1, close - open - 1);
    if (!inside.contains('\\'))
        return QString::fromUtf8(inside);
    // Wrapping the quoted key as ["…"] makes a one-item array, so Qt decodes the escapes itself.
    // The text then matches what QJsonObject holds under that key.
    const QByteArray literal = '[' + json.mid(open, close - open + 1) + ']';
    return QJsonDocument::fromJson(literal).array().at(0).toString();
}

// Qt's parser keeps one value of a key given twice in an object, so a file
// saying "mode" twice would be taken with either. The text (already known to
// be valid JSON) is scanned for that here; the first repeat in text order is
// the fault. Each open container keeps only its own step (a key or an
// index); the path is put together only for the fault, so a file of deep or
// many containers under long keys costs no more than its size. The bounds
// are checked all the same, so that no text can make the scan read past its
// end.
QString FirstRepeatedKey(const QByteArray &json)
{
    // Each open container keeps one frame. expectKey is true right after '{' or a ',' in an
    // object, and that is how a key is told apart from a string value.
    struct Frame {
        bool object = false;
        QSet<QString> keys;  // objects: the keys so far
        QString key;         // objects: the key whose value comes next
        qsizetype index = 0; // arrays: the item that comes next
        bool expectKey = false;
    };
    QList<Frame> stack;
    // Builds the path from each frame below the top, using its current key or index; the top frame
    // adds the repeated key. For example, {"slots":[{"slot":1,"slot":2}]} gives "slots[0].slot:
    // key given twice".
    auto repeated = [&stack](const QString &key) {
        QString path;
        for (qsizetype i = 0; i + 1 < stack.size(); ++i) {
            const Frame &frame = stack.at(i);
            path = frame.object ? KeyPath(path, frame.key) : IndexPath(path, frame.index);
        }
        return KeyPath(path, key) + QStringLiteral(": key given twice");
    };
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype start = i;
            // Skips to the closing quote; a backslash skips the next byte, so an escaped \" does
            // not end the string. Braces and commas inside strings are never seen by the loop.
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\')
                    ++i;
            }
            // The string has no closing quote, so the scan stops.
            if (i >= json.size())
                break;
            // A string that is not in key position is a value and is not recorded.
            if (stack.isEmpty() || !stack.last().object || !stack.last().expectKey)
                continue;
            // Qt decodes the escapes, so "a" and "\u0061" are the same key.
            const QString key = KeyText(json, start, i);
            Frame &top = stack.last();
            if (top.keys.contains(key))
                return repeated(key);
            top.keys.insert(key);
            top.key = key;
            top.expectKey = false;
        } else if (c == '{' || c == '[') {
            Frame frame;
            frame.object = c == '{';
            frame.expectKey = frame.object;
            stack.append(std::move(frame));
        } else if (c == '}' || c == ']') {
            // A closer with no open container ends the scan instead of popping an empty stack.
            if (stack.isEmpty())
                break;
            stack.removeLast();
        } else if (c == ',' && !stack.isEmpty()) {
            Frame &top = stack.last();
            // In an object a comma means a key comes next; in an array it moves on to the next
            // item's index.
            if (top.object)
                top.expectKey = true;
            else
                ++top.index;
        }
    }
    // An empty result means no object holds a repeated key.
    return QString();
}

// Walks the document in the fixed order; the first fault is kept in `error`
// and every step after it returns false at once.
class Reader {
public:
    // Only the first fault is kept: every step returns false straight after Fail, so nothing else
    // overwrites it.
    QString error;

    bool Fail(const QString &path, const QString &message)
    {
        error = path + QStringLiteral(": ") + message;
        return false;
    }

    bool Object(const QJsonValue &value, const QString &path, QJsonObject &out)
    {
        if (!value.isObject())
            return Fail(path, QStringLiteral("must be an object"));
        out = value.toObject();
        return true;
    }

    // Keys not in `known`, in sorted order, after the known ones were read.
    bool NoUnknownKeys(const QJsonObject &object, const QString &path, std::initializer_list<const char *> known)
    {
        QStringList unknown;
        for (const QString &key : object.keys()) {
            const bool isKnown = std::any_of(known.begin(), known.end(),
                                             [&](const char *k) { return key == QLatin1StringView(k); });
            if (!isKnown)
                unknown << key;
        }
        if (unknown.isEmpty())
            return true;
        // Only the first unknown key in sorted order is named, so the message is the same however
        // the object stores its keys.
        std::sort(unknown.begin(), unknown.end());
        return Fail(KeyPath(path, unknown.first()), QStringLiteral("unknown key"));
    }

    bool WholeNumber(const QJsonValue &value, const QString &path, double &out)
    {
        const double d = value.toDouble();
        if (!value.isDouble() || !std::isfinite(d) || std::trunc(d) != d)
            return Fail(path, QStringLiteral("must be a whole number"));
        out = d;
        return true;
    }

    // A whole number lo..hi; the range is checked before the value is made an
    // int, so a huge number cannot overflow.
    bool Ranged(const QJsonValue &value, const QString &path, int lo, int hi, std::optional<int> &out)
    {
        double d = 0;
        if (!WholeNumber(value, path, d))
            return false;
        // The range is compared in double, so a value such as 1e12 fails here and is never cast to
        // int.
        if (d < lo || d > hi)
            return Fail(path, QStringLiteral("must be %1 to %2").arg(lo).arg(hi));
        out = int(d);
        return true;
    }

    bool ReadPort(const QJsonValue &value, const QString &path, std::optional<PortConfig> &out)
    {
        QJsonObject object;
        if (!Object(value, path, object))
            return false;
        PortConfig port;
        if (object.contains(u"baud")) {
            const QString at = KeyPath(path, QStringLiteral("baud"));
            double d = 0;
            if (!WholeNumber(object.value(u"baud"), at, d))
                return false;
            // The cast to int happens only when d lies between 0 and the last entry of BaudRates.
            // 5e9 skips the cast, while 9601 is cast but not found, and both give the "is not one
            // of" message.
            const auto index = d >= 0 && d <= BaudRates.back() ? BaudIndex(int(d)) : std::nullopt;
            if (!index)
                return Fail(at, QStringLiteral("%1 is not one of %2").arg(WholeNumberText(d), BaudList()));
            port.baud = int(d);
        }
        if (object.contains(u"parity")) {
            const QString at = KeyPath(path, QStringLiteral("parity"));
            const QJsonValue v = object.value(u"parity");
            if (!v.isString())
                return Fail(at, QStringLiteral("must be a string"));
            // Parity is stored as its index in ParityNames, not as the name.
            port.parity = ParityIndex(v.toString());
            if (!port.parity)
                return Fail(at, QStringLiteral("must be \"none\", \"odd\" or \"even\""));
        }
        if (object.contains(u"stopBits")) {
            const QString at = KeyPath(path, QStringLiteral("stopBits"));
            double d = 0;
            if (!WholeNumber(object.value(u"stopBits"), at, d))
                return false;
            if (d != 1 && d != 2)
                return Fail(at, QStringLiteral("must be 1 or 2"));
            // stopBits is stored as the count, 1 or 2, not as the digit StopBitsIndex gives.
            port.stopBits = int(d);
        }
        // Unknown keys are checked after every known key is read, so a bad known value is reported
        // ahead of a stray key.
        if (!NoUnknownKeys(object, path, {"baud", "parity", "stopBits"}))
            return false;
        // out is set only after every check passes.
        out = port;
        return true;
    }

    bool ReadPorts(const QJsonValue &value, BoardConfig &config)
    {
        const QString path = QStringLiteral("ports");
        QJsonObject object;
        if (!Object(value, path, object))
            return false;
        // Ports run in their declared order, and each port is read straight into
        // config.port(port).
        for (const Port port : Ports) {
            const QString key = QLatin1StringView(PortFileKey(port));
            if (object.contains(key) && !ReadPort(object.value(key), KeyPath(path, key), config.port(port)))
                return false;
        }
        return NoUnknownKeys(object, path, {"master", "A", "B", "C"});
    }

    bool ReadTimeouts(const QJsonValue &value, BoardConfig &config)
    {
        const QString path = QStringLiteral("timeouts");
        QJsonObject object;
        if (!Object(value, path, object))
            return false;
        for (const Timeout timeout : Timeouts) {
            const QString name = QLatin1StringView(TimeoutFileKey(timeout));
            // Each time-out present must be a whole number from 0 to 999, written through the
            // non-const timeout().
            if (object.contains(name) && !Ranged(object.value(name), KeyPath(path, name), 0, 999, config.timeout(timeout)))
                return false;
        }
        return NoUnknownKeys(object, path, {"mode0", "pollingInterval", "readTimeout"});
    }

    bool Command(const QJsonValue &value, const QString &path, std::optional<QByteArray> &out)
    {
        if (!value.isString())
            return Fail(path, QStringLiteral("must be a string"));
        const QString text = value.toString();
        // Hex digits are checked before the count, so "0G1" is reported as a bad digit rather than
        // an odd count.
        if (!std::all_of(text.begin(), text.end(), IsHexDigit))
            return Fail(path, QStringLiteral("must hold only hex digits"));
        if (text.size() % 2 != 0)
            return Fail(path, QStringLiteral("odd number of hex digits"));
        // The text is ASCII hex by now, so toLatin1 loses nothing. An empty string passes and sets
        // an empty command.
        out = text.toLatin1().toUpper();
        return true;
    }

    bool Header(const QJsonValue &value, const QString &path, std::optional<std::array<QByteArray, 3>> &out)
    {
        if (!value.isArray())
            return Fail(path, QStringLiteral("must be an array"));
        const QJsonArray items = value.toArray();
        if (items.size() != 3)
            return Fail(path, QStringLiteral("must hold exactly 3 items"));
        std::array<QByteArray, 3> header;
        for (qsizetype i = 0; i < 3; ++i) {
            const QString at = IndexPath(path, i);
            if (!items.at(i).isString())
                return Fail(at, QStringLiteral("must be a string"));
            const QString text = items.at(i).toString();
            // The || stops at the size test, so text[0] and text[1] are read only when exactly two
            // characters exist.
            if (text.size() != 2 || !IsHexDigit(text[0]) || !IsHexDigit(text[1]))
                return Fail(at, QStringLiteral("must be two hex digits"));
            header[size_t(i)] = text.toLatin1().toUpper();
        }
        out = header;
        return true;
    }

    bool Slot(const QJsonValue &value, const QString &path, std::bitset<10> &seen, SlotConfig &out)
    {
        QJsonObject object;
        if (!Object(value, path, object))
            return false;
        SlotConfig slot;
        const QString slotPath = KeyPath(path, QStringLiteral("slot"));
        // "slot" is read before anything else, so a missing or repeated slot number is reported
        // ahead of faults in the other fields.
        if (!object.contains(u"slot"))
            return Fail(slotPath, QStringLiteral("missing"));
        std::optional<int> number;
        if (!Ranged(object.value(u"slot"), slotPath, 1, 9, number))
            return false;
        // seen has 10 bits and is indexed only after Ranged allowed 1 to 9, so the index stays in
        // range. For example, a second entry holding slot 3 gives "slots[1].slot: slot 3 is given
        // twice".
        if (seen.test(size_t(*number)))
            return Fail(slotPath, QStringLiteral("slot %1 is given twice").arg(*number));
        seen.set(size_t(*number));
        slot.slot = *number;
        if (object.contains(u"enabled")) {
            const QJsonValue v = object.value(u"enabled");
            if (!v.isBool())
                return Fail(KeyPath(path, QStringLiteral("enabled")), QStringLiteral("must be true or false"));
            slot.enabled = v.toBool();
        }
        if (object.contains(u"command")
            && !Command(object.value(u"command"), KeyPath(path, QStringLiteral("command")), slot.command))
            return false;
        if (object.contains(u"header")
            && !Header(object.value(u"header"), KeyPath(path, QStringLiteral("header")), slot.header))
            return false;
        if (!NoUnknownKeys(object, path, {"slot", "enabled", "command", "header"}))
            return false;
        out = slot;
        return true;
    }

    bool Slots(const QJsonValue &value, BoardConfig &config)
    {
        const QString path = QStringLiteral("slots");
        if (!value.isArray())
            return Fail(path, QStringLiteral("must be an array"));
        const QJsonArray items = value.toArray();
        std::bitset<10> seen;
        for (qsizetype i = 0; i < items.size(); ++i) {
            SlotConfig slot;
            if (!Slot(items.at(i), IndexPath(path, i), seen, slot))
                return false;
            // The list grows entry by entry; on a fault ReadBoardConfig drops config as a whole.
            config.slotList.append(slot);
        }
        return true;
    }

    bool Identity(const QJsonValue &value, BoardConfig &config)
    {
        const QString path = QStringLiteral("identity");
        QJsonObject object;
        if (!Object(value, path, object))
            return false;
        if (object.contains(u"serial")) {
            const QString at = KeyPath(path, QStringLiteral("serial"));
            double d = 0;
            if (!WholeNumber(object.value(u"serial"), at, d))
                return false;
            // The range is checked before the cast; 99999999 fits in quint32.
            if (d < 0 || d > 99999999)
                return Fail(at, QStringLiteral("must be 0 to 99999999"));
            config.identitySerial = quint32(d);
        }
        if (object.contains(u"inspector")) {
            const QString at = KeyPath(path, QStringLiteral("inspector"));
            const QJsonValue v = object.value(u"inspector");
            if (!v.isString())
                return Fail(at, QStringLiteral("must be a string"));
            const QString text = v.toString();
            const bool digits = std::all_of(text.begin(), text.end(),
                                            [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
            // isEmpty is tested first, and the text is kept as a string so that "007" keeps its
            // leading zeros.
            if (text.isEmpty() || text.size() > 3 || !digits)
                return Fail(at, QStringLiteral("must be 1 to 3 decimal digits"));
            config.inspector = text;
        }
        return NoUnknownKeys(object, path, {"serial", "inspector"});
    }

    bool Root(const QJsonObject &root, BoardConfig &config)
    {
        const QString format = QStringLiteral("format");
        if (!root.contains(format))
            return Fail(format, QStringLiteral("missing"));
        // The test compares the whole QJsonValue, so a number or another string both fail.
        if (root.value(format) != QJsonValue(FormatName))
            return Fail(format, QStringLiteral("must be \"%1\"").arg(FormatName));

        const QString version = QStringLiteral("version");
        if (!root.contains(version))
            return Fail(version, QStringLiteral("missing"));
        const QJsonValue v = root.value(version);
        // Any JSON number equal to 1, such as 1.0, passes.
        if (!v.isDouble() || v.toDouble() != 1)
            return Fail(version, QStringLiteral("must be 1"));

        // Sections are read in the layout's order, which fixes which fault is reported first.
        if (root.contains(u"mode") && !Ranged(root.value(u"mode"), QStringLiteral("mode"), 0, 2, config.mode))
            return false;
        if (root.contains(u"ports") && !ReadPorts(root.value(u"ports"), config))
            return false;
        if (root.contains(u"timeouts") && !ReadTimeouts(root.value(u"timeouts"), config))
            return false;
        if (root.contains(u"slots") && !Slots(root.value(u"slots"), config))
            return false;
        if (root.contains(u"identity") && !Identity(root.value(u"identity"), config))
            return false;
        // The root path is empty, so an unknown top-level key is reported without a leading dot.
        return NoUnknownKeys(root, QString(),
                             {"format", "version", "mode", "ports", "timeouts", "slots", "identity"});
    }
};

} // namespace

ConfigResult ReadBoardConfig(const QByteArray &json)
{
    ConfigResult result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // result.syntax holds the place found, alongside the worded error.
    if (parseError.error != QJsonParseError::NoError) {
        const JsonSyntaxError where = LocateJsonSyntaxError(json, parseError);
        result.error = QStringLiteral("line %1, column %2: %3").arg(where.line).arg(where.column).arg(where.cause);
        result.syntax = where;
        return result;
    }
    if (!document.isObject()) {
        result.error = QStringLiteral("(file): the top level must be an object");
        return result;
    }
    // This runs after the parse and before Reader, so a repeated key is reported ahead of any
    // value fault.
    if (const QString repeated = FirstRepeatedKey(json); !repeated.isEmpty()) {
        result.error = repeated;
        return result;
    }
    Reader reader;
    BoardConfig config;
    if (!reader.Root(document.object(), config)) {
        result.error = reader.error;
        return result;
    }
    // config is set only on success, so it is set exactly when error is empty.
    result.config = config;
    return result;
}

namespace {

// A JSON string, escaped as the JSON classes escape it.
QByteArray Quoted(const QString &text)
{
    // The compact array ["text"] has its outer brackets stripped, leaving the quoted and escaped
    // string, such as "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// {"key": value, ...} on one line, members in the given order.
QByteArray Inline(const QList<QPair<const char *, QByteArray>> &members)
{
    QByteArrayList parts;
    for (const auto &[key, value] : members)
        parts << '"' + QByteArray(key) + "\": " + value;
    return '{' + parts.join(", ") + '}';
}

} // namespace

// Written by hand rather than through QJsonDocument, which sorts keys: the
// file keeps the order of the layout ("format" and "version" first, ports
// master to C), one port, one slot and the time-outs on a line each, so that
// it reads well and two boards' files compare line by line.
QByteArray WriteBoardConfig(const BoardConfig &config)
{
    QByteArrayList top;
    // format and version are written always; every other member only when it is set.
    top << "\"format\": " + Quoted(FormatName) << "\"version\": 1";
    if (config.mode)
        top << "\"mode\": " + QByteArray::number(*config.mode);

    QByteArrayList ports;
    for (const Port p : Ports) {
        const std::optional<PortConfig> &port = config.port(p);
        // Unset ports are left out entirely, not written as null.
        if (!port)
            continue;
        QList<QPair<const char *, QByteArray>> members;
        if (port->baud)
            members.append({"baud", QByteArray::number(*port->baud)});
        if (port->parity)
            members.append({"parity", Quoted(ParityName(*port->parity))});
        if (port->stopBits)
            members.append({"stopBits", QByteArray::number(*port->stopBits)});
        // Port lines are indented eight spaces, one level below the four-space top members.
        ports << "        \"" + QByteArray(PortFileKey(p)) + "\": " + Inline(members);
    }
    if (!ports.isEmpty())
        top << "\"ports\": {\n" + ports.join(",\n") + "\n    }";

    QList<QPair<const char *, QByteArray>> timeouts;
    for (const Timeout timeout : Timeouts) {
        if (const std::optional<int> &value = config.timeout(timeout))
            timeouts.append({TimeoutFileKey(timeout), QByteArray::number(*value)});
    }
    if (!timeouts.isEmpty())
        top << "\"timeouts\": " + Inline(timeouts);

    QByteArrayList slotLines;
    for (const SlotConfig &slot : config.slotList) {
        // slot is always written, since the reader requires it.
        QList<QPair<const char *, QByteArray>> members{{"slot", QByteArray::number(slot.slot)}};
        if (slot.enabled)
            members.append({"enabled", QByteArray(*slot.enabled ? "true" : "false")});
        if (slot.command)
            members.append({"command", Quoted(QString::fromLatin1(*slot.command))});
        if (slot.header) {
            QByteArrayList items;
            for (const QByteArray &item : *slot.header)
                items << Quoted(QString::fromLatin1(item));
            members.append({"header", '[' + items.join(", ") + ']'});
        }
        slotLines << "        " + Inline(members);
    }
    if (!slotLines.isEmpty())
        top << "\"slots\": [\n" + slotLines.join(",\n") + "\n    ]";

    QList<QPair<const char *, QByteArray>> identity;
    if (config.identitySerial)
        identity.append({"serial", QByteArray::number(*config.identitySerial)});
    if (config.inspector)
        identity.append({"inspector", Quoted(*config.inspector)});
    if (!identity.isEmpty())
        top << "\"identity\": " + Inline(identity);

    // The result ends in a newline. A config with nothing set gives {"format": "vellumar-mux",
    // "version": 1} spread over four lines.
    return "{\n    " + top.join(",\n    ") + "\n}\n";
}
