/*
 * Tests the board configuration file end to end: ReadBoardConfig turns JSON text into a
 * ConfigResult that holds either a BoardConfig or one error message, and WriteBoardConfig turns a
 * BoardConfig back into text. The rows pin the exact first fault the reader reports, and the order
 * in which it checks the groups. LoadBoardFile and FindJsonSyntaxError report a syntax fault as a
 * line, a column and a cause; that scan is compared with Qt's own parser over thousands of broken
 * texts. FieldValues and ReadFields carry a configuration onto the panel's fields and back,
 * listing any value that cannot be read in leftOut. The helpers File, FullConfig, With and Leaves
 * build the inputs and compare the outputs.
 */
#include "boardconfig.h"
#include "boardfile.h"
#include "configfields.h"
#include "jsonsyntax.h"
#include "slowconfigs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Registers both types with Qt's meta-type system, which QTest::addColumn and QFETCH need before a
// data column can hold a BoardConfig or a BoardField.
Q_DECLARE_METATYPE(BoardConfig)
Q_DECLARE_METATYPE(BoardField)

// The board configuration file: one table of files read, the exact first
// fault of each bad one, and files written and read back.
namespace {

// A file's values by path, a slot entry's by its slot number and a header as
// one value: "ports.A.baud", "slots.4.header".
QMap<QString, QJsonValue> Leaves(const QByteArray &json)
{
    QMap<QString, QJsonValue> leaves;
    // The walk is a std::function rather than a plain lambda so that it can call itself. Example:
    // {"ports": {"A": {"baud": 9600}}} yields the single key "ports.A.baud".
    std::function<void(const QString &, const QJsonValue &)> walk = [&](const QString &path, const QJsonValue &value) {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // A QJsonObject iterates its keys in sorted order, so the map is filled the same way
            // whatever order the file used.
            for (auto it = object.begin(); it != object.end(); ++it)
                walk(path.isEmpty() ? it.key() : path + u'.' + it.key(), it.value());
        } else if (path == QLatin1String("slots")) {
            // Slot entries are keyed by their own "slot" value rather than their place in the
            // list, so two files with the same slots in a different order give equal maps.
            // Example: [{"slot": 4, "command": "01"}] gives "slots.4.command".
            for (const QJsonValue &entry : value.toArray())
                walk(QStringLiteral("slots.%1").arg(entry[QLatin1String("slot")].toInt()), entry);
        } else {
            // Everything else is a leaf, including format, version and a whole header array. A
            // spoilt header byte therefore removes the one key "slots.N.header".
            leaves.insert(path, value);
        }
    };
    // No error argument is passed: text Qt cannot parse gives a null document, whose object() is
    // empty, so the map comes back empty.
    walk(QString(), QJsonDocument::fromJson(json).object());
    return leaves;
}

} // namespace

// Each private slot is a test. A slot ending in _data fills the rows that QTest feeds, one at a
// time, to the slot of the same name without the suffix.
class TestBoardConfig : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void slowFilesAreRefusedWithShortMessages();
    void syntaxErrorsNameTheirPlace_data();
    void syntaxErrorsNameTheirPlace();
    void syntaxScanAgreesWithQt();
    void roundTrip_data();
    void roundTrip();
    void writesOnlyWhatIsSet_data();
    void writesOnlyWhatIsSet();
    void listIndexes();
    void writtenInLayoutOrder();
    void fieldsRoundTrip();
    void fieldsLeftOut_data();
    void fieldsLeftOut();
    void contentsInWords_data();
    void contentsInWords();
};

namespace {

// A file with the required keys and `body` after them.
QByteArray File(const QByteArray &body)
{
    // The required head is 39 characters, so File("") is 40 characters with its closing brace at
    // column 40. A body is spliced after ", " and starts at column 42; the column numbers in the
    // rows below are counted from this.
    QByteArray text = R"({"format": "vellumar-mux", "version": 1)";
    if (!body.isEmpty())
        text += ", " + body;
    return text + "}";
}

// Sets every key the format knows, and each value matches FullConfig. Slot 9 shows a disabled slot
// with an empty command. The syntax scan test also breaks this text one character at a time.
const char *const FullExample = R"({ "format": "vellumar-mux", "version": 1,
  "mode": 1,
  "ports": { "master": {"baud": 9600, "parity": "none", "stopBits": 1},
             "A": {"baud": 115200, "parity": "odd", "stopBits": 2},
             "B": {"baud": 1200, "parity": "even", "stopBits": 1},
             "C": {"baud": 19200, "parity": "none", "stopBits": 2} },
  "timeouts": { "mode0": 10, "pollingInterval": 50, "readTimeout": 20 },
  "slots": [ { "slot": 1, "enabled": true, "command": "0103000000044409", "header": ["01", "03", "08"] },
             { "slot": 9, "enabled": false, "command": "", "header": ["FF", "00", "A0"] } ],
  "identity": { "serial": 12345678, "inspector": "001" } })";

// Parity is an index (0 none, 1 odd, 2 even, as listIndexes checks) and stop bits are a count of 1
// or 2. Baud is the rate itself.
PortConfig Port(int baud, int parity, int stopBits)
{
    return PortConfig{baud, parity, stopBits};
}

// Each std::nullopt stands for a key absent from the file, so a slot can hold only its number. An
// empty command "" is a set value and is written back as such.
SlotConfig Slot(int slot, std::optional<bool> enabled = std::nullopt,
                std::optional<QByteArray> command = std::nullopt,
                std::optional<std::array<QByteArray, 3>> header = std::nullopt)
{
    return SlotConfig{slot, enabled, command, header};
}

// The four ports go in the order master, A, B, C, the same order as the ports in FullExample.
BoardConfig FullConfig()
{
    BoardConfig c;
    c.mode = 1;
    // Port 0 here matches the master port of FullExample, so c.ports holds master, A, B and C in
    // that order.
    c.ports = {Port(9600, 0, 1), Port(115200, 1, 2), Port(1200, 2, 1), Port(19200, 0, 2)};
    c.mode0Timeout = 10;
    c.pollingInterval = 50;
    c.readTimeout = 20;
    c.slotList = {Slot(1, true, "0103000000044409", std::array<QByteArray, 3>{"01", "03", "08"}),
                  Slot(9, false, "", std::array<QByteArray, 3>{"FF", "00", "A0"})};
    c.identitySerial = 12345678;
    c.inspector = QStringLiteral("001");
    return c;
}

// Starts from a default BoardConfig, where nothing is set, and applies one change, so each row
// states only what differs from an empty file.
template <typename Change>
BoardConfig With(Change change)
{
    BoardConfig c;
    change(c);
    return c;
}

// The tail of every baud message; the reader puts the rejected number before it. These are the
// eight rates in the order that listIndexes checks, with 9600 at index 3.
const char *const BaudMessage = "is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";

} // namespace

