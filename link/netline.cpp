#include "netline.h"

#include "portspeed.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>

namespace {

QString ParityWords(quint8 value)
{
    switch (value) {
    case Rfc2217::ParityNone: return QStringLiteral("no parity");
    case Rfc2217::ParityOdd: return QStringLiteral("odd parity");
    case Rfc2217::ParityEven: return QStringLiteral("even parity");
    case Rfc2217::ParityMark: return QStringLiteral("mark parity");
    case Rfc2217::ParitySpace: return QStringLiteral("space parity");
    }
    return QStringLiteral("parity value %1").arg(value);
}

QString StopWords(quint8 value)
{
    switch (value) {
    case Rfc2217::Stop1: return QStringLiteral("1 stop bit");
    case Rfc2217::Stop2: return QStringLiteral("2 stop bits");
    case Rfc2217::Stop1_5: return QStringLiteral("1.5 stop bits");
    }
    return QStringLiteral("stop bits value %1").arg(value);
}

QString ControlWords(quint8 value)
{
    switch (value) {
    case Rfc2217::DtrOn: return QStringLiteral("DTR on");
    case Rfc2217::DtrOff: return QStringLiteral("DTR off");
    case Rfc2217::RtsOn: return QStringLiteral("RTS on");
    case Rfc2217::RtsOff: return QStringLiteral("RTS off");
    }
    return QStringLiteral("control value %1").arg(value);
}

// RFC 6761: a name under .invalid never resolves, and a resolver should say
// so at once; asking the name servers would only take time.
bool NeverResolves(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"));
}

} // namespace

NetLine::NetLine(const QString &name, QObject *parent)
    : PortLine(parent), net_(ParseNetPort(name)), name_(name), socket_(new QTcpSocket(this)),
      telnet_(net_ && net_->kind == NetPort::Rfc2217)
{
}

NetLine::~NetLine()
{
    Close();
}

NetLine::Wanted NetLine::WantedFor(const TCommSettings &s)
{
    Wanted wanted;
    wanted.baud = s.BaudRate;
    wanted.dataSize = quint8(5 + qBound(0, int(s.ByteSize), 3));
    switch (s.Parity) {
    case LineParity::Odd: wanted.parity = Rfc2217::ParityOdd; break;
    case LineParity::Even: wanted.parity = Rfc2217::ParityEven; break;
    case LineParity::Mark: wanted.parity = Rfc2217::ParityMark; break;
    case LineParity::Space: wanted.parity = Rfc2217::ParitySpace; break;
    default: wanted.parity = Rfc2217::ParityNone; break;
    }
    wanted.stopSize = s.StopBits == LineStopBits::Two          ? Rfc2217::Stop2
                      : s.StopBits == LineStopBits::OneAndHalf ? Rfc2217::Stop1_5
                                                               : Rfc2217::Stop1;
    wanted.dtr = s.DtrControl == LineDtr::Disable ? Rfc2217::DtrOff : Rfc2217::DtrOn;
    wanted.rts = s.RtsControl == LineRts::Disable ? Rfc2217::RtsOff : Rfc2217::RtsOn;
    return wanted;
}

QByteArray NetLine::Requests(const Wanted &w) const
{
    // The modem lines first: a server takes requests in order, so once the
    // last line setting is answered, an answer to them that will come has
    // mostly come.
    return Rfc2217::Request(Rfc2217::SetControl, w.dtr) + Rfc2217::Request(Rfc2217::SetControl, w.rts)
        + Rfc2217::Request(Rfc2217::SetBaudRate, Rfc2217::BaudValue(w.baud))
        + Rfc2217::Request(Rfc2217::SetDataSize, w.dataSize) + Rfc2217::Request(Rfc2217::SetParity, w.parity)
        + Rfc2217::Request(Rfc2217::SetStopSize, w.stopSize);
}

void NetLine::Ask()
{
    ++asked_.dtr;
    ++asked_.rts;
    ++asked_.baud;
    ++asked_.dataSize;
    ++asked_.parity;
    ++asked_.stopSize;
    Send(Requests(wanted_));
}

void NetLine::Send(const QByteArray &bytes)
{
    if (!socket_ || !dropped_.isEmpty())
        return;
    socket_->write(bytes);
    if (socket_->bytesToWrite() <= MaxUnsentBytes)
        return;
    socket_->flush(); // what the system takes at once is not waiting
    if (socket_->bytesToWrite() > MaxUnsentBytes)
        Drop(QStringLiteral("the server takes nothing sent to it (more than %1 MiB wait to go out); closed.")
                 .arg(MaxUnsentBytes / (1024 * 1024)));
}

