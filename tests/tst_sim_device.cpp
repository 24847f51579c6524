// The simulator's device in this process: its state, its reading of the
// byte stream and its replies.
#include "device.h"
#include "simtext.h"

#include <QTest>

using namespace vmuxsim;

namespace {

// Hands the whole buffer to Device::feed as a string_view over the QByteArray's bytes, so embedded
// NULs count as data, and turns each reply into a QByteArray with bytes(); input that completes no
// command yields an empty list.
QByteArrayList feed(Device &device, const QByteArray &input)
{
    QByteArrayList replies;
    for (const std::string &reply : device.feed(std::string_view(input.constData(), size_t(input.size()))))
        replies << bytes(reply);
    return replies;
}

// Splits the device's describe() text on single spaces so each setting compares as one token;
// settings() swaps a token by its key, and resynchronisation() reads the mode as the first token.
QStringList stateTokens(const Device &device)
{
    return QString::fromStdString(device.state().describe()).split(QLatin1Char(' '));
}

// A hex payload of `n` characters.
QByteArray payloadOf(int n)
{
    QByteArray text;
    // Cycles through the sixteen hex digits, e.g. payloadOf(20) gives "0123456789ABCDEF0123", so
    // any n forms a hex payload of n characters, n/2 bytes when n is even.
    for (int i = 0; i < n; ++i)
        text += "0123456789ABCDEF"[i % 16];
    return text;
}

} // namespace

// Each slot with a _data partner runs once per row added there, reading that row's columns by name
// with QFETCH.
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
};

// One command on a factory-fresh device: its reply, and the one state token
// it changes (empty: the state stays as it was).
void TestSimDevice::settings_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("changed");

    // The two helpers fix the reply per row: an accepted command answers "OK" and names the one
    // token it changes, a refused one answers "ERR" and leaves every token as it was.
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
    // In COMW the digits after the comma count hex characters, not bytes: "16" is followed by
    // exactly 16 characters, and the state token keeps the payload without the count, beside the
    // slot's unchanged header.
    ok("slot 2 opened", "TOWRAV#COMW2:1,160103000000044409#", "COM2:1,0103000000044409,020308");
    ok("slot 8 closed", "TOWRAV#COMW8:0,08AABBCCDD#", "COM8:0,AABBCCDD,080308");
    ok("slot 1 emptied", "TOWRAV#COMW1:1,00#", "COM1:1,,010308");
    // The count is read first, "04" here, so "1234" is taken as payload even though it looks like
    // more count digits.
    ok("payload starting with count-like digits", "TOWRAV#COMW5:0,041234#", "COM5:0,1234,050308");
    // A count of 100 characters is 50 bytes; the count field grows to three digits with no leading
    // zero.
    ok("three-digit count", "TOWRAV#COMW9:1,100" + payloadOf(100) + "#",
       "COM9:1," + QString::fromLatin1(payloadOf(100)) + ",090308");
    ok("99 bytes, the most a reply can count", "TOWRAV#COMW3:1,198" + payloadOf(198) + "#",
       "COM3:1," + QString::fromLatin1(payloadOf(198)) + ",030308");
    ok("lower-case payload kept as sent", "TOWRAV#COMW4:1,080a0b0c0d#", "COM4:1,0a0b0c0d,040308");
    // COMP replaces only the third field of the slot's token, leaving its enable flag and payload
    // at their factory values.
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
    // The count must be even, match the number of hex characters that follow and carry no leading
    // zero; 200 characters would be 100 bytes, one more than the reply's two-digit byte count can
    // show.
    refused("odd count", "TOWRAV#COMW1:1,15010300000004440#");
    refused("count above the characters", "TOWRAV#COMW1:1,1601030000000444#");
    refused("count below the characters", "TOWRAV#COMW1:1,150103000000044409#");
    refused("count with a leading zero", "TOWRAV#COMW1:1,0160103000000044409#");
    refused("100 bytes, too many to report", "TOWRAV#COMW1:1,200" + payloadOf(200) + "#");
    refused("payload not hex", "TOWRAV#COMW1:1,08GGHHIIJJ#");
    refused("no comma", "TOWRAV#COMW1:1160103000000044409#");
    refused("no count", "TOWRAV#COMW1:1,#");
    // Slots 0 and 10 are refused for COMW; COMP also needs exactly two slot digits and exactly six
    // hex characters.
    refused("slot 0", "TOWRAV#COMW0:1,00#");
    refused("slot 10", "TOWRAV#COMW10:1,00#");
    refused("header empty", "TOWRAV#COMP01:#");
    refused("header short", "TOWRAV#COMP01:0103#");
    refused("header long", "TOWRAV#COMP01:01030000#");
    refused("header not hex", "TOWRAV#COMP01:0G0300#");
    refused("header slot 0", "TOWRAV#COMP00:010300#");
    refused("header one-digit slot", "TOWRAV#COMP1:010300#");
    // The rows refuse an identity with a three-digit serial, a one-digit second field, a minus
    // sign or no comma.
    refused("serial short", "PPPPPP#PCBSN:123,001#");
    refused("inspector short", "PPPPPP#PCBSN:00000123,7#");
    refused("serial negative", "PPPPPP#PCBSN:-0000005,001#");
    refused("identity without comma", "PPPPPP#PCBSN:00000000001#");
    // Each prefix admits only its own family: PCBSN and queries need PPPPPP, settings need TOWRAV,
    // and a mismatch is answered ERR rather than skipped.
    refused("identity with the setting prefix", "TOWRAV#PCBSN:00000000,001#");
    refused("setting with the query prefix", "PPPPPP#MOD:1#");
    refused("query with the setting prefix", "TOWRAV#QX1#");
    refused("unknown setting", "TOWRAV#XYZ:1#");
    refused("unknown query", "PPPPPP#XYZ#");
    // A prefix with nothing between its hashes is answered ERR, not dropped as noise.
    refused("empty setting", "TOWRAV##");
    refused("empty query", "PPPPPP##");
}