void TestBoardConfig::read_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::addColumn<BoardConfig>("expected");

    // A good row carries an empty error. A bad row carries a default BoardConfig, which read never
    // compares, because for a bad row the config must be absent.
    auto good = [](const char *name, const QByteArray &json, const BoardConfig &expected) {
        QTest::newRow(name) << json << QString() << expected;
    };
    auto bad = [](const char *name, const QByteArray &json, const QString &error) {
        QTest::newRow(name) << json << error << BoardConfig();
    };

    // Files taken.
    good("minimal", File(""), BoardConfig());
    good("full example", FullExample, FullConfig());
    // Slots stay in file order (3 before 1), not number order. A key left out of a slot, such as
    // enabled here, stays unset.
    good("only slots", File(R"("slots": [{"slot": 3, "command": "0A0B"}, {"slot": 1}])"),
         With([](BoardConfig &c) { c.slotList = {Slot(3, std::nullopt, "0A0B"), Slot(1)}; }));
    good("one port, only parity", File(R"("ports": {"C": {"parity": "even"}})"),
         With([](BoardConfig &c) { c.port(Port::C) = PortConfig{std::nullopt, 2, std::nullopt}; }));
    // An empty port object still counts as a set port, distinct from an absent one, and
    // writesOnlyWhatIsSet shows it written back as {}. The empty groups in the next row, by
    // contrast, read as nothing set.
    good("empty port is set but holds nothing", File(R"("ports": {"A": {}})"),
         With([](BoardConfig &c) { c.port(Port::A) = PortConfig{}; }));
    good("empty groups", File(R"("ports": {}, "timeouts": {}, "slots": [], "identity": {})"), BoardConfig());
    good("one timeout", File(R"("timeouts": {"readTimeout": 7})"), With([](BoardConfig &c) { c.readTimeout = 7; }));
    good("only inspector", File(R"("identity": {"inspector": "104"})"),
         With([](BoardConfig &c) { c.inspector = QStringLiteral("104"); }));
    // A JSON number with a zero fraction is accepted as whole, so 9600.0 reads as 9600. The value
    // 9600.5 further down is refused as not a whole number.
    good("9600.0 is a whole number", File(R"("ports": {"master": {"baud": 9600.0}})"),
         With([](BoardConfig &c) { c.port(Port::Master) = PortConfig{9600, std::nullopt, std::nullopt}; }));
    good("version 1.0", R"({"format": "vellumar-mux", "version": 1.0})", BoardConfig());
    // Hex digits are stored in upper case whatever case the file used, in both the command and the
    // header.
    good("lower case hex kept upper case",
         File(R"("slots": [{"slot": 2, "command": "0a0bff", "header": ["ab", "c0", "0d"]}])"),
         With([](BoardConfig &c) {
             c.slotList = {Slot(2, std::nullopt, "0A0BFF", std::array<QByteArray, 3>{"AB", "C0", "0D"})};
         }));
    good("empty command", File(R"("slots": [{"slot": 5, "command": ""}])"),
         With([](BoardConfig &c) { c.slotList = {Slot(5, std::nullopt, QByteArray(""))}; }));
    // The lower edge of each range: mode 0, time-outs 0, serial 0, and an inspector of one digit.
    // The next row takes the upper edges of 2, 999, 99999999 and three digits.
    good("lowest values",
         File(R"("mode": 0, "timeouts": {"mode0": 0, "pollingInterval": 0, "readTimeout": 0},
                 "identity": {"serial": 0, "inspector": "0"})"),
         With([](BoardConfig &c) {
             c.mode = 0;
             c.mode0Timeout = c.pollingInterval = c.readTimeout = 0;
             c.identitySerial = 0;
             c.inspector = QStringLiteral("0");
         }));
    good("highest values",
         File(R"("mode": 2, "timeouts": {"mode0": 999, "pollingInterval": 999, "readTimeout": 999},
                 "identity": {"serial": 99999999, "inspector": "999"})"),
         With([](BoardConfig &c) {
             c.mode = 2;
             c.mode0Timeout = c.pollingInterval = c.readTimeout = 999;
             c.identitySerial = 99999999;
             c.inspector = QStringLiteral("999");
         }));
    // The inspector is kept as the text given, without padding. fieldsRoundTrip shows that the
    // panel pads it to three digits instead.
    good("inspector of two digits kept as given", File(R"("identity": {"inspector": "07"})"),
         With([](BoardConfig &c) { c.inspector = QStringLiteral("07"); }));

    // The whole text.
    bad("not JSON", R"({"format": "vellumar-mux", "version": 1,})",
        "line 1, column 40: a ',' with no member after it");
    bad("empty text", "", "line 1, column 1: the file is empty");
    bad("trailing text", File("") + " x", "line 1, column 42: text after the end of the document");
    // An array is valid JSON, so this fault has no line and column: the place reads "(file)". The
    // number 5 two rows down is reported as a syntax fault at column 1 instead.
    bad("top level an array", R"([{"format": "vellumar-mux", "version": 1}])",
        "(file): the top level must be an object");
    // The size 3 is needed because the literal holds a NUL, and without a size the constructor
    // would stop at it. Column 41 is the NUL straight after the closing brace at 40.
    bad("NUL padding after the object", File("") + QByteArray("\0}\"", 3),
        "line 1, column 41: text after the end of the document");
    bad("top level a number", "5", "line 1, column 1: expected '{'");
    // The value starts at column 50: 39 characters of head, ", " at 40 and 41, "mode" at 42 to 47,
    // the colon at 48 and a blank at 49.
    bad("number beyond double", File(R"("mode": 1e400)"), "line 1, column 50: a number out of range");

    // A key given twice: the parser would keep just one of the two.
    bad("key given twice", File(R"("mode": 1, "mode": 1)"), "mode: key given twice");
    // The escape is decoded before keys are compared, so the escaped key counts as "mode" and is
    // reported under that plain name.
    bad("key given twice, once escaped", File(R"("mode": 1, "\u006dode": 2)"), "mode: key given twice");
    bad("key given twice in a port", File(R"("ports": {"A": {"baud": 9600, "baud": 1200}})"),
        "ports.A.baud: key given twice");
    // Array entries are numbered from 0 in paths, so the second entry is slots[1]. The repeat is
    // found even though the first entry is sound.
    bad("key given twice in a later slot",
        File(R"("slots": [{"slot": 1, "header": ["01", "02", "03"]}, {"slot": 2, "enabled": true, "slot": 3}])"),
        "slots[1].slot: key given twice");
    // A repeated key is reported before anything else is checked, even here, where format is wrong
    // and version is missing.
    bad("repeat told before all else", R"({"format": "x", "identity": {"serial": 1, "serial": 1}})",
        "identity.serial: key given twice");
    // The duplicate scan must skip the contents of strings. The braces, quote and "mode" inside
    // the colour value neither open an object nor repeat a key, so the only fault left is the
    // unknown key colour.
    bad("braces and quotes inside a text are no keys",
        File(R"("colour": "{\"mode\": [", "mode": 1)"), "colour: unknown key");

    // format and version.
    bad("format missing", R"({"version": 1})", "format: missing");
    bad("format wrong", R"({"format": "vellumar", "version": 1})", R"(format: must be "vellumar-mux")");
    bad("format case differs", R"({"format": "Vellumar-Mux", "version": 1})", R"(format: must be "vellumar-mux")");
    // A non-string format gets the same message as a wrong string.
    bad("format a number", R"({"format": 1, "version": 1})", R"(format: must be "vellumar-mux")");
    bad("version missing", R"({"format": "vellumar-mux"})", "version: missing");
    bad("version 2", R"({"format": "vellumar-mux", "version": 2})", "version: must be 1");
    // The version must be the number 1; the string "1" is refused, while 1.0 was accepted above.
    bad("version a string", R"({"format": "vellumar-mux", "version": "1"})", "version: must be 1");
    bad("version 1.5", R"({"format": "vellumar-mux", "version": 1.5})", "version: must be 1");

    // Ranges.
    bad("mode 3", File(R"("mode": 3)"), "mode: must be 0 to 2");
    bad("mode -1", File(R"("mode": -1)"), "mode: must be 0 to 2");
    bad("baud 14400", File(R"("ports": {"A": {"baud": 14400}})"), QStringLiteral("ports.A.baud: 14400 ") + BaudMessage);
    bad("baud 0", File(R"("ports": {"master": {"baud": 0}})"), QStringLiteral("ports.master.baud: 0 ") + BaudMessage);
    // The number is printed in full, without an exponent, whatever its size; the 1e300 in the next
    // test shows the cut this gets.
    bad("baud beyond int", File(R"("ports": {"B": {"baud": 1e20}})"),
        QStringLiteral("ports.B.baud: 100000000000000000000 ") + BaudMessage);
    bad("parity mark", File(R"("ports": {"B": {"parity": "mark"}})"),
        R"(ports.B.parity: must be "none", "odd" or "even")");
    // Names of parity values are compared case-sensitively.
    bad("parity name case differs", File(R"("ports": {"B": {"parity": "None"}})"),
        R"(ports.B.parity: must be "none", "odd" or "even")");
    bad("stop bits 0", File(R"("ports": {"C": {"stopBits": 0}})"), "ports.C.stopBits: must be 1 or 2");
    bad("stop bits 3", File(R"("ports": {"C": {"stopBits": 3}})"), "ports.C.stopBits: must be 1 or 2");
    bad("mode0 timeout 1000", File(R"("timeouts": {"mode0": 1000})"), "timeouts.mode0: must be 0 to 999");
    bad("polling interval -1", File(R"("timeouts": {"pollingInterval": -1})"),
        "timeouts.pollingInterval: must be 0 to 999");
    bad("read timeout 1000", File(R"("timeouts": {"readTimeout": 1000})"), "timeouts.readTimeout: must be 0 to 999");
    bad("slot 0", File(R"("slots": [{"slot": 0}])"), "slots[0].slot: must be 1 to 9");
    bad("slot 10", File(R"("slots": [{"slot": 10}])"), "slots[0].slot: must be 1 to 9");
    // Slot numbers are compared by value, so 3.0 repeats 3. The fault is reported on the later
    // entry, index 2.
    bad("slot given twice", File(R"("slots": [{"slot": 3}, {"slot": 1}, {"slot": 3.0}])"),
        "slots[2].slot: slot 3 is given twice");
    bad("serial -1", File(R"("identity": {"serial": -1})"), "identity.serial: must be 0 to 99999999");
    bad("serial of nine digits", File(R"("identity": {"serial": 100000000})"),
        "identity.serial: must be 0 to 99999999");
    bad("inspector empty", File(R"("identity": {"inspector": ""})"),
        "identity.inspector: must be 1 to 3 decimal digits");
    bad("inspector of four digits", File(R"("identity": {"inspector": "1001"})"),
        "identity.inspector: must be 1 to 3 decimal digits");
    bad("inspector not digits", File(R"("identity": {"inspector": "0a1"})"),
        "identity.inspector: must be 1 to 3 decimal digits");
    bad("inspector non-ASCII digit", File("\"identity\": {\"inspector\": \"1\xd9\xa3\"}"), // Arabic-Indic three
        "identity.inspector: must be 1 to 3 decimal digits");

    // Command and header.
    bad("odd command", File(R"("slots": [{"slot": 1, "command": "0103000000044"}])"),
        "slots[0].command: odd number of hex digits");
    bad("non-hex command", File(R"("slots": [{"slot": 1, "command": "01G3"}])"),
        "slots[0].command: must hold only hex digits");
    bad("command with 0x", File(R"("slots": [{"slot": 1, "command": "0x01"}])"),
        "slots[0].command: must hold only hex digits");
    bad("command with a blank", File(R"("slots": [{"slot": 1, "command": "01 03"}])"),
        "slots[0].command: must hold only hex digits");
    // "0G1" is both odd and not hex; the hex check runs first and its message wins.
    bad("non-hex is told before odd", File(R"("slots": [{"slot": 1, "command": "0G1"}])"),
        "slots[0].command: must hold only hex digits");
    bad("fault in a later slot", File(R"("slots": [{"slot": 1, "command": "01"}, {"slot": 2, "command": "012"}])"),
        "slots[1].command: odd number of hex digits");
    bad("header of 2 items", File(R"("slots": [{"slot": 1, "header": ["01", "03"]}])"),
        "slots[0].header: must hold exactly 3 items");
    bad("header of 4 items", File(R"("slots": [{"slot": 1, "header": ["01", "03", "08", "00"]}])"),
        "slots[0].header: must hold exactly 3 items");
    // A header item is addressed by its index in the array from 0, so the middle item is
    // header[1].
    bad("header item of 3 characters", File(R"("slots": [{"slot": 1, "header": ["01", "003", "08"]}])"),
        "slots[0].header[1]: must be two hex digits");
    bad("header item of 1 character", File(R"("slots": [{"slot": 1, "header": ["01", "03", "8"]}])"),
        "slots[0].header[2]: must be two hex digits");
    bad("non-hex header item", File(R"("slots": [{"slot": 1, "header": ["0G", "03", "08"]}])"),
        "slots[0].header[0]: must be two hex digits");

    // Wrong types.
    bad("mode a string", File(R"("mode": "1")"), "mode: must be a whole number");
    bad("mode true", File(R"("mode": true)"), "mode: must be a whole number");
    // null is a wrong type, not an absent key.
    bad("mode null", File(R"("mode": null)"), "mode: must be a whole number");
    bad("mode 1.5", File(R"("mode": 1.5)"), "mode: must be a whole number");
    bad("baud 9600.5", File(R"("ports": {"A": {"baud": 9600.5}})"), "ports.A.baud: must be a whole number");
    bad("baud a string", File(R"("ports": {"A": {"baud": "9600"}})"), "ports.A.baud: must be a whole number");
    bad("parity a number", File(R"("ports": {"A": {"parity": 0}})"), "ports.A.parity: must be a string");
    bad("stop bits a string", File(R"("ports": {"A": {"stopBits": "1"}})"), "ports.A.stopBits: must be a whole number");
    bad("stop bits 1.5", File(R"("ports": {"A": {"stopBits": 1.5}})"), "ports.A.stopBits: must be a whole number");
    bad("ports an array", File(R"("ports": [])"), "ports: must be an object");
    bad("port a number", File(R"("ports": {"master": 9600})"), "ports.master: must be an object");
    bad("timeouts an array", File(R"("timeouts": [10, 50, 20])"), "timeouts: must be an object");
    bad("timeout a string", File(R"("timeouts": {"mode0": "10"})"), "timeouts.mode0: must be a whole number");
    bad("timeout 2.5", File(R"("timeouts": {"readTimeout": 2.5})"), "timeouts.readTimeout: must be a whole number");
    bad("slots an object", File(R"("slots": {"slot": 1})"), "slots: must be an array");
    bad("slot entry a number", File(R"("slots": [1])"), "slots[0]: must be an object");
    // The slot number is required in every entry, unlike the other slot keys.
    bad("slot missing", File(R"("slots": [{"enabled": true}])"), "slots[0].slot: missing");
    bad("slot a string", File(R"("slots": [{"slot": "1"}])"), "slots[0].slot: must be a whole number");
    bad("enabled a string", File(R"("slots": [{"slot": 1, "enabled": "yes"}])"),
        "slots[0].enabled: must be true or false");
    bad("enabled a number", File(R"("slots": [{"slot": 1, "enabled": 1}])"),
        "slots[0].enabled: must be true or false");
    bad("command a number", File(R"("slots": [{"slot": 1, "command": 103}])"), "slots[0].command: must be a string");
    bad("header a string", File(R"("slots": [{"slot": 1, "header": "010308"}])"), "slots[0].header: must be an array");
    bad("header item a number", File(R"("slots": [{"slot": 1, "header": ["01", 3, "08"]}])"),
        "slots[0].header[1]: must be a string");
    bad("identity an array", File(R"("identity": [])"), "identity: must be an object");
    bad("serial a string", File(R"("identity": {"serial": "12345678"})"), "identity.serial: must be a whole number");
    bad("serial 1.5", File(R"("identity": {"serial": 1.5})"), "identity.serial: must be a whole number");
    bad("inspector a number", File(R"("identity": {"inspector": 1})"), "identity.inspector: must be a string");

    // Unknown keys.
    bad("unknown key at top level", File(R"("colour": "red")"), "colour: unknown key");
    bad("key case differs", File(R"("Mode": 1)"), "Mode: unknown key");
    bad("unknown port", File(R"("ports": {"D": {}})"), "ports.D: unknown key");
    bad("unknown key in a port", File(R"("ports": {"B": {"baud": 9600, "colour": 1}})"), "ports.B.colour: unknown key");
    bad("unknown key in timeouts", File(R"("timeouts": {"mode1": 1})"), "timeouts.mode1: unknown key");
    bad("unknown key in a slot", File(R"("slots": [{"slot": 1}, {"slot": 2, "name": "x"}])"),
        "slots[1].name: unknown key");
    bad("unknown key in identity", File(R"("identity": {"serial": 1, "owner": "x"})"),
        "identity.owner: unknown key");
    // A key that is not a plain name is quoted in brackets with JSON escapes, so the path stays
    // readable: ports.B["a \"b\".c"].
    bad("key that is no plain name", File(R"("ports": {"B": {"a \"b\".c": 1}})"),
        R"(ports.B["a \"b\".c"]: unknown key)");
    bad("empty key", File(R"("": 1)"), R"([""]: unknown key)");

    // Long keys and values are quoted to 80 characters, the last an ellipsis.
    const QByteArray longKey(100, 'k');
    // 79 characters plus the ellipsis U+2026 make exactly 80.
    const QString cutKey = QString(79, u'k') + QChar(0x2026);
    bad("long unknown key", File(R"(")" + longKey + R"(": 1)"), cutKey + ": unknown key");
    // At exactly 80 characters nothing is cut.
    bad("key of 80 characters quoted whole", File(R"(")" + QByteArray(80, 'k') + R"(": 1)"),
        QString(80, u'k') + ": unknown key");
    // For a quoted key the limit applies to the text inside the quotes: "a b" plus 76 k plus the
    // ellipsis is 80 characters, with the brackets and quotes added around it.
    bad("long key of no plain name, cut inside its quotes", File(R"("a b)" + longKey + R"(": 1)"),
        R"(["a b)" + QString(76, u'k') + QChar(0x2026) + R"("]: unknown key)");
    // The key holds a character of four UTF-8 bytes after 78 k. The cut falls where that character
    // would be split, and it drops the character whole, leaving 78 k before the ellipsis.
    bad("cut never splits a character", File(R"(")" + QByteArray(78, 'k') + "\xF0\x9F\x98\x80" + longKey + R"(": 1)"),
        R"([")" + QString(78, u'k') + QChar(0x2026) + R"("]: unknown key)");
    bad("long key given twice", File(R"(")" + longKey + R"(": 1, ")" + longKey + R"(": 2)"),
        cutKey + ": key given twice");
    // Each segment of a path is cut on its own, and the cut segments are then joined by dots.
    bad("repeat under long keys", File(R"(")" + longKey + R"(": {")" + longKey + R"(": {"a": 1, "a": 2}})"),
        cutKey + "." + cutKey + ".a: key given twice");
    // A repeat inside 300 nested arrays is still found, and each level adds its own [0] to the
    // path.
    bad("repeat deep in arrays", File(R"("x": )" + QByteArray(300, '[') + R"({"a": 1, "a": 2})" + QByteArray(300, ']')),
        "x" + QString("[0]").repeated(300) + ".a: key given twice");
    bad("repeat after items and members", File(R"("x": [0, {"b": [1, 2, {"c": 3, "c": 4}]}])"),
        "x[1].b[2].c: key given twice");

    // Which fault is first.
    bad("first unknown key in sorted order", File(R"("zeta": 1, "alpha": 1)"), "alpha: unknown key");
    // The rows from here fix the order of the checks: format, version, mode, ports (master, A, B,
    // C, each whole), timeouts, slots and identity, with known keys before unknown ones.
    bad("format before all else", R"({"colour": 1, "mode": 7, "format": "x"})", R"(format: must be "vellumar-mux")");
    bad("version before values", R"({"format": "vellumar-mux", "mode": 7})", "version: missing");
    bad("known keys before unknown ones", File(R"("aaa": 1, "identity": {"serial": -1})"),
        "identity.serial: must be 0 to 99999999");
    bad("mode before ports", File(R"("ports": {"A": {"baud": 1}}, "mode": 9)"), "mode: must be 0 to 2");
    bad("ports before timeouts", File(R"("timeouts": {"mode0": -1}, "ports": {"C": {"stopBits": 3}})"),
        "ports.C.stopBits: must be 1 or 2");
    bad("master before A", File(R"("ports": {"A": {"baud": 1}, "master": {"baud": 2}})"),
        QStringLiteral("ports.master.baud: 2 ") + BaudMessage);
    bad("baud before parity", File(R"("ports": {"A": {"parity": "x", "baud": 1}})"),
        QStringLiteral("ports.A.baud: 1 ") + BaudMessage);
    // A port is checked whole before the next one, so the unknown key in A wins over a bad baud in
    // B.
    bad("a port whole before the next", File(R"("ports": {"A": {"x": 1}, "B": {"baud": 1}})"),
        "ports.A.x: unknown key");
    bad("timeouts before slots", File(R"("slots": [{"slot": 0}], "timeouts": {"readTimeout": 1000})"),
        "timeouts.readTimeout: must be 0 to 999");
    bad("slots before identity", File(R"("identity": {"serial": -1}, "slots": [{"slot": 0}])"),
        "slots[0].slot: must be 1 to 9");
    bad("slot number before command", File(R"("slots": [{"command": "1", "slot": 0}])"),
        "slots[0].slot: must be 1 to 9");
    bad("command before header", File(R"("slots": [{"slot": 1, "header": [], "command": "1"}])"),
        "slots[0].command: odd number of hex digits");
    bad("serial before inspector", File(R"("identity": {"inspector": "", "serial": -1})"),
        "identity.serial: must be 0 to 99999999");
}

