#include "exchange.h"

#include "tcomm.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>

namespace {
// Controls show a text up to its first NUL.
QString UpToNul(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}
} // namespace

Exchange::Exchange(TComm *comm, QLineEdit *discomm, QPlainTextEdit *memo, QTimer *timer)
    : comm_(comm), discomm_(discomm), memo_(memo), timer_(timer)
{
}

void Exchange::SendCommand(const QByteArray &text)
{
    discomm_->setText(UpToNul(text));
    memo_->clear();
    comm_->Write(text.constData(), text.size());
}

void Exchange::ReceiveData(const char *Buffer, quint16 BufferLength)
{
    // Nothing is expected: the chunk would be dropped after the wait anyway,
    // and a streaming device must not freeze an idle panel.
    if (PendingReply != ReplyKind::Plain && PendingReply != ReplyKind::SlotAck
        && !ReplyKind::IsReadBack(PendingReply))
        return;

    // A newer chunk already waiting would replace this one at once: take it
    // without the wait, so a device that never stops talking cannot pile up
    // a backlog and freeze the window. The last chunk of a burst, and so a
    // reply of one or a few chunks, still gets the full wait. A replaced
    // chunk is not drawn into Memo8 either: no paint could show it before the
    // next one replaces it, and drawing every chunk of a fast stream costs
    // more than the link brings in.
    const bool superseded = comm_->ChunksWaiting() > 0;
    if (!superseded)
        QThread::msleep(ReceiveWaitMs);

    const int copied = qMin<int>(BufferLength, WorkBufferSize);
    const QByteArray chunk(Buffer, qMin(copied, MaxReplyText));

    ReplyText = chunk;
    if (!superseded)
        ShowReply(chunk);
    if (ReplyKind::IsReadBack(PendingReply))
        StartParseTimer();
    else
        StopParseTimer();
}

void Exchange::Tick(const std::function<void(qint32, const QByteArray &)> &read)
{
    StopParseTimer();
    const QByteArray text = ReplyText;
    switch (PendingReply) {
    case ReplyKind::SystemParams:
        PendingReply = ReplyKind::Idle;
        read(ReplyKind::SystemParams, text);
        break;
    case ReplyKind::MeterCommand:
    case ReplyKind::ResponseHeader: {
        const qint32 kind = PendingReply;
        read(kind, text); // a conversion error leaves the kind in place
        PendingReply = ReplyKind::Idle;
        break;
    }
    default:
        break;
    }
}

void Exchange::StartParseTimer()
{
    if (!timer_->isActive())
        timer_->start();
}

void Exchange::StopParseTimer()
{
    if (timer_->isActive())
        timer_->stop();
}

void Exchange::ShowReply(const QByteArray &text)
{
    memo_->setPlainText(UpToNul(text));
}
