// Network ports without ser2net: the names, the Telnet client fed in pieces
// of every size, and TComm against a small server of our own that plays
// what ser2net never does (a setting refused, an answer withheld, silence,
// every byte in a TCP segment of its own, the byte 0xFF in a reply).
#include "boardscan.h"
#include "controls.h"
#include "ctlprogram.h"
#include "netline.h"
#include "netport.h"
#include "openreason.h"
#include "playserver.h"
#include "portname.h"
#include "recorder.h"
#include "tcomm.h"
#include "telnet.h"
#include "tform1.h"
#include "trafficlog.h"
#include "trafficlogmodel.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

using TC = TelnetClient;

// A loopback port where nothing listens: one a listener just let go.
quint16 ClosedPort()
{
    // Binding port 0 lets the system pick a free loopback port, and closing the listener right
    // away leaves nothing listening there, so a connect to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Opens `comm` as the panel does, with these settings; the error's detail
// when it fails.
std::optional<QString> OpenAt(TComm &comm, const QString &name, quint32 baud = 9600, TComm::TParity parity = TComm::None,
                              TComm::TStopBits stop = TComm::_1, bool dtr = true, bool rts = false)
{
    // Every setting is put on the object before Open, so the open itself carries them to the line;
    // for rfc2217 names the tests below read them back as requests on the server.
    comm.setCommName(name);
    comm.setBaudRate(baud);
    comm.setParity(parity);
    comm.setStopBits(stop);
    comm.setDtrControl(dtr ? TComm::DtrEnable : TComm::DtrDisable);
    comm.setRtsControl(rts ? TComm::RtsEnable : TComm::RtsDisable);
    // Returns nothing when the open succeeds; on ECommsError it returns the message and detail
    // joined by " | ", which the tests compare whole against the expected text.
    try {
        comm.Open();
    } catch (const ECommsError &e) {
        // A failed open must leave the port closed; if it does not, this distinct string replaces
        // the error text, so any comparison against an expected error fails visibly.
        if (comm.Opened())
            return QStringLiteral("held after a failed open");
        return e.Message() + QStringLiteral(" | ") + e.Detail();
    }
    return std::nullopt;
}

// Collects what a TComm reports through its signals: received bytes, the hang-up request, notes
// and line faults. Each connection uses the comm as context object, so Qt drops them when the comm
// is destroyed.
struct Received {
    explicit Received(TComm &comm)
    {
        QObject::connect(&comm, &TComm::OnReceiveData, &comm,
                         [this](TComm *, const char *buffer, quint16 length) { bytes += QByteArray(buffer, length); });
        // The bytes held at the hang-up are copied, so a test can check that data which came
        // before the loss was delivered before the loss was told.
        QObject::connect(&comm, &TComm::OnRequestHangup, &comm, [this](TComm *) { hungUpWith = bytes; hungUp = true; });
        QObject::connect(&comm, &TComm::OnNote, &comm, [this](TComm *, const QString &text) { notes << text; });
        // Each fault also records how many bytes had arrived at that moment, which lets a test
        // check that a fault was told before the bytes it concerns.
        QObject::connect(&comm, &TComm::OnLineFault, &comm, [this](TComm *, const QString &text) {
            faults << text;
            faultAt << bytes.size();
        });
    }
    QByteArray bytes;
    QByteArray hungUpWith; // what had come when the loss was told
    bool hungUp = false;
    QStringList notes;
    QStringList faults;
    QList<qsizetype> faultAt; // how many bytes had come when each fault was told
};

} // namespace

// QTest runs the slots in declaration order, and each slot ending in _data feeds the test of the
// same name one row at a time.
class TestNetPorts : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void pathsStayAsTheyWere_data();
    void pathsStayAsTheyWere();
    void telnetInPiecesOfEverySize_data();
    void telnetInPiecesOfEverySize();
    void negotiationNeverLoops();
    void sendingEscapes();
    void openSetsTheLineAndChecksTheAnswers_data();
    void openSetsTheLineAndChecksTheAnswers();
    void settingRefusedFailsTheOpen_data();
    void settingRefusedFailsTheOpen();
    void openErrors_data();
    void openErrors();
    void droppedConnectionIsTriedAgain_data();
    void droppedConnectionIsTriedAgain();
    void bytesBothWaysWithIacInside_data();
    void bytesBothWaysWithIacInside();
    void serverGoneWhileOpenIsALoss_data();
    void serverGoneWhileOpenIsALoss();
    void scanSkipsNetworkNames();
    void replyCutByTheServerIsALoss_data();
    void replyCutByTheServerIsALoss();
    void optionFloodIsAnsweredOnce();
    void floodIsCountedSinceTheLastData_data();
    void floodIsCountedSinceTheLastData();
    void floodingServerIsDropped_data();
    void floodingServerIsDropped();
    void floodTellsThePanel();
    void serverThatTakesNothingIsDropped();
    void answersBeforeTheirRequestDoNotCount_data();
    void answersBeforeTheirRequestDoNotCount();
    void unaskedAnswerWhileOpenIsNoRefusal();
    void strayIacIsToldBeforeItsBytes();
    void strayIacSpoilsTheReply_data();
    void panelBoardRunTakesNoDamagedReply();
    void strayIacSpoilsTheReply();
};

void TestNetPorts::names_data()
{
    // The network column is whether the name is taken as a network name at all, wellFormed whether
    // it parses; kind, host and port are read only for well-formed rows, so the row helper's
    // defaults are never read for the rest.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    const auto row = [](const char *tag, const char *name, bool network, bool ok, int kind = 0, const char *host = "",
                        int port = 0) {
        QTest::newRow(tag) << QString::fromUtf8(name) << network << ok << kind << QString::fromUtf8(host) << port;
    };
    row("rfc2217 name", "rfc2217://cabinet-7.plant.example:2001", true, true, NetPort::Rfc2217,
        "cabinet-7.plant.example", 2001);
    row("socket IPv4", "socket://10.0.0.7:4001", true, true, NetPort::Socket, "10.0.0.7", 4001);
    // IPv6 hosts must be in brackets, which are stripped from the host; a zone after % stays part
    // of the host.
    row("IPv6 in brackets", "rfc2217://[::1]:2001", true, true, NetPort::Rfc2217, "::1", 2001);
    row("IPv6 with zone", "socket://[fe80::1%eth0]:7", true, true, NetPort::Socket, "fe80::1%eth0", 7);
    // The scheme is matched regardless of case and the whole name is trimmed, while the host keeps
    // its capitals; 65535 is accepted and 65536, one past it, is not.
    row("scheme in capitals, blanks around", "  RFC2217://Host:65535 ", true, true, NetPort::Rfc2217, "Host", 65535);
    row("no port", "rfc2217://host", true, false);
    row("port 0", "socket://host:0", true, false);
    row("port too big", "socket://host:65536", true, false);
    row("IPv6 without brackets", "rfc2217://::1:2001", true, false);
    row("brackets round no IPv6", "rfc2217://[host]:2001", true, false);
    row("IPv4 out of range", "socket://300.1.1.1:5", true, false);
    row("a path after the port", "rfc2217://host:2001/x", true, false);
    row("options after the port", "rfc2217://host:2001?logging=debug", true, false);
    row("nothing after the scheme", "socket://", true, false);
    // With a single slash or another scheme the name is no network name at all, so it falls
    // through to the device-path rules of pathsStayAsTheyWere.
    row("one slash is a path", "rfc2217:/host:2001", false, false);
    row("another scheme", "telnet://host:23", false, false);
    row("COM port", "COM4", false, false);
}