void TestSimDevice::settings()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, changed);

    // Every row starts from a new Device, so before holds the factory tokens.
    Device device;
    const QStringList before = stateTokens(device);
    QCOMPARE(feed(device, command), QByteArrayList {reply});

    QStringList expected = before;
    if (!changed.isEmpty()) {
        // The key is the text up to and including the colon, e.g. "COM2:1,0103…" gives "COM2:", so
        // the whole factory token for that slot is replaced; a refused row leaves expected equal
        // to before.
        const QString key = changed.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':');
        const auto at = std::find_if(expected.begin(), expected.end(), [&](const QString &t) { return t.startsWith(key); });
        QVERIFY(at != expected.end());
        *at = changed;
    }
    QCOMPARE(stateTokens(device), expected);
    // Nothing may stay buffered: each row is one complete command, whether accepted or refused.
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
    // Every system setting changed at once; QX1 lists them in the order MOD, BAZ, BAA, BAB, BAC,
    // OTM, RTM, ODM.
    QTest::newRow("system parameters after every setting")
        << QByteArray("TOWRAV#MOD:2#TOWRAV#BAZ:721#TOWRAV#BAA:000#TOWRAV#BAB:711#TOWRAV#BAC:321#"
                      "TOWRAV#OTM:001#TOWRAV#RTM:999#TOWRAV#ODM:005#")
        << QByteArray("PPPPPP#QX1#")
        << QByteArray("MOD:2,BAZ:721,BAA:000,BAB:711,BAC:321,OTM:001,RTM:999,ODM:005");
    // All three settings are refused, so QX1 still reports the factory parameters.
    QTest::newRow("system parameters keep a refused setting out")
        << QByteArray("TOWRAV#MOD:-1#TOWRAV#BAZ:30-1#TOWRAV#OTM:000#") << QByteArray("PPPPPP#QX1#") << kFactoryParameters;
    // COMR reports the enable flag, the payload length in bytes as two digits, then the payload;
    // slot 1's factory payload has 16 characters, hence 08.
    QTest::newRow("meter command, factory slot 1") << QByteArray() << QByteArray("PPPPPP#COMR01#")
                                                    << QByteArray("COMR01:1,08,0103000000044409");
    QTest::newRow("meter command, factory slot 2") << QByteArray() << QByteArray("PPPPPP#COMR02#")
                                                    << QByteArray("COMR02:0,08,020300000004443A");
    QTest::newRow("meter command, emptied") << QByteArray("TOWRAV#COMW3:1,00#") << QByteArray("PPPPPP#COMR03#")
                                             << QByteArray("COMR03:1,00,");
    QTest::newRow("meter command, count in bytes")
        << QByteArray("TOWRAV#COMW4:0,100" + payloadOf(100) + "#") << QByteArray("PPPPPP#COMR04#")
        << QByteArray("COMR04:0,50," + payloadOf(100));
    // The longest reply in these rows: "COMR09:1,99," is 12 characters plus 198 payload
    // characters, 210 bytes in all.
    QTest::newRow("meter command, 99 bytes")
        << QByteArray("TOWRAV#COMW9:1,198" + payloadOf(198) + "#") << QByteArray("PPPPPP#COMR09#")
        << QByteArray("COMR09:1,99," + payloadOf(198));
    // The refused COMW asked for enable 0, yet slot 1 keeps both its enable flag 1 and its
    // payload.
    QTest::newRow("meter command, refused payload keeps the old one")
        << QByteArray("TOWRAV#COMW1:0,200" + payloadOf(200) + "#") << QByteArray("PPPPPP#COMR01#")
        << QByteArray("COMR01:1,08,0103000000044409");
    QTest::newRow("response header, factory") << QByteArray() << QByteArray("PPPPPP#COMP01#") << QByteArray("COMP01:010308");
    QTest::newRow("response header after setting") << QByteArray("TOWRAV#COMP07:AABBCC#") << QByteArray("PPPPPP#COMP07#")
                                                    << QByteArray("COMP07:AABBCC");
    // Queries naming slot 0 or a non-digit slot are answered ERR rather than skipped.
    QTest::newRow("meter command, slot 0") << QByteArray() << QByteArray("PPPPPP#COMR00#") << QByteArray("ERR");
    QTest::newRow("response header, slot letter") << QByteArray() << QByteArray("PPPPPP#COMP0A#") << QByteArray("ERR");
}

