#include "reopenwatch.h"

#include "netport.h"
#include "portlist.h"
#include "portname.h"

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
}

bool ReopenWatch::Waiting() const
{
    return timer_->isActive();
}

void ReopenWatch::Look()
{
    // A server is tried by an open without a wait; the window starts no
    // second one while one goes on.
    if (IsNetPortName(path_) || DevicePresent(path_))
        emit Due();
}
