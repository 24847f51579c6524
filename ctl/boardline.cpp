#include "boardline.h"

#include "openreason.h"
#include "portname.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// A local event loop that wakes when the link hands something over, when
// the clock is moved, or after some milliseconds of the machine's time. The
// caller reads the clock after each wake: a timer is only a wake-up, so one
// that fires early decides nothing.
struct Waker {
    QEventLoop loop;
    QTimer timer;

    explicit Waker(LineClock *clock)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Queued from a test's thread; a move before the wait begins still
        // ends it, as the event waits in the queue.
        QObject::connect(clock, &LineClock::Moved, &loop, &QEventLoop::quit);
    }

    void Sleep(qint64 ms)
    {
        timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        loop.exec();
    }
};

} // namespace

BoardLine::BoardLine(int timeoutMs, LineClock *clock, const std::atomic<int> *stop, QObject *parent)
    : QObject(parent), ownComm_(std::make_unique<TComm>()), comm_(ownComm_.get()),
      ownClock_(clock ? nullptr : new SteadyClock), clock_(clock ? clock : ownClock_.get()), stop_(stop),
      timeoutMs_(timeoutMs), idle_(AfterTheReply)
{
    // A network port's open can take seconds: a stop ends it too.
    ownComm_->SetOpenStop(stop);
    Listen();
}

BoardLine::BoardLine(TComm &port, int timeoutMs, const std::atomic<int> *stop, QObject *parent)
    : QObject(parent), comm_(&port), portCut_(port.ReadIntervalTimeout()), ownClock_(new SteadyClock),
      clock_(ownClock_.get()), stop_(stop), timeoutMs_(timeoutMs), idle_(AfterTheReply)
{
    path_ = DevicePathForPortName(port.CommName());
    trailingMs_ = TrailingMs(port.BaudRate(), int(port.Parity()), port.StopBits() != TComm::_1);
    Listen();
}

BoardLine::~BoardLine()
{
    if (ownComm_)
        comm_->Close();
    else
        comm_->setReadIntervalTimeout(portCut_);
}

void BoardLine::Listen()
{
    comm_->setReadIntervalTimeout(LinkCutMs);
    connect(comm_, &TComm::OnReceiveData, this,
            [this](TComm *, const char *buffer, quint16 length) { Received(buffer, length); });
    connect(comm_, &TComm::OnRequestHangup, this, [this](TComm *) { HungUp(); });
    connect(comm_, &TComm::OnSent, this, [this](TComm *, quint64 block, qint64 earlier) { Sent(block, earlier); });
    connect(comm_, &TComm::OnLineFault, this, [this](TComm *, const QString &text) { LineFault(text); });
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
    if (loop_)
        loop_->quit();
}

void BoardLine::Sent(quint64 block, qint64 earlier)
{
    if (!collecting_ || sent_ || block < block_)
        return;
    sent_ = true;
    earlier_ = earlier;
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
    if (loop_)
        loop_->quit();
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

LineReply BoardLine::Transact(const QByteArray &command)
{
    // What came before the command (a late reply to an earlier one) is no
    // reply to this one.
    if (missed_)
        Settle();
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::processEvents();
    if (lost_ || !comm_->Opened())
        return {LineReply::Lost, {}};
    chunks_.clear();
    size_ = 0;
    // A reply of no fixed layout (info, a raw send) keeps every byte, line
    // ends first included.
    damaged_ = false;
    layout_ = quietOnly_ ? ReplyLayout::Free : LayoutOfReplyTo(command);
    sent_ = false;
    earlier_ = 0;
    collecting_ = true;
    const qint64 sentAt = clock_->Now();
    const bool written = comm_->Write(command.constData(), command.size());
    block_ = comm_->Blocks();
    LineReply reply = written ? Await(sentAt) : LineReply{LineReply::Lost, {}};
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
    return reply;
}

LineReply BoardLine::Await(qint64 sentAt)
{
    Waker waker(clock_);
    loop_ = &waker.loop;
    const qint64 deadline = sentAt + timeoutMs_;
    QElapsedTimer handOver; // runs once the deadline has passed with nothing
    qint64 cutAt = -1;      // a stop was seen while the reply still came
    LineReply::Status status = LineReply::NoReply;
    for (;;) {
        if (size_ > MaxReplyBytes) {
            status = LineReply::Streaming;
            break;
        }
        if (lost_) {
            // A reply that came whole before the line went is still a reply;
            // one the loss cut off is none.
            status = size_ > 0 && Whole() ? LineReply::Answered : LineReply::Lost;
            break;
        }
        const qint64 now = clock_->Now();
        qint64 wait = 0;
        if (size_ > 0) {
            // The first byte came in time: the reply runs on until the line
            // is quiet, however long after the deadline that is.
            if (cutAt < 0 && Stopping())
                cutAt = now + timeoutMs_;
            // A reply whose layout is whole needs only its trailing line end.
            const bool whole = Whole();
            // The link hands bytes over once they have paused for its cut, so
            // that much of the trailing wait has passed when they arrive here.
            const qint64 quietEnd = lastAt_ + (whole ? std::max<qint64>(0, trailingMs_ - LinkCutMs) : QuietMs + 1);
            const qint64 end = cutAt < 0 ? quietEnd : std::min(quietEnd, cutAt);
            if (now >= end) {
                // Chunks the link has already handed over are still this reply.
                if (comm_->ChunksWaiting() == 0) {
                    status = LineReply::Answered;
                    break;
                }
            } else {
                wait = end - now;
            }
        } else if (now < deadline) {
            wait = deadline - now;
        } else {
            if (!handOver.isValid())
                handOver.start();
            wait = handOverMs_ - handOver.elapsed();
            if (wait <= 0)
                break;
        }
        waker.Sleep(wait);
    }
    loop_ = nullptr;
    return {status, {}};
}

bool BoardLine::Whole() const
{
    return layout_ != ReplyLayout::Free && size_ <= WholeReplyBytes && ReplyComplete(layout_, chunks_.join());
}

void BoardLine::Quiet(qint64 quietMs, qint64 limitMs, const QString &why)
{
    Waker waker(clock_);
    loop_ = &waker.loop;
    idle_ = why;
    const qint64 start = clock_->Now();
    const qint64 limit = start + limitMs;
    while (!lost_ && !Stopping()) {
        const qint64 now = clock_->Now();
        if (now >= limit)
            break;
        const qint64 due = std::min(std::max(start, lastAt_) + quietMs, limit);
        // Chunks the link has already handed over came in the quiet time.
        if (now >= due && comm_->ChunksWaiting() == 0)
            break;
        waker.Sleep(std::max<qint64>(0, due - now));
    }
    idle_ = AfterTheReply;
    loop_ = nullptr;
}

void BoardLine::AwaitQuiet()
{
    // Once per read-back, not per query: the rest of the run keeps its pace.
    Quiet(QuietMs, timeoutMs_, BeforeReadingBack);
}

void BoardLine::Settle()
{
    // A reply that missed its time-out may still be on its way; left on the
    // line it would be taken for the next command's. Wait until the line has
    // been quiet for a time-out (three at most, for a line that never
    // pauses); what comes meanwhile is dropped.
    missed_ = false;
    Quiet(timeoutMs_, 3 * qint64(timeoutMs_), LateForAMissedReply);
}