void TestNetPorts::names()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(bool, wellFormed);
    // A name can be recognised as a network name and still fail to parse, so both outcomes are
    // checked for every row.
    QCOMPARE(IsNetPortName(name), network);
    const std::optional<NetPort> net = ParseNetPort(name);
    QCOMPARE(net.has_value(), wellFormed);
    // Any network name, parsed or not, is its own device path after trimming and is never turned
    // into a /dev path.
    if (network)
        QCOMPARE(DevicePathForPortName(name), name.trimmed()); // its own path, well formed or not
    if (!wellFormed)
        return;
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(int(net->kind), kind);
    QCOMPARE(net->host, host);
    QCOMPARE(int(net->port), port);
    // IsRawSocketName is compared with the parsed kind, so it is checked only after the early
    // return for malformed names.
    QCOMPARE(IsRawSocketName(name), kind == NetPort::Socket);
}

void TestNetPorts::pathsStayAsTheyWere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    // COM4 maps to /dev/ttyS3, the COM number less one; a bare name gets /dev/ in front and an
    // absolute path is kept as it is.
    QTest::newRow("COM4") << "COM4" << "/dev/ttyS3";
    QTest::newRow("path") << "/dev/pts/5" << "/dev/pts/5";
    QTest::newRow("bare name") << "ttyUSB0" << "/dev/ttyUSB0";
    // A name that only looks like a scheme is a relative path, resolved against the current
    // directory; a blank name gives an empty path.
    QTest::newRow("relative, looks like a scheme") << "rfc2217:/host:2001"
                                                   << QDir::current().absoluteFilePath("rfc2217:/host:2001");
    QTest::newRow("blank") << "  " << "";
}

void TestNetPorts::pathsStayAsTheyWere()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(DevicePathForPortName(name), path);
}

// Each stream is fed whole, one byte at a time, and cut in two at every
// place: data, answers and subnegotiations come out the same every way.
void TestNetPorts::telnetInPiecesOfEverySize_data()
{
    QTest::addColumn<QByteArray>("stream");
    // When set, the run first feeds the server's IAC WILL 0 before the stream, which changes how
    // CR NUL is read.
    QTest::addColumn<bool>("binary"); // the server agreed to binary first
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("answer");
    // Each subnegotiation is flattened as its option byte followed by its payload, with doubled
    // 0xFF already undone.
    QTest::addColumn<QList<QByteArray>>("subs"); // option byte, then the payload

    QTest::newRow("IAC IAC is one 0xFF") << Bytes({'A', 255, 255, 'B', 255, 255}) << true
                                         << Bytes({'A', 255, 'B', 255}) << QByteArray() << QList<QByteArray>{};
    // The IAC SB 44 ... IAC SE block is taken out of the data and reported as a subnegotiation,
    // and the data on both sides of it joins up.
    QTest::newRow("notice in the middle of data")
        << (QByteArray("MOD:1") + Bytes({255, 250, 44, 106, 0x60, 255, 240}) + "BAZ") << true << QByteArray("MOD:1BAZ")
        << QByteArray() << QList<QByteArray>{Bytes({44, 106, 0x60})};
    QTest::newRow("IAC doubled inside a subnegotiation")
        << Bytes({255, 250, 44, 101, 0, 255, 255, 0, 0, 255, 240, 'x'}) << true << QByteArray("x") << QByteArray()
        << QList<QByteArray>{Bytes({44, 101, 0, 255, 0, 0})};
    QTest::newRow("commands with no meaning here") << Bytes({'a', 255, 241, 'b', 255, 249, 255, 242, 'c'}) << true
                                                    << QByteArray("abc") << QByteArray() << QList<QByteArray>{};
    // The server's WILL and DO for options the client does not use draw DONT and WONT, and the
    // data after them still passes.
    QTest::newRow("options not ours are refused")
        << Bytes({255, 251, 1, 255, 253, 24, 'z'}) << true << QByteArray("z") << Bytes({255, 254, 1, 255, 252, 24})
        << QList<QByteArray>{};
    // A subnegotiation cut short by another IAC command ends there: its payload is still reported
    // and the WILL after it is refused as usual.
    QTest::newRow("a subnegotiation that forgot its SE")
        << Bytes({255, 250, 44, 107, 0x10, 255, 251, 1, 'k'}) << true << QByteArray("k") << Bytes({255, 254, 1})
        << QList<QByteArray>{Bytes({44, 107, 0x10})};
    // Without binary from the server, CR NUL becomes a lone CR, while CR LF and a NUL not after CR
    // pass unchanged.
    QTest::newRow("not binary: CR NUL is CR") << Bytes({'O', 'K', '\r', 0, '\r', '\n', 0}) << false
                                              << Bytes({'O', 'K', '\r', '\r', '\n', 0}) << QByteArray()
                                              << QList<QByteArray>{};
    QTest::newRow("binary: CR NUL is data") << Bytes({'\r', 0}) << true << Bytes({'\r', 0}) << QByteArray()
                                            << QList<QByteArray>{};
    // Repeated WILL and DO for the same refused option draw one DONT and one WONT in all, even
    // when asked again after data.
    QTest::newRow("an option refused once, however often asked")
        << Bytes({255, 251, 200, 255, 251, 200, 255, 253, 200, 255, 253, 200, 'x', 255, 251, 200, 255, 253, 200})
        << true << QByteArray("x") << Bytes({255, 254, 200, 255, 252, 200}) << QList<QByteArray>{};
    // DO 0 matches what Start already offered, so nothing goes back; the first DONT 0 draws WONT
    // 0, and the later DO and DONT draw nothing, so the two ends never keep answering each other.
    QTest::newRow("turned off and on again: acknowledged once")
        << Bytes({255, 253, 0, 255, 254, 0, 255, 253, 0, 255, 254, 0, 255, 253, 0}) << true << QByteArray()
        << Bytes({255, 252, 0}) << QList<QByteArray>{};
    // A 0xFF the server forgot to double: both bytes are kept as they came.
    QTest::newRow("0xFF before a byte that is no command is data")
        << Bytes({'A', 255, 'M', 'B', 255, 0, 255, 239}) << true << Bytes({'A', 255, 'M', 'B', 255, 0, 255, 239})
        << QByteArray() << QList<QByteArray>{};
    // Inside a subnegotiation the lone 0xFF and the byte after it likewise stay in the payload
    // rather than ending it.
    QTest::newRow("0xFF before a byte that is no command, in a subnegotiation")
        << Bytes({255, 250, 44, 101, 0, 255, 0x4B, 0, 255, 240, 'y'}) << true << QByteArray("y") << QByteArray()
        << QList<QByteArray>{Bytes({44, 101, 0, 255, 0x4B, 0})};
    // The payload is ten bytes over TC::MaxSubnegotiation, so the whole subnegotiation is dropped,
    // while the 'd' after its IAC SE still comes out as data.
    QByteArray endless = Bytes({255, 250, 44, 7});
    endless += QByteArray(TC::MaxSubnegotiation + 10, 'n');
    endless += Bytes({255, 240, 'd'});
    QTest::newRow("a subnegotiation beyond the bound is dropped")
        << endless << true << QByteArray("d") << QByteArray() << QList<QByteArray>{};
}