// The error must match exactly, and a config must be present exactly when the error is empty.
void TestBoardConfig::read()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(BoardConfig, expected);

    const ConfigResult result = ReadBoardConfig(json);
    QCOMPARE(result.error, error);
    QCOMPARE(result.config.has_value(), error.isEmpty());
    // BoardConfig's == decides. On a mismatch, comparing the written forms shows which values
    // differ in text, and QFAIL catches configurations that differ without their files differing.
    if (result.config && !(*result.config == expected)) {
        // The written forms show where the values differ.
        QCOMPARE(WriteBoardConfig(*result.config), WriteBoardConfig(expected));
        QFAIL("the configurations differ where their files do not");
    }
}

// Files just under 1 MiB that once took minutes and a gigabyte: refused for
// their first fault, each long key quoted to 80 characters; and a number of
// 301 digits, quoted as long keys are.
void TestBoardConfig::slowFilesAreRefusedWithShortMessages()
{
    // The expected messages name keys made of 'k' and of 'n', each cut to 80 characters.
    const QString unknown = QStringLiteral(": unknown key");
    const ConfigResult longKey = ReadBoardConfig(SlowConfigs::LongKeyOfEmptyArrays());
    QCOMPARE(longKey.error, QString(79, u'k') + QChar(0x2026) + unknown);
    const ConfigResult deep = ReadBoardConfig(SlowConfigs::DeepLongKeys());
    QCOMPARE(deep.error, QString(79, u'n') + QChar(0x2026) + unknown);

    // The digits beyond the 17th depend on how Qt prints a double, so only
    // their count is fixed here.
    const ConfigResult huge = ReadBoardConfig(File(R"("ports": {"B": {"baud": 1e300}})"));
    const QString prefix = QStringLiteral("ports.B.baud: ");
    const QString suffix = QStringLiteral(" ") + BaudMessage;
    QVERIFY2(huge.error.startsWith(prefix + "1000000000000000") && huge.error.endsWith(suffix), qPrintable(huge.error));
    // The number is whatever lies between prefix and suffix. It must be cut to 79 characters plus
    // the ellipsis, as a long key is.
    const QString number = huge.error.mid(prefix.size(), huge.error.size() - prefix.size() - suffix.size());
    QCOMPARE(number.size(), 80);
    QCOMPARE(number.back(), QChar(0x2026));
}

