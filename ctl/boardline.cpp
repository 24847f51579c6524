#include "boardline.h"

#include "portname.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

BoardLine::BoardLine(int timeoutMs, QObject *parent) : QObject(parent), timeoutMs_(timeoutMs)
{
    connect(&comm_, &TComm::OnReceiveData, this,
            [this](TComm *, const char *buffer, quint16 length) { Received(buffer, length); });
    connect(&comm_, &TComm::OnRequestHangup, this, [this](TComm *) { HungUp(); });
}

BoardLine::~BoardLine()
{
    comm_.Close();
}

void BoardLine::Open(const LinkSettings &settings)
{
    OpenLink(comm_, settings);
    path_ = DevicePathForPortName(settings.portName);
}

void BoardLine::Received(const char *buffer, quint16 length)
{
    chunks_.append(QByteArray(buffer, length));
    // A chunk shorter than the most the link hands over at once ended in a
    // quiet gap: the reply is whole.
    if (length < TComm::MaxChunk)
        replyDone_ = true;
    if (loop_ && replyDone_)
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
    chunks_.clear();
    replyDone_ = false;
    if (lost_ || !comm_.Opened() || !comm_.Write(command.constData(), command.size()))
        return {LineReply::Lost, {}};

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop_ = &loop;
    deadline.start(timeoutMs_);
    bool extended = false;
    while (!replyDone_ && !lost_) {
        if (!deadline.isActive()) {
            if (chunks_.isEmpty() || extended)
                break;
            // Bytes came in whole chunks without a gap: the reply gets the
            // time-out once more to end; a line that never pauses ends it then.
            extended = true;
            deadline.start(timeoutMs_);
        }
        loop.exec();
    }
    loop_ = nullptr;

    if (!chunks_.isEmpty())
        return {LineReply::Answered, chunks_.join()};
    if (lost_)
        return {LineReply::Lost, {}};
    missed_ = true;
    return {LineReply::NoReply, {}};
}

void BoardLine::Settle()
{
    // A reply that missed its time-out may still be on its way; left on the
    // line it would be taken for the next command's. Wait for a quiet time-out
    // (three at most, for a line that never pauses) and drop what came.
    missed_ = false;
    QEventLoop loop;
    QTimer quiet;
    QTimer bound;
    quiet.setSingleShot(true);
    bound.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto restart = connect(&comm_, &TComm::OnReceiveData, &quiet, [&quiet, this] { quiet.start(timeoutMs_); });
    quiet.start(timeoutMs_);
    bound.start(3 * timeoutMs_);
    loop.exec();
    disconnect(restart);
}
