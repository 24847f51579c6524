/*
 * Exercises the multiplexer simulator at four depths. A Device is fed bytes directly; shapeReply
 * and the settings readers are called as plain functions; the simulator's Line runs in this
 * process through PacedLine on a clock the test moves itself; and the built program is started
 * with QProcess and reached over a pseudo-terminal. Small helpers turn the simulator's std::string
 * results into QByteArray. summary and summaryWith reduce Settings to a key map, so each row names
 * only what it changes from the defaults. Controls applied to a PacedLine's settings, before or
 * after start(), change what its line does, and its logged times come only from the waits the line
 * asks for.
 */
#include "device.h"
#include "faults.h"
#include "line.h"
#include "ptypair.h"
#include "settings.h"
#include "simprogram.h"
#include "vmux_version.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <poll.h>

using namespace vmuxsim;

namespace {

// The exact reply of a factory-fresh device to the system-parameter query PPPPPP#QX1#. The refusal
// rows expect it unchanged afterwards.
const QByteArray kFactoryParameters = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";

// Copies by explicit length, so NUL bytes inside a reply survive instead of ending the text.
QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

// A literal with NUL bytes in it, its length taken from the literal itself.
template <qsizetype N>
QByteArray withNul(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 keeps every byte before it, embedded NULs
    // included: withNul("A\0B") gives three bytes.
    return QByteArray(text, N - 1);
}

QByteArrayList feed(Device &device, const QByteArray &input)
{
    QByteArrayList replies;
    // Each reply the device completes during this one feed becomes one list entry. Bytes of an
    // unfinished command stay in the device for the next feed, which piecesAndGluing relies on.
    for (const std::string &reply : device.feed(std::string_view(input.constData(), size_t(input.size()))))
        replies << bytes(reply);
    return replies;
}

QStringList stateTokens(const Device &device)
{
    // The state description is space-separated tokens such as MOD:1, so one changed setting shows
    // as one replaced token.
    return QString::fromStdString(device.state().describe()).split(QLatin1Char(' '));
}

// A hex payload of `n` characters.
QByteArray payloadOf(int n)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += "0123456789ABCDEF"[i % 16];
    return text;
}

// The settings a command line or a control line leaves, one entry each;
// "draw" is the first number the generator gives, which tells its seed.
QMap<QString, QString> summary(Settings settings)
{
    // By value for the same reason as everywhere it is used: the "draw" entry advances only this
    // copy's generator.
    const Faults &f = settings.faults;
    auto n = [](long value) { return QString::number(value); };
    return {{"link", QString::fromStdString(settings.link)}, {"device", QString::fromStdString(settings.device)},
            {"delay", n(f.delayMs)}, {"split", n(f.splitAt)}, {"pause", n(f.splitPauseMs)}, {"nul", n(f.nulAt)},
            {"noise", n(f.noiseBytes)}, {"silent", n(f.silent)}, {"random", n(f.randomPercent)},
            {"draw", n(long(settings.random()))}, {"stream", n(settings.streamBps)}, {"dropAfter", n(settings.dropAfter)},
            {"replug", n(settings.replugMs)}, {"quiet", n(settings.quiet)}, {"watchParent", n(settings.watchParent)},
            {"controlStdin", n(settings.controlStdin)}, {"baud", n(settings.baud)}, {"stop", n(settings.stopBits)},
            {"lineEnd", n(f.lineEndMs)}, {"hollow", n(f.hollowOkMs)}};
}

// The summary of fresh settings with "key=value" changes made; "seed=N"
// stands for the generator's first draw after seeding with N.
QMap<QString, QString> summaryWith(const QString &changes)
{
    // Keys left out keep their defaults, so an empty change list expects untouched settings.
    QMap<QString, QString> expected = summary(Settings {});
    for (const QString &change : changes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Split at the first '=', so "link=" sets an empty value.
        const QString key = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        if (key == QLatin1String("seed"))
            expected[QStringLiteral("draw")] = QString::number(std::mt19937(value.toUInt())());
        else
            expected[key] = value;
    }
    return expected;
}

// The state letter /proc gives a process ('S' sleeping, 'T' stopped, 'Z' a
// zombie); 0 when there is no such process.
char processState(pid_t pid)
{
    // Once the process is gone and reaped its stat file no longer opens, which gives 0.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself hold spaces or ')', so the state letter is taken
    // two bytes after the last ')', past the space. With no ')' at all, lastIndexOf gives -1, at
    // becomes 1, and the at > 1 test returns 0.
    const qsizetype at = text.lastIndexOf(')') + 2;
    return at > 1 && at < text.size() ? text.at(at) : char(0);
}

std::vector<std::string_view> words(const QStringList &list, std::vector<QByteArray> &keep)
{
    // Views are taken only after keep has stopped growing, so no vector reallocation can happen
    // while views into its elements exist. keep should come in empty, because a view is made for
    // each of its entries.
    std::vector<std::string_view> out;
    for (const QString &word : list)
        keep.push_back(word.toUtf8());
    for (const QByteArray &word : keep)
        out.emplace_back(word.constData(), size_t(word.size()));
    return out;
}

// The simulator's line run in this process on a clock of the test's own.
// The line asks its wait for the pause it wants; when nothing is ready the
// clock moves on by exactly that pause, so the pauses can be read off the
// clock instead of raced against it.
class PacedLine {
public:
    using Clock = vmuxsim::Clock;

    // settings and device are declared before line, so both exist when the line is given them. The
    // link is emptied, the value --no-link leaves, before any start().
    PacedLine() : line(settings, device, hooks()) { settings.link.clear(); }

    struct Event {
        qint64 atMs;
        QByteArray kind;
        QByteArray text;
    };

    // Milliseconds since the clock's epoch. Because now starts an hour past it, logged times are
    // large, and rows compare only differences between them.
    qint64 ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now - Clock::time_point()).count(); }

    // Turns the line until `done`, which reads the test clock. The real-time
    // bound only keeps a broken line from hanging the test; it judges nothing.
    bool turnUntil(const std::function<bool()> &done, int realMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        // done() is checked before each turn, so a condition already true costs no turn. A turn
        // that returns false ends the loop at once and reports failure without checking done()
        // again.
        while (!done() && clock.elapsed() < realMs)
            if (!line.turn(-1, {}))
                return false;
        return done();
    }
    QList<Event> events(const char *kind) const
    {
        QList<Event> list;
        for (const Event &e : log)
            if (e.kind == kind)
                list << e;
        return list;
    }
    bool opened() const
    {
        // Rows wait for this logged event after start() and before sending anything on the far
        // end.
        return std::any_of(log.begin(), log.end(), [](const Event &e) { return e.text == "line opened"; });
    }

    Settings settings;
    Device device;
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    QList<int> waits;         // every pause the line asked for
    QList<Event> log;         // traffic, stamped with this clock
    QList<Event> said;        // standard output lines
    int stallMs = 0;          // the next idle wait lasts this long instead
    int realGraceMs = 2;      // how long a wait lets bytes on their way arrive
    vmuxsim::Line line;

private:
    vmuxsim::LineHooks hooks()
    {
        vmuxsim::LineHooks h;
        h.now = [this] { return now; };
        // A zero timeout is polled without waiting. Any other pause is polled for only realGraceMs
        // of real time; if nothing became ready, the test clock jumps by the whole pause asked
        // for, or once by stallMs instead. Asked for 400 ms with nothing ready, now moves 400 ms
        // after about 2 ms of real time. When bytes are ready the clock stays put, so reading
        // costs no test time.
        h.wait = [this](pollfd *fds, nfds_t count, int timeoutMs) {
            waits << timeoutMs;
            const int ready = ::poll(fds, count, timeoutMs == 0 ? 0 : realGraceMs);
            if (ready == 0) {
                now += std::chrono::milliseconds(stallMs ? stallMs : timeoutMs);
                // A stall covers a single idle wait, then the asked pauses apply again.
                stallMs = 0;
            }
            return ready;
        };
        // Standard output is stamped with the test clock too; its first line is the
        // pseudo-terminal path, which rows open as the panel would.
        h.say = [this](const std::string &text) { said.append({ms(), "say", QByteArray::fromStdString(text)}); };
        h.log = [this](std::string_view kind, std::string_view text) {
            log.append({ms(), bytes(kind), bytes(text)});
        };
        return h;
    }
};

} // namespace

// QTest runs the private slots in declaration order. Each _data slot fills named rows, its partner
// runs once per row, and a slot without _data runs once.
class TestSimDevice : public QObject {
    Q_OBJECT

private slots:
    // The device: state, reader and replies.
    void settings_data();
    void settings();
    void queries_data();
    void queries();
    void piecesAndGluing_data();
    void piecesAndGluing();
    void resynchronisation_data();
    void resynchronisation();
    void endlessBodyIsDropped();
    void hollowBoardClaimsWhatItDidNotTake_data();
    void hollowBoardClaimsWhatItDidNotTake();

    // Line faults shaped onto a reply.
    void shapedReply_data();
    void shapedReply();
    void noiseBeforeReply();
    void randomFaults();
    void streamPattern();

    // Settings: the command line and the control lines read one table.
    void optionAndControlAgree_data();
    void optionAndControlAgree();
    void refusedSettings_data();
    void refusedSettings();
    void clearTakesFaultsAway();

    // The line in this process, on the test's clock: the pauses it keeps.
    void pacedReplies_data();
    void pacedReplies();
    void pacedStream();
    void pacedDropAndReplug();

    // The program on a pseudo-terminal.
    void commandLine_data();
    void commandLine();
    void servesQueriesAcrossReopens();
    void faultsOnTheLine_data();
    void faultsOnTheLine();
    void playsItsRate_data();
    void playsItsRate();
    void dropOnRequest();
    void dropAfterReplies();
    void streamsUnsolicitedData();
    void controlLines_data();
    void controlLines();
    void servesAGivenDevice();
    void noLinkLeavesThePrintedPath();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void pipeIsReadOnlyWhenAsked();
    void endsWithItsParent_data();
    void endsWithItsParent();
    void leavesALiveLinkAlone();
};

