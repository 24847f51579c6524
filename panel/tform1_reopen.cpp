// Keeping the port through an unplug: when the line is lost, the panel waits
// for the same device to come back and opens it again with the same
// settings. "The same device" is its /dev/serial/by-id/ name where it has
// one (an adapter may come back under another /dev/ttyUSBn), else the path;
// on Windows its COMn, back once the system lists it again.
// A port over the network comes back when its server takes a connection
// again.
#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "linkopen.h"
#include "netline.h"
#include "netport.h"
#include "portlist.h"
#include "portname.h"
#include "statustext.h"
#include "tcomm.h"
#include "trafficlog.h"

#include <QCheckBox>
#include <QTcpSocket>
#include <QTimer>

void TForm1::WireReopen()
{
    reopenTimer_ = new QTimer(this);
    reopenTimer_->setObjectName(QStringLiteral("ReopenTimer"));
    // Twice a second at most: a look at one name, no busy polling.
    reopenTimer_->setInterval(500);
    connect(reopenTimer_, &QTimer::timeout, this, &TForm1::ReopenTimerTimer);
    connect(ui->ReopenBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && WaitingToReopen())
            Guarded([this] { StopWaiting(QStringLiteral("Stopped waiting for ") + reopenPath_ + QLatin1Char('.')); });
    });
}

QString TForm1::SameDevicePath(const QString &path)
{
    return IsNetPortName(path) ? path : SameDeviceName(path);
}

void TForm1::StartWaiting()
{
    if (!ui->ReopenBox->isChecked() || reopenPath_.isEmpty())
        return;
    waitClock_.start();
    reopenTimer_->start();
    ShowAndNote(StatusText::WaitingToReopen(reopenPath_));
}

void TForm1::StopWaiting(const QString &told)
{
    reopenTimer_->stop();
    if (reopenProbe_)
        reopenProbe_->abort();
    if (!told.isEmpty())
        ShowAndNote(told);
}

void TForm1::ReopenTimerTimer()
{
    Guarded([this] {
        if (PortOpen)
            return;
        if (IsNetPortName(reopenPath_)) {
            ProbeNetPort();
            return;
        }
        if (!DevicePresent(reopenPath_))
            return;
        TryReopen();
    });
}

void TForm1::ProbeNetPort()
{
    // Opening the port itself would hold the window for up to 5 s on each
    // tick while the host does not answer.
    if (reopenProbe_ && reopenProbe_->state() != QAbstractSocket::UnconnectedState) {
        if (probeClock_.elapsed() < NetLine::OpenWaitMs)
            return; // still trying
        reopenProbe_->abort();
    }
    const std::optional<NetPort> net = ParseNetPort(reopenPath_);
    if (!net)
        return;
    if (!reopenProbe_) {
        reopenProbe_ = new QTcpSocket(this);
        reopenProbe_->setObjectName(QStringLiteral("ReopenProbe"));
        connect(reopenProbe_, &QTcpSocket::connected, this, [this] {
            reopenProbe_->abort();
            Guarded([this] {
                if (WaitingToReopen() && !PortOpen)
                    TryReopen();
            });
        });
    }
    probeClock_.start();
    reopenProbe_->connectToHost(net->host, net->port);
}

void TForm1::TryReopen()
{
    // Back, but perhaps not yet ready (its permissions still being set,
    // a server still opening its port): a failed open is tried again
    // on the next tick, without a box.
    LinkSettings settings = reopenSettings_;
    settings.portName = reopenPath_;
    try {
        Comm1->Close();
        OpenLink(*Comm1, settings);
    } catch (const ECommsError &) {
        return;
    }
    reopenTimer_->stop();
    PortOpen = true;
    ui->Button1->setText(QStringLiteral("Close"));
    EnableBoardButtons();
    openPath_ = DevicePathForPortName(settings.portName);
    ShowAndNote(StatusText::Reopened(reopenPath_, double(waitClock_.elapsed()) / 1000.0));
}
