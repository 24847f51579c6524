#pragma once

// A device server on loopback that plays what ser2net never does: a setting
// refused, an answer withheld or sent before it was asked for, silence, every
// byte in a TCP segment of its own, a 0xFF not doubled, and the hostile
// ones: a flood of Telnet commands, a peer that stops reading. It reads
// Telnet with a parser of its own, so the client is judged by something
// that shares no code with it.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <initializer_list>

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// How the server below behaves.
struct Play {
    bool telnet = true;         // false: a raw TCP port, bytes only
    bool silent = false;        // accepts and never says a word
    bool refuseOption = false;  // DONT COM-PORT-OPTION
    int closeAfterOption = 0;   // connections that it agrees on, then hangs up (its device missing or busy)
    bool answerControl = true;  // answers SET-CONTROL
    // command -> the value answered instead of the one asked for
    QMap<int, QByteArray> answerInstead;
    // Answers (command, value) sent at once with the agreement to the
    // option, before any request came.
    QList<QPair<int, QByteArray>> answerEarly;
    bool byteByByte = false;    // every byte of every write in a segment of its own
    // Sent once a '#' arrives in the data (IAC doubled over Telnet), with a
    // NOTIFY-MODEMSTATE, a NOP and a subnegotiation of an unknown option in
    // its middle.
    QByteArray reply;
    bool undoubled = false;     // the reply's 0xFF bytes go out as they are, not doubled
    QByteArray beforeReply;     // sent as it stands just before the reply
    bool closeAfterReply = false;
    int dropFirst = 0; // connections let go of at once, as ser2net does while its device is busy

    enum class Hostile {
        None,
        FloodAtOnce, // sends floodUnit without end from the moment it accepts, and reads nothing
        FloodOnData, // plays along until data comes, then as FloodAtOnce
        DeafOnData,  // plays along until data comes, then reads nothing more
    };
    Hostile hostile = Hostile::None;
    QByteArray floodUnit = Bytes({255, 251, 200}); // IAC WILL 200
};

// A play that differs from the plain one where `change` says.
template <typename Change> Play Played(Change change)
{
    Play play;
    change(play);
    return play;
}

using Requests = QList<QPair<int, QByteArray>>;

Q_DECLARE_METATYPE(Play)