// One command on a factory-fresh device: its reply, and the one state token
// it changes (empty: the state stays as it was).
void TestSimDevice::settings_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("changed");

    // An ok row expects the reply OK and one changed state token. A refused row expects ERR and an
    // empty token, which leaves the whole state as it was.
    auto ok = [](const char *name, const QByteArray &command, const QString &changed) {
        QTest::newRow(name) << command << QByteArray("OK") << changed;
    };
    auto refused = [](const char *name, const QByteArray &command) {
        QTest::newRow(name) << command << QByteArray("ERR") << QString();
    };

    ok("mode 2", "TOWRAV#MOD:2#", "MOD:2");
    ok("mode 0", "TOWRAV#MOD:0#", "MOD:0");
    ok("master port 115200 even 2", "TOWRAV#BAZ:721#", "BAZ:721");
    ok("port A lowest", "TOWRAV#BAA:000#", "BAA:000");
    ok("port B", "TOWRAV#BAB:711#", "BAB:711");
    ok("port C", "TOWRAV#BAC:321#", "BAC:321");
    ok("mode 0 timeout", "TOWRAV#OTM:001#", "OTM:001");
    ok("polling interval", "TOWRAV#RTM:999#", "RTM:999");
    ok("read timeout", "TOWRAV#ODM:005#", "ODM:005");
    // The two digits after the comma count the hex characters that follow: 16 for a 16-character
    // payload. The state shows the new payload and keeps the slot's own header.
    ok("slot 2 opened", "TOWRAV#COMW2:1,160103000000044409#", "COM2:1,0103000000044409,020308");
    ok("slot 8 closed", "TOWRAV#COMW8:0,08AABBCCDD#", "COM8:0,AABBCCDD,080308");
    ok("slot 1 emptied", "TOWRAV#COMW1:1,00#", "COM1:1,,010308");
    // The count 04 is followed by the payload 1234; digits in the payload that look like a count
    // are not read as one.
    ok("payload starting with count-like digits", "TOWRAV#COMW5:0,041234#", "COM5:0,1234,050308");
    ok("three-digit count", "TOWRAV#COMW9:1,100" + payloadOf(100) + "#",
       "COM9:1," + QString::fromLatin1(payloadOf(100)) + ",090308");
    // 198 hex characters make 99 bytes, the most a reply's two-digit byte count can hold. The 200
    // characters (100 bytes) further down are refused.
    ok("99 bytes, the most a reply can count", "TOWRAV#COMW3:1,198" + payloadOf(198) + "#",
       "COM3:1," + QString::fromLatin1(payloadOf(198)) + ",030308");
    ok("lower-case payload kept as sent", "TOWRAV#COMW4:1,080a0b0c0d#", "COM4:1,0a0b0c0d,040308");
    // A response header replaces only the slot's last field; the enable flag and the payload stay
    // as they were.
    ok("response header", "TOWRAV#COMP01:AABBCC#", "COM1:1,0103000000044409,AABBCC");
    ok("response header slot 9", "TOWRAV#COMP09:0a0B0c#", "COM9:0,0903000000044541,0a0B0c");
    ok("board identity", "PPPPPP#PCBSN:00000123,007#", "PCBSN:00000123,007");

    refused("mode unselected", "TOWRAV#MOD:-1#");
    refused("mode 3", "TOWRAV#MOD:3#");
    refused("mode empty", "TOWRAV#MOD:#");
    refused("mode two digits", "TOWRAV#MOD:11#");
    refused("port stop bits unselected", "TOWRAV#BAZ:30-1#");
    refused("port baud unselected", "TOWRAV#BAA:-100#");
    refused("baud digit 8", "TOWRAV#BAC:800#");
    refused("parity digit 3", "TOWRAV#BAA:030#");
    refused("stop digit 2", "TOWRAV#BAB:302#");
    refused("port short", "TOWRAV#BAZ:30#");
    refused("port long", "TOWRAV#BAZ:3000#");
    refused("zero timeout", "TOWRAV#OTM:000#");
    refused("four-digit timeout", "TOWRAV#RTM:1000#");
    refused("negative timeout", "TOWRAV#ODM:-005#");
    refused("timeout not a number", "TOWRAV#OTM:01A#");
    refused("slot enable unselected", "TOWRAV#COMW1:-1,160103000000044409#");
    refused("slot enable 2", "TOWRAV#COMW1:2,160103000000044409#");
    // 15 is odd and so cannot count whole bytes. The next two rows give a count one away from the
    // characters actually present.
    refused("odd count", "TOWRAV#COMW1:1,15010300000004440#");
    refused("count above the characters", "TOWRAV#COMW1:1,1601030000000444#");
    refused("count below the characters", "TOWRAV#COMW1:1,150103000000044409#");
    // A three-digit count may not start with 0, even though 016 reads as 16.
    refused("count with a leading zero", "TOWRAV#COMW1:1,0160103000000044409#");
    refused("100 bytes, too many to report", "TOWRAV#COMW1:1,200" + payloadOf(200) + "#");
    refused("payload not hex", "TOWRAV#COMW1:1,08GGHHIIJJ#");
    refused("no comma", "TOWRAV#COMW1:1160103000000044409#");
    refused("no count", "TOWRAV#COMW1:1,#");
    refused("slot 0", "TOWRAV#COMW0:1,00#");
    refused("slot 10", "TOWRAV#COMW10:1,00#");
    refused("header empty", "TOWRAV#COMP01:#");
    refused("header short", "TOWRAV#COMP01:0103#");
    refused("header long", "TOWRAV#COMP01:01030000#");
    refused("header not hex", "TOWRAV#COMP01:0G0300#");
    refused("header slot 0", "TOWRAV#COMP00:010300#");
    refused("header one-digit slot", "TOWRAV#COMP1:010300#");
    refused("serial short", "PPPPPP#PCBSN:123,001#");
    refused("inspector short", "PPPPPP#PCBSN:00000123,7#");
    refused("serial negative", "PPPPPP#PCBSN:-0000005,001#");
    refused("identity without comma", "PPPPPP#PCBSN:00000000001#");
    // Each command family keeps its own prefix: the identity goes with PPPPPP and the settings
    // with TOWRAV. Crossing them is refused in both directions.
    refused("identity with the setting prefix", "TOWRAV#PCBSN:00000000,001#");
    refused("setting with the query prefix", "PPPPPP#MOD:1#");
    refused("query with the setting prefix", "TOWRAV#QX1#");
    refused("unknown setting", "TOWRAV#XYZ:1#");
    refused("unknown query", "PPPPPP#XYZ#");
    refused("empty setting", "TOWRAV##");
    refused("empty query", "PPPPPP##");
}

void TestSimDevice::settings()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, changed);

    Device device;
    const QStringList before = stateTokens(device);
    QCOMPARE(feed(device, command), QByteArrayList {reply});

    QStringList expected = before;
    if (!changed.isEmpty()) {
        // The key keeps its colon, so "COM2:" picks out the COM2 token and cannot match a longer
        // name that merely starts the same way.
        const QString key = changed.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':');
        const auto at = std::find_if(expected.begin(), expected.end(), [&](const QString &t) { return t.startsWith(key); });
        QVERIFY(at != expected.end());
        *at = changed;
    }
    QCOMPARE(stateTokens(device), expected);
    // Nothing of the command may stay buffered after its reply.
    QCOMPARE(device.pendingBytes(), size_t(0));
}

// Queries after some settings: the exact reply text the panel will read.
void TestSimDevice::queries_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("communication query") << QByteArray() << QByteArray("PPPPPP#VAR#") << QByteArray("VELLUMAR MUX V1.0 OK");
    QTest::newRow("system parameters, factory") << QByteArray() << QByteArray("PPPPPP#QX1#") << kFactoryParameters;
    QTest::newRow("system parameters after every setting")
        << QByteArray("TOWRAV#MOD:2#TOWRAV#BAZ:721#TOWRAV#BAA:000#TOWRAV#BAB:711#TOWRAV#BAC:321#"
                      "TOWRAV#OTM:001#TOWRAV#RTM:999#TOWRAV#ODM:005#")
        << QByteArray("PPPPPP#QX1#")
        << QByteArray("MOD:2,BAZ:721,BAA:000,BAB:711,BAC:321,OTM:001,RTM:999,ODM:005");
    QTest::newRow("system parameters keep a refused setting out")
        << QByteArray("TOWRAV#MOD:-1#TOWRAV#BAZ:30-1#TOWRAV#OTM:000#") << QByteArray("PPPPPP#QX1#") << kFactoryParameters;
    QTest::newRow("meter command, factory slot 1") << QByteArray() << QByteArray("PPPPPP#COMR01#")
                                                    << QByteArray("COMR01:1,08,0103000000044409");
    QTest::newRow("meter command, factory slot 2") << QByteArray() << QByteArray("PPPPPP#COMR02#")
                                                    << QByteArray("COMR02:0,08,020300000004443A");
    QTest::newRow("meter command, emptied") << QByteArray("TOWRAV#COMW3:1,00#") << QByteArray("PPPPPP#COMR03#")
                                             << QByteArray("COMR03:1,00,");
    QTest::newRow("meter command, count in bytes")
        << QByteArray("TOWRAV#COMW4:0,100" + payloadOf(100) + "#") << QByteArray("PPPPPP#COMR04#")
        << QByteArray("COMR04:0,50," + payloadOf(100));
    QTest::newRow("meter command, 99 bytes")
        << QByteArray("TOWRAV#COMW9:1,198" + payloadOf(198) + "#") << QByteArray("PPPPPP#COMR09#")
        << QByteArray("COMR09:1,99," + payloadOf(198));
    QTest::newRow("meter command, refused payload keeps the old one")
        << QByteArray("TOWRAV#COMW1:0,200" + payloadOf(200) + "#") << QByteArray("PPPPPP#COMR01#")
        << QByteArray("COMR01:1,08,0103000000044409");
    QTest::newRow("response header, factory") << QByteArray() << QByteArray("PPPPPP#COMP01#") << QByteArray("COMP01:010308");
    QTest::newRow("response header after setting") << QByteArray("TOWRAV#COMP07:AABBCC#") << QByteArray("PPPPPP#COMP07#")
                                                    << QByteArray("COMP07:AABBCC");
    QTest::newRow("meter command, slot 0") << QByteArray() << QByteArray("PPPPPP#COMR00#") << QByteArray("ERR");
    QTest::newRow("response header, slot letter") << QByteArray() << QByteArray("PPPPPP#COMP0A#") << QByteArray("ERR");
}

void TestSimDevice::queries()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    Device device;
    // The settings' own replies are thrown away; only the query's reply is compared.
    feed(device, settings);
    QCOMPARE(feed(device, query), QByteArrayList {reply});
    // The panel keeps the first 255 bytes of a reply.
    QVERIFY(reply.size() < 255);
}