// Files on disk that are no JSON: the line, the column (in characters) and
// a cause that says what the place needed. The column is checked against the
// text itself: what stands there is what the row names.
void TestBoardConfig::syntaxErrorsNameTheirPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("there"); // what the place starts with; empty: the end of the text

    const QByteArray head = "{\n  \"format\": \"vellumar-mux\",\n  \"version\": 1";
    QTest::newRow("missing comma between members")
        << head + "\n  \"mode\": 1\n}\n" << 4 << 3 << "expected ',' or '}'" << "\"mode\"";
    QTest::newRow("missing colon") << head + ",\n  \"mode\" 1\n}\n" << 4 << 10 << "expected ':'" << "1";
    QTest::newRow("trailing comma in an object")
        << head + ",\n  \"mode\": 1,\n}\n" << 4 << 12 << "a ',' with no member after it" << ",";
    QTest::newRow("trailing comma in an array")
        << head + ",\n  \"slots\": [{\"slot\": 1}, {\"slot\": 2},]\n}\n" << 4 << 37 << "a ',' with no item after it" << ",";
    // A line end inside a string counts as an unclosed string. The fault points at the opening
    // quote, at column 13: two blanks, "format" at 3 to 10, the colon at 11 and a blank at 12.
    QTest::newRow("string not closed before its line ends")
        << QByteArray("{\n  \"format\": \"vellumar-mux,\n  \"version\": 1\n}\n") << 2 << 13 << "a string is not closed"
        << "\"vellumar-mux,";
    QTest::newRow("string not closed before the end") << QByteArray("{\"format\": \"vellu") << 1 << 12
                                                      << "a string is not closed" << "\"vellu";
    QTest::newRow("garbage at the end") << head + "\n}\n}\n" << 5 << 1 << "text after the end of the document" << "}";
    QTest::newRow("closing brace missing") << head + "\n" << 4 << 1
                                           << "expected ',' or '}' before the end of the file" << "";
    // A tab is one column: tab at 1, "mode" at 2 to 7, tab at 8, so the 1 is at column 9.
    QTest::newRow("tab counts one") << head + ",\n\t\"mode\"\t1\n}\n" << 4 << 9 << "expected ':'" << "1";
    // The inspector string holds three characters of 2, 3 and 4 bytes, at columns 30 to 32, so
    // "serial" lands at 35. Counting bytes would put it at 41.
    QTest::newRow("multi-byte characters count one each")
        << head + ",\n  \"identity\": {\"inspector\": \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" \"serial\": 1}\n}\n"
        << 4 << 35 << "expected ',' or '}'" << "\"serial\"";
    // The CR before each LF neither adds a line nor shifts the next line's columns.
    QTest::newRow("line ends of CR LF") << QByteArray("{\r\n  \"format\": \"vellumar-mux\"\r\n  \"version\": 1\r\n}\r\n")
                                        << 3 << 3 << "expected ',' or '}'" << "\"version\"";
    // The three-byte mark is not counted: { is at column 1 and the quote after the blank is at 11.
    QTest::newRow("byte order mark not counted") << QByteArray("\xEF\xBB\xBF{\"format\" \"vellumar-mux\"}") << 1 << 11
                                                 << "expected ':'" << "\"vellumar-mux\"";
    QTest::newRow("key without quotes") << head + ",\n  mode: 1\n}\n" << 4 << 3 << "expected a key in double quotes"
                                        << "mode";
    QTest::newRow("misspelt word") << head + ",\n  \"slots\": [{\"slot\": 1, \"enabled\": ture}]\n}\n" << 4 << 36
                                   << "not a JSON value" << "ture";
    QTest::newRow("number with a leading zero") << head + ",\n  \"mode\": 01\n}\n" << 4 << 11 << "not a valid number"
                                                << "01";
    QTest::newRow("number out of range") << head + ",\n  \"mode\": -1e999\n}\n" << 4 << 11 << "a number out of range"
                                         << "-1e999";
    QTest::newRow("array closed by a brace") << head + ",\n  \"slots\": [{\"slot\": 1}}\n}\n" << 4 << 24
                                             << "expected ',' or ']'" << "}";
    QTest::newRow("value missing") << head + ",\n  \"mode\": ,\n}\n" << 4 << 11 << "expected a value" << ",";
    // The fault points at the backslash of the escape, at column 30, not at the string's opening
    // quote at 29.
    QTest::newRow("short \\u escape") << head + ",\n  \"identity\": {\"inspector\": \"\\u00G1\"}\n}\n" << 4 << 30
                                      << "a \\u escape needs four hex digits" << "\\u00G1";
    // The literal is split after \xFF because a C++ hex escape would otherwise swallow the
    // following 1. The bad byte is at column 31, and QString::fromUtf8 turns it into U+FFFD, which
    // is what the check finds there.
    QTest::newRow("a byte that is no UTF-8") << head + ",\n  \"identity\": {\"inspector\": \"0\xFF" "1\"}\n}\n" << 4 << 31
                                             << "not valid UTF-8" << QString(QChar::ReplacementCharacter);
    QTest::newRow("only blanks") << QByteArray(" \n\t\n") << 3 << 1 << "expected '{' before the end of the file" << "";
    QTest::newRow("empty") << QByteArray() << 1 << 1 << "the file is empty" << "";
}

