#include "commworker.h"

#include "netline.h"
#include "netport.h"
#include "serialline.h"

#include <QTimer>
#include <limits>

namespace {

// The line for `path`: a network port for an rfc2217:// or socket:// name,
// else a serial port. Not open yet. The one place the kinds are told apart.
PortLine *NewPortLine(const QString &path, QObject *parent)
{
    if (IsNetPortName(path))
        return new NetLine(path, parent);
    return new SerialLine(path, parent);
}

} // namespace

CommWorker::CommWorker(std::shared_ptr<std::atomic<int>> queued)
    : queued_(std::move(queued)), gap_(new QTimer(this)), chunks_(LineMaxChunk)
{
    clock_.start();
    gap_->setSingleShot(true);
    gap_->setTimerType(Qt::PreciseTimer);
    connect(gap_, &QTimer::timeout, this, &CommWorker::GapElapsed);
}

QString CommWorker::Open(const QString &path, const TCommSettings &settings, quint64 session,
                         QString *why, OpenCause *cause, QStringList *notes, qint64 *discarded,
                         const std::atomic<bool> *stopped)
{
    Close();
    PortLine *line = NewPortLine(path, this);
    // Told to the holder as they come, the open's own included: they reach
    // its thread after the open's outcome.
    connect(line, &PortLine::Note, this, &CommWorker::Note);
    connect(line, &PortLine::Fault, this, &CommWorker::Fault);
    OpenObservation seen;
    QStringList said;
    const QString error = line->Open(settings, seen, said, stopped);
    if (!error.isEmpty()) {
        delete line;
        if (why)
            *why = OpenFailureReason(seen);
        if (cause)
            *cause = seen.cause;
        return error;
    }
    line_ = line;
    session_ = session;
    paused_ = false;
    if (line_->DiscardedAtOpen() > 0)
        said << DiscardedAtOpenNote(path, line_->DiscardedAtOpen());
    if (notes)
        *notes << said;
    if (discarded)
        *discarded = line_->DiscardedAtOpen();
    // Bounded, so that while reading is held back the line stops taking
    // bytes from the system too (flow control or TCP then slow the other
    // end down); it starts again once we read from it.
    line_->SetReadBufferSize(LineMaxChunk * 4);
    connect(line_, &PortLine::ReadyRead, this, &CommWorker::ReadyRead);
    connect(line_, &PortLine::Lost, this, [this] {
        // What came before the line was lost is still received.
        if (!paused_)
            ReadyRead();
        if (line_)
            Lose();
    });
    connect(line_, &PortLine::WrittenAll, this, &CommWorker::SendEmpty);
    ApplyTimeouts(settings);
    return {};
}

void CommWorker::Close()
{
    HandOverRest();
    if (PortLine *line = std::exchange(line_, nullptr)) {
        line->disconnect(this);
        line->Close();
        delete line;
    }
}

void CommWorker::ApplyTimeouts(const TCommSettings &settings)
{
    chunks_.SetInterval(settings.ReadIntervalTimeout);
    ArmGapTimer(); // the new interval counts from the last byte
}

bool CommWorker::ApplyLine(const TCommSettings &settings)
{
    return line_ && line_->Apply(settings);
}

void CommWorker::Write(const QByteArray &block)
{
    // Counted before the block goes: no reply to it can be among them.
    const qint64 earlier = Unread();
    if (line_)
        line_->Write(block);
    emit Sent(++written_, earlier);
}

qint64 CommWorker::Unread()
{
    // What the line holds is taken in first, unless reading is held back.
    if (!paused_)
        ReadyRead();
    qint64 unread = chunks_.PendingSize();
    if (line_)
        unread += line_->Waiting();
    return unread;
}

void CommWorker::ReadyRead()
{
    if (!line_)
        return;
    if (queued_->load() >= LineMaxChunksWaiting) {
        paused_ = true;
        return;
    }
    for (const QByteArray &chunk : chunks_.Feed(line_->ReadAll(), Now()))
        HandOver(chunk);
    ArmGapTimer();
}

void CommWorker::Resume()
{
    if (!paused_)
        return;
    paused_ = false;
    ReadyRead();
}

void CommWorker::GapElapsed()
{
    // Bytes that reached the kernel while the timer fell due belong to this
    // chunk: the pause was not long enough after all.
    if (line_)
        line_->WaitForReadyRead(0);
    const QByteArray chunk = chunks_.Expire(Now());
    if (!chunk.isEmpty())
        HandOver(chunk);
    ArmGapTimer(); // a timer a little early looks again at the cut time
}

void CommWorker::ArmGapTimer()
{
    const std::optional<qint64> cutAt = chunks_.CutAt();
    if (!cutAt) {
        gap_->stop();
        return;
    }
    gap_->start(int(qBound(qint64(0), *cutAt - Now(), qint64(std::numeric_limits<int>::max()))));
}

void CommWorker::Lose()
{
    // The device is gone: the line is dropped at once and its loss
    // reported once.
    HandOverRest();
    if (PortLine *line = std::exchange(line_, nullptr)) {
        line->disconnect(this);
        line->Close();
        line->deleteLater(); // this runs inside one of its signals
    }
    emit Failed(session_);
}

void CommWorker::HandOver(const QByteArray &chunk)
{
    queued_->fetch_add(1);
    emit Chunk(chunk);
}

void CommWorker::HandOverRest()
{
    gap_->stop();
    const QByteArray rest = chunks_.TakeRest();
    if (!rest.isEmpty())
        HandOver(rest);
}