// A stream of commands gives the same replies and state however it is cut:
// whole, in two pieces at every position, or byte by byte.
void TestSimDevice::piecesAndGluing_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QString>("state");

    // Expected states are edits of the factory description. A replace that finds nothing changes
    // nothing, so a wrong expectation shows up as a state mismatch instead of passing quietly.
    const QString factory = QString::fromStdString(DeviceState::factory().describe());

    QTest::newRow("every family back to back")
        << QByteArray("PPPPPP#VAR#TOWRAV#MOD:0#TOWRAV#BAZ:721#TOWRAV#BAA:100#TOWRAV#BAB:200#TOWRAV#BAC:311#"
                      "TOWRAV#OTM:015#TOWRAV#RTM:030#TOWRAV#ODM:045#TOWRAV#COMW6:1,04BEEF#PPPPPP#COMR06#"
                      "TOWRAV#COMP06:112233#PPPPPP#COMP06#PPPPPP#PCBSN:12345678,104#PPPPPP#QX1#")
        << QByteArrayList {"VELLUMAR MUX V1.0 OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK",
                           "COMR06:1,02,BEEF", "OK", "COMP06:112233", "OK",
                           "MOD:0,BAZ:721,BAA:100,BAB:200,BAC:311,OTM:015,RTM:030,ODM:045"}
        << QString(factory)
               .replace("MOD:1", "MOD:0").replace("BAZ:300", "BAZ:721").replace("BAA:300", "BAA:100")
               .replace("BAB:120", "BAB:200").replace("BAC:410", "BAC:311").replace("OTM:010", "OTM:015")
               .replace("RTM:050", "RTM:030").replace("ODM:020", "ODM:045")
               .replace("COM6:0,06030000000445BE,060308", "COM6:1,BEEF,112233")
               .replace("PCBSN:00000000,001", "PCBSN:12345678,104");
    // MOD:7 earns ERR. The CR LF, "xx", the NUL and "yy" bring no reply. "TOWRAV#MOD:" is cut off
    // by the next prefix and answered with nothing, so the state ends as factory.
    QTest::newRow("noise and refusals in between")
        << withNul("\r\nTOWRAV#MOD:7#xx\0yyPPPPPP#COMR02#TOWRAV#MOD:PPPPPP#COMP02#")
        << QByteArrayList {"ERR", "COMR02:0,08,020300000004443A", "COMP02:020308"} << factory;
    QTest::newRow("three-digit count")
        << QByteArray("TOWRAV#COMW2:1,120" + payloadOf(120) + "#PPPPPP#COMR02#")
        << QByteArrayList {"OK", "COMR02:1,60," + payloadOf(120)}
        << QString(factory).replace("COM2:0,020300000004443A", "COM2:1," + QString::fromLatin1(payloadOf(120)));
}

void TestSimDevice::piecesAndGluing()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, replies);
    QFETCH(QString, state);

    // The first way of cutting that goes wrong, with what it gave.
    auto fault = [&](const Device &device, const QByteArrayList &got, const QByteArray &how) -> QByteArray {
        if (got != replies)
            return how + ": replies " + got.join('|');
        if (QString::fromStdString(device.state().describe()) != state)
            return how + ": state " + device.state().describe().c_str();
        if (device.pendingBytes() != 0)
            return how + ": " + QByteArray::number(qulonglong(device.pendingBytes())) + " bytes left waiting";
        return {};
    };

    {
        Device device;
        const QByteArrayList got = feed(device, stream);
        const QByteArray problem = fault(device, got, "whole");
        QVERIFY2(problem.isEmpty(), problem.constData());
    }
    // Every cut from 1 to size - 1 is tried, so each command is split at each of its inner
    // positions.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        Device device;
        QByteArrayList got = feed(device, stream.left(cut));
        got += feed(device, stream.mid(cut));
        const QByteArray problem = fault(device, got, "cut at " + QByteArray::number(cut));
        QVERIFY2(problem.isEmpty(), problem.constData());
    }
    {
        Device device;
        QByteArrayList got;
        for (const char c : stream)
            got += feed(device, QByteArray(1, c));
        const QByteArray problem = fault(device, got, "byte by byte");
        QVERIFY2(problem.isEmpty(), problem.constData());
    }
}

// Bytes that are not part of a command are skipped; the next command is
// still understood.
void TestSimDevice::resynchronisation_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("mode");

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    // Skipped counts are exact. Here "xx", CR, LF and the NUL make 5.
    QTest::newRow("noise before") << withNul("xx\r\n\0PPPPPP#VAR#") << QByteArrayList {identity} << 5 << "MOD:1";
    // Each CR LF pair after a reply is 2 skipped bytes, 4 in all.
    QTest::newRow("line ends after each command") << QByteArray("PPPPPP#VAR#\r\nPPPPPP#VAR#\r\n")
                                                 << QByteArrayList {identity, identity} << 4 << "MOD:1";
    // The leading '#' and the trailing one are the 2 skipped bytes.
    QTest::newRow("stray hashes") << QByteArray("#PPPPPP#VAR##") << QByteArrayList {identity} << 2 << "MOD:1";
    // Of nine P's, the last six form the prefix and the first 3 are skipped.
    QTest::newRow("more P than the prefix") << QByteArray("PPPPPPPPP#VAR#") << QByteArrayList {identity} << 3 << "MOD:1";
    // "TOWRA", 5 bytes, is dropped once a P shows it is no setting prefix.
    QTest::newRow("half a prefix") << QByteArray("TOWRAPPPPPP#VAR#") << QByteArrayList {identity} << 5 << "MOD:1";
    // All of "TOWRAV#MOD:", 11 bytes, is skipped when a new prefix starts inside it, and the
    // setting is never applied.
    QTest::newRow("setting cut off by a query") << QByteArray("TOWRAV#MOD:PPPPPP#QX1#")
                                               << QByteArrayList {kFactoryParameters} << 11 << "MOD:1";
    // "PPPPPP#QX1", 10 bytes, is skipped; the setting after it is applied, hence MOD:2.
    QTest::newRow("query cut off by a setting") << QByteArray("PPPPPP#QX1TOWRAV#MOD:2#") << QByteArrayList {"OK"} << 10
                                               << "MOD:2";
    // Prefixes are case-sensitive, so all 13 lower-case bytes are noise.
    QTest::newRow("lower-case prefix is noise") << QByteArray("towrav#mod:2#PPPPPP#VAR#") << QByteArrayList {identity}
                                               << 13 << "MOD:1";
    // A NUL inside a command skips nothing: that command is answered ERR and the skip count stays
    // 0.
    QTest::newRow("NUL inside a command") << withNul("PPPPPP#V\0AR#PPPPPP#VAR#")
                                         << QByteArrayList {"ERR", identity} << 0 << "MOD:1";
    // "hello", CR, LF and '#' make 8 bytes and no reply.
    QTest::newRow("noise only") << QByteArray("hello\r\n#") << QByteArrayList {} << 8 << "MOD:1";
}

void TestSimDevice::resynchronisation()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, replies);
    QFETCH(int, skipped);
    QFETCH(QString, mode);

    Device device;
    QCOMPARE(feed(device, input), replies);
    QCOMPARE(device.skippedBytes(), size_t(skipped));
    QCOMPARE(device.pendingBytes(), size_t(0));
    QCOMPARE(stateTokens(device).first(), mode);
}

void TestSimDevice::endlessBodyIsDropped()
{
    Device device;
    QByteArray flood = "TOWRAV#";
    // kMaxBody letters after the prefix are still held, so the pending bytes exceed kMaxBody by
    // the prefix's length.
    flood += QByteArray(int(kMaxBody), 'A');
    QVERIFY(feed(device, flood).isEmpty());
    QVERIFY(device.pendingBytes() > kMaxBody); // still a possible command
    // Two more letters push the body past the limit. The held bytes are dropped, leaving fewer
    // than a prefix's worth, and a whole query after them is answered as usual.
    QVERIFY(feed(device, "AA").isEmpty());
    QVERIFY(device.pendingBytes() < kSettingPrefix.size());
    QCOMPARE(feed(device, "PPPPPP#VAR#"), QByteArrayList {"VELLUMAR MUX V1.0 OK"});
}

// A hollow board answers each setting it accepts as a solid one does, keeps
// its old value, and claims the new one in the layout of its query's reply.
void TestSimDevice::hollowBoardClaimsWhatItDidNotTake_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("claim");

    QTest::newRow("mode") << QByteArray("TOWRAV#MOD:2#") << QByteArray("OK")
                          << QByteArray("MOD:2,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020");
    QTest::newRow("port C") << QByteArray("TOWRAV#BAC:521#") << QByteArray("OK")
                            << QByteArray("MOD:1,BAZ:300,BAA:300,BAB:120,BAC:521,OTM:010,RTM:050,ODM:020");
    QTest::newRow("a time-out") << QByteArray("TOWRAV#RTM:007#") << QByteArray("OK")
                                << QByteArray("MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:007,ODM:020");
    QTest::newRow("meter read command") << QByteArray("TOWRAV#COMW3:1,04BEEF#") << QByteArray("OK")
                                        << QByteArray("COMR03:1,02,BEEF");
    QTest::newRow("response header") << QByteArray("TOWRAV#COMP05:0A0B0C#") << QByteArray("OK")
                                     << QByteArray("COMP05:0A0B0C");
    QTest::newRow("identity: not taken, no claim") << QByteArray("PPPPPP#PCBSN:12345678,101#") << QByteArray("OK")
                                                   << QByteArray();
    QTest::newRow("refused: no claim") << QByteArray("TOWRAV#OTM:000#") << QByteArray("ERR") << QByteArray();
    QTest::newRow("query: no claim") << QByteArray("PPPPPP#QX1#") << kFactoryParameters << QByteArray();
}

void TestSimDevice::hollowBoardClaimsWhatItDidNotTake()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, claim);

    Device device;
    // A hollow board's replies match a solid one's. The difference shows only in claims() and in
    // the state, which must not move.
    device.setHollow(true);
    const QStringList before = stateTokens(device);
    QCOMPARE(feed(device, command), QByteArrayList {reply});
    // claims() holds one entry for the command just fed, an empty string when there is nothing to
    // claim.
    QCOMPARE(device.claims().size(), size_t(1));
    QCOMPARE(bytes(device.claims().front()), claim);
    QCOMPARE(stateTokens(device), before);

    // A solid board takes the same command and claims nothing.
    device.setHollow(false);
    QCOMPARE(feed(device, command), QByteArrayList {reply});
    // After a second feed it again holds a single entry, so it reflects the latest feed and does
    // not collect over time.
    QCOMPARE(device.claims(), std::vector<std::string> {std::string()});
}