void TestBoardConfig::syntaxErrorsNameTheirPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, cause);
    QFETCH(QString, there);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.json"));
    QFile file(path);
    // write returns the number of bytes written, so a short write fails here rather than giving a
    // truncated file.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();

    const ConfigResult result = LoadBoardFile(path);
    QVERIFY(!result.config);
    QVERIFY2(result.syntax.has_value(), qPrintable(result.error));
    QCOMPARE(result.syntax->cause, cause);
    QCOMPARE(result.syntax->line, line);
    QCOMPARE(result.syntax->column, column);
    QCOMPARE(result.error, QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(cause));
    // The file form is name:line:column: cause, as compilers print it, so editors can jump to the
    // place.
    QCOMPARE(BoardFileError(QStringLiteral("site.json"), result),
             QStringLiteral("site.json:%1:%2: %3").arg(line).arg(column).arg(cause));

    // The place as an editor finds it: the line's characters from the column on.
    QByteArray body = text;
    // The reader does not count the byte order mark, so the check strips it too before counting
    // columns.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    // Splitting on LF leaves a CR at the end of its line, after every column a row can name.
    const QByteArrayList lines = body.split('\n');
    QVERIFY(line <= lines.size());
    // toUcs4 makes one entry per character, so columns count characters rather than bytes or
    // UTF-16 units, as the multi-byte row needs.
    const QList<uint> characters = QString::fromUtf8(lines.at(line - 1)).toUcs4();
    QVERIFY(column - 1 <= characters.size());
    const QList<uint> rest = characters.mid(column - 1);
    // The cast reads the list's uint entries as char32_t, which has the same size.
    const QString from = QString::fromUcs4(reinterpret_cast<const char32_t *>(rest.constData()), rest.size());
    // An empty "there" requires both an empty rest and the last line, which together mean the end
    // of the text.
    if (there.isEmpty())
        QVERIFY2(from.isEmpty() && line == lines.size(), qPrintable(from)); // the end of the text
    else
        QVERIFY2(from.startsWith(there), qPrintable(from));
}