void TestNetPorts::telnetInPiecesOfEverySize()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, binary);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answer);
    QFETCH(QList<QByteArray>, subs);

    // A fresh client for each way of feeding, so no state carries from one split into the next; a
    // mismatch is logged with how the stream was cut.
    const auto run = [&](const QList<QByteArrayView> &pieces, const QString &how) {
        TC telnet(true);
        telnet.Start();
        QByteArray ignored;
        QList<TC::Subnegotiation> none;
        // What the pre-fed WILL 0 produces goes to buffers that are thrown away, so only the
        // stream's own output is compared.
        if (binary)
            telnet.Receive(Bytes({255, 251, 0}), ignored, none);
        QByteArray gotData, gotAnswer;
        QList<TC::Subnegotiation> gotSubs;
        for (const QByteArrayView piece : pieces)
            gotData += telnet.Receive(piece, gotAnswer, gotSubs);
        QList<QByteArray> flat;
        for (const TC::Subnegotiation &sub : gotSubs)
            flat << QByteArray(1, char(sub.option)) + sub.data;
        if (gotData != data || gotAnswer != answer || flat != subs) {
            qWarning() << how << gotData.toHex(' ') << gotAnswer.toHex(' ') << flat;
            return false;
        }
        return true;
    };
    QVERIFY(run({stream}, QStringLiteral("whole")));
    QList<QByteArrayView> single;
    for (qsizetype i = 0; i < stream.size(); ++i)
        single << QByteArrayView(stream).sliced(i, 1);
    QVERIFY(run(single, QStringLiteral("byte by byte")));
    // Every cut from 1 to size-1 is tried, so a command, an IAC pair or a subnegotiation split at
    // any byte must be resumed correctly in the next call.
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        QVERIFY(run({QByteArrayView(stream).first(cut), QByteArrayView(stream).sliced(cut)},
                    QStringLiteral("cut at %1").arg(cut)));
}

void TestNetPorts::negotiationNeverLoops()
{
    TC telnet(true);
    // Start offers WILL and DO for binary (0) and suppress-go-ahead (3), then WILL 44, the COM
    // port option, in that order.
    QCOMPARE(telnet.Start(), Bytes({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}));
    QByteArray answer;
    QList<TC::Subnegotiation> subs;
    // The server agrees to what was asked: nothing goes back.
    telnet.Receive(Bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44}), answer, subs);
    QCOMPARE(answer, QByteArray());
    // Agreement shows in the state: the server's DO 44 makes our ComPort side Yes, and its WILL 0
    // makes its Binary side Yes.
    QCOMPARE(telnet.Ours(TC::ComPort), TC::State::Yes);
    QCOMPARE(telnet.Theirs(TC::Binary), TC::State::Yes);
    // Asked again for a state already held: still nothing.
    telnet.Receive(Bytes({255, 253, 44, 255, 251, 0}), answer, subs);
    QCOMPARE(answer, QByteArray());
    // Turned off once it was on: acknowledged once, and not again.
    telnet.Receive(Bytes({255, 254, 3, 255, 254, 3, 255, 252, 0, 255, 252, 0}), answer, subs);
    // Two DONT 3 draw one WONT 3 and two WONT 0 draw one DONT 0: only the change of state is
    // acknowledged.
    QCOMPARE(answer, Bytes({255, 252, 3, 255, 254, 0}));
    QVERIFY(!telnet.Refused(TC::SuppressGoAhead)); // it had agreed first

    TC refused(true);
    refused.Start();
    answer.clear();
    refused.Receive(Bytes({255, 254, 44}), answer, subs);
    QCOMPARE(answer, QByteArray()); // a refusal is no request
    // The refusal is remembered and our side stays No; the "option refused" row of openErrors
    // shows how the open reports this.
    QVERIFY(refused.Refused(TC::ComPort));
    QCOMPARE(refused.Ours(TC::ComPort), TC::State::No);

    TC raw(false);
    // Built with false, the client's Start does not offer WILL 44.
    QVERIFY(!raw.Start().contains(Bytes({255, 251, 44})));
}

void TestNetPorts::sendingEscapes()
{
    TC telnet(true);
    telnet.Start();
    // Before the server agreed to binary: a lone CR goes with a NUL.
    QCOMPARE(telnet.Escape(Bytes({'a', '\r', 'b', '\r', '\n', 255, '\r'})),
             Bytes({'a', '\r', 0, 'b', '\r', '\n', 255, 255, '\r', 0}));
    QByteArray answer;
    QList<TC::Subnegotiation> subs;
    telnet.Receive(Bytes({255, 253, 0}), answer, subs);
    // After the server's DO 0 a lone CR goes as it is, while each 0xFF is still doubled: two in,
    // four out.
    QCOMPARE(telnet.Escape(Bytes({'a', '\r', 255, 255, 0})), Bytes({'a', '\r', 255, 255, 255, 255, 0}));
    // A value holding 0xFF in a request is doubled too.
    QCOMPARE(Rfc2217::Request(Rfc2217::SetBaudRate, Rfc2217::BaudValue(0x0100FFFF)),
             Bytes({255, 250, 44, 1, 1, 0, 255, 255, 255, 255, 255, 240}));
}

