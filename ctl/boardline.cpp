#include "boardline.h"

#include "linelease.h"
#include "openreason.h"
#include "portname.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

// The link ends a chunk after a pause longer than this. The line keeps the
// 100 ms rule itself, on its own clock, so the link's is short: a reply's
// first byte reaches the line a millisecond or two after it came, not only
// once the reply has ended.
constexpr quint32 LinkCutMs = 1;


qsizetype LeadingLineEnds(QByteArrayView text)
{
    qsizetype n = 0;
    while (n < text.size() && (text.at(n) == '\r' || text.at(n) == '\n'))
        ++n;
    return n;
}

// Why bytes were dropped, in the traffic log's words.
const QString AfterTheReply = QStringLiteral("after the reply had ended; dropped");
const QString BeforeTheCommand = QStringLiteral("before the command had gone out; dropped");
const QString LineEndsAlone = QStringLiteral("a line end alone is no reply; dropped");
const QString BeforeReadingBack = QStringLiteral("before reading back, while the line was to go quiet; dropped");
const QString LateForAMissedReply = QStringLiteral("late, for a reply that was missed; dropped");
const QString LostDuringTheReply = QStringLiteral("the line was lost during the reply; dropped");

class SteadyClock : public LineClock {
public:
    SteadyClock() { clock_.start(); }
    qint64 Now() const override { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
};

} // namespace

BoardLine::BoardLine(int timeoutMs, LineClock *clock, const std::atomic<int> *stop, QObject *parent)
    : QObject(parent), ownComm_(std::make_unique<TComm>()),
      ownLease_(std::make_unique<LineLease>(*ownComm_, LinkCutMs)), lease_(ownLease_.get()), comm_(ownComm_.get()),
      ownClock_(clock ? nullptr : new SteadyClock), clock_(clock ? clock : ownClock_.get()), stop_(stop),
      timeoutMs_(timeoutMs), idle_(AfterTheReply), wake_(new QTimer(this))
{
    // A network port's open can take seconds: a stop ends it too.
    ownComm_->SetOpenStop(stop);
    Listen();
}

BoardLine::BoardLine(LineLease &lease, int timeoutMs, const std::atomic<int> *stop, QObject *parent)
    : QObject(parent), lease_(&lease), comm_(&lease.Port()), ownClock_(new SteadyClock), clock_(ownClock_.get()),
      stop_(stop), timeoutMs_(timeoutMs), idle_(AfterTheReply), wake_(new QTimer(this))
{
    path_ = DevicePathForPortName(comm_->CommName());
    trailingMs_ = TrailingMs(comm_->BaudRate(), int(comm_->Parity()), comm_->StopBits() != TComm::_1);
    Listen();
}

BoardLine::~BoardLine()
{
    if (ownComm_)
        comm_->Close();
}

void BoardLine::Listen()
{
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);
    // A timer is only a wake-up: the clock, read after it, decides.
    connect(wake_, &QTimer::timeout, this, &BoardLine::Step);
    // Queued from a test's thread; a move before the wait begins still
    // wakes the line, as the event waits in the queue.
    connect(clock_, &LineClock::Moved, this, &BoardLine::Step);
    connect(lease_, &LineLease::Received, this, &BoardLine::Received);
    connect(lease_, &LineLease::HungUp, this, &BoardLine::HungUp);
    connect(lease_, &LineLease::Sent, this, &BoardLine::Sent);
    connect(lease_, &LineLease::Emptied, this, &BoardLine::Emptied);
    connect(lease_, &LineLease::Fault, this, &BoardLine::LineFault);
}

void BoardLine::Open(const LinkSettings &settings)
{
    OpenLink(*comm_, settings);
    path_ = DevicePathForPortName(settings.portName);
    trailingMs_ = TrailingMs(settings.baud, settings.parity, settings.twoStopBits);
    if (const qint64 discarded = comm_->DiscardedAtOpen(); discarded > 0)
        notes_ << DiscardedAtOpenNote(path_, discarded);
}

qint64 BoardLine::DiscardedAtOpen() const
{
    return comm_->DiscardedAtOpen();
}

QStringList BoardLine::Notes() const
{
    QStringList notes = notes_;
    if (dropped_ > 0)
        notes << path_
                + (dropped_ == 1 ? QStringLiteral(": 1 byte came outside any reply and was dropped.")
                                 : QStringLiteral(": %1 bytes came outside any reply and were dropped.").arg(dropped_));
    return notes;
}

qint64 BoardLine::TrailingMs(quint32 baud, int parity, bool twoStopBits)
{
    // A start bit, eight data bits, the parity bit if any and the stop bits.
    const qint64 bits = 1 + 8 + (parity != 0 ? 1 : 0) + (twoStopBits ? 2 : 1);
    if (baud == 0)
        return QuietMs;
    return std::max<qint64>(1, (2 * bits * 1000 + baud - 1) / baud);
}