void NetLine::Drop(const QString &why)
{
    if (!dropped_.isEmpty())
        return;
    dropped_ = why;
    if (!open_)
        return; // the open ends with it
    emit Fault(why);
    // Later: this runs inside the worker's read or write.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (socket_)
                socket_->abort();
            SocketGone();
        },
        Qt::QueuedConnection);
}

void NetLine::TakeAnswer(const QByteArray &sub)
{
    // An answer counts only as the answer to the last request of its kind:
    // one that came before any request, or to a request sent again since,
    // says nothing of what the server holds now. (One the server sent
    // unasked that is still on its way when the request goes out cannot be
    // told from the answer; a server answers in order, so it is rare.)
    const auto take = [](int &asked, auto &answer, auto value) {
        if (asked == 0)
            return;
        if (--asked == 0)
            answer = value;
    };
    const quint8 command = quint8(sub.at(0)) - Rfc2217::ServerOffset;
    const QByteArray value = sub.mid(1);
    if (command == Rfc2217::SetBaudRate && value.size() == 4) {
        take(asked_.baud, answers_.baud,
             quint32(quint8(value[0])) << 24 | quint32(quint8(value[1])) << 16 | quint32(quint8(value[2])) << 8
                 | quint32(quint8(value[3])));
        return;
    }
    if (value.size() != 1)
        return;
    const quint8 v = quint8(value[0]);
    switch (command) {
    case Rfc2217::SetDataSize: take(asked_.dataSize, answers_.dataSize, v); break;
    case Rfc2217::SetParity: take(asked_.parity, answers_.parity, v); break;
    case Rfc2217::SetStopSize: take(asked_.stopSize, answers_.stopSize, v); break;
    case Rfc2217::SetControl:
        // The answer names the line by its value.
        if (v >= 7 && v <= 9)
            take(asked_.dtr, answers_.dtr, v);
        else if (v >= 10 && v <= 12)
            take(asked_.rts, answers_.rts, v);
        break;
    default: break; // line and modem state notices, flow control: nothing to do
    }
}

QByteArray NetLine::Pump()
{
    if (!socket_ || !dropped_.isEmpty())
        return {};
    const QByteArray raw = socket_->readAll();
    if (net_->kind == NetPort::Socket)
        return raw;
    QByteArray answer;
    QList<TelnetClient::Subnegotiation> subs;
    QByteArray data = telnet_.Receive(raw, answer, subs);
    if (!answer.isEmpty())
        Send(answer);
    const std::optional<QString> before = open_ ? Refusal() : std::nullopt;
    for (const TelnetClient::Subnegotiation &sub : subs) {
        if (sub.option == TelnetClient::ComPort && !sub.data.isEmpty())
            TakeAnswer(sub.data);
    }
    if (open_) {
        // A setting changed while open that the server did not take.
        const std::optional<QString> now = Refusal();
        if (now && now != before)
            emit Note(name_ + QStringLiteral(": ") + *now);
        // Told before the data it came with is handed on.
        if (const TelnetClient::Strays strays = telnet_.TakeStrays(); strays.count > 0) {
            QString text = QStringLiteral("the server broke the Telnet protocol: 0xFF followed by 0x%1, which is no "
                                          "Telnet command (a 0xFF in the data not doubled?)")
                               .arg(QString::number(strays.first, 16).rightJustified(2, QLatin1Char('0')).toUpper());
            if (strays.count > 1)
                text += QStringLiteral(", and %1 more like it").arg(strays.count - 1);
            emit Fault(text + QStringLiteral("; the reply it came in is not whole."));
        }
    }
    if (telnet_.Flooded())
        Drop(QStringLiteral("the server sent more than %1 Telnet commands without data; closed.")
                 .arg(TelnetClient::MaxCommandsWithoutData));
    return data;
}