void TestNetPorts::openSetsTheLineAndChecksTheAnswers_data()
{
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<bool>("answerControl");
    // Each request is the RFC 2217 command number the server received and its value, in order: two
    // line-control requests (5), then baud (1), data size (2), parity (3) and stop bits (4).
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<QStringList>("notes");

    // 9600 is 0x2580 in four bytes; DTR on and RTS off show as control values 8 and 12, against 9
    // and 11 in the next row.
    QTest::newRow("9600 none 1, DTR on, RTS off")
        << quint32(9600) << int(TComm::None) << int(TComm::_1) << true << false << true
        << Requests{{5, Bytes({8})}, {5, Bytes({12})}, {1, Bytes({0, 0, 0x25, 0x80})}, {2, Bytes({8})}, {3, Bytes({1})}, {4, Bytes({1})}}
        << QStringList{};
    // 115200 is 0x0001C200; even parity is sent as 3 and two stop bits as 2, where the first row
    // has 1 and 1.
    QTest::newRow("115200 even 2, DTR off, RTS on")
        << quint32(115200) << int(TComm::Even) << int(TComm::_2) << false << true << true
        << Requests{{5, Bytes({9})}, {5, Bytes({11})}, {1, Bytes({0, 1, 0xC2, 0})}, {2, Bytes({8})}, {3, Bytes({3})}, {4, Bytes({2})}}
        << QStringList{};
    // With answerControl off the server leaves both line requests unanswered; the open still
    // succeeds and this note is expected instead, its %1 filled with the server's port.
    QTest::newRow("odd, lines unanswered as ser2net on a pty")
        << quint32(1200) << int(TComm::Odd) << int(TComm::_1) << false << false << false
        << Requests{{5, Bytes({9})}, {5, Bytes({12})}, {1, Bytes({0, 0, 4, 0xB0})}, {2, Bytes({8})}, {3, Bytes({2})}, {4, Bytes({1})}}
        << QStringList{QStringLiteral("rfc2217://127.0.0.1:%1: the server did not answer the DTR and RTS requests "
                                      "(ser2net does not on a port without modem lines); the line settings were "
                                      "answered and taken.")};
}

void TestNetPorts::openSetsTheLineAndChecksTheAnswers()
{
    QFETCH(quint32, baud);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    QFETCH(bool, answerControl);
    QFETCH(Requests, requests);
    QFETCH(QStringList, notes);

    Play play;
    play.answerControl = answerControl;
    play.byteByByte = true; // every answer split across segments
    PlayServer server(play);
    TComm comm;
    Received received(comm);
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    const std::optional<QString> failed = OpenAt(comm, name, baud, TComm::TParity(parity), TComm::TStopBits(stop), dtr, rts);
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    // The server saw exactly the row's requests in this order, which checks how each panel setting
    // is encoded.
    QCOMPARE(server.requests(), requests);
    // Binary and suppress-go-ahead both ways, and the option offered.
    const QList<QByteArray> verbs = server.verbs();
    // Each expected verb is the two bytes after IAC, so both sides of binary and suppress-go-ahead
    // and WILL 44 must have been sent.
    for (const QByteArray &asked : {Bytes({251, 0}), Bytes({253, 0}), Bytes({251, 3}), Bytes({253, 3}), Bytes({251, 44})})
        QVERIFY2(verbs.contains(asked), qPrintable(asked.toHex(' ')));
    // The port is known only once the server listens, so it is put into the expected notes here.
    for (QString &note : notes)
        note = note.arg(server.port());
    // Told after the open returned, as the panel tells the open first.
    QCOMPARE(received.notes, QStringList());
    QTRY_COMPARE(received.notes, notes);

    // A setting changed while open goes to the server at once.
    comm.setBaudRate(19200);
    // The test expects twice the row's count, so changing the baud sends the whole set again; baud
    // is third in each set, hence index size+2, now 0x4B00 = 19200.
    QTRY_COMPARE(server.requests().size(), requests.size() * 2);
    QCOMPARE(server.requests().at(requests.size() + 2), (QPair<int, QByteArray>{1, Bytes({0, 0, 0x4B, 0})}));
    // Its answers taken, nothing more was said (a request left unanswered
    // is told at the open only).
    QTRY_VERIFY(server.raw().size() > 0);
    QCOMPARE(received.notes, notes);
    comm.Close();
}

void TestNetPorts::settingRefusedFailsTheOpen_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("answered");
    QTest::addColumn<QString>("detail");
    // Each row's value differs from what is asked below (19200, 8 data bits, even, 2 stop bits,
    // DTR and RTS on); the detail names both, as 0x2580 read back as 9600 bit/s.
    QTest::newRow("baud") << 1 << Bytes({0, 0, 0x25, 0x80})
                          << "the server refused the baud rate: asked for 19200 bit/s, it answered 9600 bit/s.";
    QTest::newRow("data size") << 2 << Bytes({7})
                               << "the server refused the data size: asked for 8 data bits, it answered 7 data bits.";
    QTest::newRow("parity") << 3 << Bytes({1})
                            << "the server refused the parity: asked for even parity, it answered no parity.";
    QTest::newRow("stop bits") << 4 << Bytes({3})
                               << "the server refused the stop bits: asked for 2 stop bits, it answered 1.5 stop bits.";
    QTest::newRow("a line") << 5 << Bytes({9})
                            << "the server refused the DTR line: asked for DTR on, it answered DTR off.";
}

void TestNetPorts::settingRefusedFailsTheOpen()
{
    QFETCH(int, command);
    QFETCH(QByteArray, answered);
    QFETCH(QString, detail);
    Play play;
    // answerInstead replaces the server's answer to this one command with the row's value.
    play.answerInstead.insert(command, answered);
    PlayServer server(play);
    TComm comm;
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    // The text is OpenAt's "message | detail", and the detail starts with "Tried" and the port's
    // name.
    QCOMPARE(OpenAt(comm, name, 19200, TComm::Even, TComm::_2, true, true),
             QStringLiteral("Error opening serial port | Tried ") + name + QStringLiteral(": ") + detail);
    // Within 2 % is the rate asked for, as the serial ports judge it.
    if (command == 1) {
        // 0x4B20 is 19232 bit/s, 32 above 19200, about 0.17 %, so this answer counts as the rate
        // asked for and the open succeeds.
        PlayServer close(Played([](Play &p) { p.answerInstead.insert(1, Bytes({0, 0, 0x4B, 0x20})); }));
        QCOMPARE(OpenAt(comm, QStringLiteral("rfc2217://127.0.0.1:%1").arg(close.port()), 19200),
                 std::optional<QString>());
        comm.Close();
    }
}

