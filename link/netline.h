#pragma once

#include "portline.h"
#include "netport.h"
#include "telnet.h"

#include <QDeadlineTimer>
#include <optional>

class QTcpSocket;

// A serial line reached over TCP: raw bytes (socket://) or Telnet with the
// COM Port Control option (rfc2217://). Lives in TComm's worker thread, as
// a serial line does, and gives the worker the same things: data bytes to
// read, bytes to write, and a signal when the line is gone.
class NetLine : public PortLine {
    Q_OBJECT

public:
    // The whole open, connection and line settings, ends within this.
    static constexpr int OpenWaitMs = 5000;
    // After the line settings are answered, how much longer an answer to
    // the DTR/RTS requests is waited for. A server on a port without modem
    // lines (ser2net on a pseudo-terminal) never sends one.
    static constexpr int ControlGraceMs = 250;
    // A connection the server drops before the line settings are answered
    // is tried this often in all, this far apart (within OpenWaitMs).
    static constexpr int DroppedTries = 3;
    static constexpr int DroppedPauseMs = 200;
    // More than this waiting to go out, after the system has taken what it
    // will, is a server that takes nothing: the connection is let go. No
    // command comes near it; a megabyte pasted into a field goes out whole.
    static constexpr qint64 MaxUnsentBytes = 16 * 1024 * 1024;

    // `name` as typed: rfc2217://HOST:PORT or socket://HOST:PORT; a
    // malformed one fails the open.
    explicit NetLine(const QString &name, QObject *parent = nullptr);
    ~NetLine() override;

    // Connects, and for RFC 2217 negotiates the option and sets the line
    // as `settings` say, checking each answer. Ends within OpenWaitMs.
    QString Open(const TCommSettings &settings, OpenObservation &seen, QStringList &notes,
                 const std::atomic<bool> *stopped) override;
    // Sends the line settings again while open; answers are checked as
    // they come, and one that differs is a Note.
    bool Apply(const TCommSettings &settings) override;
    // The data bytes received since the last call; commands among them are
    // handled here.
    QByteArray ReadAll() override;
    // What the socket holds counts as come only once read: a wait for the
    // window leaves it to come after what is written meanwhile.
    qint64 Waiting() override { return 0; }
    void Write(const QByteArray &data) override;
    bool WaitForReadyRead(int ms) override;
    void SetReadBufferSize(qint64 size) override;
    qint64 BytesToWrite() const;
    qint64 DiscardedAtOpen() const override { return discarded_; }
    void Close() override;

private:
    // What the server set, from its answers (RFC 2217's server commands).
    struct Answers {
        std::optional<quint32> baud;
        std::optional<quint8> dataSize, parity, stopSize, dtr, rts;
    };
    struct Wanted {
        quint32 baud = 0;
        quint8 dataSize = 8, parity = 1, stopSize = 1, dtr = 0, rts = 0;
    };
    // Requests sent and not answered yet, per setting: only the answer to
    // the last request sent counts, and none comes before its request.
    struct Asked {
        int baud = 0, dataSize = 0, parity = 0, stopSize = 0, dtr = 0, rts = 0;
    };
    bool Connect(const TCommSettings &settings, OpenObservation &seen, QStringList &notes,
                 const std::atomic<bool> *stopped);
    // Whether the open was given up by its caller.
    bool Stopped() const { return stopped_ && stopped_->load(); }
    static Wanted WantedFor(const TCommSettings &settings);
    QByteArray Requests(const Wanted &wanted) const;
    // Sends the requests for `wanted_` and counts them.
    void Ask();
    // Writes, and lets the connection go when the server takes nothing.
    void Send(const QByteArray &bytes);
    // Lets the connection go for `why`: an open fails with it; an open line
    // tells it and is lost.
    void Drop(const QString &why);
    void TakeAnswer(const QByteArray &sub);
    // Reads what the socket holds: answers option requests, records the
    // server's answers, returns the data.
    QByteArray Pump();
    // Pumps until `done` holds, the deadline passes or the connection
    // ends; data received meanwhile is dropped. False unless `done`.
    template <typename Done> bool PumpUntil(Done done, QDeadlineTimer deadline);
    // The first setting the server answered with another value than asked.
    std::optional<QString> Refusal() const;
    void Fail(OpenObservation &seen, OpenCause cause, const QString &text = QString()) const;
    void SocketGone();

    std::optional<NetPort> net_;
    QString name_;
    QTcpSocket *socket_ = nullptr;
    TelnetClient telnet_;
    Answers answers_;
    Asked asked_;
    Wanted wanted_;
    QString dropped_; // why the connection was let go, once it was
    bool open_ = false;
    bool gone_ = false;
    qint64 discarded_ = 0;
    const std::atomic<bool> *stopped_ = nullptr; // during Open
};
