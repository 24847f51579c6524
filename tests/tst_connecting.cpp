// A network port's open through the real window: while its server takes its
// time the window stays live and says what it waits for, Button1 (or the
// window's close) gives the wait up at once, and a server that never
// speaks RFC 2217 is named as the likely raw TCP port it is.
#include "controls.h"
#include "ctlprogram.h"
#include "recorder.h"
#include "ser2netprogram.h"
#include "simprogram.h"
#include "tform1.h"
#include "trafficlogwindow.h"

#include <QEvent>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port that listens and never takes a connection: its backlog
// is full, so the system leaves every new connection's first packet
// unanswered and a connect waits until it gives up.
class FullBacklog {
public:
    FullBacklog()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Connections that nobody accepts, until one is left waiting: the
        // queue is full from then on.
        for (int i = 0; i < 16 && !full_; ++i) {
            QTcpSocket *filler = new QTcpSocket;
            fillers_.emplace_back(filler);
            filler->connectToHost(QHostAddress::LocalHost, port_);
            full_ = !filler->waitForConnected(500);
        }
    }
    ~FullBacklog()
    {
        fillers_.clear();
        if (listener_ >= 0)
            ::close(listener_);
    }
    bool full() const { return full_; }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    bool full_ = false;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
};

// Counts what a widget paints.
class Paints : public QObject {
public:
    explicit Paints(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

QString Status(const TForm1 &form)
{
    return Find<QLabel>(form, "StatusLine")->text();
}

QPushButton *Button1(const TForm1 &form)
{
    return Find<QPushButton>(form, "Button1");
}

// "rfc2217://HOST:PORT" -> "HOST:PORT"
QString HostAndPort(const QString &name)
{
    return name.mid(name.indexOf(QLatin1String("://")) + 3);
}

QString NoNegotiation(const QString &name)
{
    return QStringLiteral("no RFC 2217 answer within 5 s; if the server is a raw TCP port, use socket://")
        + HostAndPort(name) + QLatin1Char('.');
}

} // namespace

class TestConnecting : public QObject {
    Q_OBJECT

private slots:
    void windowStaysLiveAndCancels_data();
    void windowStaysLiveAndCancels();
    void failureIsToldOnceItHasFailed();
    void rawServerIsNamedByVmuxctl_data();
    void rawServerIsNamedByVmuxctl();
    void serialOpenStaysAsItWas();
};

void TestConnecting::windowStaysLiveAndCancels_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("accepts"); // a server that takes the connection and says nothing
    QTest::addColumn<bool>("byClose"); // the window's close gives the wait up, not Button1
    QTest::newRow("rfc2217, silent server") << "rfc2217" << true << false;
    QTest::newRow("rfc2217, never accepts") << "rfc2217" << false << false;
    QTest::newRow("socket, never accepts") << "socket" << false << false;
    QTest::newRow("rfc2217, silent server, window closed") << "rfc2217" << true << true;
    QTest::newRow("socket, never accepts, window closed") << "socket" << false << true;
}