// The pieces one reply goes out as, for each fault.
void TestSimDevice::shapedReply_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("nulAt");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<QByteArrayList>("pieces");

    // Rows pass these named values for a fault turned off or placed in the middle; any other
    // number is a byte position.
    constexpr int off = Faults::kOff;
    constexpr int middle = Faults::kMiddle;
    const QByteArray nulMiddle = withNul("ABCD\0EFGH");
    // The waits list each piece's waitMs: the first is the delay before the reply, and each later
    // one the pause before that piece.
    QTest::newRow("clean") << 0 << off << 250 << off << false << QList<int> {0} << QByteArrayList {"ABCDEFGH"};
    QTest::newRow("delay") << 500 << off << 250 << off << false << QList<int> {500} << QByteArrayList {"ABCDEFGH"};
    // Eight bytes split in the middle go out as 4 and 4, the second after the 250 ms pause.
    QTest::newRow("split in the middle") << 0 << middle << 250 << off << false << QList<int> {0, 250}
                                         << QByteArrayList {"ABCD", "EFGH"};
    QTest::newRow("split at 3, long pause") << 0 << 3 << 400 << off << false << QList<int> {0, 400}
                                            << QByteArrayList {"ABC", "DEFGH"};
    // A split at 0, like one past the end below, leaves the reply whole with a single wait.
    QTest::newRow("split at 0 is no split") << 0 << 0 << 250 << off << false << QList<int> {0}
                                            << QByteArrayList {"ABCDEFGH"};
    QTest::newRow("split past the end is no split") << 0 << 20 << 250 << off << false << QList<int> {0}
                                                    << QByteArrayList {"ABCDEFGH"};
    QTest::newRow("delay then split") << 300 << middle << 250 << off << false << QList<int> {300, 250}
                                      << QByteArrayList {"ABCD", "EFGH"};
    QTest::newRow("NUL in the middle") << 0 << off << 250 << middle << false << QList<int> {0} << QByteArrayList {nulMiddle};
    QTest::newRow("NUL first") << 0 << off << 250 << 0 << false << QList<int> {0}
                               << QByteArrayList {withNul("\0ABCDEFGH")};
    // A NUL position past the end, 99 here, puts the NUL after the last byte.
    QTest::newRow("NUL last") << 0 << off << 250 << 99 << false << QList<int> {0}
                              << QByteArrayList {withNul("ABCDEFGH\0")};
    // The NUL goes in first, making nine bytes, and the split at 5 then cuts those into "ABCD\0"
    // and "EFGH".
    QTest::newRow("NUL then split cuts the bytes sent") << 0 << 5 << 250 << middle << false << QList<int> {0, 250}
                                                       << QByteArrayList {nulMiddle.left(5), nulMiddle.mid(5)};
    // Silence sends no piece at all, whatever other faults are set.
    QTest::newRow("silent wins") << 100 << middle << 250 << middle << true << QList<int> {} << QByteArrayList {};
    // The line end comes last, after the parts the other faults made.
    QTest::newRow("late line end") << 0 << off << 250 << off << false << QList<int> {0, 16}
                                   << QByteArrayList {"ABCDEFGH", "\r\n"};
    QTest::newRow("delay, split, late line end") << 150 << middle << 50 << off << false << QList<int> {150, 50, 16}
                                                 << QByteArrayList {"ABCD", "EFGH", "\r\n"};
}

void TestSimDevice::shapedReply()
{
    QFETCH(int, delayMs);
    QFETCH(int, splitAt);
    QFETCH(int, pauseMs);
    QFETCH(int, nulAt);
    QFETCH(bool, silent);
    QFETCH(QList<int>, waits);
    QFETCH(QByteArrayList, pieces);

    Faults faults;
    faults.delayMs = delayMs;
    faults.splitAt = splitAt;
    faults.splitPauseMs = pauseMs;
    faults.nulAt = nulAt;
    faults.silent = silent;
    // The late line end has no column. Rows whose tag mentions it turn it on at 16 ms, the wait
    // before the final CR LF.
    if (QByteArray(QTest::currentDataTag()).contains("line end"))
        faults.lineEndMs = 16;
    // A fixed seed keeps any random choice in shapeReply the same on every run.
    std::mt19937 random(1);
    QList<int> gotWaits;
    QByteArrayList gotPieces;
    for (const Piece &piece : shapeReply("ABCDEFGH", faults, random)) {
        gotWaits << piece.waitMs;
        gotPieces << bytes(piece.bytes);
    }
    QCOMPARE(gotWaits, waits);
    QCOMPARE(gotPieces, pieces);
}

void TestSimDevice::noiseBeforeReply()
{
    Faults faults;
    faults.noiseBytes = 6;
    std::mt19937 random(7);
    QSet<QByteArray> noises;
    // Twenty shaped replies, each one piece of 8 bytes: 6 noise bytes without a NUL, then OK.
    for (int i = 0; i < 20; ++i) {
        const std::vector<Piece> pieces = shapeReply("OK", faults, random);
        QCOMPARE(pieces.size(), size_t(1));
        const QByteArray sent = bytes(pieces[0].bytes);
        QCOMPARE(sent.size(), 8);
        QVERIFY(sent.endsWith("OK"));
        QVERIFY(!sent.left(6).contains('\0'));
        noises.insert(sent.left(6));
    }
    // More than 15 distinct noise strings out of 20 shows the noise is drawn anew for each reply.
    QVERIFY2(noises.size() > 15, "noise should differ from reply to reply");
}

void TestSimDevice::randomFaults()
{
    const std::string reply = "MOD:1,BAZ:300";
    auto run = [&](int percent, unsigned seed, int count) {
        Faults faults;
        faults.randomPercent = percent;
        std::mt19937 random(seed);
        std::vector<std::vector<Piece>> all;
        for (int i = 0; i < count; ++i)
            all.push_back(shapeReply(reply, faults, random));
        return all;
    };
    auto clean = [&](const std::vector<Piece> &pieces) {
        return pieces.size() == 1 && pieces[0].waitMs == 0 && pieces[0].bytes == reply;
    };

    // At 0 percent, none of 200 replies is touched.
    for (const auto &pieces : run(0, 3, 200))
        QVERIFY(clean(pieces));

    int delayed = 0, split = 0, nul = 0, noisy = 0, silent = 0;
    // At 100 percent every reply carries a fault. The else-if chain puts each reply in one class,
    // checked in order: no piece, two pieces, a delay, one added NUL, leading noise. The sum of
    // 500 proves none falls through.
    for (const auto &pieces : run(100, 3, 500)) {
        QVERIFY(!clean(pieces));
        if (pieces.empty())
            ++silent;
        else if (pieces.size() == 2)
            ++split;
        else if (pieces[0].waitMs > 0)
            ++delayed;
        else if (pieces[0].bytes.size() == reply.size() + 1 && pieces[0].bytes.find('\0') != std::string::npos)
            ++nul;
        else if (pieces[0].bytes.size() > reply.size() && pieces[0].bytes.ends_with(reply))
            ++noisy;
    }
    QCOMPARE(delayed + split + nul + noisy + silent, 500);
    // More than 50 of 500 in each class shows that all five kinds are drawn.
    for (const int kind : {delayed, split, nul, noisy, silent})
        QVERIFY2(kind > 50, "each of the five faults should come up");

    int faulted = 0;
    // 30 percent of 2000 gives 600 faulted replies expected; the 500 to 700 window leaves room for
    // chance with this seed.
    for (const auto &pieces : run(30, 11, 2000))
        faulted += clean(pieces) ? 0 : 1;
    QVERIFY2(faulted > 500 && faulted < 700, qPrintable(QString::number(faulted)));

    // The same seed must give identical pieces, waits and bytes, reply by reply.
    const auto first = run(50, 42, 100);
    const auto second = run(50, 42, 100);
    for (size_t i = 0; i < first.size(); ++i) {
        QCOMPARE(first[i].size(), second[i].size());
        for (size_t p = 0; p < first[i].size(); ++p) {
            QCOMPARE(first[i][p].waitMs, second[i][p].waitMs);
            QCOMPARE(first[i][p].bytes, second[i][p].bytes);
        }
    }
}

void TestSimDevice::streamPattern()
{
    const QByteArray whole = bytes(streamBytes(0, 500));
    QCOMPARE(whole.size(), 500);
    // streamBytes(offset, count) continues one pattern from the given offset, so 123 bytes from 0
    // and then 377 from 123 rebuild the first 500.
    QCOMPARE(bytes(streamBytes(0, 123)) + bytes(streamBytes(123, 377)), whole);
    // Nothing in it that the panel would take for a reply.
    for (const char *marker : {"MOD:", "BAZ:", "OTM:", "COMR0", "COMP0", "#"})
        QVERIFY2(!whole.contains(marker), marker);
}

