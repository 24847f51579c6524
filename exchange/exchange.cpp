#include "exchange.h"

#include <QThread>
#include <QTimer>

Exchange::Exchange(WriteFunction write, BacklogFunction newerChunkWaiting, QTimer *parseTimer,
                   QObject *parent)
    : QObject(parent),
      write_(std::move(write)),
      newerChunkWaiting_(std::move(newerChunkWaiting)),
      wait_([](int ms) { QThread::msleep(ulong(ms)); }),
      Timer2(parseTimer)
{
}

void Exchange::SetWait(WaitFunction wait)
{
    wait_ = std::move(wait);
}

void Exchange::StoreKind(qint32 kind)
{
    PendingReply = kind;
    chunksTaken_ = 0;
}

void Exchange::Send(qint32 kind, const QByteArray &text, KindStore store)
{
    if (store == KindStore::BeforeWrite)
        StoreKind(kind);
    SendCommand(text);
    if (store == KindStore::AfterWrite)
        StoreKind(kind);
}

void Exchange::SendCommand(const QByteArray &text)
{
    emit CommandEchoed(text);
    emit ReplyCleared();
    const bool written = write_(text);
    emit CommandSent(text, written);
}

void Exchange::ReceiveData(const char *Buffer, quint16 BufferLength)
{
    // The line's bytes are another's while it stands aside.
    if (aside_)
        return;
    // Nothing is expected: the chunk would be dropped after the wait anyway,
    // and a streaming device must not freeze an idle panel.
    if (PendingReply != ReplyKind::Plain && PendingReply != ReplyKind::SlotAck
        && !ReplyKind::IsReadBack(PendingReply)) {
        emit ChunkHandled(QByteArray(Buffer, BufferLength), ChunkFate::NothingPending);
        return;
    }

    // A newer chunk already waiting would replace this one at once: take it
    // without the wait, so a device that never stops talking cannot pile up
    // a backlog and freeze the window. The last chunk of a burst, and so a
    // reply of one or a few chunks, still gets the full wait. A replaced
    // chunk is not shown either: no paint could show it before the next one
    // replaces it, and drawing every chunk of a fast stream costs more than
    // the link brings in.
    const bool superseded = newerChunkWaiting_ && newerChunkWaiting_();
    if (!superseded)
        wait_(ReceiveWaitMs);

    const int copied = qMin<int>(BufferLength, WorkBufferSize);
    ReplyText = QByteArray(Buffer, qMin(copied, MaxReplyText));
    ++chunksTaken_;
    if (!superseded)
        emit ReplyShown(ReplyText);
    if (ReplyKind::IsReadBack(PendingReply))
        StartParseTimer();
    else
        StopParseTimer();
    emit ChunkHandled(QByteArray(Buffer, BufferLength),
                      superseded ? ChunkFate::Superseded : ChunkFate::Shown);
}

std::optional<Exchange::ReadBack> Exchange::Tick()
{
    StopParseTimer();
    const qint32 kind = PendingReply;
    if (!ReplyKind::IsReadBack(kind))
        return std::nullopt;
    ReadBack back{kind, ReadReply(kind, ReplyText), chunksTaken_};
    chunksTaken_ = 0;
    // The system parameters reply gives up its kind whatever it holds; a slot
    // reply only when it was read to the end.
    const bool keepKind = kind != ReplyKind::SystemParams && back.reading.error.has_value();
    if (!keepKind)
        PendingReply = ReplyKind::Idle;
    return back;
}

void Exchange::StartParseTimer()
{
    if (Timer2->isActive())
        return;
    Timer2->start();
    emit ParseTimerStarted();
}

void Exchange::StopParseTimer()
{
    if (Timer2->isActive())
        Timer2->stop();
}

bool Exchange::StandAside()
{
    const bool awaited = PendingReply != ReplyKind::Idle || Timer2->isActive();
    StopParseTimer();
    PendingReply = ReplyKind::Idle;
    chunksTaken_ = 0;
    aside_ = true;
    return awaited;
}

void Exchange::Resume()
{
    aside_ = false;
}