std::optional<QString> NetLine::Refusal() const
{
    const auto differs = [](const auto &answer, const auto &asked) { return answer && *answer != asked; };
    const auto refused = [](const QString &setting, const QString &asked, const QString &answered) {
        return QStringLiteral("the server refused the %1: asked for %2, it answered %3.").arg(setting, asked, answered);
    };
    if (answers_.baud && !SpeedHolds(wanted_.baud, *answers_.baud))
        return refused(QStringLiteral("baud rate"), QStringLiteral("%1 bit/s").arg(wanted_.baud),
                       QStringLiteral("%1 bit/s").arg(*answers_.baud));
    if (differs(answers_.dataSize, wanted_.dataSize))
        return refused(QStringLiteral("data size"), QStringLiteral("%1 data bits").arg(wanted_.dataSize),
                       QStringLiteral("%1 data bits").arg(*answers_.dataSize));
    if (differs(answers_.parity, wanted_.parity))
        return refused(QStringLiteral("parity"), ParityWords(wanted_.parity), ParityWords(*answers_.parity));
    if (differs(answers_.stopSize, wanted_.stopSize))
        return refused(QStringLiteral("stop bits"), StopWords(wanted_.stopSize), StopWords(*answers_.stopSize));
    if (differs(answers_.dtr, wanted_.dtr))
        return refused(QStringLiteral("DTR line"), ControlWords(wanted_.dtr), ControlWords(*answers_.dtr));
    if (differs(answers_.rts, wanted_.rts))
        return refused(QStringLiteral("RTS line"), ControlWords(wanted_.rts), ControlWords(*answers_.rts));
    return std::nullopt;
}

template <typename Done> bool NetLine::PumpUntil(Done done, QDeadlineTimer deadline)
{
    for (;;) {
        Pump();
        if (!dropped_.isEmpty())
            return false;
        if (done())
            return true;
        if (socket_->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return false;
        if (Stopped())
            return false;
        // In slices, so that a caller that gave up is seen.
        const qint64 wait = qMax<qint64>(1, deadline.remainingTime());
        socket_->waitForReadyRead(int(stopped_ ? qMin<qint64>(wait, StopCheckMs) : wait));
    }
}

void NetLine::Fail(OpenObservation &seen, OpenCause cause, const QString &text) const
{
    seen.cause = cause;
    seen.path = name_;
    seen.systemText = text;
}

QString NetLine::Open(const TCommSettings &settings, OpenObservation &seen, QStringList &notes,
                      const std::atomic<bool> *stopped)
{
    return Connect(settings, seen, notes, stopped) ? QString() : QStringLiteral("Error opening serial port");
}

bool NetLine::Connect(const TCommSettings &settings, OpenObservation &seen, QStringList &notes,
                      const std::atomic<bool> *stopped)
{
    if (!net_) {
        Fail(seen, OpenCause::BadNetName);
        return false;
    }
    stopped_ = stopped;
    const auto forget = qScopeGuard([this] { stopped_ = nullptr; });
    const QDeadlineTimer deadline(OpenWaitMs);
    if (NeverResolves(net_->host)) {
        Fail(seen, OpenCause::HostNotFound);
        return false;
    }
    wanted_ = WantedFor(settings);
    // Refused here as a serial port refuses it: 0 asks a server for its rate.
    if (net_->kind == NetPort::Rfc2217 && qint32(wanted_.baud) <= 0) {
        Fail(seen, OpenCause::BaudRefused);
        seen.baud = qint32(settings.BaudRate);
        return false;
    }
    const auto closedOr = [&](OpenCause cause) {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            Fail(seen, OpenCause::Other,
                 QStringLiteral("the server closed the connection (its serial port may be missing or in use)."));
        else
            Fail(seen, cause);
        socket_->abort();
        return false;
    };
    const auto dropped = [&] {
        Fail(seen, OpenCause::Other, dropped_);
        socket_->abort();
        return false;
    };
    const auto optionSettled = [this] {
        return telnet_.Ours(TelnetClient::ComPort) == TelnetClient::State::Yes || telnet_.Refused(TelnetClient::ComPort);
    };
    for (int attempt = 1;; ++attempt) {
        socket_->connectToHost(net_->host, net_->port);
        // Waited for whole: Qt gives a connection up when its wait ends, so
        // it cannot be waited for in slices. A caller that gave up has
        // stopped waiting for this thread meanwhile.
        if (!socket_->waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            switch (socket_->error()) {
            case QAbstractSocket::ConnectionRefusedError: Fail(seen, OpenCause::ConnectionRefused); break;
            case QAbstractSocket::HostNotFoundError: Fail(seen, OpenCause::HostNotFound); break;
            case QAbstractSocket::SocketTimeoutError: Fail(seen, OpenCause::NoAnswer); break;
            default: Fail(seen, OpenCause::Other, socket_->errorString()); break;
            }
            socket_->abort();
            return false;
        }
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (net_->kind != NetPort::Rfc2217)
            break;
        telnet_ = TelnetClient(true);
        answers_ = {};
        asked_ = {};
        Send(telnet_.Start());
        const auto settingsAnswered = [this] {
            return Refusal() || (answers_.baud && answers_.dataSize && answers_.parity && answers_.stopSize);
        };
        const bool settled = PumpUntil(optionSettled, deadline);
        if (settled) {
            if (telnet_.Refused(TelnetClient::ComPort))
                break;
            Ask();
            if (PumpUntil(settingsAnswered, deadline))
                break;
        }
        if (!dropped_.isEmpty())
            return dropped();
        // ser2net takes a connection, agrees to the option and then lets
        // it go when it cannot open the device, as while a connection
        // through another of its accepters still lets go of the same device
        // (the program before this one, just ended): worth another try.
        if (socket_->state() != QAbstractSocket::ConnectedState && attempt < DroppedTries
            && deadline.remainingTime() > DroppedPauseMs && !Stopped()) {
            socket_->abort();
            for (QDeadlineTimer pause(DroppedPauseMs); !pause.hasExpired() && !Stopped();)
                QThread::msleep(quint64(qBound<qint64>(1, pause.remainingTime(), qint64(StopCheckMs))));
            continue;
        }
        // Not a word of Telnet back: most likely no RFC 2217 server at all.
        return closedOr(settled ? OpenCause::NoAnswer : OpenCause::NoNegotiation);
    }
    if (net_->kind == NetPort::Rfc2217) {
        if (telnet_.Refused(TelnetClient::ComPort)) {
            Fail(seen, OpenCause::Other,
                 QStringLiteral("the server does not take RFC 2217 (the COM Port Control option); for a raw TCP "
                                "port use socket://."));
            socket_->abort();
            return false;
        }
        QDeadlineTimer grace(ControlGraceMs);
        if (grace.deadline() > deadline.deadline())
            grace = deadline;
        PumpUntil([this] { return Refusal() || (answers_.dtr && answers_.rts); }, grace);
        if (!dropped_.isEmpty())
            return dropped();
        if (const std::optional<QString> refusal = Refusal()) {
            Fail(seen, OpenCause::SettingRefused, *refusal);
            socket_->abort();
            return false;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return closedOr(OpenCause::NoAnswer);
        QStringList unanswered;
        if (!answers_.dtr)
            unanswered << QStringLiteral("DTR");
        if (!answers_.rts)
            unanswered << QStringLiteral("RTS");
        if (!unanswered.isEmpty())
            notes << name_
                    + QStringLiteral(": the server did not answer the %1 request%2 (ser2net does not on a port "
                                     "without modem lines); the line settings were answered and taken.")
                          .arg(unanswered.join(QStringLiteral(" and ")),
                               unanswered.size() > 1 ? QStringLiteral("s") : QString());
    }
    // What came before the open is no reply to anything sent over it.
    discarded_ = Pump().size();
    if (!dropped_.isEmpty())
        return dropped();
    telnet_.TakeStrays();
    open_ = true;
    connect(socket_, &QTcpSocket::readyRead, this, &NetLine::ReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &NetLine::SocketGone);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A wait that timed out (the chunk cut's look for more bytes) is no fault.
        if (error != QAbstractSocket::SocketTimeoutError && error != QAbstractSocket::TemporaryError)
            SocketGone();
    });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (socket_ && socket_->bytesToWrite() == 0)
            emit WrittenAll();
    });
    return true;
}