// Each row: a command line, the control line that must mean the same (none
// for what only one of them can say), and what both change.
void TestSimDevice::optionAndControlAgree_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("changes");

    auto row = [](const char *name, const QStringList &options, const char *control, const char *changes) {
        QTest::newRow(name) << options << QByteArray(control) << QString::fromLatin1(changes);
    };
    row("delay", {"--delay-ms", "400"}, "delay 400", "delay=400");
    row("delay, value after =", {"--delay-ms=400"}, "delay 400", "delay=400");
    row("split, bare", {"--split"}, "split on", "split=-2");
    row("split, bare on the control line", {"--split", "on"}, "split", "split=-2");
    row("split at", {"--split=7"}, "split 7", "split=7");
    row("split at, next word", {"--split", "7"}, "split 7", "split=7");
    row("split off again", {"--split=5", "--split=off"}, "split off", "");
    row("pause", {"--split-pause-ms", "400"}, "pause 400", "pause=400");
    row("NUL, bare", {"--nul"}, "nul on", "nul=-2");
    row("NUL at", {"--nul=0"}, "nul 0", "nul=0");
    row("noise, bare", {"--noise"}, "noise on", "noise=8");
    row("noise count", {"--noise=3"}, "noise 3", "noise=3");
    row("silent", {"--silent"}, "silent on", "silent=1");
    row("stream pace", {"--stream", "2000"}, "stream 2000", "stream=2000");
    row("stream full", {"--stream=full"}, "stream full", "stream=-1");
    row("drop after", {"--drop-after", "2"}, "drop-after 2", "dropAfter=2");
    row("random, percent then seed", {"--random", "30", "7"}, "random 30 7", "random=30 seed=7");
    row("random, seed as its own option", {"--random", "30", "--seed", "7"}, "random 30 7", "random=30 seed=7");
    row("random keeps the seed", {"--random", "30"}, "random 30", "random=30");
    row("random off", {"--random", "30", "--random", "off"}, "random off", "");
    row("seed", {"--seed", "9"}, "seed 9", "seed=9");
    // Each bare switch is followed by another option that must not be taken as its value. No
    // single control line says all four.
    row("an optional value is not the next option", {"--split", "--nul=3", "--noise", "--quiet"}, "",
        "split=-2 nul=3 noise=8 quiet=1");
    row("link", {"--link", "/tmp/elsewhere"}, "", "link=/tmp/elsewhere");
    row("no link", {"--no-link"}, "", "link=");
    row("device", {"--device=/dev/ttyS9"}, "", "device=/dev/ttyS9");
    row("replug", {"--replug-ms", "300"}, "", "replug=300");
    row("baud", {"--baud", "57600"}, "baud 57600", "baud=57600");
    row("baud off again", {"--baud=9600", "--baud", "off"}, "baud off", "");
    row("two stop bits", {"--stop", "2"}, "stop 2", "stop=2");
    row("one stop bit", {"--stop=2", "--stop=1"}, "stop 1", "");
    row("no parent watch", {"--no-parent-watch"}, "", "watchParent=0");
    row("control lines from any standard input", {"--control-stdin"}, "", "controlStdin=1");
    row("late line end", {"--line-end-ms", "16"}, "line-end 16", "lineEnd=16");
    row("late line end off again", {"--line-end-ms=16", "--line-end-ms", "off"}, "line-end off", "");
    row("hollow, bare", {"--hollow-ok"}, "hollow-ok", "hollow=-3");
    row("hollow, on", {"--hollow-ok", "on"}, "hollow-ok on", "hollow=-3");
    row("hollow, a fixed wait", {"--hollow-ok=40"}, "hollow-ok 40", "hollow=40");
    row("hollow off again", {"--hollow-ok", "--hollow-ok", "off"}, "hollow-ok off", "");
}

void TestSimDevice::optionAndControlAgree()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, control);
    QFETCH(QString, changes);

    const QMap<QString, QString> expected = summaryWith(changes);
    Settings fromOptions;
    std::vector<QByteArray> keep;
    // keep holds the bytes the views point into until reading is done.
    const OptionsRead read = readOptions(words(options, keep), fromOptions);
    // A help request could also report ok, so it is ruled out here; the parser's error text is
    // shown on failure.
    QVERIFY2(read.ok && !read.help, read.error.c_str());
    QCOMPARE(summary(fromOptions), expected);
    if (control.isEmpty())
        return;
    Settings fromControl;
    // A plain setting answers Action::None; an empty optional would be a refusal.
    QCOMPARE(applyControl(control.toStdString(), fromControl), std::optional<Action>(Action::None));
    QCOMPARE(summary(fromControl), expected);
}

void TestSimDevice::refusedSettings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("control");

    auto row = [](const char *name, const QStringList &options, const char *control) {
        QTest::newRow(name) << options << QByteArray(control);
    };
    row("value missing", {"--delay-ms"}, "delay");
    row("not a number", {"--delay-ms", "soon"}, "delay soon");
    row("negative", {"--delay-ms", "-5"}, "delay -5");
    row("beyond an int", {"--split-pause-ms", "2147483648"}, "pause 2147483648");
    row("percent over 100", {"--random", "101"}, "random 101");
    row("seed not a number", {"--random", "30", "x"}, "random 30 x");
    row("seed too large", {"--seed", "4294967296"}, "seed 4294967296");
    // With no options only the control line is tried; the command line has no counterpart here.
    row("too many values", {}, "random 5 1 2");
    row("unknown word", {"--split=maybe"}, "split maybe");
    row("silent takes on or off", {"--silent=1"}, "silent 1");
    row("stream word", {"--stream", "fast"}, "stream fast");
    // reset takes no value on a control line and --quiet none on the command line.
    row("no value wanted", {"--quiet=1"}, "reset now");
    row("control name as an option", {"--delay", "400"}, "delay-ms 400");
    row("unknown", {"--frobnicate"}, "frobnicate");
    row("a rate the board has not", {"--baud", "1000"}, "baud 1000");
    row("a rate written otherwise", {"--baud=09600"}, "baud 09600");
    row("baud value missing", {"--baud"}, "baud");
    row("stop bits other than 1 or 2", {"--stop", "3"}, "stop 0");
    row("not an option", {"stray"}, "");
    row("version is the command line's only", {}, "version");
}

void TestSimDevice::refusedSettings()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, control);

    // Nothing half applied either.
    const QMap<QString, QString> untouched = summary(Settings {});
    if (!options.isEmpty()) {
        Settings settings;
        std::vector<QByteArray> keep;
        // Only the refusal is checked for the command line, not what it left behind.
        QVERIFY(!readOptions(words(options, keep), settings).ok);
    }
    if (!control.isEmpty()) {
        Settings settings;
        QCOMPARE(applyControl(control.toStdString(), settings), std::optional<Action>());
        QCOMPARE(summary(settings), untouched);
    }
}

void TestSimDevice::clearTakesFaultsAway()
{
    Settings settings;
    std::vector<QByteArray> keep;
    const QStringList options {"--delay-ms", "5", "--split", "--split-pause-ms", "90", "--nul", "--noise", "--silent",
                               "--stream", "full", "--drop-after", "3", "--random", "40", "--quiet", "--replug-ms", "10",
                               "--baud", "9600", "--stop", "2", "--line-end-ms", "16", "--hollow-ok"};
    QVERIFY(readOptions(words(options, keep), settings).ok);
    // std::mt19937 compares equal only when its whole state matches, so this copy shows clear
    // neither reseeded the generator nor drew from it.
    const std::mt19937 seeded = settings.random;
    QCOMPARE(applyControl("clear", settings), std::optional<Action>(Action::None));
    // Every fault, the stream, the pending drop and the rate go; how the program was
    // started (quiet, replug) and the generator stay.
    QCOMPARE(summary(settings), summaryWith("quiet=1 replug=10"));
    QVERIFY(settings.random == seeded);
}

// The pieces of a reply as the line writes them, with the pauses between
// them read off the test's clock: milliseconds from reading the command.
void TestSimDevice::pacedReplies_data()
{
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QList<qint64>>("atMs");
    QTest::addColumn<QByteArrayList>("pieces");

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    const QByteArray query = "PPPPPP#VAR#";
    QTest::newRow("clean") << QByteArrayList() << query << QList<qint64> {0} << QByteArrayList {identity};
    QTest::newRow("delay") << QByteArrayList {"delay 400"} << query << QList<qint64> {400} << QByteArrayList {identity};
    // The 20-byte identity split in the middle goes out as 10 and 10, the second after the 250 ms
    // pause.
    QTest::newRow("split in the middle") << QByteArrayList {"split on"} << query << QList<qint64> {0, 250}
                                         << QByteArrayList {"VELLUMAR M", "UX V1.0 OK"};
    QTest::newRow("split at 4, long pause") << QByteArrayList {"split 4", "pause 400"} << query << QList<qint64> {0, 400}
                                            << QByteArrayList {"VELL", "UMAR MUX V1.0 OK"};
    // A 300 ms delay, then 15 bytes, then the rest 120 ms later: 300 + 120 = 420.
    QTest::newRow("delay, then split") << QByteArrayList {"delay 300", "split 15", "pause 120"} << query
                                       << QList<qint64> {300, 420} << QByteArrayList {"VELLUMAR MUX V1", ".0 OK"};
    // The second reply's delay runs from the moment the first went out.
    QTest::newRow("a delayed reply holds back the next") << QByteArrayList {"delay 200"} << query + "PPPPPP#COMP01#"
                                                         << QList<qint64> {200, 400}
                                                         << QByteArrayList {identity, "COMP01:010308"};
    // A 150 ms delay, then the line end 16 ms after the reply: 166.
    QTest::newRow("a late line end") << QByteArrayList {"delay 150", "line-end 16"} << query
                                     << QList<qint64> {150, 166} << QByteArrayList {identity, "\r\n"};
    // The claim comes its wait after the OK and holds back no other reply:
    // the next command's, given at once, goes before it.
    QTest::newRow("a hollow OK and its claim")
        << QByteArrayList {"hollow-ok 40"} << QByteArray("TOWRAV#COMP01:0A0B0C#PPPPPP#COMP01#")
        << QList<qint64> {0, 0, 40} << QByteArrayList {"OK", "COMP01:010308", "COMP01:0A0B0C"};
    // The OK waits out the 100 ms delay. Its claim follows 40 ms after the OK, at 140. The next
    // reply's own 100 ms delay runs from the OK, ending at 200, so the claim falls in between.
    QTest::newRow("a hollow OK's claim before a slow reply")
        << QByteArrayList {"hollow-ok 40", "delay 100"} << QByteArray("TOWRAV#MOD:2#PPPPPP#COMP01#")
        << QList<qint64> {100, 140, 200}
        << QByteArrayList {"OK", "MOD:2,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020", "COMP01:010308"};
}

void TestSimDevice::pacedReplies()
{
    QFETCH(QByteArrayList, controls);
    QFETCH(QByteArray, commands);
    QFETCH(QList<qint64>, atMs);
    QFETCH(QByteArrayList, pieces);

    PacedLine paced;
    // Controls go to the line's settings before start(); each must be accepted.
    for (const QByteArray &control : controls)
        QCOMPARE(applyControl(control.toStdString(), paced.settings), std::optional<Action>(Action::None));
    QVERIFY(paced.line.start());
    SlaveEnd end(QString::fromLatin1(paced.said.first().text));
    QVERIFY(end.isOpen());
    QVERIFY(paced.turnUntil([&] { return paced.opened(); }));
    QVERIFY(end.send(commands));
    // Turns until as many pieces have been written (">" events) as the row expects.
    QVERIFY(paced.turnUntil([&] { return paced.events(">").size() >= pieces.size(); }));

    // Times count from the first read ("<" event), so the line's own start-up does not count.
    const qint64 readAt = paced.events("<").first().atMs;
    QList<qint64> gotAt;
    QByteArrayList gotPieces;
    for (const PacedLine::Event &e : paced.events(">")) {
        gotAt << e.atMs - readAt;
        gotPieces << e.text;
    }
    QCOMPARE(gotPieces, pieces);
    QCOMPARE(gotAt, atMs);
    // The pauses were asked of the wait, not slept through in some other way.
    for (qsizetype i = 1; i < atMs.size(); ++i)
        if (atMs[i] > atMs[i - 1])
            QVERIFY(paced.waits.contains(int(atMs[i] - atMs[i - 1])));
    // All the pieces together are what the far end reads, so the log matches the bytes actually
    // sent.
    QCOMPARE(end.readFor(5000, pieces.join().size()), pieces.join());
}

