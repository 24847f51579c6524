#include "boardline.h"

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


qsizetype LeadingLineEnds(const QByteArray &text)
{
    qsizetype n = 0;
    while (n < text.size() && (text.at(n) == '\r' || text.at(n) == '\n'))
        ++n;
    return n;
}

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
      timeoutMs_(timeoutMs)
{
    // A network port's open can take seconds: a stop ends it too.
    ownComm_->SetOpenStop(stop);
    Listen();
}

BoardLine::BoardLine(TComm &port, int timeoutMs, const std::atomic<int> *stop, QObject *parent)
    : QObject(parent), comm_(&port), portCut_(port.ReadIntervalTimeout()), ownClock_(new SteadyClock),
      clock_(ownClock_.get()), stop_(stop), timeoutMs_(timeoutMs)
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
}

void BoardLine::Open(const LinkSettings &settings)
{
    OpenLink(*comm_, settings);
    path_ = DevicePathForPortName(settings.portName);
    trailingMs_ = TrailingMs(settings.baud, settings.parity, settings.twoStopBits);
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
    // Kept only up to the bound: past it the line is reported as streaming,
    // and nothing more is held whatever the device sends.
    if (collecting_ && size_ <= MaxReplyBytes) {
        chunks_.append(QByteArray(buffer, length));
        size_ += length;
    } else if (!collecting_) {
        emit Dropped(QByteArray(buffer, length));
    }
    emit Heard(lastAt_, length);
    if (loop_)
        loop_->quit();
}

void BoardLine::HungUp()
{
    lost_ = true;
    if (loop_)
        loop_->quit();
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
    collecting_ = true;
    layout_ = quietOnly_ ? ReplyLayout::Free : LayoutOfReplyTo(command);
    const qint64 sentAt = clock_->Now();
    LineReply reply = comm_->Write(command.constData(), command.size()) ? Await(sentAt) : LineReply{LineReply::Lost, {}};
    collecting_ = false;
    if (reply.status == LineReply::Answered) {
        reply.text = chunks_.join();
        // No reply of a known layout begins with a line end: one there is
        // the reply before's, late past its end, and is no part of this one.
        // A reply of no fixed layout (info, a raw send) keeps every byte.
        const qsizetype lead = layout_ == ReplyLayout::Free ? 0 : LeadingLineEnds(reply.text);
        if (lead > 0 && lead < reply.text.size()) {
            emit Dropped(reply.text.left(lead));
            reply.text.remove(0, lead);
        }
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
            // A reply that came whole before the line went is still a reply.
            status = size_ > 0 ? LineReply::Answered : LineReply::Lost;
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
            bool whole = false;
            if (layout_ != ReplyLayout::Free && size_ <= WholeReplyBytes) {
                const QByteArray text = chunks_.join();
                whole = ReplyComplete(layout_, text.mid(LeadingLineEnds(text)));
            }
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

void BoardLine::Settle()
{
    // A reply that missed its time-out may still be on its way; left on the
    // line it would be taken for the next command's. Wait until the line has
    // been quiet for a time-out (three at most, for a line that never
    // pauses); what comes meanwhile is dropped.
    missed_ = false;
    Waker waker(clock_);
    loop_ = &waker.loop;
    const qint64 start = clock_->Now();
    while (!lost_ && !Stopping()) {
        const qint64 now = clock_->Now();
        const qint64 due = std::min(std::max(start, lastAt_) + timeoutMs_, start + 3 * qint64(timeoutMs_));
        if (now >= due)
            break;
        waker.Sleep(due - now);
    }
    loop_ = nullptr;
}
