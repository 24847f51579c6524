#pragma once

#include "commsettings.h"
#include "netport.h"
#include "openreason.h"
#include "telnet.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <optional>

class QTcpSocket;

// A serial line reached over TCP: raw bytes (socket://) or Telnet with the
// COM Port Control option (rfc2217://). Lives in TComm's worker thread, as
// the QSerialPort does, and gives the worker the same things: data bytes to
// read, bytes to write, and a signal when the line is gone.
class NetLine : public QObject {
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

    NetLine(const NetPort &net, const QString &name, QObject *parent = nullptr);
    ~NetLine() override;

    // Connects, and for RFC 2217 negotiates the option and sets the line
    // as `settings` say, checking each answer. Blocks this thread until
    // done or OpenWaitMs have passed. On a failure fills `seen` (the cause
    // and its words) and returns false; `notes` gets what the traffic log
    // should hear of an open that went through. `stopped`, when given and
    // set meanwhile, ends a wait for the server within StopCheckMs.
    bool Open(const TCommSettings &settings, OpenObservation *seen, QStringList *notes,
              const std::atomic<bool> *stopped = nullptr);
    static constexpr int StopCheckMs = 10;
    // Sends the line settings again while open; answers are checked as
    // they come, and one that differs is a note.
    void Apply(const TCommSettings &settings);
    // The data bytes received since the last call; commands among them are
    // handled here.
    QByteArray ReadAll();
    void Write(const QByteArray &data);
    bool WaitForReadyRead(int ms);
    void SetReadBufferSize(qint64 size);
    qint64 BytesToWrite() const;
    // Data bytes that came before the open was done, discarded.
    qsizetype DiscardedAtOpen() const { return discarded_; }
    // Lets the connection go at once, unsent bytes and all.
    void Close();

signals:
    void ReadyRead();
    void Lost();
    void WrittenAll();
    void Note(const QString &text);
    // The server broke the protocol while open: the reply among the data
    // that follows is not whole (a Telnet command byte that is none), or
    // the connection is let go (a flood of commands, a server that takes
    // nothing), and Lost follows.
    void Fault(const QString &text);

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
    void Fail(OpenObservation *seen, OpenCause cause, const QString &text = QString()) const;
    void SocketGone();

    NetPort net_;
    QString name_;
    QTcpSocket *socket_ = nullptr;
    TelnetClient telnet_;
    Answers answers_;
    Asked asked_;
    Wanted wanted_;
    QString dropped_; // why the connection was let go, once it was
    bool open_ = false;
    bool gone_ = false;
    qsizetype discarded_ = 0;
    const std::atomic<bool> *stopped_ = nullptr; // during Open
};
