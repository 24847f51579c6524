#include "serialline.h"

#include "portspeed.h"
#include "seriallock.h"

#include <QCoreApplication>
#include <QFile>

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

const QString OpenError = QStringLiteral("Error opening serial port");

} // namespace

SerialLine::SerialLine(const QString &path, QObject *parent)
    : PortLine(parent), path_(path)
{
}

SerialLine::~SerialLine()
{
    Close();
}

QString SerialLine::Open(const TCommSettings &settings, OpenObservation &seen, QStringList &,
                         const std::atomic<bool> *)
{
    // A serial port opens in moments, and its open cannot be cut short.
    Close();
    // No name names no port; QSerialPort would try the folder /dev/ instead.
    if (path_.isEmpty()) {
        seen = ObserveOpenFailure(path_, QSerialPort::NoError, QString());
        return OpenError;
    }
    auto *port = new QSerialPort(this);
    SerialLockHolder holder;
    if (!OpenSerialPort(*port, path_, QIODevice::ReadWrite, &holder)) {
        if (holder.held()) {
            delete port;
            seen = OpenObservation();
            seen.cause = OpenCause::InUse;
            seen.path = path_;
            seen.lockPid = holder.pid;
            seen.selfPid = QCoreApplication::applicationPid();
            return OpenError;
        }
        const QSerialPort::SerialPortError error = port->error();
        const QString errorText = port->errorString();
        delete port;
        seen = ObserveOpenFailure(path_, error, errorText);
        return OpensAsNonTerminal(path_) ? QStringLiteral("File handle is not a comm handle ") : OpenError;
    }
#ifdef Q_OS_UNIX
    // Lock files keep out the programs that honour them; the advisory lock
    // also keeps out tools that honour only flock, and a second open in this
    // process under another name of the same device.
    if (::flock(int(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        port->close();
        delete port;
        // Our own lock file is gone with the close; one left names the holder.
        seen = OpenObservation();
        seen.cause = OpenCause::InUse;
        seen.path = path_;
        seen.lockPid = SerialLockOwner(path_);
        seen.selfPid = ::getpid();
        return OpenError;
    }
#endif
    port_ = port;
    gone_ = false;
    connect(port_, &QSerialPort::readyRead, this, &PortLine::ReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this, &SerialLine::Error);
    connect(port_, &QSerialPort::bytesWritten, this, [this] {
        if (port_ && port_->bytesToWrite() == 0)
            emit WrittenAll();
    });
    // QSerialPort keeps what the port had buffered before we came: a late
    // reply to a program before this one, which is no reply to ours.
    discarded_ = port_->bytesAvailable() + QueuedInSystem(*port_);
    port_->clear(QSerialPort::AllDirections);
    // A port left at another speed would garble every byte both ways, with
    // nothing to tell the operator why: a rate it does not take fails the open.
    applying_ = true; // a loss while opening is told once the open is done
    const bool rateTaken = Apply(settings);
    applying_ = false;
    const bool lost = std::exchange(lostWhileApplying_, false);
    if (!rateTaken) {
        Close();
        seen = OpenObservation();
        seen.cause = OpenCause::BaudRefused;
        seen.path = path_;
        seen.baud = qint32(settings.BaudRate); // the 32 bits as the panel took them
        return OpenError;
    }
    if (lost) // reported as the line's loss, once its holder has it
        QMetaObject::invokeMethod(this, &SerialLine::Gone, Qt::QueuedConnection);
    return {};
}

bool SerialLine::Apply(const TCommSettings &s)
{
    if (!port_)
        return false;
    const bool nested = std::exchange(applying_, true);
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
    const int dataBits = int(s.ByteSize);
    if (dataBits >= int(LineDataBits::Five) && dataBits <= int(LineDataBits::Eight))
        port_->setDataBits(QSerialPort::DataBits(QSerialPort::Data5 + dataBits));
    switch (s.Parity) {
    case LineParity::None: port_->setParity(QSerialPort::NoParity); break;
    case LineParity::Odd: port_->setParity(QSerialPort::OddParity); break;
    case LineParity::Even: port_->setParity(QSerialPort::EvenParity); break;
    case LineParity::Mark: port_->setParity(QSerialPort::MarkParity); break;
    case LineParity::Space: port_->setParity(QSerialPort::SpaceParity); break;
    default: break;
    }
    switch (s.StopBits) {
    case LineStopBits::One: port_->setStopBits(QSerialPort::OneStop); break;
    case LineStopBits::OneAndHalf: port_->setStopBits(QSerialPort::OneAndHalfStop); break;
    case LineStopBits::Two: port_->setStopBits(QSerialPort::TwoStop); break;
    default: break;
    }
    const bool hardwareFlow = s.Outx_CtsFlow || s.RtsControl == LineRts::Handshake;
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
    const bool dtr = s.DtrControl != LineDtr::Disable;
    port_->clearError();
    if (!port_->setDataTerminalReady(dtr))
        told("DTR", dtr);
    if (!hardwareFlow) {
        const bool rts = s.RtsControl != LineRts::Disable;
        port_->clearError();
        if (!port_->setRequestToSend(rts))
            told("RTS", rts);
    }
    if (!refused.isEmpty())
        emit Note(path_ + QStringLiteral(": the port did not take ") + refused.join(QStringLiteral(" and "))
                  + QLatin1Char('.'));
    port_->clearError();
    applying_ = nested;
    if (!nested && std::exchange(lostWhileApplying_, false))
        Gone(); // reported as the line's loss, not as a rate refused
    return rateTaken;
}

QByteArray SerialLine::ReadAll()
{
    return port_ ? port_->readAll() : QByteArray();
}

qint64 SerialLine::Waiting()
{
    // Nothing waits on the port here: a wait while its notifier is due
    // leaves the notifier to find nothing, which the port reports as a
    // read error.
    return port_ ? port_->bytesAvailable() + QueuedInSystem(*port_) : 0;
}

void SerialLine::Write(const QByteArray &data)
{
    if (port_)
        port_->write(data);
}

bool SerialLine::WaitForReadyRead(int ms)
{
    return port_ && port_->waitForReadyRead(ms);
}

void SerialLine::SetReadBufferSize(qint64 size)
{
    if (port_)
        port_->setReadBufferSize(size);
}

void SerialLine::Error(QSerialPort::SerialPortError error)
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
    Gone();
}

void SerialLine::Gone()
{
    // Qt would repeat a read error forever on a hung-up line: told once.
    if (!port_ || gone_)
        return;
    gone_ = true;
    emit Lost();
}

void SerialLine::Close()
{
    if (!port_)
        return;
    QSerialPort *port = std::exchange(port_, nullptr);
    port->disconnect(this);
    // Discarding unsent output first keeps close() from waiting on the line.
    if (!gone_)
        port->clear(QSerialPort::AllDirections);
    port->close();
    // Later: this may run inside one of the port's own signals.
    port->deleteLater();
}