void NetLine::SocketGone()
{
    if (gone_ || !open_)
        return;
    gone_ = true;
    emit Lost();
}

bool NetLine::Apply(const TCommSettings &settings)
{
    // The server's answers are checked as they come.
    if (!socket_ || !open_ || net_->kind != NetPort::Rfc2217)
        return true;
    wanted_ = WantedFor(settings);
    answers_ = {};
    if (qint32(wanted_.baud) > 0)
        Ask();
    return true;
}

QByteArray NetLine::ReadAll()
{
    return Pump();
}

void NetLine::Write(const QByteArray &data)
{
    if (!socket_ || gone_)
        return;
    Send(net_->kind == NetPort::Rfc2217 ? telnet_.Escape(data) : data);
}

bool NetLine::WaitForReadyRead(int ms)
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState && socket_->waitForReadyRead(ms);
}

void NetLine::SetReadBufferSize(qint64 size)
{
    if (socket_)
        socket_->setReadBufferSize(size);
}

qint64 NetLine::BytesToWrite() const
{
    return socket_ ? socket_->bytesToWrite() : 0;
}

void NetLine::Close()
{
    if (!socket_)
        return;
    socket_->disconnect(this);
    socket_->abort();
    // Later: this may run inside one of the socket's own signals.
    std::exchange(socket_, nullptr)->deleteLater();
}
