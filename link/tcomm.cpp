#include "tcomm.h"

#include "commworker.h"
#include "netline.h"
#include "netport.h"
#include "openreason.h"
#include "portname.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTimer>
#include <algorithm>

namespace {
// Open blocks the window until the worker has opened the port (or this
// bound passes): the Open button reports a failed open and changes its
// caption only once the outcome is known.
constexpr int OpenWaitMs = 5000;
// A network port ends its own open after NetLine::OpenWaitMs, with the
// reason; this bound is only for a name lookup that overruns it.
constexpr int NetOpenWaitMs = NetLine::OpenWaitMs + 3000;
// Close discards unsent output first, so it cannot wait on the line; the
// bound only guards against a driver stuck in the kernel.
constexpr int CloseWaitMs = 2000;
} // namespace

// One open handed to the worker, shared by the two threads.
struct OpenOutcome {
    QString path;
    QMutex mutex;
    QSemaphore finished;      // released by the worker when done
    bool done = false;
    bool abandoned = false;   // given up by its caller: the worker holds nothing
    std::atomic<bool> stopped{false}; // the worker gives its open up at once
    QString error;
    QString why;
    OpenCause cause = OpenCause::Other;
    QStringList notes;
    qint64 discarded = 0;
};

TComm::TComm(QObject *parent)
    : QObject(parent), thread_(new QThread), queued_(std::make_shared<std::atomic<int>>(0)),
      openBound_(new QTimer(this))
{
    thread_->setObjectName(QStringLiteral("TComm worker"));
    worker_ = new CommWorker(queued_);
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &CommWorker::Chunk, this, &TComm::DeliverChunk);
    connect(worker_, &CommWorker::Failed, this, &TComm::WorkerFailed);
    connect(worker_, &CommWorker::SendEmpty, this, [this] { emit OnSendDataEmpty(this); });
    connect(worker_, &CommWorker::Sent, this,
            [this](quint64 block, qint64 earlier) { emit OnSent(this, block, earlier); });
    connect(worker_, &CommWorker::Note, this, [this](const QString &text) { emit OnNote(this, text); });
    connect(worker_, &CommWorker::Fault, this, [this](const QString &text) {
        if (held_)
            emit OnLineFault(this, text);
    });
    openBound_->setSingleShot(true);
    connect(openBound_, &QTimer::timeout, this, [this] {
        // As Open, when the worker overruns its bound: it is left to finish
        // alone, and the open has failed.
        const std::shared_ptr<OpenOutcome> late = std::exchange(opening_, nullptr);
        if (!late)
            return;
        Abandon(*late);
        OpenObservation seen;
        seen.cause = IsNetPortName(late->path) ? OpenCause::NoAnswer : OpenCause::TimedOut;
        seen.path = late->path;
        emit OnOpenFailed(this, QStringLiteral("Error opening serial port"), OpenFailureReason(seen));
    });
    thread_->start();
}

TComm::~TComm()
{
    // Nothing reaches this object once its destruction has begun.
    disconnect(worker_, nullptr, this, nullptr);
    CancelOpen();
    RunInWorker([w = worker_] { w->Close(); }, CloseWaitMs);
    thread_->quit();
    if (thread_->wait(CloseWaitMs))
        delete thread_;
    else
        qWarning("TComm: the serial worker did not stop; leaving it to the end of the process");
}

