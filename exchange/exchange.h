#pragma once

#include "replies.h"
#include "replykind.h"

#include <QByteArray>
#include <QObject>
#include <QtGlobal>
#include <functional>
#include <optional>

class QTimer;

// The one-request-at-a-time exchange: what the next reply means, the send
// routine, the receive handler and the parse timer's start and stop. It is
// the one place that knows PendingReply, ReplyText and Timer2. It holds no
// widget and no port: it writes through a function and tells whoever shows
// the exchange what to echo and show through its signals.
class Exchange : public QObject {
    Q_OBJECT

public:
    static constexpr int ReceiveWaitMs = 300;
    static constexpr int WorkBufferSize = 1024;
    static constexpr int MaxReplyText = 255;

    // Hands a command's bytes to the link; the result is never looked at.
    using WriteFunction = std::function<bool(const QByteArray &bytes)>;
    // True when a newer chunk is already waiting behind the one in hand.
    using BacklogFunction = std::function<bool()>;
    // Blocks the calling thread for the given milliseconds.
    using WaitFunction = std::function<void(int ms)>;

    // Where a command routine stores its kind relative to the write. Only a
    // press that stops early could tell the two apart; both are kept so each
    // routine stores exactly where it always has.
    enum class KindStore { BeforeWrite, AfterWrite };

    // The read-back reply a tick read, for the kind it was read under.
    struct ReadBack {
        qint32 kind = ReplyKind::Idle;
        ReplyReading reading;
        // Chunks taken under this kind before the tick; only the last was read.
        int parts = 0;
    };

    // What became of a received chunk.
    enum class ChunkFate {
        Shown,          // taken and shown in the reply box
        Superseded,     // taken, but a newer chunk was already waiting: not shown
        NothingPending, // dropped: no reply was expected
    };
    Q_ENUM(ChunkFate)

    Exchange(WriteFunction write, BacklogFunction newerChunkWaiting, QTimer *parseTimer,
             QObject *parent = nullptr);

    // Replaces the receive handler's wait (by default the thread sleeps).
    void SetWait(WaitFunction wait);

    qint32 pendingReply() const { return PendingReply; }
    const QByteArray &replyText() const { return ReplyText; }

    // Stores the kind the next reply is taken under. For the routines that
    // store it before a step that can fail.
    void StoreKind(qint32 kind);
    // Stores `kind` and sends `text`, in the order `store` says.
    void Send(qint32 kind, const QByteArray &text, KindStore store = KindStore::BeforeWrite);
    // Echoes the command, empties the reply box and writes the bytes; whether
    // the link took them is not looked at.
    void SendCommand(const QByteArray &text);

    // One received chunk, as the link delivers it.
    void ReceiveData(const char *Buffer, quint16 BufferLength);

    // The parse timer's tick: stops the timer and, for a read-back kind, reads
    // the reply text and returns the reading. PendingReply goes back to 0,
    // except after a slot reply whose conversion failed: that kind stays, so
    // the next chunk is read as the same kind of reply.
    std::optional<ReadBack> Tick();

    // Another takes the line (a board run): the exchange stops listening and
    // waiting, the parse timer stopped and nothing pending, and says whether
    // a reply was still awaited. Until Resume every chunk passes it by.
    bool StandAside();
    void Resume();
    bool StandingAside() const { return aside_; }

    // Starting a running timer keeps its countdown; stopping a stopped one
    // does nothing.
    void StartParseTimer();
    void StopParseTimer();

signals:
    // The text of the command sent, for the send buffer.
    void CommandEchoed(const QByteArray &text);
    // The command was handed to the link; `written` is what the link answered
    // (false when no port is held). Only observed: the exchange ignores it.
    void CommandSent(const QByteArray &bytes, bool written);
    // The parse timer's countdown began (not emitted when it already ran).
    void ParseTimerStarted();
    // Every received chunk, whole, once the receive handler has dealt with it.
    void ChunkHandled(const QByteArray &chunk, Exchange::ChunkFate fate);
    // The reply box is emptied (a command went out).
    void ReplyCleared();
    // A chunk taken and to be shown in the reply box.
    void ReplyShown(const QByteArray &text);

private:
    WriteFunction write_;
    BacklogFunction newerChunkWaiting_;
    WaitFunction wait_;
    QTimer *Timer2;

    // The reply kind the last command expects; 0 when nothing is expected.
    qint32 PendingReply = ReplyKind::Idle;
    // The first 255 bytes of the last chunk taken, NULs included.
    QByteArray ReplyText;
    // Chunks taken since the kind was last stored or read.
    int chunksTaken_ = 0;
    bool aside_ = false;
};
