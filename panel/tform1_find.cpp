// Find: every serial port present, and the one typed, asked for its system
// parameters at every line setting the lists offer, up to 64 ports at once,
// on threads of their own so the window stays live. The boards found are listed
// in a window beside the panel; choosing one fills the link settings, and
// the operator opens it.

#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "findrun.h"
#include "foundboards.h"
#include "portlist.h"
#include "portname.h"
#include "reopenwatch.h"
#include "statustext.h"
#include "trafficlog.h"

#include <QCloseEvent>
#include <QFileInfo>

void TForm1::WireFind()
{
    findRun_ = new FindRun(this);
    connect(ui->FindButton, &QPushButton::clicked, this, &TForm1::FindButtonClick);
    connect(findRun_, &FindRun::Progressed, this, &TForm1::ShowFindProgress);
    // Each board is listed as its port finishes: one found in 2 s does not
    // wait for a silent port's last try.
    connect(findRun_, &FindRun::PortDone, this, [this](const PortScan &scan) {
        if (scan.result == PortScan::Found && !found_)
            FoundBoardsWindow();
        if (!found_)
            return;
        found_->Add(scan);
        if (scan.result == PortScan::Found && !found_->isVisible()) {
            found_->show();
            found_->raise();
        }
    });
    connect(findRun_, &FindRun::Ended, this, [this](const QList<PortScan> &scans, bool cancelled, double seconds) {
        Guarded([&] { FindEnded(scans, cancelled, seconds); });
    });
}

bool TForm1::Finding() const
{
    return findRun_->Running();
}

void TForm1::FindButtonClick()
{
    Guarded([this] {
        if (findRun_->Running()) {
            // The button reads "Cancel" while a Find goes on.
            findRun_->Cancel();
            StabilizeControls();
            trafficLog_->add(NoteEntry(QStringLiteral("Find: cancel asked for")));
            return;
        }
        StartFind();
    });
}

void TForm1::StartFind()
{
    const QList<PresentPort> present = PortList::PresentPorts();
    QStringList devices;
    QHash<QString, QString> names;
    for (const PresentPort &port : present) {
        devices << port.device;
        names.insert(port.device, port.name);
    }
    const QStringList ports = ScanCandidates(devices, ui->SPREALCOM->currentText());
    if (ports.isEmpty()) {
        ShowAndNote(StatusText::NothingToFind());
        return;
    }
    // A port waiting to come back would be opened under the scan's feet.
    if (reopen_->Waiting())
        StopWaiting(QStringLiteral("Stopped waiting for ") + reopen_->Path() + QLatin1Char('.'));

    ScanOptions options;
    if (PortOpen)
        options.skip.append({openPath_, QStringLiteral("open in this panel, skipped; close it to include it")});
    const QHash<QString, QString> stable = StableSerialNames();
    options.stableName = [names, stable](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString byId = stable.value(canonical.isEmpty() ? path : canonical);
        return byId.isEmpty() ? names.value(path) : byId;
    };

    if (found_)
        found_->Begin(StatusText::Finding(int(ports.size())));
    findRun_->Start(ports, options);
    // Nothing opens a port under the scan, and the progress bar is Find's.
    StabilizeControls();
    ui->BoardProgress->setRange(0, findRun_->Tries());
    ShowFindProgress();
    trafficLog_->add(NoteEntry(QStringLiteral("Find on ") + ports.join(QStringLiteral(", "))));
}

void TForm1::ShowFindProgress()
{
    ui->BoardProgress->setValue(findRun_->Tried());
    ui->BoardProgress->setFormat(StatusText::FindStep(findRun_->PortsDone(), findRun_->Ports(), findRun_->Found()));
}

void TForm1::FindEnded(const QList<PortScan> &scans, bool cancelled, double seconds)
{
    StabilizeControls();
    int found = 0;
    for (const PortScan &scan : scans) {
        found += scan.result == PortScan::Found;
        trafficLog_->add(NoteEntry(QStringLiteral("Find: ") + PortScanText(scan)));
    }
    const int ports = int(scans.size());
    const QString text = cancelled ? StatusText::FindCancelled(found, ports, seconds)
        : found ? StatusText::Found(found, ports, seconds)
                : StatusText::NoneFound(ports, int(BaudRates.size()));
    ui->BoardProgress->setValue(ui->BoardProgress->maximum());
    ui->BoardProgress->setFormat(cancelled ? QStringLiteral("Find: cancelled") : QStringLiteral("Find: done"));
    ShowAndNote(text);

    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        close();
        return;
    }
    FoundBoardsWindow();
    found_->Show(text, scans);
    found_->show();
    found_->raise();
}

void TForm1::FoundBoardsWindow()
{
    if (found_)
        return;
    found_ = new FoundBoards(this);
    connect(found_, &FoundBoards::chosen, this, [this](const PortScan &board) {
        Guarded([this, board] { UseFoundBoard(board); });
    });
    found_->Begin(StatusText::Finding(findRun_->Ports()));
    PlaceBesidePanel(found_, QSize(360, 160));
}

void TForm1::UseFoundBoard(const PortScan &board)
{
    // As the operator would: the name typed, each list's item picked.
    ui->SPREALCOM->setEditText(board.name);
    const int baud = ui->ComboBox1->findText(QString::number(board.setting.baud));
    if (baud >= 0)
        ui->ComboBox1->setCurrentIndex(baud);
    else
        ui->ComboBox1->setEditText(QString::number(board.setting.baud));
    ui->ComboBox2->setCurrentIndex(board.setting.parity);
    ui->ComboBox3->setCurrentIndex(board.setting.stopBits == 2 ? 1 : 0);
    ShowAndNote(StatusText::FoundChosen(board.name, ScanSettingText(board.setting), PortOpen));
}