qint64 BoardLine::WireMs(qsizetype bytes) const
{
    // TrailingMs is two characters' time.
    return qint64(bytes) * trailingMs_ / 2 + 1;
}

void BoardLine::Received(const char *buffer, quint16 length)
{
    lastAt_ = clock_->Now();
    QByteArrayView bytes(buffer, length);
    if (!collecting_) {
        Drop(bytes, idle_);
    } else {
        // What came before the command went out answers something else.
        const qsizetype early = sent_ ? qsizetype(std::min<qint64>(earlier_, bytes.size())) : bytes.size();
        if (early > 0) {
            Drop(bytes.first(early), BeforeTheCommand);
            if (sent_)
                earlier_ -= early;
            bytes = bytes.sliced(early);
        }
        // No reply of a known layout begins with a line end: one before
        // its first character is the end of a reply before, come late.
        if (size_ == 0 && layout_ != ReplyLayout::Free) {
            const qsizetype ends = LeadingLineEnds(bytes);
            if (ends > 0) {
                Drop(bytes.first(ends), LineEndsAlone);
                bytes = bytes.sliced(ends);
            }
        }
        // Kept only up to the bound: past it the line is reported as
        // streaming, and nothing more is held whatever the device sends.
        if (!bytes.isEmpty() && size_ <= MaxReplyBytes) {
            chunks_.append(bytes.toByteArray());
            size_ += bytes.size();
        }
    }
    emit Heard(lastAt_, length);
    Step();
}

void BoardLine::Sent(quint64 block, qint64 earlier)
{
    if (!collecting_ || sent_ || block < block_)
        return;
    sent_ = true;
    earlier_ = earlier;
}

void BoardLine::Emptied()
{
    if (!collecting_ || !sent_ || gone_)
        return;
    gone_ = true;
    goneAt_ = clock_->Now();
    emit Gone(goneAt_);
    Step();
}

void BoardLine::Drop(QByteArrayView bytes, const QString &why, bool counted)
{
    if (bytes.isEmpty())
        return;
    if (counted)
        dropped_ += bytes.size();
    emit Dropped(bytes.toByteArray(), why);
}

void BoardLine::HungUp()
{
    lost_ = true;
    Step();
}

void BoardLine::LineFault(const QString &text)
{
    // Told before the bytes it concerns: while a reply is awaited, they are
    // that reply's.
    if (collecting_)
        damaged_ = true;
    if (!faults_.contains(text))
        faults_ << text;
}

void BoardLine::Begin(const QByteArray &command)
{
    Q_ASSERT(phase_ == Phase::Idle);
    command_ = command;
    // What came before the command (a late reply to an earlier one) is no
    // reply to this one. A reply that missed its time-out may still be on
    // its way: the line is first quiet for a time-out (three at most, for a
    // line that never pauses), dropping what comes meanwhile.
    if (missed_) {
        missed_ = false;
        StartQuiet(Phase::Settling, timeoutMs_, 3 * qint64(timeoutMs_), LateForAMissedReply);
        return;
    }
    // Queued behind what the link has already handed over, so bytes that
    // came before the command are heard, and dropped, first.
    phase_ = Phase::Starting;
    QMetaObject::invokeMethod(this, &BoardLine::SendCommand, Qt::QueuedConnection);
}

void BoardLine::BeginQuiet()
{
    Q_ASSERT(phase_ == Phase::Idle);
    // Once per read-back, not per query: the rest of the run keeps its pace.
    StartQuiet(Phase::Quieting, QuietMs, timeoutMs_, BeforeReadingBack);
}

void BoardLine::StartQuiet(Phase phase, qint64 quietMs, qint64 limitMs, const QString &why)
{
    phase_ = phase;
    idle_ = why;
    quietStart_ = clock_->Now();
    quietMs_ = quietMs;
    quietLimit_ = quietStart_ + limitMs;
    QMetaObject::invokeMethod(this, &BoardLine::Step, Qt::QueuedConnection);
}

void BoardLine::SendCommand()
{
    if (phase_ != Phase::Starting)
        return;
    if (lost_ || !comm_->Opened()) {
        Finish({LineReply::Lost, {}});
        return;
    }
    chunks_.clear();
    size_ = 0;
    // A reply of no fixed layout (info, a raw send) keeps every byte, line
    // ends first included.
    damaged_ = false;
    layout_ = quietOnly_ ? ReplyLayout::Free : LayoutOfReplyTo(command_);
    sent_ = false;
    gone_ = false;
    earlier_ = 0;
    cutAt_ = -1;
    handOver_.invalidate();
    collecting_ = true;
    queuedAt_ = clock_->Now();
    const bool written = comm_->Write(command_.constData(), command_.size());
    block_ = comm_->Blocks();
    if (!written) {
        Finish({LineReply::Lost, {}});
        return;
    }
    phase_ = Phase::Awaiting;
    Step();
}

