#include "commworker.h"

#include "netline.h"
#include "netport.h"
#include "openreason.h"
#include "portspeed.h"
#include "tcomm.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Tells a name that opens but is no serial or terminal device (a regular
// file, a directory, /dev/null) from one that cannot be opened at all.
bool OpensAsNonTerminal(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd);
    ::close(fd);
    return !terminal;
#else
    Q_UNUSED(path);
    return false;
#endif
}

// Bytes the system holds for the port and has not handed to the reader.
qint64 QueuedInSystem(QSerialPort &port)
{
#ifdef Q_OS_UNIX
    int queued = 0;
    if (::ioctl(int(port.handle()), FIONREAD, &queued) == 0)
        return queued;
#else
    Q_UNUSED(port);
#endif
    return 0;
}

} // namespace

CommWorker::CommWorker(std::shared_ptr<std::atomic<int>> queued)
    : queued_(std::move(queued)), gap_(new QTimer(this)), chunks_(TComm::MaxChunk)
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
    const auto tell = [why, cause](const OpenObservation &seen) {
        if (why)
            *why = OpenFailureReason(seen);
        if (cause)
            *cause = seen.cause;
    };
    Close();
    // No name names no port; QSerialPort would try the folder /dev/ instead.
    if (path.isEmpty()) {
        tell(ObserveOpenFailure(path, QSerialPort::NoError, QString()));
        return QStringLiteral("Error opening serial port");
    }
    if (IsNetPortName(path))
        return OpenNet(path, settings, session, why, cause, notes, discarded, stopped);
    auto *port = new QSerialPort(this);
    SerialLockHolder holder;
    if (!OpenSerialPort(*port, path, QIODevice::ReadWrite, &holder)) {
        if (holder.held()) {
            delete port;
            OpenObservation seen;
            seen.cause = OpenCause::InUse;
            seen.path = path;
            seen.lockPid = holder.pid;
            seen.selfPid = QCoreApplication::applicationPid();
            tell(seen);
            return QStringLiteral("Error opening serial port");
        }
        const QSerialPort::SerialPortError error = port->error();
        const QString errorText = port->errorString();
        delete port;
        tell(ObserveOpenFailure(path, error, errorText));
        return OpensAsNonTerminal(path) ? QStringLiteral("File handle is not a comm handle ")
                                        : QStringLiteral("Error opening serial port");
    }
