// The window's Write board and Read board through a port reached over raw
// TCP (socket://), against the simulator's device served by the test on a
// loopback port of its own, as vmux-sim --listen serves one: no pseudo-
// terminal, so it runs on every system. Run with VMUX_BOARD_PORT set, it
// takes that port instead (the Windows run gives COM5, which Wine links to
// vmux-sim's pseudo-terminal) and checks the board through the read back;
// with VMUX_BOARD_NO_MODEM_LINES set too, that the port's refusal of DTR and
// RTS is in the traffic log (Wine's COMn on a pseudo-terminal has no modem
// lines to set, so that is all it can show of them).
#include "controls.h"
#include "device.h"
#include "recorder.h"
#include "tform1.h"
#include "trafficlog.h"
#include "trafficlogmodel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <optional>

namespace {

// One board on a loopback port, one connection at a time, on a thread of
// its own so that it answers whatever the window's thread is doing.
class BoardServer : public QObject {
public:
    BoardServer()
    {
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(this, [this] {
            server_ = new QTcpServer(this);
            connect(server_, &QTcpServer::newConnection, this, &BoardServer::Accept);
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~BoardServer() override
    {
        QMetaObject::invokeMethod(this, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QString url() const { return QStringLiteral("socket://127.0.0.1:%1").arg(port_); }
    vmuxsim::DeviceState state() const
    {
        QMutexLocker lock(&mutex_);
        return device_.state();
    }

private:
    void Accept()
    {
        while (QTcpSocket *client = server_->nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QTcpSocket::readyRead, this, [this, client] {
                const QByteArray bytes = client->readAll();
                QMutexLocker lock(&mutex_);
                for (const std::string &reply : device_.feed(std::string_view(bytes.constData(), size_t(bytes.size()))))
                    client->write(reply.data(), qint64(reply.size()));
            });
        }
    }

    QThread thread_;
    QTcpServer *server_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    vmuxsim::Device device_;
};

QString Status(TForm1 &form)
{
    return Find<QLabel>(form, "StatusLine")->text();
}

QStringList Logged(TForm1 &form)
{
    form.trafficLog().model()->flush();
    return form.trafficLog().model()->lines();
}

} // namespace

class TestBoardSocket : public QObject {
    Q_OBJECT

private slots:
    void writeThenReadBack();
};

void TestBoardSocket::writeThenReadBack()
{
    const QString given = qEnvironmentVariable("VMUX_BOARD_PORT");
    std::optional<BoardServer> server;
    if (given.isEmpty())
        server.emplace();
    const QString port = given.isEmpty() ? server->url() : given;
    // Values no board starts with: a mode 0 timeout of 42 tenths, and slot 3's
    // meter read command.
    const QString timeout = QStringLiteral("42");
    const QString payload = QStringLiteral("0A0B0C0D");
    MessageRecorder recorder;

    {
        TForm1 form;
        QVERIFY2(OpenLinkOn(form, port), qPrintable(recorder.errors().join(QLatin1Char('\n'))));
        if (qEnvironmentVariableIsSet("VMUX_BOARD_NO_MODEM_LINES"))
            QTRY_VERIFY(!Logged(form).filter(port + QStringLiteral(": the port did not take DTR on (")).isEmpty());
        // Typed, as an operator does: a value never read, loaded or typed is
        // not sent.
        TypeInto(Find<QLineEdit>(form, "Edit1"), timeout);
        TypeInto(Find<QLineEdit>(form, "COMA3"), payload);
        Find<QPushButton>(form, "WriteBoardButton")->click();
        // What the panel started with is not sent, and the status says so
        // after the verdict.
        QTRY_VERIFY_WITH_TIMEOUT(!form.BoardRunning(), 60000);
        QVERIFY2(Status(form).startsWith(QStringLiteral("Wrote board and verified: no difference.")),
                 qPrintable(Status(form)));
        Find<QPushButton>(form, "Button1")->click();
        QVERIFY(!form.PortOpen);
    }
    if (server) {
        const vmuxsim::DeviceState written = server->state();
        QCOMPARE(written.timeouts[vmuxsim::Mode0Timeout], 42);
        QCOMPARE(QString::fromStdString(written.meterSlots[2].payload), payload);
    }

    // A window of its own, starting from the panel's initial values.
    TForm1 form;
    QVERIFY(Find<QLineEdit>(form, "Edit1")->text() != timeout);
    QVERIFY(OpenLinkOn(form, port));
    Find<QPushButton>(form, "ReadBoardButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.BoardRunning(), 60000);
    QCOMPARE(Status(form), QStringLiteral("Read board: system parameters and 9 slots read."));
    QCOMPARE(Find<QLineEdit>(form, "Edit1")->text(), QStringLiteral("042")); // as the board says it
    QCOMPARE(Find<QLineEdit>(form, "COMA3")->text(), payload);
    QCOMPARE(recorder.errors(), QStringList());
}

QTEST_MAIN(TestBoardSocket)
#include "tst_boardsocket.moc"