void BoardLine::Step()
{
    switch (phase_) {
    case Phase::Awaiting: StepAwaiting(); break;
    case Phase::Settling:
    case Phase::Quieting: StepQuiet(); break;
    case Phase::Idle:
    case Phase::Starting: break;
    }
}

void BoardLine::StepAwaiting()
{
    if (size_ > MaxReplyBytes) {
        Finish({LineReply::Streaming, {}});
        return;
    }
    if (lost_) {
        // A reply that came whole before the line went is still a reply;
        // one the loss cut off is none.
        Finish({size_ > 0 && Whole() ? LineReply::Answered : LineReply::Lost, {}});
        return;
    }
    const qint64 now = clock_->Now();
    if (size_ > 0) {
        // The first byte came in time: the reply runs on until the line
        // is quiet, however long after the deadline that is.
        if (cutAt_ < 0 && Stopping())
            cutAt_ = now + timeoutMs_;
        // A reply whose layout is whole needs only its trailing line end.
        const bool whole = Whole();
        // The link hands bytes over once they have paused for its cut, so
        // that much of the trailing wait has passed when they arrive here.
        const qint64 quietEnd = lastAt_ + (whole ? std::max<qint64>(0, trailingMs_ - LinkCutMs) : QuietMs + 1);
        const qint64 end = cutAt_ < 0 ? quietEnd : std::min(quietEnd, cutAt_);
        if (now < end) {
            Wake(end - now);
        } else if (comm_->ChunksWaiting() == 0) {
            Finish({LineReply::Answered, {}});
        } else {
            // Chunks the link has already handed over are still this reply:
            // their delivery wakes the line.
            Wake(LinkCutMs);
        }
        return;
    }
    // The time-out counts from the moment the command has gone out: a
    // command that waits behind a busy writer or a slow server has not yet
    // been heard by the board. One that never goes out is given twice the
    // time-out from its queueing, and the time its bytes take on the wire.
    const qint64 deadline = gone_ ? goneAt_ + timeoutMs_ : queuedAt_ + 2 * qint64(timeoutMs_) + WireMs(command_.size());
    if (now < deadline) {
        Wake(deadline - now);
        return;
    }
    if (!handOver_.isValid())
        handOver_.start();
    const qint64 wait = handOverMs_ - handOver_.elapsed();
    if (wait <= 0)
        Finish({LineReply::NoReply, {}});
    else
        Wake(wait);
}

void BoardLine::StepQuiet()
{
    const qint64 now = clock_->Now();
    bool done = lost_ || Stopping() || now >= quietLimit_;
    if (!done) {
        const qint64 due = std::min(std::max(quietStart_, lastAt_) + quietMs_, quietLimit_);
        // Chunks the link has already handed over came in the quiet time.
        if (now >= due && comm_->ChunksWaiting() == 0)
            done = true;
        else
            Wake(std::max<qint64>(now >= due ? LinkCutMs : 0, due - now));
    }
    if (!done)
        return;
    wake_->stop();
    idle_ = AfterTheReply;
    if (phase_ == Phase::Settling) {
        phase_ = Phase::Starting;
        SendCommand();
        return;
    }
    phase_ = Phase::Idle;
    emit Quieted();
}

void BoardLine::Wake(qint64 ms)
{
    wake_->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

void BoardLine::Finish(LineReply reply)
{
    wake_->stop();
    collecting_ = false;
    if (reply.status == LineReply::Answered && damaged_) {
        reply.status = LineReply::Damaged;
        reply.text = chunks_.join(); // what came, for the log; no reply of any command
    } else if (reply.status == LineReply::Answered) {
        reply.text = chunks_.join();
    } else if (reply.status == LineReply::Lost && size_ > 0) {
        reply.text = chunks_.join();
        Drop(reply.text, LostDuringTheReply, false);
    }
    chunks_.clear();
    size_ = 0;
    if (reply.status == LineReply::NoReply || reply.status == LineReply::Streaming)
        missed_ = true;
    phase_ = Phase::Idle;
    reply_ = reply;
    emit Replied(reply);
}

void BoardLine::WaitIdle()
{
    if (phase_ == Phase::Idle)
        return;
    QEventLoop loop;
    connect(this, &BoardLine::Replied, &loop, &QEventLoop::quit);
    connect(this, &BoardLine::Quieted, &loop, &QEventLoop::quit);
    loop.exec();
}

LineReply BoardLine::Transact(const QByteArray &command)
{
    Begin(command);
    WaitIdle();
    return reply_;
}

void BoardLine::AwaitQuiet()
{
    BeginQuiet();
    WaitIdle();
}

bool BoardLine::Whole() const
{
    return layout_ != ReplyLayout::Free && size_ <= WholeReplyBytes && ReplyComplete(layout_, chunks_.join());
}