void TestNetPorts::openErrors_data()
{
    QTest::addColumn<QString>("name"); // %1: the server's port
    QTest::addColumn<Play>("play");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("cause");
    // One closed port serves both refused rows, the raw and the RFC 2217 one, which must give the
    // same detail.
    const quint16 closed = ClosedPort();
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed) << Play{}
                             << QStringLiteral("connection refused. Is ser2net (or the device server) running and "
                                               "listening on that port?")
                             << int(OpenCause::ConnectionRefused);
    QTest::newRow("refused, raw") << QStringLiteral("socket://127.0.0.1:%1").arg(closed) << Play{}
                                  << QStringLiteral("connection refused. Is ser2net (or the device server) running "
                                                    "and listening on that port?")
                                  << int(OpenCause::ConnectionRefused);
    // The .invalid top-level name is reserved and never resolves, so the lookup fails without
    // depending on any real host.
    QTest::newRow("host not found") << QStringLiteral("rfc2217://board7.invalid:2001") << Play{}
                                    << QStringLiteral("host not found.") << int(OpenCause::HostNotFound);
    // Not a word of Telnet back: the server is most likely a raw TCP port.
    QTest::newRow("no answer") << QStringLiteral("rfc2217://127.0.0.1:%1") << Played([](Play &p) { p.silent = true; })
                               << QStringLiteral("no RFC 2217 answer within 5 s; if the server is a raw TCP port, "
                                                 "use socket://127.0.0.1:%1.")
                               << int(OpenCause::NoNegotiation);
    // The server declines option 44; that is reported as OpenCause::Other, apart from the silent
    // server's NoNegotiation.
    QTest::newRow("option refused") << QStringLiteral("rfc2217://127.0.0.1:%1") << Played([](Play &p) { p.refuseOption = true; })
                                    << QStringLiteral("the server does not take RFC 2217 (the COM Port Control "
                                                      "option); for a raw TCP port use socket://.")
                                    << int(OpenCause::Other);
    QTest::newRow("hung up while setting up")
        << QStringLiteral("rfc2217://127.0.0.1:%1") << Played([](Play &p) { p.closeAfterOption = 1000; })
        << QStringLiteral("the server closed the connection (its serial port may be missing or in use).")
        << int(OpenCause::Other);
    // No port, so the name fails to parse; the empty detail makes openErrors build the bad-name
    // text, which quotes the name.
    QTest::newRow("malformed") << QStringLiteral("socket://127.0.0.1") << Play{}
                               << QString() << int(OpenCause::BadNetName);
}

void TestNetPorts::openErrors()
{
    QFETCH(QString, name);
    QFETCH(Play, play);
    QFETCH(QString, detail);
    QFETCH(int, cause);
    PlayServer server(play);
    // Only names and details holding %1 take the server's port; the host-not-found and malformed
    // rows have none.
    if (name.contains(QLatin1String("%1")))
        name = name.arg(server.port());
    if (detail.contains(QLatin1String("%1")))
        detail = detail.arg(server.port());
    if (detail.isEmpty())
        detail = QStringLiteral("Tried \"%1\": a network port is written rfc2217://HOST:PORT or socket://HOST:PORT "
                                "(an IPv6 address in brackets, [::1]).").arg(name);
    else
        detail = QStringLiteral("Tried ") + name + QStringLiteral(": ") + detail;
    TComm comm;
    comm.setCommName(name);
    // Open is called with no settings, as only the failure matters here; reaching QFAIL means it
    // did not throw.
    try {
        comm.Open();
        QFAIL("opened");
    } catch (const ECommsError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Error opening serial port"));
        QCOMPARE(e.Detail(), detail);
        QCOMPARE(int(e.Cause()), cause);
    }
    // After any failed open the port reports closed and Write returns false.
    QVERIFY(!comm.Opened());
    QVERIFY(!comm.Write("x", 1));
}

// ser2net drops a connection (at once, or once it agreed to the option)
// while the connection before, through its other accepter, still lets go of
// the device: tried again a few times before the open fails.
void TestNetPorts::droppedConnectionIsTriedAgain_data()
{
    QTest::addColumn<int>("dropped");
    QTest::addColumn<bool>("afterOption"); // at once, or once the option is agreed
    QTest::addColumn<bool>("opens");
    QTest::newRow("at once, once") << 1 << false << true;
    QTest::newRow("after the option, once") << 1 << true << true;
    // DroppedTries - 1 drops still leave the last try to succeed; DroppedTries drops use up every
    // try.
    QTest::newRow("up to the last try") << NetLine::DroppedTries - 1 << false << true;
    QTest::newRow("every try") << NetLine::DroppedTries << false << false;
    QTest::newRow("every try, after the option") << NetLine::DroppedTries << true << false;
}

void TestNetPorts::droppedConnectionIsTriedAgain()
{
    QFETCH(int, dropped);
    QFETCH(bool, afterOption);
    QFETCH(bool, opens);
    // The conditional picks which Play field takes the drop count: drop at once on accept, or drop
    // once the option is agreed.
    PlayServer server(Played([dropped, afterOption](Play &p) { (afterOption ? p.closeAfterOption : p.dropFirst) = dropped; }));
    TComm comm;
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    const std::optional<QString> failed = OpenAt(comm, name);
    if (opens) {
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
        // One accepted connection for each dropped one, plus the one kept.
        QCOMPARE(server.accepted(), dropped + 1);
        QVERIFY(!server.requests().isEmpty()); // the line was set on the connection kept
    } else {
        QCOMPARE(failed, QStringLiteral("Error opening serial port | Tried ") + name
                             + QStringLiteral(": the server closed the connection (its serial port may be missing "
                                              "or in use)."));
        // On failure the server saw exactly DroppedTries connections, so no try is made beyond the
        // bound.
        QCOMPARE(server.accepted(), NetLine::DroppedTries);
    }
    comm.Close();
}

void TestNetPorts::bytesBothWaysWithIacInside_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("rfc2217") << "rfc2217" << false;
    QTest::newRow("rfc2217 on [::1]") << "rfc2217" << true;
    QTest::newRow("socket") << "socket" << false;
}