// The scan says a text is no JSON exactly when Qt does, over every way of
// breaking a whole file by one character, and never places the fault after
// where Qt stopped reading. The one difference: a line end inside a string,
// which Qt takes and the scan reports as an unclosed string.
void TestBoardConfig::syntaxScanAgreesWithQt()
{
    // The final newline gives the loop a place after the closing brace at which to insert.
    const QByteArray whole = QByteArray(FullExample) + "\n";
    // A few texts beside the broken ones: the minimal file, an empty object and an empty array,
    // and an array with unusual numbers and escapes.
    QList<QByteArray> texts{whole, File(""), "{}", "[]", "[1, -0.5e3, .5, 1., true, null, \"\\q\\u00e9\"]"};
    // For every index up to the end there is one text with a character deleted (except at the end
    // itself) and twelve texts with one character inserted.
    for (qsizetype i = 0; i <= whole.size(); ++i) {
        if (i < whole.size())
            texts << QByteArray(whole).remove(i, 1);
        for (const char c : {',', ':', '"', '{', '}', '[', ']', 'x', '0', '-', '\n', '\\'})
            texts << QByteArray(whole).insert(i, c);
    }
    int refused = 0;
    for (const QByteArray &text : texts) {
        QJsonParseError qt;
        QJsonDocument::fromJson(text, &qt);
        const std::optional<JsonSyntaxError> found = FindJsonSyntaxError(text);
        // When Qt accepts a text, the scan must accept it too, or report only an unclosed string,
        // since a line end in a string is the one known difference.
        if (qt.error == QJsonParseError::NoError) {
            QVERIFY2(!found || found->cause == QLatin1String("a string is not closed"), text.constData());
            continue;
        }
        ++refused;
        QVERIFY2(found.has_value(), qPrintable(QString::fromUtf8(text) + " / " + qt.errorString()));
        // PlaceOf turns Qt's byte offset into a line and a column, so the two places can be
        // compared.
        const JsonSyntaxError qtPlace = PlaceOf(text, qt.offset);
        // The pairs compare line first and column second, so the scan's place must not come after
        // Qt's.
        QVERIFY2(std::pair(found->line, found->column) <= std::pair(qtPlace.line, qtPlace.column),
                 qPrintable(QStringLiteral("%1\nscan %2:%3 %4, Qt %5:%6 %7")
                                .arg(QString::fromUtf8(text))
                                .arg(found->line)
                                .arg(found->column)
                                .arg(found->cause)
                                .arg(qtPlace.line)
                                .arg(qtPlace.column)
                                .arg(qt.errorString())));
    }
    // The count shows that most of the broken texts really are broken, so the agreement is not
    // only over valid JSON.
    QVERIFY(refused > 1000); // the breaking really broke most of them
}

void TestBoardConfig::roundTrip_data()
{
    QTest::addColumn<BoardConfig>("config");

    QTest::newRow("full") << FullConfig();
    QTest::newRow("nothing set") << BoardConfig();
    // The writer keeps list order, so 7, 2, 4 reads back as 7, 2, 4, and == holds without sorting.
    QTest::newRow("only slots, out of number order")
        << With([](BoardConfig &c) { c.slotList = {Slot(7, true), Slot(2, std::nullopt, "A1"), Slot(4)}; });
    QTest::newRow("slot with only a header")
        << With([](BoardConfig &c) { c.slotList = {Slot(1, std::nullopt, std::nullopt, std::array<QByteArray, 3>{"00", "9F", "E1"})}; });
    // An empty command must come back as "", set, not as absent.
    QTest::newRow("empty command") << With([](BoardConfig &c) { c.slotList = {Slot(8, false, "")}; });
    QTest::newRow("ports partly set") << With([](BoardConfig &c) {
        c.port(Port::A) = PortConfig{std::nullopt, std::nullopt, 2};
        c.port(Port::C) = PortConfig{57600, std::nullopt, std::nullopt};
    });
    QTest::newRow("port set but empty") << With([](BoardConfig &c) { c.port(Port::B) = PortConfig{}; });
    QTest::newRow("timeouts and mode") << With([](BoardConfig &c) {
        c.mode = 0;
        c.pollingInterval = 999;
    });
    QTest::newRow("only serial") << With([](BoardConfig &c) { c.identitySerial = 99999999; });
    QTest::newRow("only inspector") << With([](BoardConfig &c) { c.inspector = QStringLiteral("9"); });
}

void TestBoardConfig::roundTrip()
{
    QFETCH(BoardConfig, config);

    const QByteArray written = WriteBoardConfig(config);
    const ConfigResult result = ReadBoardConfig(written);
    QCOMPARE(result.error, QString());
    QVERIFY(result.config.has_value());
    if (!(*result.config == config)) {
        QCOMPARE(WriteBoardConfig(*result.config), written);
        QFAIL("the configurations differ where their files do not");
    }
}