void TestConnecting::windowStaysLiveAndCancels()
{
    QFETCH(QString, scheme);
    QFETCH(bool, accepts);
    QFETCH(bool, byClose);
    QTcpServer silent;
    FullBacklog backlog;
    quint16 port = 0;
    if (accepts) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        port = silent.serverPort();
    } else {
        if (!backlog.full())
            QSKIP("this system takes connections beyond a listener's backlog");
        port = backlog.port();
    }
    const QString name = scheme + QStringLiteral("://127.0.0.1:%1").arg(port);

    MessageRecorder recorder;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Each counts only while the window waits for the server.
    const auto waiting = [&form] { return Button1(form)->text() == QStringLiteral("Cancel"); };
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] { ticks += waiting() ? 1 : 0; });
    ticker.start();
    Paints paints(Find<QLabel>(form, "StatusLine"));

    Find<QComboBox>(form, "SPREALCOM")->setEditText(name);
    Button1(form)->click();
    // The press is over before the server has said a word: the window
    // says what it waits for, and Button1 gives the wait up.
    QCOMPARE(Status(form), QStringLiteral("Connecting to ") + name + QStringLiteral("\u2026"));
    QVERIFY(waiting());
    QVERIFY(!form.PortOpen);
    QCOMPARE(recorder.errors(), QStringList());

    // Timers tick, clicks are answered and the window repaints meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 3; }, 30000));
    Find<QPushButton>(form, "LogButton")->click();
    QVERIFY(form.trafficLogWindow() && form.trafficLogWindow()->isVisible());
    const int painted = paints.count;
    Find<QLabel>(form, "StatusLine")->update();
    QVERIFY(QTest::qWaitFor([&] { return paints.count > painted && waiting(); }, 30000));
    QVERIFY2(waiting(), qPrintable(Status(form)));

    if (byClose) {
        form.close();
        QVERIFY(!form.isVisible());
    } else {
        Button1(form)->click();
    }
    // Given up at once: told before the press or the close is over.
    QCOMPARE(Status(form), QStringLiteral("Stopped connecting to ") + name + QLatin1Char('.'));
    QCOMPARE(Button1(form)->text(), QStringLiteral("Open"));
    QVERIFY(!form.PortOpen);
    QVERIFY(!form.Comm1->Opening());
    if (accepts) {
        // The connection is let go, not left to run out its time.
        QVERIFY(silent.hasPendingConnections() || silent.waitForNewConnection(30000));
        std::unique_ptr<QTcpSocket> client(silent.nextPendingConnection());
        QVERIFY(client->state() == QAbstractSocket::UnconnectedState
                || QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 30000));
    }
    // The line is free for the next open at once: a server that takes it.
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    const QString next = QStringLiteral("socket://127.0.0.1:%1").arg(raw.serverPort());
    QVERIFY2(OpenLinkOn(form, next), qPrintable(Status(form)));
    QCOMPARE(Button1(form)->text(), QStringLiteral("Close"));
    // The open given up never tells an outcome, not even late.
    QCOMPARE(recorder.errors(), QStringList());
    QVERIFY(form.PortOpen);
}

// An open that fails is told as a serial port's is, once it has failed:
// the status line and one error box with the reason.
void TestConnecting::failureIsToldOnceItHasFailed()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort());
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(!OpenLinkOn(form, name));
    QCOMPARE(recorder.errors(), QStringList{QStringLiteral("Error opening serial port.")});
    QCOMPARE(recorder.errorDetails(), QStringList{QStringLiteral("Tried ") + name + QStringLiteral(": ")
                                                  + NoNegotiation(name)});
    QCOMPARE(Status(form), QStringLiteral("Could not open ") + name + QStringLiteral(": ") + NoNegotiation(name));
    QCOMPARE(Button1(form)->text(), QStringLiteral("Open"));
    QVERIFY(Button1(form)->isEnabled());
    QVERIFY(!form.PortOpen);
}

// rfc2217:// on a raw TCP port: a server of the test's own that says
// nothing, and ser2net's raw accepter, which hands the option's request to
// the device and nothing back.
void TestConnecting::rawServerIsNamedByVmuxctl_data()
{
    QTest::addColumn<bool>("ser2net");
    QTest::newRow("a silent raw server") << false;
    QTest::newRow("ser2net's raw accepter") << true;
}

void TestConnecting::rawServerIsNamedByVmuxctl()
{
    QFETCH(bool, ser2net);
    QTcpServer silent;
    std::unique_ptr<SimProgram> sim;
    std::unique_ptr<Ser2netProgram> server;
    QString name;
    if (ser2net) {
        sim = std::make_unique<SimProgram>();
        QVERIFY(!sim->path.isEmpty());
        server = std::make_unique<Ser2netProgram>(QStringList{sim->link});
        QVERIFY2(server->start(), qPrintable(server->error));
        name = QStringLiteral("rfc2217://") + HostAndPort(server->raw(0));
    } else {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort());
    }
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), name, QStringLiteral("info")});
    QVERIFY2(run.exit == 3, Shown(run));
    QCOMPARE(QString::fromUtf8(run.err), name + QStringLiteral(": Error opening serial port\n  Tried ") + name
                                             + QStringLiteral(": ") + NoNegotiation(name) + QLatin1Char('\n'));
}

// A serial port's open is waited for by the press, as it always was: a
// failure is told before the press is over.
void TestConnecting::serialOpenStaysAsItWas()
{
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(QStringLiteral("/dev/vmux-no-such-port"));
    Button1(form)->click();
    QCOMPARE(recorder.errors(), QStringList{QStringLiteral("Error opening serial port.")});
    QVERIFY(Status(form).startsWith(QStringLiteral("Could not open /dev/vmux-no-such-port: ")));
    QCOMPARE(Button1(form)->text(), QStringLiteral("Open"));
    QVERIFY(!form.Comm1->Opening());
}

QTEST_MAIN(TestConnecting)
#include "tst_connecting.moc"