void TestSimDevice::pacedStream()
{
    PacedLine paced;
    QVERIFY(paced.line.start());
    SlaveEnd end(QString::fromLatin1(paced.said.first().text));
    QVERIFY(paced.turnUntil([&] { return paced.opened(); }));

    // 2000 bytes a second, topped up every 10 ms: one second of the clock
    // gives the second's worth.
    QCOMPARE(applyControl("stream 2000", paced.settings), std::optional<Action>(Action::None));
    // Clearing the waits leaves only those asked for while streaming.
    paced.waits.clear();
    const qint64 from = paced.ms();
    QVERIFY(paced.turnUntil([&] { return paced.ms() - from >= 1000; }));
    // At 2000 bytes a second, each 10 ms step tops up 20 bytes, and a hundred steps in the second
    // give 2000; one byte of slack is allowed.
    QVERIFY2(paced.line.streamed() >= 1999 && paced.line.streamed() <= 2000,
             qPrintable(QString::number(paced.line.streamed())));
    QVERIFY(!paced.waits.isEmpty());
    QVERIFY2(std::all_of(paced.waits.begin(), paced.waits.end(), [](int w) { return w == 10; }),
             qPrintable(QString::number(paced.waits.first())));

    // A turn held up for five seconds makes up at most a tenth of a second.
    const std::size_t before = paced.line.streamed();
    // One wait is stretched to 5000 ms, but the top-up is capped at a tenth of a second: 2000 ×
    // 0.1 = 200 bytes.
    paced.stallMs = 5000;
    QVERIFY(paced.line.turn(-1, {}));
    QCOMPARE(paced.line.streamed() - before, std::size_t(200));

    // Whatever the pace, the bytes are the pattern, continued.
    const auto sent = qsizetype(paced.line.streamed());
    // Everything sent so far is read back and must be the pattern from offset 0.
    QCOMPARE(end.readFor(5000, sent), bytes(streamBytes(0, size_t(sent))));

    // As fast as the line takes: blocks as long as the far end reads.
    QCOMPARE(applyControl("stream full", paced.settings), std::optional<Action>(Action::None));
    QByteArray fast;
    QVERIFY(paced.turnUntil([&] {
        // Reading a byte at a time keeps the far end draining, so the line can keep writing.
        fast += end.readFor(1);
        return fast.size() >= 32768;
    }));
    // The full-pace bytes continue the pattern from where the paced stream stopped.
    QCOMPARE(fast.left(32768), bytes(streamBytes(size_t(sent), 32768)));
}

// A hang-up after the N-th reply waits half a second for the reply to be
// read; a new plug comes the asked time after the hang-up.
void TestSimDevice::pacedDropAndReplug()
{
    PacedLine paced;
    std::vector<QByteArray> keep;
    // Hang up after the first reply, and plug in again 300 ms after the hang-up.
    QVERIFY(readOptions(words({"--drop-after", "1", "--replug-ms", "300"}, keep), paced.settings).ok);
    QVERIFY(paced.line.start());
    SlaveEnd end(QString::fromLatin1(paced.said.first().text));
    QVERIFY(paced.turnUntil([&] { return paced.opened(); }));
    QVERIFY(end.send("PPPPPP#VAR#"));
    QVERIFY(paced.turnUntil([&] { return !paced.events(">").isEmpty(); }));
    // Sent in the half second: read, but never obeyed.
    QVERIFY(end.send("TOWRAV#MOD:0#"));
    // A longer real grace lets the second command's bytes arrive within a wait, so they are read
    // during the half second.
    paced.realGraceMs = 200;
    // said collects the first path, "dropped", then the new path.
    QVERIFY(paced.turnUntil([&] { return paced.said.size() >= 3; }));

    const qint64 sentAt = paced.events(">").first().atMs;
    QCOMPARE(paced.said[1].text, QByteArray("dropped"));
    // 500 ms from the reply to the hang-up, then 300 ms to the new path.
    QCOMPARE(paced.said[1].atMs - sentAt, 500);
    QVERIFY(paced.said[2].text.startsWith("/dev/pts/"));
    QCOMPARE(paced.said[2].atMs - paced.said[1].atMs, 300);
    // The mode is still 1, because MOD:0 came in the half second.
    QCOMPARE(paced.device.state().mode, 1);
    QVERIFY(paced.line.isOpen());
}

// The command line as the program tells it, before any line is opened: the
// usage (or the version) on standard output with status 0, or the word it
// could not take on standard error, with the usage, and status 2.
void TestSimDevice::commandLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray help = bytes(usage());
    // A refused word is named on one line of standard error, followed by the usage.
    const auto bad = [&help](const char *word) { return "vmux-sim: bad option " + QByteArray(word) + "\n" + help; };
    QTest::newRow("--help") << QStringList {"--help"} << 0 << help << QByteArray();
    QTest::newRow("-h") << QStringList {"-h"} << 0 << help << QByteArray();
    // --help ends reading before the bad option after it; in the reverse order below, the bad
    // option fails first.
    QTest::newRow("help before a bad option") << QStringList {"--help", "--frobnicate"} << 0 << help << QByteArray();
    const QByteArray version = "vmux-sim " VMUX_VERSION_TEXT "\n";
    QTest::newRow("--version") << QStringList {"--version"} << 0 << version << QByteArray();
    // Nothing is served: the link's folder need not exist.
    QTest::newRow("version after other options") << QStringList {"--link", "/nonexistent/tty", "--quiet", "--version"}
                                                 << 0 << version << QByteArray();
    QTest::newRow("version before help") << QStringList {"--version", "--help"} << 0 << version << QByteArray();
    // --version takes no value, so "--version=2" is refused whole.
    QTest::newRow("version with a value") << QStringList {"--version=2"} << 2 << QByteArray() << bad("--version=2");
    QTest::newRow("bad option before help") << QStringList {"--frobnicate", "--help"} << 2 << QByteArray()
                                            << bad("--frobnicate");
    // A value given as its own word is reported by the option's name; after '=', the whole word is
    // named.
    QTest::newRow("bad value: the option is named") << QStringList {"--delay-ms", "soon"} << 2 << QByteArray()
                                                    << bad("--delay-ms");
    QTest::newRow("bad value after =") << QStringList {"--delay-ms=soon"} << 2 << QByteArray() << bad("--delay-ms=soon");
    QTest::newRow("value missing") << QStringList {"--link"} << 2 << QByteArray() << bad("--link");
    QTest::newRow("one dash") << QStringList {"-quiet"} << 2 << QByteArray() << bad("-quiet");
    // A stray word after a switch is named itself.
    QTest::newRow("a word after a switch") << QStringList {"--quiet", "stray"} << 2 << QByteArray() << bad("stray");
}

void TestSimDevice::commandLine()
{
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QProcess program;
    // VMUX_SIM_PROGRAM is the program QProcess starts. Normal exit is checked too, so a crash
    // fails even with the right status.
    program.start(QStringLiteral(VMUX_SIM_PROGRAM), options);
    QVERIFY2(program.waitForFinished(30000), "the simulator did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QCOMPARE(program.readAllStandardOutput(), out);
    QCOMPARE(program.readAllStandardError(), err);
}

void TestSimDevice::servesQueriesAcrossReopens()
{
    SimProgram sim;
    QVERIFY2(sim.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(sim.path));
    // The link is a symbolic link to the printed pseudo-terminal path.
    QCOMPARE(QFileInfo(sim.link).symLinkTarget(), sim.path);

    {
        SlaveEnd line(sim.link);
        QVERIFY(line.isOpen());
        QVERIFY(line.send("PPPPPP#QX1#"));
        QCOMPARE(line.readFor(2000, kFactoryParameters.size()), kFactoryParameters);
        // One command in three writes, then two in one.
        QVERIFY(line.send("TOWRAV#"));
        QTest::qWait(30);
        QVERIFY(line.send("MOD:"));
        QTest::qWait(30);
        QVERIFY(line.send("2#"));
        // OK arrives only after the final '#', however the command was written.
        QCOMPARE(line.readFor(2000, 2), QByteArray("OK"));
        QVERIFY(line.send("TOWRAV#OTM:123#PPPPPP#COMR01#"));
        // "OK" (2 bytes) plus the 28-byte meter command reply make 30.
        QCOMPARE(line.readFor(2000, 30), QByteArray("OKCOMR01:1,08,0103000000044409"));
    }
    // The panel closed the port; the next open is served with the state kept.
    QTest::qWait(150);
    for (int round = 0; round < 2; ++round) {
        // Opened this time by its printed path; OTM and MOD from the first open hold across both
        // rounds.
        SlaveEnd line(sim.path);
        QVERIFY(line.isOpen());
        QVERIFY2(line.readFor(150).isEmpty(), "nothing stale on a fresh open");
        QVERIFY(line.send("PPPPPP#QX1#"));
        QCOMPARE(line.readFor(2000, kFactoryParameters.size()),
                 QByteArray("MOD:2,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:123,RTM:050,ODM:020"));
    }
    const QByteArray state = sim.control("state");
    // OTM:123, set earlier over the line, shows in the control channel's state line too.
    QVERIFY2(state.startsWith("state MOD:2 BAZ:300 BAA:300 BAB:120 BAC:410 OTM:123 "), state.constData());
    QCOMPARE(sim.control("reset"), QByteArray("ok reset"));
    // reset brings the mode back to the factory 1.
    QVERIFY(sim.control("state").startsWith("state MOD:1 "));
}

// One fault at a time, from the command line or the control channel: what
// reaches the panel for the communication query (when it comes is for
// pacedReplies).
void TestSimDevice::faultsOnTheLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("noise");

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    QTest::newRow("clean") << QStringList() << QByteArrayList() << identity << 0;
    QTest::newRow("delay option") << QStringList {"--delay-ms", "400"} << QByteArrayList() << identity << 0;
    QTest::newRow("delay control") << QStringList() << QByteArrayList {"delay 600"} << identity << 0;
    QTest::newRow("split option, middle") << QStringList {"--split"} << QByteArrayList() << identity << 0;
    QTest::newRow("split option, at 4, 400 ms") << QStringList {"--split=4", "--split-pause-ms", "400"}
                                                << QByteArrayList() << identity << 0;
    QTest::newRow("split control") << QStringList() << QByteArrayList {"split 15", "pause 300"} << identity << 0;
    QTest::newRow("NUL option") << QStringList {"--nul=0"} << QByteArrayList() << withNul("\0VELLUMAR MUX V1.0 OK") << 0;
    QTest::newRow("NUL control") << QStringList() << QByteArrayList {"nul 3"} << withNul("VEL\0LUMAR MUX V1.0 OK") << 0;
    QTest::newRow("noise option") << QStringList {"--noise"} << QByteArrayList() << identity << 8;
    QTest::newRow("noise control") << QStringList() << QByteArrayList {"noise 3"} << identity << 3;
    QTest::newRow("silent option") << QStringList {"--silent"} << QByteArrayList() << QByteArray() << 0;
    QTest::newRow("silent control") << QStringList() << QByteArrayList {"silent on"} << QByteArray() << 0;
    QTest::newRow("late line end option") << QStringList {"--line-end-ms", "16"} << QByteArrayList() << identity + "\r\n"
                                          << 0;
    QTest::newRow("late line end control") << QStringList() << QByteArrayList {"line-end 30"} << identity + "\r\n" << 0;
}