// Each compact form is Qt's rewrite of the written text, so its keys are in sorted order; that is
// why "ports" comes before "version".
void TestBoardConfig::writesOnlyWhatIsSet_data()
{
    QTest::addColumn<BoardConfig>("config");
    QTest::addColumn<QByteArray>("compact");

    QTest::newRow("nothing set") << BoardConfig() << QByteArray(R"({"format":"vellumar-mux","version":1})");
    QTest::newRow("empty port")
        << With([](BoardConfig &c) { c.port(Port::B) = PortConfig{}; })
        << QByteArray(R"({"format":"vellumar-mux","ports":{"B":{}},"version":1})");
    QTest::newRow("one port value")
        << With([](BoardConfig &c) { c.port(Port::Master) = PortConfig{std::nullopt, 1, std::nullopt}; })
        << QByteArray(R"({"format":"vellumar-mux","ports":{"master":{"parity":"odd"}},"version":1})");
    QTest::newRow("one timeout") << With([](BoardConfig &c) { c.mode0Timeout = 5; })
                                 << QByteArray(R"({"format":"vellumar-mux","timeouts":{"mode0":5},"version":1})");
    QTest::newRow("slot number only") << With([](BoardConfig &c) { c.slotList = {Slot(6)}; })
                                      << QByteArray(R"({"format":"vellumar-mux","slots":[{"slot":6}],"version":1})");
    QTest::newRow("only inspector")
        << With([](BoardConfig &c) { c.inspector = QStringLiteral("001"); })
        << QByteArray(R"({"format":"vellumar-mux","identity":{"inspector":"001"},"version":1})");
}

void TestBoardConfig::writesOnlyWhatIsSet()
{
    QFETCH(BoardConfig, config);
    QFETCH(QByteArray, compact);

    QJsonParseError parseError;
    // Parsing through Qt first makes the comparison ignore the writer's layout and look only at
    // which keys and values were written.
    const QJsonDocument written = QJsonDocument::fromJson(WriteBoardConfig(config), &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(written.toJson(QJsonDocument::Compact), compact);
}

void TestBoardConfig::listIndexes()
{
    for (int i = 0; i < 8; ++i) {
        const int baud = BaudRates[size_t(i)];
        // The eight indexes must map both ways: BaudIndex(rate) gives i and BaudAtIndex(i) gives
        // the rate back.
        QCOMPARE(BaudIndex(baud), std::optional<int>(i));
        QCOMPARE(BaudAtIndex(i), std::optional<int>(baud));
    }
    QCOMPARE(BaudAtIndex(3), std::optional<int>(9600));
    // Only the listed rates have an index; 9601 and 230400 have none.
    for (const int baud : {0, -1, 14400, 9601, 230400})
        QCOMPARE(BaudIndex(baud), std::nullopt);
    QCOMPARE(BaudAtIndex(-1), std::nullopt);
    QCOMPARE(BaudAtIndex(8), std::nullopt);

    const char *const parities[] = {"none", "odd", "even"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ParityIndex(QString::fromLatin1(parities[i])), std::optional<int>(i));
        QCOMPARE(ParityName(i), QLatin1StringView(parities[i]));
    }
    // Parity names are matched exactly: case, an empty name and a trailing blank all fail.
    for (const char *name : {"", "None", "mark", "space", "odd "})
        QCOMPARE(ParityIndex(QString::fromLatin1(name)), std::nullopt);
    QCOMPARE(ParityName(-1), QString());
    QCOMPARE(ParityName(3), QString());

    // The stop bits index is the count minus one: 1 is index 0 and 2 is index 1.
    QCOMPARE(StopBitsIndex(1), std::optional<int>(0));
    QCOMPARE(StopBitsIndex(2), std::optional<int>(1));
    QCOMPARE(StopBitsAtIndex(0), std::optional<int>(1));
    QCOMPARE(StopBitsAtIndex(1), std::optional<int>(2));
    for (const int n : {0, 3, -1})
        QCOMPARE(StopBitsIndex(n), std::nullopt);
    for (const int i : {-1, 2})
        QCOMPARE(StopBitsAtIndex(i), std::nullopt);
}

// The file as a technician sees and edits it: the layout's order, one port,
// one slot and the time-outs per line.
void TestBoardConfig::writtenInLayoutOrder()
{
    BoardConfig config;
    config.mode = 1;
    // Port C is set before master, yet master is written first, so the layout's order decides, not
    // the order of setting. The unset stop bits of C are left out.
    config.port(Port::C) = PortConfig{19200, 1, std::nullopt};
    config.port(Port::Master) = PortConfig{9600, 0, 2};
    config.pollingInterval = 50;
    // Slot 3 is written before slot 1, as listed. The unset enabled and header of slot 1 are left
    // out, but its empty command is written.
    config.slotList = {SlotConfig{3, true, QByteArray("0103"), std::array<QByteArray, 3>{"01", "03", "08"}},
                       SlotConfig{1, std::nullopt, QByteArray(""), std::nullopt}};
    config.identitySerial = 12345678;
    config.inspector = QStringLiteral("001");
    QCOMPARE(WriteBoardConfig(config), QByteArray(R"({
    "format": "vellumar-mux",
    "version": 1,
    "mode": 1,
    "ports": {
        "master": {"baud": 9600, "parity": "none", "stopBits": 2},
        "C": {"baud": 19200, "parity": "odd"}
    },
    "timeouts": {"pollingInterval": 50},
    "slots": [
        {"slot": 3, "enabled": true, "command": "0103", "header": ["01", "03", "08"]},
        {"slot": 1, "command": ""}
    ],
    "identity": {"serial": 12345678, "inspector": "001"}
}
)"));

    // Whatever a string holds, the text stays JSON and keeps it.
    BoardConfig odd;
    // A quote, a backslash, a newline and a control character all need escaping for the text to
    // stay JSON and give the same string back.
    odd.inspector = QStringLiteral("a\"b\\c\n\x01");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(WriteBoardConfig(odd), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document[QLatin1String("identity")][QLatin1String("inspector")].toString(), *odd.inspector);
    // An empty configuration writes only format and version, indented by four spaces and ending in
    // a newline.
    QCOMPARE(WriteBoardConfig(BoardConfig()), QByteArray("{\n    \"format\": \"vellumar-mux\",\n    \"version\": 1\n}\n"));
}