void TestNetPorts::bytesBothWaysWithIacInside()
{
    QFETCH(QString, scheme);
    QFETCH(bool, ipv6);
    // Only the rfc2217 scheme speaks Telnet; socket is a plain TCP stream.
    const bool telnet = scheme == QLatin1String("rfc2217");
    // A reply holding 0xFF, and bytes that would be Telnet commands if a
    // raw port took them for any.
    const QByteArray reply = QByteArray("COMP01:") + Bytes({255, 255, 0x03, 255, 250, 44, 255, 240, 'E', 'N', 'D'});
    Play play;
    play.telnet = telnet;
    play.reply = reply;
    play.byteByByte = true;
    // The ipv6 row listens on ::1, and the name below puts that address in brackets.
    PlayServer server(play, ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    TComm comm;
    Received received(comm);
    const QString name = scheme + QStringLiteral("://") + (ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"))
        + QLatin1Char(':') + QString::number(server.port());
    const std::optional<QString> failed = OpenAt(comm, name);
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    // The command carries two 0xFF data bytes, so on the Telnet wire each is doubled and four go
    // out.
    const QByteArray command = QByteArray("PPPPPP#COMP01") + Bytes({255, 255}) + QByteArray("#");
    QVERIFY(comm.Write(command.constData(), command.size()));
    QTRY_COMPARE(received.bytes, reply);
    QCOMPARE(server.data(), command);
    // In both cases the server's data() equals the command; for Telnet its raw() ends with each
    // 0xFF doubled, and for a raw port raw() is the command itself.
    if (telnet)
        QVERIFY(server.raw().endsWith(QByteArray("PPPPPP#COMP01") + Bytes({255, 255, 255, 255}) + QByteArray("#")));
    else
        QCOMPARE(server.raw(), command); // no Telnet at all on a raw port
    // Neither the 0xFF in the reply nor the Telnet-like bytes after it may end the connection.
    QVERIFY(!received.hungUp);
    comm.Close();
}

void TestNetPorts::serverGoneWhileOpenIsALoss_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
}

void TestNetPorts::serverGoneWhileOpenIsALoss()
{
    QFETCH(bool, telnet);
    Play play;
    play.telnet = telnet;
    play.reply = "OK";
    // The server sends "OK" and then hangs up, so the loss follows data in the same stream.
    play.closeAfterReply = true;
    PlayServer server(play);
    TComm comm;
    Received received(comm);
    const QString name = (telnet ? QStringLiteral("rfc2217") : QStringLiteral("socket"))
        + QStringLiteral("://127.0.0.1:%1").arg(server.port());
    QVERIFY(!OpenAt(comm, name));
    QVERIFY(comm.Write("PPPPPP#VAR#", 11));
    QTRY_VERIFY(received.hungUp);
    // The reply that came before the end is delivered before the loss.
    QCOMPARE(received.hungUpWith, QByteArray("OK"));
    // The loss leaves the port closed, and writing afterwards fails.
    QVERIFY(!comm.Opened());
    QVERIFY(!comm.Write("x", 1));
}

void TestNetPorts::scanSkipsNetworkNames()
{
    const QStringList ports{QStringLiteral("rfc2217://127.0.0.1:%1").arg(ClosedPort()), QStringLiteral("socket://[::1]:7")};
    // With an empty first argument and a network name, the candidate list is that name alone.
    QCOMPARE(ScanCandidates({}, ports.at(0)), QStringList{ports.at(0)});
    ScanOptions options;
    options.stableName = [](const QString &) { return QString(); };
    // Both names come back Skipped with the same text, one pointing at a closed port and one at
    // port 7 on ::1.
    const QList<PortScan> scans = ScanPorts(ports, options);
    QCOMPARE(scans.size(), 2);
    for (const PortScan &scan : scans) {
        QCOMPARE(scan.result, PortScan::Skipped);
        QCOMPARE(PortScanText(scan), scan.port + QStringLiteral(": a network port, skipped: only serial ports are scanned"));
    }
}

// The server hangs up in the middle of a reply: vmuxctl reports a lost
// line with what had come, never a reply.
void TestNetPorts::replyCutByTheServerIsALoss_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
}

void TestNetPorts::replyCutByTheServerIsALoss()
{
    QFETCH(bool, telnet);
    Play play;
    play.telnet = telnet;
    // Ten bytes, which is where the "10 bytes came" in the expected text comes from.
    play.reply = "VELLUMAR M";
    play.closeAfterReply = true;
    PlayServer server(play);
    const QString name = (telnet ? QStringLiteral("rfc2217") : QStringLiteral("socket"))
        + QStringLiteral("://127.0.0.1:%1").arg(server.port());
    const QString lost = QStringLiteral("communication query: the line was lost during the reply (10 bytes came)");

    // Exit 4 with nothing on stdout is the lost-line case; the message is one stderr line with the
    // port's name in front.
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), name, QStringLiteral("info")});
    QVERIFY2(run.exit == 4, Shown(run));
    QVERIFY2(run.out.isEmpty(), Shown(run));
    QVERIFY2(run.err.split('\n').contains((name + QStringLiteral(": ") + lost).toUtf8()), Shown(run));

    // In JSON the same loss is status 4 with the text as summary and an empty reply, so part of a
    // reply is never passed off as an answer.
    const CtlRun json = RunVmuxctl({QStringLiteral("-p"), name, QStringLiteral("--json"), QStringLiteral("info")});
    QVERIFY2(json.exit == 4, Shown(json));
    const QJsonObject result =
        QJsonDocument::fromJson(json.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("status")).toInt(), 4);
    QCOMPARE(result.value(QStringLiteral("summary")).toString(), lost);
    QCOMPARE(result.value(QStringLiteral("reply")).toString(), QString());
    // Asked once on each connection: a lost line is not asked again.
    QCOMPARE(server.data(), QByteArray("PPPPPP#VAR#PPPPPP#VAR#"));
}

// A server that asks for one option without end gets one answer: what goes
// back never grows with what comes.
void TestNetPorts::optionFloodIsAnsweredOnce()
{
    TC telnet(true);
    telnet.Start();
    QByteArray block;
    // 20000 WILL 200 make a 60000-byte block, fed five times: 300000 bytes in, still one DONT 200
    // out, and the client marks itself flooded.
    for (int i = 0; i < 20000; ++i)
        block += Bytes({255, 251, 200});
    QByteArray answer;
    QList<TC::Subnegotiation> subs;
    QByteArray data;
    for (int round = 0; round < 5; ++round)
        data += telnet.Receive(block, answer, subs);
    QCOMPARE(data, QByteArray());
    QCOMPARE(answer, Bytes({255, 254, 200}));
    QVERIFY(telnet.Flooded());
}

// Commands in a row with no data between them: up to the bound they are a
// server's business; one more is a flood, and nothing after it is taken.
void TestNetPorts::floodIsCountedSinceTheLastData_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("flooded");
    QTest::addColumn<QByteArray>("data");
    // nop is IAC NOP; this many of them in a row is the most still allowed.
    const int most = TC::MaxCommandsWithoutData;
    const QByteArray nop = Bytes({255, 241});
    QTest::newRow("as many as allowed") << nop.repeated(most) + "d" << false << QByteArray("d");
    QTest::newRow("one more") << nop.repeated(most + 1) + "d" << true << QByteArray();
    QTest::newRow("data between starts the count again")
        << nop.repeated(most) + "a" + nop.repeated(most) + "b" << false << QByteArray("ab");
    // A doubled 0xFF is data and starts the count again, so two full runs around it stay within
    // the bound and one 0xFF comes out.
    QTest::newRow("a doubled 0xFF is data") << nop.repeated(most) + Bytes({255, 255}) + nop.repeated(most) << false
                                            << Bytes({255});
    // Data before the flood comes out, but nothing after it, not even the "late" bytes.
    QTest::newRow("data before the flood is kept") << "ok" + nop.repeated(most + 1) + "late" << true << QByteArray("ok");
    QTest::newRow("subnegotiations count")
        << Bytes({255, 250, 44, 107, 0, 255, 240}).repeated(most + 1) + "d" << true << QByteArray();
    QTest::newRow("option requests count") << Bytes({255, 252, 7}).repeated(most + 1) + "d" << true << QByteArray();
}