bool TComm::RunInWorker(std::function<void()> work, int timeoutMs)
{
    auto done = std::make_shared<QSemaphore>(0);
    QMetaObject::invokeMethod(
        worker_, [work = std::move(work), done] { work(); done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, timeoutMs);
}

std::shared_ptr<OpenOutcome> TComm::StartOpen(const QString &path, bool told)
{
    auto outcome = std::make_shared<OpenOutcome>();
    outcome->path = path;
    const quint64 session = ++session_;
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, comm = this, outcome, path, s = settings_, session, told] {
            QString why;
            OpenCause cause = OpenCause::Other;
            QStringList notes;
            qint64 discarded = 0;
            const QString error = w->Open(path, s, session, &why, &cause, &notes, &discarded, &outcome->stopped);
            QMutexLocker lock(&outcome->mutex);
            if (outcome->abandoned) {
                w->Close(); // the caller gave up waiting: hold nothing
                return;
            }
            outcome->done = true;
            outcome->error = error;
            outcome->why = why;
            outcome->cause = cause;
            outcome->notes = notes;
            outcome->discarded = discarded;
            outcome->finished.release();
            // Under the lock: an open given up (the object going) is never told.
            if (told)
                QMetaObject::invokeMethod(
                    comm, [comm, outcome] { comm->OpenFinished(outcome); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return outcome;
}

void TComm::Abandon(OpenOutcome &outcome)
{
    QMutexLocker lock(&outcome.mutex);
    outcome.abandoned = true;
    outcome.stopped.store(true);
}

void TComm::Conclude(const OpenOutcome &outcome)
{
    if (!outcome.error.isEmpty()) {
        QString why = outcome.why;
        // The worker sees only the empty path; the operator wants what was typed.
        if (outcome.path.isEmpty()) {
            OpenObservation none;
            none.cause = OpenCause::NoName;
            none.path = settings_.CommName;
            why = OpenFailureReason(none);
        }
        throw ECommsError(outcome.error, why, outcome.path.isEmpty() ? OpenCause::NoName : outcome.cause);
    }
    held_ = true;
    discardedAtOpen_ = outcome.discarded;
    // After the caller has told of the open.
    for (const QString &note : outcome.notes)
        QMetaObject::invokeMethod(this, [this, note] { emit OnNote(this, note); }, Qt::QueuedConnection);
}

void TComm::Open()
{
    if (held_)
        throw ECommsError(QStringLiteral("This serial port already opened"));
    CancelOpen();
    const QString path = DevicePathForPortName(settings_.CommName);
    const std::shared_ptr<OpenOutcome> outcome = StartOpen(path, false);
    // A serial port opens in moments (and its open cannot be cut short);
    // a network port's server may keep it waiting for seconds.
    const bool net = IsNetPortName(path);
    const std::atomic<int> *stop = net ? openStop_ : nullptr;
    const QDeadlineTimer deadline(net ? NetOpenWaitMs : OpenWaitMs);
    while (!outcome->finished.tryAcquire(1, int(std::clamp<qint64>(deadline.remainingTime(), 0,
                                                                       stop ? StopCheckMs : OpenWaitMs)))) {
        if (deadline.hasExpired() || (stop && stop->load() != 0))
            break;
    }

    QMutexLocker lock(&outcome->mutex);
    if (!outcome->done) {
        outcome->abandoned = true;
        outcome->stopped.store(true);
        OpenObservation seen;
        seen.cause = stop && stop->load() != 0 ? OpenCause::Stopped
            : net                              ? OpenCause::NoAnswer
                                               : OpenCause::TimedOut;
        seen.path = path;
        throw ECommsError(QStringLiteral("Error opening serial port"), OpenFailureReason(seen), seen.cause);
    }
    Conclude(*outcome);
}

void TComm::BeginOpen()
{
    if (held_)
        throw ECommsError(QStringLiteral("This serial port already opened"));
    CancelOpen();
    const QString path = DevicePathForPortName(settings_.CommName);
    opening_ = StartOpen(path, true);
    openBound_->start(IsNetPortName(path) ? NetOpenWaitMs : OpenWaitMs);
}

void TComm::OpenFinished(const std::shared_ptr<OpenOutcome> &outcome)
{
    if (outcome != opening_)
        return; // given up since
    opening_.reset();
    openBound_->stop();
    try {
        Conclude(*outcome);
    } catch (const ECommsError &e) {
        emit OnOpenFailed(this, e.Message(), e.Detail());
        return;
    }
    emit OnOpened(this);
}

void TComm::CancelOpen()
{
    openBound_->stop();
    if (const std::shared_ptr<OpenOutcome> open = std::exchange(opening_, nullptr))
        Abandon(*open);
}

void TComm::Close()
{
    CancelOpen();
    if (!held_)
        return;
    held_ = false;
    RunInWorker([w = worker_] { w->Close(); }, CloseWaitMs);
}

bool TComm::Write(const char *Buffer, qsizetype Count)
{
    if (!held_ || Count <= 0 || !Buffer)
        return false;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, block = QByteArray(Buffer, Count)] { w->Write(block); },
        Qt::QueuedConnection);
    ++blocks_;
    return true;
}

int TComm::ChunksWaiting() const
{
    return qMax(0, queued_->load());
}

void TComm::DeliverChunk(const QByteArray &chunk)
{
    // Half the read-ahead is gone: a reader held back may go on.
    if (queued_->fetch_sub(1) - 1 == MaxChunksWaiting / 2)
        QMetaObject::invokeMethod(worker_, [w = worker_] { w->Resume(); }, Qt::QueuedConnection);
    emit OnReceiveData(this, chunk.constData(), quint16(chunk.size()));
}

void TComm::WorkerFailed(quint64 session)
{
    // A failure of a port closed or reopened since is no news.
    if (!held_ || session != session_)
        return;
    held_ = false;
    emit OnRequestHangup(this);
}

void TComm::ApplyLineSettings()
{
    QMetaObject::invokeMethod(
        worker_, [w = worker_, s = settings_] { w->ApplyLine(s); }, Qt::QueuedConnection);
}

void TComm::ApplyTimeouts()
{
    QMetaObject::invokeMethod(
        worker_, [w = worker_, s = settings_] { w->ApplyTimeouts(s); }, Qt::QueuedConnection);
}

// Recording a value that is already recorded does nothing; a new one is
// applied at once, as a whole set, while a port is held.
template <typename T, typename V> void TComm::SetLineSetting(T &field, V value)
{
    if (field == T(value))
        return;
    field = T(value);
    if (held_)
        ApplyLineSettings();
}

template <typename T, typename V> void TComm::SetTimeout(T &field, V value)
{
    if (field == T(value))
        return;
    field = T(value);
    if (held_)
        ApplyTimeouts();
}

void TComm::setCommName(const QString &value) { Record(settings_.CommName, value); }
void TComm::setBaudRate(quint32 value) { SetLineSetting(settings_.BaudRate, value); }
// Recorded only, as the component has always done: a held port gets the new
// parity with the next application of the line settings as a whole set.
void TComm::setParity(TParity value) { Record(settings_.Parity, value); }
void TComm::setStopBits(TStopBits value) { SetLineSetting(settings_.StopBits, value); }
void TComm::setByteSize(TByteSize value) { SetLineSetting(settings_.ByteSize, value); }
void TComm::setParityCheck(bool value) { SetLineSetting(settings_.ParityCheck, value); }
void TComm::setOutx_CtsFlow(bool value) { SetLineSetting(settings_.Outx_CtsFlow, value); }
void TComm::setOutx_DsrFlow(bool value) { SetLineSetting(settings_.Outx_DsrFlow, value); }
void TComm::setDsrSensitivity(bool value) { SetLineSetting(settings_.DsrSensitivity, value); }
void TComm::setOutx_XonXoffFlow(bool value) { SetLineSetting(settings_.Outx_XonXoffFlow, value); }
void TComm::setInx_XonXoffFlow(bool value) { SetLineSetting(settings_.Inx_XonXoffFlow, value); }
void TComm::setTxContinueOnXoff(bool value) { SetLineSetting(settings_.TxContinueOnXoff, value); }
void TComm::setXonLimit(quint16 value) { SetLineSetting(settings_.XonLimit, value); }
void TComm::setXoffLimit(quint16 value) { SetLineSetting(settings_.XoffLimit, value); }
void TComm::setXonChar(quint8 value) { SetLineSetting(settings_.XonChar, value); }
void TComm::setXoffChar(quint8 value) { SetLineSetting(settings_.XoffChar, value); }
void TComm::setReplaceWhenParityError(bool value) { SetLineSetting(settings_.ReplaceWhenParityError, value); }
void TComm::setReplacedChar(quint8 value) { SetLineSetting(settings_.ReplacedChar, value); }
void TComm::setIgnoreNullChar(bool value) { SetLineSetting(settings_.IgnoreNullChar, value); }
void TComm::setDtrControl(TDtrControl value) { SetLineSetting(settings_.DtrControl, value); }
void TComm::setRtsControl(TRtsControl value) { SetLineSetting(settings_.RtsControl, value); }
void TComm::setReadIntervalTimeout(quint32 value) { SetTimeout(settings_.ReadIntervalTimeout, value); }
void TComm::setReadTotalTimeoutMultiplier(quint32 value) { SetTimeout(settings_.ReadTotalTimeoutMultiplier, value); }
void TComm::setReadTotalTimeoutConstant(quint32 value) { SetTimeout(settings_.ReadTotalTimeoutConstant, value); }
void TComm::setWriteTotalTimeoutMultiplier(quint32 value) { SetTimeout(settings_.WriteTotalTimeoutMultiplier, value); }
void TComm::setWriteTotalTimeoutConstant(quint32 value) { SetTimeout(settings_.WriteTotalTimeoutConstant, value); }