void TestSimDevice::queries()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    Device device;
    // The replies to the settings are dropped; only the query's reply is checked.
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

    // The expected final state is the factory description with each changed token replaced; if a
    // search text did not occur, the expectation would stay factory and the row would fail.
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
    // "xx\0yy" is skipped, "MOD:7" is refused, and the unfinished "TOWRAV#MOD:" cut off by the
    // next prefix gets no reply, so the state stays factory.
    QTest::newRow("noise and refusals in between")
        << withNul("\r\nTOWRAV#MOD:7#xx\0yyPPPPPP#COMR02#TOWRAV#MOD:PPPPPP#COMP02#")
        << QByteArrayList {"ERR", "COMR02:0,08,020300000004443A", "COMP02:020308"} << factory;
    // 120 characters are 60 bytes; only the enable flag and payload of slot 2 change, and its
    // header stays.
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
    // Cuts run from 1 to size-1 so both pieces are non-empty, and each cut uses a fresh Device so
    // no buffered bytes carry over.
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
        // Feeding one byte at a time makes every prefix and body span many feed calls, so every
        // partial state of the reader is crossed.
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
    // The five bytes before the prefix, "xx", CR, LF and NUL, are counted as skipped.
    QTest::newRow("noise before") << withNul("xx\r\n\0PPPPPP#VAR#") << QByteArrayList {identity} << 5 << "MOD:1";
    // Only the CR and LF after each command are noise, two per command, four in all.
    QTest::newRow("line ends after each command") << QByteArray("PPPPPP#VAR#\r\nPPPPPP#VAR#\r\n")
                                                 << QByteArrayList {identity, identity} << 4 << "MOD:1";
    QTest::newRow("stray hashes") << QByteArray("#PPPPPP#VAR##") << QByteArrayList {identity} << 2 << "MOD:1";
    // Nine P's then a hash: the last six form the prefix and the first three are skipped.
    QTest::newRow("more P than the prefix") << QByteArray("PPPPPPPPP#VAR#") << QByteArrayList {identity} << 3 << "MOD:1";
    // "TOWRA" breaks off when a P follows, so those five bytes are skipped.
    QTest::newRow("half a prefix") << QByteArray("TOWRAPPPPPP#VAR#") << QByteArrayList {identity} << 5 << "MOD:1";
    // The unfinished setting "TOWRAV#MOD:", eleven bytes, is skipped once a new prefix starts, and
    // gets no reply.
    QTest::newRow("setting cut off by a query") << QByteArray("TOWRAV#MOD:PPPPPP#QX1#")
                                               << QByteArrayList {kFactoryParameters} << 11 << "MOD:1";
    // "PPPPPP#QX1", ten bytes, is skipped, and the setting after it is applied, so the mode
    // becomes 2.
    QTest::newRow("query cut off by a setting") << QByteArray("PPPPPP#QX1TOWRAV#MOD:2#") << QByteArrayList {"OK"} << 10
                                               << "MOD:2";
    // Prefixes are case-sensitive: all thirteen bytes of the lower-case setting are skipped and
    // the mode stays 1.
    QTest::newRow("lower-case prefix is noise") << QByteArray("towrav#mod:2#PPPPPP#VAR#") << QByteArrayList {identity}
                                               << 13 << "MOD:1";
    // A NUL inside a framed command does not resynchronise: the command is answered ERR and no
    // byte is counted as skipped.
    QTest::newRow("NUL inside a command") << withNul("PPPPPP#V\0AR#PPPPPP#VAR#")
                                         << QByteArrayList {"ERR", identity} << 0 << "MOD:1";
    // With no prefix there is no reply, and every byte, the lone hash included, is skipped.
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
    // The seven prefix bytes and kMaxBody body bytes are all kept, so the pending count is above
    // kMaxBody.
    flood += QByteArray(int(kMaxBody), 'A');
    QVERIFY(feed(device, flood).isEmpty());
    QVERIFY(device.pendingBytes() > kMaxBody); // still a possible command
    // Two more bytes push the body past kMaxBody, so the buffered command is dropped and at most
    // part of a prefix stays pending.
    QVERIFY(feed(device, "AA").isEmpty());
    QVERIFY(device.pendingBytes() < kSettingPrefix.size());
    // After the drop the reader is back in step and answers a query normally.
    QCOMPARE(feed(device, "PPPPPP#VAR#"), QByteArrayList {"VELLUMAR MUX V1.0 OK"});
}

// A hollow board answers each setting it accepts as a solid one does, keeps
// its old value, and claims the new one in the layout of its query's reply.
void TestSimDevice::hollowBoardClaimsWhatItDidNotTake_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("claim");

    // A system setting claims the full QX1 layout with factory values except the one it named;
    // slot commands claim in the layout of COMR or COMP instead.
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
    // A hollow board answers PCBSN with OK but leaves no claim for it.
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
    device.setHollow(true);
    const QStringList before = stateTokens(device);
    QCOMPARE(feed(device, command), QByteArrayList {reply});
    // Each command leaves exactly one claim entry, an empty one when nothing is claimed.
    QCOMPARE(device.claims().size(), size_t(1));
    QCOMPARE(bytes(device.claims().front()), claim);
    // A hollow board keeps every token it had, even for a command it answered OK.
    QCOMPARE(stateTokens(device), before);

    // A solid board takes the same command and claims nothing.
    device.setHollow(false);
    QCOMPARE(feed(device, command), QByteArrayList {reply});
    // After switching back to solid, the single claim entry is empty.
    QCOMPARE(device.claims(), std::vector<std::string> {std::string()});
}

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_sim_device.moc"