void TestNetPorts::floodIsCountedSinceTheLastData()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, flooded);
    QFETCH(QByteArray, data);
    // Each stream is fed whole, in 1000-byte pieces and in 7-byte pieces, so the count must carry
    // across Receive calls.
    for (const qsizetype piece : {stream.size(), qsizetype(1000), qsizetype(7)}) {
        TC telnet(true);
        telnet.Start();
        QByteArray got, answer;
        QList<TC::Subnegotiation> subs;
        for (qsizetype at = 0; at < stream.size(); at += piece)
            got += telnet.Receive(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)), answer, subs);
        QCOMPARE(telnet.Flooded(), flooded);
        QCOMPARE(got, data);
        // Subnegotiations stop being collected at the flood, so the list never goes past the
        // bound.
        QVERIFY(subs.size() <= TC::MaxCommandsWithoutData);
    }
}

// A server that sends Telnet commands and never data is let go, at the open
// or once it is open, and vmuxctl names why.
void TestNetPorts::floodingServerIsDropped_data()
{
    QTest::addColumn<Play>("play");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // %1: the port's name
    // The expected text carries the bound itself, so it follows any change to
    // TC::MaxCommandsWithoutData.
    const QString flood = QStringLiteral("the server sent more than %1 Telnet commands without data; closed.")
                              .arg(TC::MaxCommandsWithoutData);
    // A flood from the first byte fails the open, exit 3; a flood once the line works is a loss
    // during the query, exit 4, with the flood as its detail line.
    QTest::newRow("WILL 200 from its first byte")
        << Played([](Play &p) { p.hostile = Play::Hostile::FloodAtOnce; }) << 3
        << QStringLiteral("%1: Error opening serial port\n  Tried %1: ") + flood + QLatin1Char('\n');
    QTest::newRow("WILL 200 once a command came")
        << Played([](Play &p) { p.hostile = Play::Hostile::FloodOnData; }) << 4
        << QStringLiteral("%1: communication query: the line was lost (unplugged?)\n  ") + flood + QLatin1Char('\n');
    QTest::newRow("NOP once a command came")
        << Played([](Play &p) {
               p.hostile = Play::Hostile::FloodOnData;
               p.floodUnit = Bytes({255, 241});
           })
        << 4 << QStringLiteral("%1: communication query: the line was lost (unplugged?)\n  ") + flood + QLatin1Char('\n');
    // Turning binary off and on by turns also counts as commands, though each pair changes a
    // state.
    QTest::newRow("DO and DONT BINARY by turns once a command came")
        << Played([](Play &p) {
               p.hostile = Play::Hostile::FloodOnData;
               p.floodUnit = Bytes({255, 254, 0, 255, 253, 0});
           })
        << 4 << QStringLiteral("%1: communication query: the line was lost (unplugged?)\n  ") + flood + QLatin1Char('\n');
}

void TestNetPorts::floodingServerIsDropped()
{
    QFETCH(Play, play);
    QFETCH(int, exit);
    QFETCH(QString, said);
    PlayServer server(play);
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), name, QStringLiteral("info")});
    QVERIFY2(run.exit == exit, Shown(run));
    // The whole of stderr is compared, %1 being the port's name in both places, and nothing may go
    // to stdout.
    QCOMPARE(QString::fromUtf8(run.err), said.arg(name));
    QCOMPARE(run.out, QByteArray());
    // A non-zero flooded() shows the server did reach its flood, so the exit is not for another
    // reason.
    QVERIFY(server.flooded() > 0);
}

// The window hears of it in its traffic log, and the loss as of any line.
void TestNetPorts::floodTellsThePanel()
{
    PlayServer server(Played([](Play &p) { p.hostile = Play::Hostile::FloodOnData; }));
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, name));
    Find<QPushButton>(form, "Button49")->click(); // the System Parameters page's Query
    // The panel shows only its usual connection-lost error, and the port is marked closed.
    QTRY_COMPARE(recorder.errors(), QStringList{QStringLiteral("Serial port connection lost.")});
    QVERIFY(!form.PortOpen);
    // The model is flushed first so the flood's line is among those read; the line must end with
    // the port's name and the flood text.
    form.trafficLog().model()->flush();
    const QStringList lines = form.trafficLog().model()->lines();
    const QString told = name + QStringLiteral(": the server sent more than %1 Telnet commands without data; closed.")
                                    .arg(TC::MaxCommandsWithoutData);
    QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.endsWith(told); }),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

// A server that stops reading: what waits to go out is bounded, and past
// the bound the connection is let go.
void TestNetPorts::serverThatTakesNothingIsDropped()
{
    // The wait for '#' makes sure the command's data has reached the server before the large
    // writes start.
    PlayServer server(Played([](Play &p) { p.hostile = Play::Hostile::DeafOnData; }));
    TComm comm;
    Received received(comm);
    QVERIFY(!OpenAt(comm, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port())));
    QVERIFY(comm.Write("PPPPPP#QX1#", 11));
    QTRY_VERIFY(server.data().contains('#'));
    // Far more than the system's buffers on both ends hold.
    const QByteArray block(1024 * 1024, 'x');
    // At most 64 writes of 1 MiB, stopping as soon as the port closes; the expected fault gives
    // MaxUnsentBytes in whole MiB by integer division.
    for (int i = 0; i < 64 && comm.Opened(); ++i)
        comm.Write(block.constData(), block.size());
    QTRY_VERIFY(received.hungUp);
    QVERIFY(!comm.Opened());
    QCOMPARE(received.faults, QStringList{QStringLiteral("the server takes nothing sent to it (more than %1 MiB wait to "
                                                         "go out); closed.")
                                              .arg(NetLine::MaxUnsentBytes / (1024 * 1024))});
}

// RFC 2217: an answer that came before its request is no answer to it; the
// answers that follow the requests decide the open.
void TestNetPorts::answersBeforeTheirRequestDoNotCount_data()
{
    QTest::addColumn<Play>("play");
    QTest::addColumn<QString>("detail"); // empty: the open goes through
    // Asked for: 19200 bit/s, even parity, 2 stop bits, DTR and RTS on.
    QTest::newRow("early answers agree, the real ones refuse")
        << Played([](Play &p) {
               // The early answers all agree, down to 0x4B00 = 19200, but the answer after the
               // real baud request is 0x2580 = 9600, so the open fails on that.
               p.answerEarly = {{5, Bytes({8})}, {5, Bytes({11})}, {1, Bytes({0, 0, 0x4B, 0})}, {2, Bytes({8})},
                                {3, Bytes({3})}, {4, Bytes({2})}};
               p.answerInstead = {{1, Bytes({0, 0, 0x25, 0x80})}};
           })
        << QStringLiteral("the server refused the baud rate: asked for 19200 bit/s, it answered 9600 bit/s.");
    QTest::newRow("early answers refuse, the real ones agree")
        << Played([](Play &p) {
               // Here the early answers say 9600 and no parity (1), yet the open is expected to go
               // through, so only the answers after the requests are judged.
               p.answerEarly = {{5, Bytes({8})}, {5, Bytes({11})}, {1, Bytes({0, 0, 0x25, 0x80})}, {2, Bytes({8})},
                                {3, Bytes({1})}, {4, Bytes({2})}};
           })
        << QString();
}

