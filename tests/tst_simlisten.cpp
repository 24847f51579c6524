// vmux-sim --listen: one board over raw TCP, as a panel on another machine
// (Windows) reaches it through socket://HOST:PORT. The board outlives its
// connections, takes one at a time, and drop and plug take the port away
// and give it back.
#include "ctlprogram.h"
#include "simprogram.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A raw connection to the board: one command, its whole reply.
QByteArray Ask(QTcpSocket &socket, const QByteArray &command, qsizetype replyBytes)
{
    socket.write(command);
    QByteArray reply;
    while (reply.size() < replyBytes && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply;
}

// Connected, or the socket's error.
QString Connect(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000) ? QString() : socket.errorString();
}

quint16 PortOf(const QString &url)
{
    return quint16(url.section(QLatin1Char(':'), -1).toUInt());
}

} // namespace

class TestSimListen : public QObject {
    Q_OBJECT

private slots:
    void vmuxctlWritesThenReadsTheSameBoard();
    void oneConnectionAtATime();
    void dropAndPlugTakeThePortAwayAndBack();
    void listenThatCannotBeDoneEndsTheSimulator_data();
    void listenThatCannotBeDoneEndsTheSimulator();
};

void TestSimListen::vmuxctlWritesThenReadsTheSameBoard()
{
    SimProgram sim({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}, false);
    QVERIFY(QRegularExpression(QStringLiteral("^socket://127\\.0\\.0\\.1:[1-9][0-9]*$")).match(sim.path).hasMatch());

    const CtlRun info = RunVmuxctl({QStringLiteral("-p"), sim.path, QStringLiteral("info")});
    QVERIFY2(info.exit == 0 && info.out.contains("VELLUMAR MUX V1.0 OK"), Shown(info));

    // Each run is a connection of its own; what one wrote the next reads.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("board.json"));
    const CtlRun read = RunVmuxctl({QStringLiteral("-p"), sim.path, QStringLiteral("read"), QStringLiteral("-o"), file});
    QVERIFY2(read.exit == 0, Shown(read));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QByteArray text = saved.readAll();
    saved.close();
    const QRegularExpression mode0(QStringLiteral("\"mode0\": *[0-9]+"));
    QVERIFY(mode0.match(QString::fromUtf8(text)).hasMatch());
    text = QString::fromUtf8(text).replace(mode0, QStringLiteral("\"mode0\": 42")).toUtf8();
    QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate) && saved.write(text) == text.size());
    saved.close();
    const CtlRun write = RunVmuxctl({QStringLiteral("-p"), sim.path, QStringLiteral("write"), file});
    QVERIFY2(write.exit == 0, Shown(write));
    QVERIFY(sim.control("state").contains("OTM:042"));
    const CtlRun again = RunVmuxctl({QStringLiteral("-p"), sim.path, QStringLiteral("read")});
    QVERIFY2(again.exit == 0, Shown(again));
    QCOMPARE(again.out, text);
}

void TestSimListen::oneConnectionAtATime()
{
    SimProgram sim({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}, false);
    QVERIFY(!sim.path.isEmpty());
    QTcpSocket first;
    QCOMPARE(Connect(first, PortOf(sim.path)), QString());
    QCOMPARE(Ask(first, "PPPPPP#VAR#", 20), QByteArray("VELLUMAR MUX V1.0 OK"));

    // The board has one master line: a second caller is let in and hung up on.
    QTcpSocket second;
    QCOMPARE(Connect(second, PortOf(sim.path)), QString());
    QVERIFY(second.state() == QAbstractSocket::UnconnectedState || second.waitForDisconnected(5000));
    QCOMPARE(Ask(first, "PPPPPP#VAR#", 20), QByteArray("VELLUMAR MUX V1.0 OK"));

    // Once the first has gone, the next is served.
    first.disconnectFromHost();
    QTcpSocket third;
    QCOMPARE(Connect(third, PortOf(sim.path)), QString());
    QCOMPARE(Ask(third, "PPPPPP#VAR#", 20), QByteArray("VELLUMAR MUX V1.0 OK"));
}

void TestSimListen::dropAndPlugTakeThePortAwayAndBack()
{
    SimProgram sim({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}, false);
    QVERIFY(!sim.path.isEmpty());
    const quint16 port = PortOf(sim.path);
    QTcpSocket client;
    QCOMPARE(Connect(client, port), QString());
    QCOMPARE(Ask(client, "PPPPPP#VAR#", 20), QByteArray("VELLUMAR MUX V1.0 OK"));

    // As a device server whose device is gone: the line ends, the port shuts.
    QCOMPARE(sim.control("drop"), QByteArray("ok drop"));
    QVERIFY(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(5000));
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(5000));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    // Plugged again on the same port, the answer its name.
    QCOMPARE(QString::fromUtf8(sim.control("plug")), sim.path);
    QTcpSocket back;
    QCOMPARE(Connect(back, port), QString());
    QCOMPARE(Ask(back, "PPPPPP#VAR#", 20), QByteArray("VELLUMAR MUX V1.0 OK"));
}

void TestSimListen::listenThatCannotBeDoneEndsTheSimulator_data()
{
    QTest::addColumn<QString>("address"); // "%1": a port something else listens on
    QTest::addColumn<QString>("told");

    QTest::newRow("no port") << "127.0.0.1" << "vmux-sim: --listen takes HOST:PORT, not 127.0.0.1";
    QTest::newRow("port not a number") << "127.0.0.1:http" << "vmux-sim: --listen takes HOST:PORT, not 127.0.0.1:http";
    QTest::newRow("port taken") << "127.0.0.1:%1" << "vmux-sim: cannot listen on 127.0.0.1:%1: Address already in use";
}

void TestSimListen::listenThatCannotBeDoneEndsTheSimulator()
{
    QFETCH(QString, address);
    QFETCH(QString, told);

    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    if (address.contains(QLatin1String("%1"))) {
        address = address.arg(taken.serverPort());
        told = told.arg(taken.serverPort());
    }
    QProcess sim;
    sim.start(QStringLiteral(VMUX_SIM_PROGRAM), {QStringLiteral("--listen"), address, QStringLiteral("--no-link")});
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 1);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    QCOMPARE(QString::fromUtf8(sim.readAllStandardError()).trimmed(), told);
}

QTEST_GUILESS_MAIN(TestSimListen)
#include "tst_simlisten.moc"