// A file's values through the fields and back: every value lands on a
// field and is read from it unchanged.
void TestBoardConfig::fieldsRoundTrip()
{
    // The slots are out of number order and one header is in lower case, so both the sort and the
    // upper-casing are exercised on the way back.
    const ConfigResult read = ReadBoardConfig(R"({"format": "vellumar-mux", "version": 1, "mode": 2,
        "ports": {"master": {"baud": 115200, "parity": "even", "stopBits": 2}, "C": {"baud": 1200, "parity": "none", "stopBits": 1}},
        "timeouts": {"mode0": 0, "pollingInterval": 999, "readTimeout": 7},
        "slots": [{"slot": 9, "enabled": false, "command": "", "header": ["0a", "FF", "00"]},
                  {"slot": 1, "enabled": true, "command": "0103000000044409"}],
        "identity": {"serial": 42, "inspector": "7"}})");
    QVERIFY2(read.config, qPrintable(read.error));
    FieldValues values;
    // FieldValuesOf turns the configuration into one value per panel field, and Apply stores them
    // in values.
    values.Apply(FieldValuesOf(*read.config));
    // Text fields are padded to their full width: time-out 0 shows as "000" and serial 42 as
    // "00000042". A list field holds an index, so 2 stop bits show as digit 1.
    QCOMPARE(values.Text(BoardField::TimeoutOf(Timeout::Mode0)), QStringLiteral("000"));
    QCOMPARE(values.Text(BoardField::Serial()), QStringLiteral("00000042"));
    QCOMPARE(values.Digit(BoardField::StopBits(Port::Master)), 1);
    const ConfigFromFields back = ReadFields(values);
    QVERIFY2(back.leftOut.isEmpty(), qPrintable(back.leftOut.join(u'|')));
    BoardConfig expected = *read.config;
    // The inspector "7" is shown as the list item "007", so the configuration read back holds
    // "007" rather than "7".
    QCOMPARE(values.Text(BoardField::Inspector()), QStringLiteral("007")); // the list's item
    expected.inspector = QStringLiteral("007");
    // ReadFields gives slots in number order, so the expected list is sorted to match.
    std::sort(expected.slotList.begin(), expected.slotList.end(),
              [](const SlotConfig &a, const SlotConfig &b) { return a.slot < b.slot; });
    QCOMPARE(back.config, expected);
}

void TestBoardConfig::fieldsLeftOut_data()
{
    QTest::addColumn<BoardField>("field");
    // A digit of -1 stands for no item selected in a list field.
    QTest::addColumn<int>("digit"); // for a text field: unused
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("leftOut");

    QTest::newRow("mode unselected") << BoardField::Mode() << -1 << "" << "mode (no item selected)";
    QTest::newRow("parity unselected") << BoardField::Parity(Port::A) << -1 << "" << "ports.A.parity (no item selected)";
    // Only items 0 and 1 exist for stop bits, so item 2 is out of the list.
    QTest::newRow("stop bits beyond the list") << BoardField::StopBits(Port::C) << 2 << "" << "ports.C.stopBits (item 2 is not in the list)";
    QTest::newRow("time-out empty") << BoardField::TimeoutOf(Timeout::PollingInterval) << 0 << "" << "timeouts.pollingInterval (empty)";
    QTest::newRow("time-out too big") << BoardField::TimeoutOf(Timeout::ReadTimeout) << 0 << "1000" << "timeouts.readTimeout (not 0 to 999)";
    QTest::newRow("time-out negative") << BoardField::TimeoutOf(Timeout::Mode0) << 0 << "-1" << "timeouts.mode0 (not 0 to 999)";
    QTest::newRow("enable unselected") << BoardField::SlotEnable(4) << -1 << "" << "slot 4 enable (no item selected)";
    QTest::newRow("command odd") << BoardField::SlotCommand(2) << 0 << "010" << "slot 2 command (odd number of hex digits)";
    QTest::newRow("command not hex") << BoardField::SlotCommand(2) << 0 << "01 3" << "slot 2 command (not only hex digits)";
    // HeaderByte(5, 1) is the middle byte; the message counts bytes from 1, so it names byte 2.
    QTest::newRow("header byte short") << BoardField::HeaderByte(5, 1) << 0 << "3" << "slot 5 header (byte 2 is not two hex digits)";
    QTest::newRow("serial too long") << BoardField::Serial() << 0 << "123456789" << "identity.serial (not 0 to 99999999)";
    // The panel's message states its own range, 0 to 999, not the file's 1 to 3 decimal digits.
    QTest::newRow("inspector not a number") << BoardField::Inspector() << 0 << "A1" << "identity.inspector (not 0 to 999)";
}

void TestBoardConfig::fieldsLeftOut()
{
    QFETCH(BoardField, field);
    QFETCH(int, digit);
    QFETCH(QString, text);
    QFETCH(QString, leftOut);

    // A panel holding the factory values, one of them spoilt.
    FieldValues values;
    // A whole configuration that includes slots 2, 4 and 5, the slots the rows spoil, so each
    // spoilt field starts out holding a value.
    const ConfigResult good = ReadBoardConfig(R"({"format": "vellumar-mux", "version": 1, "mode": 1,
        "ports": {"master": {"baud": 9600, "parity": "none", "stopBits": 1}, "A": {"baud": 9600, "parity": "none", "stopBits": 1},
                  "B": {"baud": 2400, "parity": "even", "stopBits": 1}, "C": {"baud": 19200, "parity": "odd", "stopBits": 1}},
        "timeouts": {"mode0": 10, "pollingInterval": 50, "readTimeout": 20},
        "slots": [{"slot": 2, "enabled": false, "command": "0203", "header": ["02", "03", "08"]},
                  {"slot": 4, "enabled": false, "command": "", "header": ["04", "03", "08"]},
                  {"slot": 5, "enabled": false, "command": "", "header": ["05", "03", "08"]}],
        "identity": {"serial": 1, "inspector": "001"}})");
    QVERIFY(good.config);
    values.Apply(FieldValuesOf(*good.config));
    // The untouched panel must read back whole; otherwise the one left-out entry checked below
    // could come from the base rather than the spoilt field.
    QVERIFY(ReadFields(values).leftOut.isEmpty());
    // A list field takes the digit and a text field takes the text.
    values.Set(field.IsDigit() ? FieldValue::Digit(field, digit) : FieldValue::Text(field, text));

    const ConfigFromFields read = ReadFields(values);
    QCOMPARE(read.leftOut, QStringList{leftOut});
    // Exactly that value is missing from the file; every other one stays.
    const QMap<QString, QJsonValue> before = Leaves(WriteBoardConfig(*good.config));
    const QMap<QString, QJsonValue> after = Leaves(WriteBoardConfig(read.config));
    QStringList gone;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            gone << it.key();
        else
            QCOMPARE(after.value(it.key()), it.value());
    }
    // With the leaf counts also compared, nothing can have been added in place of the lost value.
    QCOMPARE(gone.size(), 1);
    QCOMPARE(after.size(), before.size() - 1);
}

void TestBoardConfig::contentsInWords_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("words");
    // With nothing set, the description is the word "nothing".
    QTest::newRow("nothing") << QByteArray(R"({"format": "vellumar-mux", "version": 1})") << "nothing";
    QTest::newRow("one of each") << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 0,
        "ports": {"B": {"baud": 1200}}, "timeouts": {"mode0": 1}, "slots": [{"slot": 3}], "identity": {"inspector": "1"}})")
                                 << "mode; ports B; 1 time-out; slot 3; identity";
    QTest::newRow("ranges and gaps") << QByteArray(R"({"format": "vellumar-mux", "version": 1,
        "slots": [{"slot": 9}, {"slot": 1}, {"slot": 2}, {"slot": 4}, {"slot": 5}, {"slot": 6}, {"slot": 8}]})")
                                     << "slots 1, 2, 4 to 6, 8, 9";
}

void TestBoardConfig::contentsInWords()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, words);
    const ConfigResult read = ReadBoardConfig(json);
    QVERIFY2(read.config, qPrintable(read.error));
    QCOMPARE(DescribeContents(*read.config), words);
}

// The tests need no windows, so the main runs them under a QCoreApplication.
QTEST_GUILESS_MAIN(TestBoardConfig)
#include "tst_boardconfig.moc"