// Serves on loopback, in a thread of its own (an open blocks the caller's
// thread), one connection at a time: a new one replaces the last.
class PlayServer : public QObject {
public:
    PlayServer(Play play, const QHostAddress &address = QHostAddress::LocalHost) : play_(std::move(play))
    {
        server_.moveToThread(&thread_);
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(this, [this, address] {
            connect(&server_, &QTcpServer::newConnection, this, &PlayServer::Accept);
            server_.listen(address, 0);
            QMutexLocker lock(&mutex_);
            port_ = server_.serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~PlayServer() override
    {
        QMetaObject::invokeMethod(this, [this] {
            if (client_)
                client_->abort();
            delete client_;
            server_.close();
        }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    quint16 port() const { QMutexLocker lock(&mutex_); return port_; }
    QByteArray data() const { QMutexLocker lock(&mutex_); return data_; }
    QByteArray raw() const { QMutexLocker lock(&mutex_); return raw_; }
    // COM-PORT-OPTION requests: the command byte and its value.
    Requests requests() const { QMutexLocker lock(&mutex_); return requests_; }
    QList<QByteArray> verbs() const { QMutexLocker lock(&mutex_); return verbs_; }
    int accepted() const { QMutexLocker lock(&mutex_); return accepted_; }
    // Flood bytes the system took from the server so far, over every connection.
    qint64 flooded() const { QMutexLocker lock(&mutex_); return flooded_; }

private:
    void Send(const QByteArray &bytes)
    {
        if (client_->state() != QAbstractSocket::ConnectedState)
            return; // the client let go (after a refusal)
        if (!play_.byteByByte) {
            client_->write(bytes);
            client_->flush();
            return;
        }
        for (const char c : bytes) {
            client_->write(&c, 1);
            client_->flush();
            client_->waitForBytesWritten(100);
        }
    }
    static QByteArray Doubled(QByteArray data) { return data.replace("\xff", "\xff\xff"); }
    static QByteArray Answer(int command, const QByteArray &value)
    {
        return Bytes({255, 250, 44, command + 100}) + Doubled(value) + Bytes({255, 240});
    }

    void Accept()
    {
        QTcpSocket *next = server_.nextPendingConnection();
        {
            QMutexLocker lock(&mutex_);
            ++accepted_;
            if (accepted_ <= play_.dropFirst) {
                next->abort();
                next->deleteLater();
                return;
            }
        }
        delete client_;
        client_ = next;
        state_ = 0;
        deaf_ = false;
        client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client_, &QTcpSocket::readyRead, this, &PlayServer::Read);
        if (play_.hostile == Play::Hostile::FloodAtOnce)
            Flood();
    }

    // Reads nothing more: bytes stay in the system's buffers until they are
    // full, and then the client's writes wait.
    void StopReading()
    {
        deaf_ = true;
        client_->setReadBufferSize(1);
    }

    // As fast as the client takes it: topped up whenever the system took some.
    void Flood()
    {
        StopReading();
        QByteArray block;
        while (block.size() < 64 * 1024)
            block += play_.floodUnit;
        const auto topUp = [this, block, socket = client_](qint64 written) {
            if (socket != client_ || socket->state() != QAbstractSocket::ConnectedState)
                return;
            {
                QMutexLocker lock(&mutex_);
                flooded_ += written;
            }
            while (socket->bytesToWrite() < 4 * block.size())
                socket->write(block);
        };
        connect(client_, &QTcpSocket::bytesWritten, this, topUp);
        topUp(0);
    }

    void Read()
    {
        if (deaf_)
            return;
        const QByteArray in = client_->readAll();
        {
            QMutexLocker lock(&mutex_);
            raw_ += in;
        }
        if (play_.silent)
            return;
        if (!play_.telnet) {
            Received(in);
            return;
        }
        QByteArray data;
        for (const char c : in) {
            const quint8 b = quint8(c);
            switch (state_) {
            case 0: // data
                if (b == 255) state_ = 1; else data.append(c);
                break;
            case 1: // after IAC
                if (b == 255) { data.append(c); state_ = 0; }
                else if (b >= 251) { verb_ = b; state_ = 2; }
                else if (b == 250) { sub_.clear(); state_ = 3; }
                else state_ = 0;
                break;
            case 2: // after a verb
                Verb(verb_, b);
                state_ = 0;
                break;
            case 3: // in a subnegotiation
                if (b == 255) state_ = 4; else sub_.append(c);
                break;
            case 4:
                if (b == 255) { sub_.append(c); state_ = 3; }
                else { Subnegotiation(sub_); state_ = 0; }
                break;
            }
        }
        Received(data);
    }

    void Verb(quint8 verb, quint8 option)
    {
        {
            QMutexLocker lock(&mutex_);
            verbs_ << Bytes({verb, option});
        }
        if (verb == 251 && option == 44) { // WILL COM-PORT-OPTION
            QByteArray agreed = Bytes({255, play_.refuseOption ? 254 : 253, 44});
            // An unasked notice, as ser2net sends one at once; answers given
            // early go in the same write, so they come before any request.
            if (!play_.refuseOption)
                agreed += Bytes({255, 250, 44, 107, 0x30, 255, 240});
            for (const auto &[command, value] : play_.answerEarly)
                agreed += Answer(command, value);
            Send(agreed);
            if (accepted() <= play_.dropFirst + play_.closeAfterOption)
                client_->disconnectFromHost();
        } else if (verb == 251 && (option == 0 || option == 3)) {
            Send(Bytes({255, 253, option}));
        } else if (verb == 253 && (option == 0 || option == 3)) {
            Send(Bytes({255, 251, option}));
        }
    }

    void Subnegotiation(const QByteArray &sub)
    {
        if (sub.size() < 2 || quint8(sub[0]) != 44)
            return;
        const int command = quint8(sub[1]);
        const QByteArray value = sub.mid(2);
        {
            QMutexLocker lock(&mutex_);
            requests_.append({command, value});
        }
        if (command == 5 && !play_.answerControl)
            return;
        Send(Answer(command, play_.answerInstead.value(command, value)));
    }

    void Received(const QByteArray &data)
    {
        bool ask = false;
        {
            QMutexLocker lock(&mutex_);
            data_ += data;
            ask = data.contains('#');
        }
        if (ask && play_.hostile == Play::Hostile::FloodOnData) {
            Flood();
            return;
        }
        if (ask && play_.hostile == Play::Hostile::DeafOnData) {
            StopReading();
            return;
        }
        if (!ask || play_.reply.isEmpty())
            return;
        QByteArray out = play_.reply;
        if (play_.telnet) {
            const auto escaped = [this](const QByteArray &part) { return play_.undoubled ? part : Doubled(part); };
            const qsizetype middle = play_.reply.size() / 2;
            out = escaped(play_.reply.first(middle))
                + Bytes({255, 250, 44, 107, 0x20, 255, 240, 255, 241, 255, 250, 99, 1, 255, 255, 2, 255, 240})
                + escaped(play_.reply.sliced(middle));
        }
        Send(play_.beforeReply + out);
        if (play_.closeAfterReply)
            client_->disconnectFromHost();
    }

    Play play_;
    QThread thread_;
    QTcpServer server_;
    QTcpSocket *client_ = nullptr;
    int state_ = 0;
    quint8 verb_ = 0;
    QByteArray sub_;
    bool deaf_ = false;
    mutable QMutex mutex_;
    quint16 port_ = 0;
    int accepted_ = 0;
    qint64 flooded_ = 0;
    QByteArray data_, raw_;
    Requests requests_;
    QList<QByteArray> verbs_;
};
