// Keeping the port through an unplug: when the line is lost and "Reopen when
// it comes back" is ticked, the panel waits for the same device (see
// ReopenWatch) and opens it again with the same settings.
#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "linkopen.h"
#include "netport.h"
#include "portname.h"
#include "reopenwatch.h"
#include "statustext.h"
#include "tcomm.h"

#include <QCheckBox>

void TForm1::WireReopen()
{
    reopen_ = new ReopenWatch(this);
    connect(reopen_, &ReopenWatch::Due, this, [this] { Guarded([this] { TryReopen(); }); });
    connect(ui->ReopenBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && WaitingToReopen())
            Guarded([this] { StopWaiting(QStringLiteral("Stopped waiting for ") + reopen_->Path() + QLatin1Char('.')); });
    });
}

bool TForm1::WaitingToReopen() const
{
    return reopen_->Waiting();
}

void TForm1::StartWaiting()
{
    if (!ui->ReopenBox->isChecked() || !reopen_->Start())
        return;
    StabilizeControls();
    ShowAndNote(StatusText::WaitingToReopen(reopen_->Path()));
}

void TForm1::StopWaiting(const QString &told)
{
    if (reopen_->Waiting())
        Comm1->CancelOpen(); // a try of the watch's under way
    reopen_->Stop();
    StabilizeControls();
    if (!told.isEmpty())
        ShowAndNote(told);
}

void TForm1::TryReopen()
{
    if (PortOpen || !reopen_->Waiting() || Comm1->Opening())
        return;
    // Back, but perhaps not yet ready (its permissions still being set,
    // a server still opening its port): a failed open is tried again
    // on the watch's next look, without a box. A network port is tried
    // without a wait, as Button1 opens it.
    const LinkSettings settings = reopen_->Settings();
    if (IsNetPortName(settings.portName)) {
        connecting_ = settings;
        BeginOpenLink(*Comm1, settings);
        return;
    }
    try {
        Comm1->Close();
        OpenLink(*Comm1, settings);
    } catch (const ECommsError &) {
        return;
    }
    Reopened(settings);
}

void TForm1::Reopened(const LinkSettings &settings)
{
    reopen_->Stop();
    PortOpen = true;
    ui->Button1->setText(QStringLiteral("Close"));
    openPath_ = DevicePathForPortName(settings.portName);
    StabilizeControls();
    ShowAndNote(StatusText::Reopened(reopen_->Path(), reopen_->Seconds()));
}