void TestSimDevice::faultsOnTheLine()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, controls);
    QFETCH(QByteArray, expected);
    QFETCH(int, noise);

    SimProgram sim(options);
    QVERIFY(!sim.path.isEmpty());
    for (const QByteArray &control : controls)
        QCOMPARE(sim.control(control), "ok " + control);
    SlaveEnd line(sim.link);
    QVERIFY(line.send("PPPPPP#VAR#"));
    // For a silent reply 800 ms of quiet is enough to judge. Otherwise the read waits up to 5 s
    // for the reply plus its noise bytes.
    const QByteArray got = line.readFor(expected.isEmpty() ? 800 : 5000, expected.size() + noise);
    if (expected.isEmpty()) {
        QVERIFY2(got.isEmpty(), got.toHex().constData());
        // Silent, not deaf: the command was still obeyed.
        QVERIFY(line.send("TOWRAV#MOD:0#"));
        QTRY_VERIFY_WITH_TIMEOUT(sim.control("state").startsWith("state MOD:0 "), 5000);
        return;
    }
    QCOMPARE(got.size(), expected.size() + noise);
    // The reply comes last, with the noise, never a NUL, before it.
    QCOMPARE(got.right(expected.size()), expected);
    QVERIFY(!got.left(noise).contains('\0'));
}

// A board at a fixed rate: what a query brings with the panel's end set to
// a rate and stop bits. Off the board's settings the reply is as long but
// unreadable, the command is still obeyed, and `baud off` makes it readable.
void TestSimDevice::playsItsRate_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("readable");

    auto row = [](const char *name, const QStringList &options, const QByteArrayList &controls, speed_t speed,
                  bool twoStopBits, bool readable) {
        QTest::newRow(name) << options << controls << speed << twoStopBits << readable;
    };
    // With no baud set, the board reads at whatever rate the panel's end uses.
    row("no baud: any rate", {}, {}, B1200, true, true);
    row("its rate", {"--baud", "57600"}, {}, B57600, false, true);
    row("its rate, two stop bits", {"--baud", "19200", "--stop", "2"}, {}, B19200, true, true);
    row("another rate", {"--baud", "57600"}, {}, B9600, false, false);
    row("the next rate up", {"--baud", "57600"}, {}, B115200, false, false);
    row("two stop bits where it has one", {"--baud", "57600"}, {}, B57600, true, false);
    row("one stop bit where it has two", {"--baud", "4800", "--stop", "2"}, {}, B4800, false, false);
    row("restarted at the line's rate", {"--baud", "9600"}, {"baud 38400"}, B38400, false, true);
    // With no fixed rate at start, "baud 2400" makes the line's 38400 the wrong rate.
    row("restarted at another rate", {}, {"baud 2400"}, B38400, false, false);
    row("restarted with two stop bits", {"--baud", "57600"}, {"stop 2"}, B57600, true, true);
    row("restarted with two stop bits, line has one", {"--baud", "57600"}, {"stop 2"}, B57600, false, false);
    // "baud off" ends the fixed rate, so a line at 57600 reads a board started at 9600.
    row("baud off", {"--baud", "9600"}, {"baud off"}, B57600, false, true);
}

void TestSimDevice::playsItsRate()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, controls);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, readable);

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    SimProgram sim(options);
    QVERIFY(!sim.path.isEmpty());
    for (const QByteArray &control : controls)
        QCOMPARE(sim.control(control), "ok " + control);
    SlaveEnd line(sim.link);
    // The panel's end takes the row's speed and stop bits before anything is sent.
    QVERIFY(line.setLine(speed, twoStopBits));
    QVERIFY(line.send("PPPPPP#VAR#"));
    const QByteArray got = line.readFor(5000, identity.size());
    if (readable) {
        QCOMPARE(got, identity);
        return;
    }
    // Off the board's settings, the reply has as many bytes as the identity, every one with its
    // top bit set.
    QCOMPARE(got.size(), identity.size());
    for (const char c : got)
        QVERIFY2(uchar(c) >= 0x80, got.toHex().constData());
    // Nothing extra trails it.
    QVERIFY(line.readFor(300).isEmpty());
    // The board heard the command all the same.
    QVERIFY(line.send("TOWRAV#MOD:0#"));
    // The OK is two bytes, readable or not; the state shows the command was obeyed.
    QCOMPARE(line.readFor(5000, 2).size(), 2);
    QVERIFY(sim.control("state").startsWith("state MOD:0 "));
    // Turning the rate off makes the same query readable on the unchanged line.
    QCOMPARE(sim.control("baud off"), QByteArray("ok baud off"));
    QVERIFY(line.send("PPPPPP#VAR#"));
    QCOMPARE(line.readFor(5000, identity.size()), identity);
}

void TestSimDevice::dropOnRequest()
{
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    {
        SlaveEnd line(sim.link);
        QVERIFY(line.send("TOWRAV#MOD:0#"));
        QCOMPARE(line.readFor(2000, 2), QByteArray("OK"));
        QCOMPARE(sim.control("drop"), QByteArray("ok drop"));
        // After the drop, reading brings nothing and sees the hang-up.
        QVERIFY(line.readFor(1000).isEmpty());
        QVERIFY2(line.hungUp, "the panel's end should see the line go");
    }
    // exists() follows the link and isSymLink() does not, so both being false means the link
    // itself was removed.
    QVERIFY(!QFileInfo::exists(sim.link) && !QFileInfo(sim.link).isSymLink());
    // A second drop with no line in place is refused.
    QCOMPARE(sim.control("drop"), QByteArray("error drop"));

    // Plugged in again: a new line, the same device.
    const QByteArray path = sim.control("plug");
    QVERIFY2(path.startsWith("/dev/pts/"), path.constData());
    QCOMPARE(QFileInfo(sim.link).symLinkTarget(), QString::fromLocal8Bit(path));
    SlaveEnd line(sim.link);
    QVERIFY(line.send("PPPPPP#QX1#"));
    // MOD:0, set before the drop, is still there: the device outlives the line.
    QVERIFY(line.readFor(2000, kFactoryParameters.size()).startsWith("MOD:0,"));
    // Plugging in while a line is already in place is refused.
    QCOMPARE(sim.control("plug"), QByteArray("error plug"));
}

