#include "reopenwatch.h"

#include "netline.h"
#include "netport.h"
#include "portlist.h"
#include "portname.h"

#include <QTcpSocket>
#include <QTimer>
#include <utility>

ReopenWatch::ReopenWatch(QObject *parent)
    : QObject(parent), timer_(new QTimer(this))
{
    timer_->setObjectName(QStringLiteral("ReopenTimer"));
    // Twice a second at most: a look at one name, no busy polling.
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &ReopenWatch::Look);
}

QString ReopenWatch::SameDevicePath(const QString &path)
{
    return IsNetPortName(path) ? path : SameDeviceName(path);
}

void ReopenWatch::Remember(const LinkSettings &settings)
{
    settings_ = settings;
    path_ = SameDevicePath(DevicePathForPortName(settings.portName));
}

LinkSettings ReopenWatch::Settings() const
{
    LinkSettings settings = settings_;
    settings.portName = path_;
    return settings;
}

void ReopenWatch::LineLost()
{
    lostAt_.start();
}

bool ReopenWatch::Start()
{
    if (path_.isEmpty())
        return false;
    // The port has been gone since it was lost, not since the wait began
    // (a board run ends, or a box is answered, a while after the loss).
    if (lostAt_.isValid())
        clock_ = std::exchange(lostAt_, QElapsedTimer());
    else
        clock_.start();
    timer_->start();
    return true;
}

void ReopenWatch::Stop()
{
    timer_->stop();
    if (probe_)
        probe_->abort();
}

bool ReopenWatch::Waiting() const
{
    return timer_->isActive();
}

void ReopenWatch::Look()
{
    if (IsNetPortName(path_)) {
        ProbeServer();
        return;
    }
    if (DevicePresent(path_))
        emit Due();
}

void ReopenWatch::ProbeServer()
{
    // Opening the port itself would hold the window for up to 5 s on each
    // tick while the host does not answer.
    if (probe_ && probe_->state() != QAbstractSocket::UnconnectedState) {
        if (probeClock_.elapsed() < NetLine::OpenWaitMs)
            return; // still trying
        probe_->abort();
    }
    const std::optional<NetPort> net = ParseNetPort(path_);
    if (!net)
        return;
    if (!probe_) {
        probe_ = new QTcpSocket(this);
        probe_->setObjectName(QStringLiteral("ReopenProbe"));
        connect(probe_, &QTcpSocket::connected, this, [this] {
            probe_->abort();
            if (Waiting())
                emit Due();
        });
    }
    probeClock_.start();
    probe_->connectToHost(net->host, net->port);
}