#ifdef Q_OS_UNIX
    // Lock files keep out the programs that honour them; the advisory lock
    // also keeps out tools that honour only flock, and a second open in this
    // process under another name of the same device.
    if (::flock(int(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        port->close();
        delete port;
        // Our own lock file is gone with the close; one left names the holder.
        OpenObservation seen;
        seen.cause = OpenCause::InUse;
        seen.path = path;
        seen.lockPid = SerialLockOwner(path);
        seen.selfPid = ::getpid();
        tell(seen);
        return QStringLiteral("Error opening serial port");
    }
#endif
    port_ = port;
    path_ = path;
    session_ = session;
    paused_ = false;
    // Bounded, so that while reading is held back QSerialPort stops taking
    // bytes from the system too; it starts again once we read from it.
    port_->setReadBufferSize(TComm::MaxChunk * 4);
    connect(port_, &QSerialPort::readyRead, this, &CommWorker::ReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this, &CommWorker::Error);
    connect(port_, &QSerialPort::bytesWritten, this, [this] {
        if (port_ && port_->bytesToWrite() == 0)
            emit SendEmpty();
    });
    // QSerialPort keeps what the port had buffered before we came: a late
    // reply to a program before this one, which is no reply to ours.
    const qint64 waiting = port_->bytesAvailable() + QueuedInSystem(*port_);
    port_->clear(QSerialPort::AllDirections);
    if (waiting > 0 && notes)
        *notes << DiscardedAtOpenNote(path, waiting);
    if (discarded)
        *discarded = waiting;
    ApplyTimeouts(settings);
    // A port left at another speed would garble every byte both ways, with
    // nothing to tell the operator why: a rate it does not take fails the open.
    if (!ApplyLine(settings)) {
        Close();
        OpenObservation seen;
        seen.cause = OpenCause::BaudRefused;
        seen.path = path;
        seen.baud = qint32(settings.BaudRate); // the 32 bits as the panel took them
        tell(seen);
        return QStringLiteral("Error opening serial port");
    }
    return {};
}

QString CommWorker::OpenNet(const QString &name, const TCommSettings &settings, quint64 session, QString *why,
                            OpenCause *cause, QStringList *notes, qint64 *discarded,
                            const std::atomic<bool> *stopped)
{
    OpenObservation seen;
    seen.path = name;
    const std::optional<NetPort> net = ParseNetPort(name);
    auto *line = net ? new NetLine(*net, name, this) : nullptr;
    if (!net)
        seen.cause = OpenCause::BadNetName;
    if (!line || !line->Open(settings, &seen, notes, stopped)) {
        delete line;
        if (why)
            *why = OpenFailureReason(seen);
        if (cause)
            *cause = seen.cause;
        return QStringLiteral("Error opening serial port");
    }
    net_ = line;
    session_ = session;
    paused_ = false;
    if (line->DiscardedAtOpen() > 0 && notes)
        *notes << DiscardedAtOpenNote(name, line->DiscardedAtOpen());
    if (discarded)
        *discarded = line->DiscardedAtOpen();
    // As for a serial port: while reading is held back, the socket stops
    // taking bytes from the system, and TCP slows the server down.
    net_->SetReadBufferSize(TComm::MaxChunk * 4);
    connect(net_, &NetLine::ReadyRead, this, &CommWorker::ReadyRead);
    connect(net_, &NetLine::Lost, this, [this] {
        // What came before the connection ended is still received.
        if (!paused_)
            ReadyRead();
        if (net_)
            Lose();
    });
    connect(net_, &NetLine::WrittenAll, this, &CommWorker::SendEmpty);
    connect(net_, &NetLine::Note, this, &CommWorker::Note);
    connect(net_, &NetLine::Fault, this, &CommWorker::Fault);
    ApplyTimeouts(settings);
    return {};
}

void CommWorker::Close()
{
    HandOverRest();
    if (net_) {
        net_->disconnect(this);
        delete std::exchange(net_, nullptr);
    }
    if (!port_)
        return;
    port_->disconnect(this);
    // Discarding unsent output first keeps close() from waiting on the line.
    port_->clear(QSerialPort::AllDirections);
    port_->close();
    delete port_;
    port_ = nullptr;
}

void CommWorker::ApplyTimeouts(const TCommSettings &settings)
{
    chunks_.SetInterval(settings.ReadIntervalTimeout);
    ArmGapTimer(); // the new interval counts from the last byte
}

bool CommWorker::ApplyLine(const TCommSettings &s)
{
    if (net_) {
        net_->Apply(s); // the server's answers are checked as they come
        return true;
    }
    if (!port_)
        return false;
    applying_ = true;
    // Qt takes a rate as a positive qint32 and does not look at what the
    // driver made of it: the driver's own speed is read back. A rate not
    // taken fails an open. Other values the port refuses (a parity of -1),
    // and a rate changed while the port is held, are left out without a
    // report: the line stays as it was.
    const qint32 rate = qint32(s.BaudRate);
    bool rateTaken = rate > 0 && port_->setBaudRate(rate);
    if (rateTaken) {
        const std::optional<qint64> held = HeldOutputSpeed(port_->handle());
        rateTaken = !held || SpeedHolds(rate, *held);
    }
    if (s.ByteSize >= TComm::_5 && s.ByteSize <= TComm::_8)
        port_->setDataBits(QSerialPort::DataBits(QSerialPort::Data5 + s.ByteSize));
    switch (s.Parity) {
    case TComm::None: port_->setParity(QSerialPort::NoParity); break;
    case TComm::Odd: port_->setParity(QSerialPort::OddParity); break;
    case TComm::Even: port_->setParity(QSerialPort::EvenParity); break;
    case TComm::Mark: port_->setParity(QSerialPort::MarkParity); break;
    case TComm::Space: port_->setParity(QSerialPort::SpaceParity); break;
    default: break;
    }
    switch (s.StopBits) {
    case TComm::_1: port_->setStopBits(QSerialPort::OneStop); break;
    case TComm::_1_5: port_->setStopBits(QSerialPort::OneAndHalfStop); break;
    case TComm::_2: port_->setStopBits(QSerialPort::TwoStop); break;
    default: break;
    }
    const bool hardwareFlow = s.Outx_CtsFlow || s.RtsControl == TComm::RtsHandshake;
    const bool softwareFlow = s.Outx_XonXoffFlow || s.Inx_XonXoffFlow;
    port_->setFlowControl(hardwareFlow   ? QSerialPort::HardwareControl
                          : softwareFlow ? QSerialPort::SoftwareControl
                                         : QSerialPort::NoFlowControl);
    // A port with no modem lines at all (a pseudo-terminal) refuses both
    // as an operation it does not support, which is no news; any other
    // refusal is the port's own, and the traffic log is told of it.
    QStringList refused;
    const auto told = [&](const char *name, bool on) {
        if (port_->error() == QSerialPort::UnsupportedOperationError)
            return;
        QString why = port_->errorString();
        if (why.endsWith(QLatin1Char('.'))) // Windows' words end in one
            why.chop(1);
        refused << QStringLiteral("%1 %2 (%3)").arg(QLatin1String(name), QLatin1String(on ? "on" : "off"), why);
    };
    const bool dtr = s.DtrControl != TComm::DtrDisable;
    port_->clearError();
    if (!port_->setDataTerminalReady(dtr))
        told("DTR", dtr);
    if (!hardwareFlow) {
        const bool rts = s.RtsControl != TComm::RtsDisable;
        port_->clearError();
        if (!port_->setRequestToSend(rts))
            told("RTS", rts);
    }
    if (!refused.isEmpty())
        emit Note(path_ + QStringLiteral(": the port did not take ") + refused.join(QStringLiteral(" and "))
                  + QLatin1Char('.'));
    applying_ = false;
    port_->clearError();
    if (std::exchange(lostWhileApplying_, false))
        Lose(); // reported as the line's loss, not as a rate refused
    return rateTaken;
}

void CommWorker::Write(const QByteArray &block)
{
    // Counted before the block goes: no reply to it can be among them.
    const qint64 earlier = Unread();
    if (net_)
        net_->Write(block);
    else if (port_)
        port_->write(block);
    emit Sent(++written_, earlier);
}

qint64 CommWorker::Unread()
{
    // What the port object holds is taken in first, unless reading is held
    // back (a network port's then counts as after). Nothing waits on the
    // port here: a wait while its notifier is due leaves the notifier to
    // find nothing, which the port reports as a read error.
    if (!paused_)
        ReadyRead();
    qint64 unread = chunks_.PendingSize();
    if (port_)
        unread += port_->bytesAvailable() + QueuedInSystem(*port_);
    return unread;
}

void CommWorker::ReadyRead()
{
    if (!Held())
        return;
    if (queued_->load() >= TComm::MaxChunksWaiting) {
        paused_ = true;
        return;
    }
    for (const QByteArray &chunk : chunks_.Feed(net_ ? net_->ReadAll() : port_->readAll(), Now()))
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
    if (net_)
        net_->WaitForReadyRead(0);
    else if (port_)
        port_->waitForReadyRead(0);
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

void CommWorker::Error(QSerialPort::SerialPortError error)
{
    if (!port_)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError
        && error != QSerialPort::ResourceError)
        return;
    if (applying_) {
        lostWhileApplying_ = true; // the settings calls still use the port
        return;
    }
    Lose();
}

void CommWorker::Lose()
{
    // The device is gone. Qt would repeat a read error forever on a hung-up
    // line, so the port is dropped at the first one and reported once.
    HandOverRest();
    if (NetLine *net = std::exchange(net_, nullptr)) {
        net->disconnect(this);
        net->Close();
        net->deleteLater();
    }
    if (QSerialPort *port = std::exchange(port_, nullptr)) {
        port->disconnect(this);
        port->close();
        port->deleteLater();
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