void TestNetPorts::answersBeforeTheirRequestDoNotCount()
{
    QFETCH(Play, play);
    QFETCH(QString, detail);
    PlayServer server(play);
    TComm comm;
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    const std::optional<QString> failed = OpenAt(comm, name, 19200, TComm::Even, TComm::_2, true, true);
    if (detail.isEmpty())
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    else
        QCOMPARE(failed, QStringLiteral("Error opening serial port | Tried ") + name + QStringLiteral(": ") + detail);
    comm.Close();
}

// While open, an answer to nothing asked tells nothing: no refusal noted.
void TestNetPorts::unaskedAnswerWhileOpenIsNoRefusal()
{
    Play play;
    play.reply = "OK";
    play.beforeReply = Bytes({255, 250, 44, 101, 0, 0, 0x12, 0xC0, 255, 240}); // 4800 bit/s, asked for by nobody
    PlayServer server(play);
    TComm comm;
    Received received(comm);
    // The open asks 9600, so the 4800 answer sent before the reply disagrees with the line's
    // setting and still draws no note.
    QVERIFY(!OpenAt(comm, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port())));
    QVERIFY(comm.Write("PPPPPP#VAR#", 11));
    QTRY_COMPARE(received.bytes, QByteArray("OK"));
    // A note is told before the bytes that came after it.
    QCOMPARE(received.notes, QStringList());
    comm.Close();
}

// A 0xFF the server did not double, before a byte that is no Telnet
// command: both bytes are received as they came, and the fault is told
// before them, so whoever awaits a reply knows it is not whole.
void TestNetPorts::strayIacIsToldBeforeItsBytes()
{
    Play play;
    // The 0xFF sits at index 4, after "VELL" and before 'U' (0x55), which is no Telnet command;
    // undoubled sends it as a single byte.
    play.reply = QByteArray("VELL\xff" "UMAR MUX V1.0 OK");
    play.undoubled = true;
    PlayServer server(play);
    TComm comm;
    Received received(comm);
    QVERIFY(!OpenAt(comm, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port())));
    QVERIFY(comm.Write("PPPPPP#VAR#", 11));
    QTRY_COMPARE(received.bytes, play.reply);
    QCOMPARE(received.faults, QStringList{QStringLiteral("the server broke the Telnet protocol: 0xFF followed by 0x55, "
                                                         "which is no Telnet command (a 0xFF in the data not doubled?); "
                                                         "the reply it came in is not whole.")});
    // faultAt is the byte count when the fault was told; at most 4 means no byte from the 0xFF on
    // had been delivered yet.
    QVERIFY(received.faultAt.at(0) <= play.reply.indexOf('\xff'));
    QVERIFY(!received.hungUp); // the connection stays
    comm.Close();
}

// The same before vmuxctl: the reply it came in is not whole, and it does
// not call it answered.
void TestNetPorts::strayIacSpoilsTheReply_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("plain") << false;
    QTest::newRow("json") << true;
}

void TestNetPorts::strayIacSpoilsTheReply()
{
    QFETCH(bool, json);
    Play play;
    play.reply = QByteArray("VELL\xff" "UMAR MUX V1.0 OK");
    play.undoubled = true;
    PlayServer server(play);
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    QStringList arguments{QStringLiteral("-p"), name, QStringLiteral("info")};
    if (json)
        arguments.prepend(QStringLiteral("--json"));
    const CtlRun run = RunVmuxctl(arguments);
    // Exit 4 even though every byte came: vmuxctl tries the damaged reply 3 times and then reports
    // failure with the fault as detail.
    QVERIFY2(run.exit == 4, Shown(run));
    const QString fault = QStringLiteral("the server broke the Telnet protocol: 0xFF followed by 0x55, which is no "
                                         "Telnet command (a 0xFF in the data not doubled?); the reply it came in is "
                                         "not whole.");
    const QString failed = QStringLiteral("communication query: a damaged reply after 3 tries");
    if (!json) {
        QCOMPARE(run.out, QByteArray());
        // Plain output is the port's name and the summary, then the fault indented on a line of
        // its own.
        QCOMPARE(QString::fromUtf8(run.err), name + QStringLiteral(": ") + failed + QStringLiteral("\n  ") + fault + QLatin1Char('\n'));
        return;
    }
    const QJsonObject result = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    // JSON gives status 4, the same summary, and the fault as the only entry of details.
    QCOMPARE(result.value(QStringLiteral("status")).toInt(), 4);
    QCOMPARE(result.value(QStringLiteral("summary")).toString(), failed);
    QCOMPARE(result.value(QStringLiteral("details")).toArray(), QJsonArray{fault});
}

// The window's Read board asks again and stops at the step, as for a reply
// it cannot read; the traffic log says why.
void TestNetPorts::panelBoardRunTakesNoDamagedReply()
{
    Play play;
    // The 0xFF comes after "MOD:1" and before 'B' (0x42), which the traffic-log filter below
    // names.
    play.reply = QByteArray("MOD:1\xff" "BAZ:300BAA:300BAB:300BAC:300OTM:010RTM:010ODM:010");
    play.undoubled = true;
    PlayServer server(play);
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, name));
    Find<QPushButton>(form, "ReadBoardButton")->click();
    const auto status = [&form] { return Find<QLabel>(form, "StatusLine")->text(); };
    // Stopping at 1 means the first step, the system parameters, got no usable reply; the rest of
    // the text depends on how many steps the run has.
    QTRY_VERIFY2(status().startsWith(QStringLiteral("Read board stopped at 1 of ")), qPrintable(status()));
    QVERIFY2(status().contains(QStringLiteral("(system parameters: a damaged reply after 3 tries)")), qPrintable(status()));
    form.trafficLog().model()->flush();
    const QStringList lines = form.trafficLog().model()->lines();
    // Three log lines, one for each try, show every retry met the same fault.
    QCOMPARE(lines.filter(name + QStringLiteral(": the server broke the Telnet protocol: 0xFF followed by 0x42")).size(), 3);
    // No error message and the port still open: a damaged reply stops the run but is not a loss of
    // the line.
    QCOMPARE(recorder.errors(), QStringList());
    QVERIFY(form.PortOpen);
}

// QTEST_MAIN creates the application object and runs every slot; the .moc include supplies the
// code Q_OBJECT needs.
QTEST_MAIN(TestNetPorts)
#include "tst_netports.moc"