void TestSimDevice::dropAfterReplies()
{
    SimProgram sim({"--drop-after", "2", "--replug-ms", "300"});
    QVERIFY(!sim.path.isEmpty());
    {
        SlaveEnd line(sim.link);
        QVERIFY(line.send("PPPPPP#VAR#"));
        // 20 and 13 are the exact lengths of the two replies.
        QCOMPARE(line.readFor(2000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
        QVERIFY(line.send("PPPPPP#COMP01#"));
        QCOMPARE(line.readFor(2000, 13), QByteArray("COMP01:010308"));
        // Unplugged after the second reply: a third command is not obeyed
        // (the write fails when the line has gone already).
        (void)line.send("TOWRAV#MOD:0#");
        QVERIFY(line.readFor(2000).isEmpty());
        QVERIFY2(line.hungUp, "the line should drop after the second reply");
    }
    // Standard output says "dropped" at the hang-up, then prints the new path. The time between
    // them is logged, not judged.
    QCOMPARE(sim.nextLine(), QByteArray("dropped"));
    QElapsedTimer clock;
    clock.start();
    const QByteArray path = sim.nextLine();
    qInfo("replugged after %lld ms", clock.elapsed());
    QVERIFY2(path.startsWith("/dev/pts/"), path.constData());
    QCOMPARE(QFileInfo(sim.link).symLinkTarget(), QString::fromLocal8Bit(path));
    SlaveEnd line(sim.link);
    // Only once: the new line keeps answering.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(line.send("PPPPPP#VAR#"));
        QCOMPARE(line.readFor(2000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
    }
    QVERIFY(!line.hungUp);
    // The MOD:0 sent after the second reply was never applied.
    QVERIFY(sim.control("state").startsWith("state MOD:1 "));
}

// What streams and that replies still get through; the pace is for
// pacedStream, the rates for bench_simpace.
void TestSimDevice::streamsUnsolicitedData()
{
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    SlaveEnd line(sim.link);
    QCOMPARE(sim.control("stream 2000"), QByteArray("ok stream 2000"));
    // Waits up to 10 s for at least 1000 stream bytes.
    const QByteArray got = line.readFor(10000, 1000);
    QVERIFY2(got.size() >= 1000, qPrintable(QString::number(got.size())));
    // The first stream control starts the pattern at offset 0.
    QCOMPARE(got, bytes(streamBytes(0, size_t(got.size()))));

    // A query in the middle of the stream is still answered.
    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    QVERIFY(line.send("PPPPPP#VAR#"));
    // Stream bytes may come before and after the reply, so only its presence is checked.
    QVERIFY(line.readUntil(identity, 5000).contains(identity));

    // Once off, nothing streams after the next reply.
    QCOMPARE(sim.control("stream off"), QByteArray("ok stream off"));
    QVERIFY(line.send("PPPPPP#VAR#"));
    // With the stream off before the query, the reply is the last thing read.
    QVERIFY(line.readUntil(identity, 5000).endsWith(identity));
    QVERIFY(line.readFor(300).isEmpty());

    QCOMPARE(sim.control("stream full"), QByteArray("ok stream full"));
    // At full pace, 20000 bytes must arrive within 10 s.
    const QByteArray fast = line.readFor(10000, 20000);
    QVERIFY2(fast.size() >= 20000, qPrintable(QString::number(fast.size())));
    QCOMPARE(sim.control("stream off"), QByteArray("ok stream off"));
}

void TestSimDevice::controlLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");

    // Each accepted line is echoed after "ok ", each refused one after "error ".
    for (const char *good : {"delay 0", "split on", "split off", "split 7", "pause 120", "nul on", "nul off",
                             "noise on", "noise 2", "noise off", "silent on", "silent off", "stream 100",
                             "stream off", "drop-after 5", "drop-after 0", "random 20 5", "random 20", "random off",
                             "seed 9", "reset", "baud 115200", "baud 1200", "baud off", "stop 2", "stop 1"})
        QTest::newRow(good) << QByteArray(good) << "ok " + QByteArray(good);
    for (const char *bad : {"delay", "delay soon", "delay -5", "split maybe", "silent 1", "stream fast",
                            "random", "random 101", "random x 5", "random 5 x", "random 5 1 2", "plug", "frobnicate",
                            "baud 300", "baud", "stop 1.5"})
        QTest::newRow(bad) << QByteArray(bad) << "error " + QByteArray(bad);
}

void TestSimDevice::controlLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);

    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    // Each row starts a fresh simulator, so no row sees another's settings.
    QCOMPARE(sim.control(line), answer);
    // Whatever the line set, "clear" takes every fault away again and the
    // simulator answers cleanly on its line.
    QCOMPARE(sim.control("clear"), QByteArray("ok clear"));
    SlaveEnd end(sim.link);
    QVERIFY(end.send("PPPPPP#VAR#"));
    QCOMPARE(end.readFor(2000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
}

// A serial device given by path; a pseudo-terminal's slave stands for it.
void TestSimDevice::servesAGivenDevice()
{
    PtyPair pair;
    SimProgram sim({"--device", pair.slavePath()}, false);
    // With --device, the printed path is the given device itself.
    QCOMPARE(sim.path, pair.slavePath());
    QTest::qWait(100);
    // The meter command query is split across two writes 50 ms apart, with a second query glued to
    // its end.
    pair.write("PPPPPP#COMR0");
    QTest::qWait(50);
    pair.write("1#PPPPPP#VAR#");
    // 48 bytes: the 28-byte meter command reply and the 20-byte identity.
    QCOMPARE(pair.readExactly(48, 2000), QByteArray("COMR01:1,08,0103000000044409VELLUMAR MUX V1.0 OK"));
    // Serving a given device leaves /tmp/ttyVMUX0 not pointing at it.
    QVERIFY(!QFileInfo(QStringLiteral("/tmp/ttyVMUX0")).isSymLink()
            || QFileInfo(QStringLiteral("/tmp/ttyVMUX0")).symLinkTarget() != pair.slavePath());
}

// --no-link after --link: no link is made, and the printed path serves.
void TestSimDevice::noLinkLeavesThePrintedPath()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    // --no-link after --link wins: the last word counts.
    SimProgram sim({QStringLiteral("--link"), link, QStringLiteral("--no-link")}, false);
    QVERIFY2(sim.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(sim.path));
    QVERIFY(!QFileInfo(link).isSymLink()); // the link comes before the path is printed
    SlaveEnd end(sim.path);
    QVERIFY(end.send("PPPPPP#VAR#"));
    QCOMPARE(end.readFor(10000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Each way to end it: exit status 0 and the link gone. A stop signal that
// comes while the simulator is stopped waits and ends it once continued.
void TestSimDevice::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");          // 0: the control lines instead
    QTest::addColumn<QByteArray>("controls");
    QTest::addColumn<QString>("answers");     // all of standard output after the path
    QTest::addColumn<bool>("whileStopped");

    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray() << QString() << false;
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray() << QString() << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray() << QString() << false;
    QTest::newRow("SIGTERM while stopped") << int(SIGTERM) << QByteArray() << QString() << true;
    QTest::newRow("SIGINT while stopped") << int(SIGINT) << QByteArray() << QString() << true;
    QTest::newRow("quit") << 0 << QByteArray("quit\n") << QStringLiteral("ok quit\n") << false;
    // Only the state before quit is answered; reset and state after it go unread. The regular
    // expression lets the state line's tail vary.
    QTest::newRow("quit, lines behind it in the same write")
        << 0 << QByteArray("state\nquit\nreset\nstate\n") << QStringLiteral("state MOD:1 [^\n]*\nok quit\n") << false;
}

void TestSimDevice::stopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, controls);
    QFETCH(QString, answers);
    QFETCH(bool, whileStopped);

    SimProgram sim; // control lines on a pipe: --control-stdin
    QVERIFY(QFileInfo(sim.link).isSymLink());
    SlaveEnd line(sim.link); // a panel still holding the port does not keep it alive
    const pid_t pid = pid_t(sim.process.processId());
    if (whileStopped) {
        // Waits until /proc reports 'T', so the signal below surely reaches a stopped process.
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 10000);
    }
    if (signal) {
        QCOMPARE(::kill(pid, signal), 0);
    } else {
        sim.process.write(controls);
        QVERIFY(sim.process.waitForBytesWritten(10000));
    }
    if (whileStopped) {
        QCOMPARE(processState(pid), 'T'); // a handled signal does not end a stopped process
        QVERIFY(QFileInfo(sim.link).isSymLink());
        QCOMPARE(::kill(pid, SIGCONT), 0);
    }
    QVERIFY2(sim.process.waitForFinished(20000), "the simulator did not end");
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(sim.link).isSymLink());
    const QString said = QString::fromLatin1(sim.process.readAllStandardOutput());
    // anchoredPattern makes the whole output after the path match, so any line answered after quit
    // fails the row.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(answers)).match(said).hasMatch(), qPrintable(said));
}

// A pipe on standard input is no controller unless asked for: a `quit`
// written to it is never read, and the simulator serves on.
void TestSimDevice::pipeIsReadOnlyWhenAsked()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    QProcess sim;
    sim.start(QStringLiteral(VMUX_SIM_PROGRAM), {QStringLiteral("--quiet"), QStringLiteral("--link"), link});
    // Terminate, then kill if it outlives 10 s, so no simulator is left behind whatever fails.
    auto stop = qScopeGuard([&sim] {
        sim.terminate();
        if (!sim.waitForFinished(10000))
            sim.kill();
        sim.waitForFinished(10000);
    });
    QVERIFY(sim.waitForStarted(10000));
    // The first line, the path, shows it is serving.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 20000);
    QVERIFY(sim.readLine().startsWith("/dev/pts/"));
    sim.write("state\nquit\n");
    QVERIFY(sim.waitForBytesWritten(10000));

    SlaveEnd line(link);
    QVERIFY(line.isOpen());
    // Had it read `quit`, it would end on the turn it read it: a second
    // query, sent after the first was answered, would go unanswered.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(line.send("PPPPPP#VAR#"));
        QCOMPARE(line.readFor(10000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
    }
    QCOMPARE(sim.state(), QProcess::Running);
    // "state" went unanswered too: standard output stays empty after the path.
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestSimDevice::endsWithItsParent_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("ends");
    QTest::newRow("watching") << QString() << true;
    QTest::newRow("--no-parent-watch") << QStringLiteral("--no-parent-watch") << false;
}

void TestSimDevice::endsWithItsParent()
{
    QFETCH(QString, option);
    QFETCH(bool, ends);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    // The shell itself sees the simulator's link before it ends: once it has
    // ended, the simulator may already be gone.
    const QString script = QStringLiteral(
        "\"$0\" --quiet --link \"$1\" ${2:+\"$2\"} </dev/null >/dev/null & echo $!; i=0; "
        "while [ ! -L \"$1\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
        "[ -L \"$1\" ] && echo running");
    // With sh -c, the words after the script become $0, $1 and $2: the program, the link, and the
    // option, which ${2:+...} passes only when non-empty. The shell starts the simulator in the
    // background, prints its pid, waits up to 100 × 0.05 s for the link, prints "running", then
    // ends, leaving the simulator without its parent.
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral(VMUX_SIM_PROGRAM), link, option});
    QVERIFY(shell.waitForFinished(10000));
    const QList<QByteArray> said = shell.readAllStandardOutput().split('\n');
    QVERIFY2(said.size() >= 2 && said[1] == "running", "the simulator should have been running");
    // The first line is the simulator's pid as text.
    const QByteArray pid = said[0];
    // Gone: no process left, or only a zombie nobody has reaped yet.
    auto ended = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The state letter after the last ')', as processState reads it; 'Z' counts as ended.
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    };
    if (!ends) {
        // Told to keep running, it still answers on its line once its parent
        // is gone (a stop signal would have come with the parent's end).
        auto stop = qScopeGuard([&pid] { ::kill(pid_t(pid.toInt()), SIGTERM); });
        SlaveEnd end(link);
        QVERIFY(end.send("PPPPPP#VAR#"));
        QCOMPARE(end.readFor(10000, 20), QByteArray("VELLUMAR MUX V1.0 OK"));
        QVERIFY(!ended());
    }
    // Watching, it must be gone within 3 s of its parent. In both rows its link must be removed.
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 3000);
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Two simulators asked for one link: the second leaves the link of the one
// still serving alone and says so with exit code 3. A link left behind by a
// killed simulator points to a pseudo-terminal that is gone: that one is taken.
void TestSimDevice::leavesALiveLinkAlone()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyVMUX0"));
    SimProgram first({QStringLiteral("--link"), link}, false);
    QVERIFY2(first.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(first.path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.path);

    QProcess second;
    second.start(QStringLiteral(VMUX_SIM_PROGRAM), {QStringLiteral("--quiet"), QStringLiteral("--link"), link});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 3);
    QCOMPARE(second.readAllStandardOutput(), QByteArray()); // no path to open
    const QByteArray said = second.readAllStandardError();
    // The message names both the link and the live target it keeps.
    QVERIFY2(said.contains(QFile::encodeName(link) + " is taken: it points to " + QFile::encodeName(first.path)),
             said.constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.path);
    QVERIFY(first.control("state").startsWith("state "));

    // kill() sends SIGKILL, so the first simulator gets no chance to remove its link.
    first.process.kill();
    QVERIFY(first.process.waitForFinished(30000));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link)); // its pseudo-terminal went with it
    // The third simulator finds the link dangling and takes it over.
    SimProgram third({QStringLiteral("--link"), link}, false);
    QVERIFY2(third.path.startsWith(QLatin1String("/dev/pts/")), qPrintable(third.path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), third.path);
}

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_simdevice.moc"
