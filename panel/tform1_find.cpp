// Find: every serial port present, and the one typed, asked for its system
// parameters at every line setting the lists offer, up to 64 ports at once,
// on threads of their own so the window stays live. The boards found are listed
// in a window beside the panel; choosing one fills the link settings, and
// the operator opens it.

#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "foundboards.h"
#include "portlist.h"
#include "portname.h"
#include "statustext.h"
#include "trafficlog.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <csignal>

void TForm1::WireFind()
{
    connect(ui->FindButton, &QPushButton::clicked, this, &TForm1::FindButtonClick);
}

void TForm1::FindButtonClick()
{
    Guarded([this] {
        if (finding_) {
            // The button reads "Cancel" while a Find goes on.
            findStop_.store(SIGINT);
            ui->FindButton->setEnabled(false);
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
    if (WaitingToReopen())
        StopWaiting(QStringLiteral("Stopped waiting for ") + reopenPath_ + QLatin1Char('.'));

    ScanOptions options;
    if (PortOpen)
        options.skip.append({openPath_, QStringLiteral("open in this panel, skipped; close it to include it")});
    const QHash<QString, QString> stable = StableSerialNames();
    options.stableName = [names, stable](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString byId = stable.value(canonical.isEmpty() ? path : canonical);
        return byId.isEmpty() ? names.value(path) : byId;
    };

    finding_ = true;
    findStop_.store(0);
    findTried_.assign(size_t(ports.size()), 0);
    findDone_ = 0;
    findFound_ = 0;
    findSettings_ = int(options.settings.size());
    findClock_.start();
    ui->FindButton->setText(QStringLiteral("Cancel"));
    // Nothing opens a port under the scan, and the progress bar is Find's.
    ui->Button1->setEnabled(false);
    EnableBoardButtons();
    ui->BoardProgress->setRange(0, int(ports.size()) * findSettings_);
    ui->BoardProgress->setValue(0);
    ShowFindProgress();
    trafficLog_->add(NoteEntry(QStringLiteral("Find on ") + ports.join(QStringLiteral(", "))));

    const QPointer<TForm1> self(this);
    const ScanProgress progress = [self](int index, int tried, bool done, const PortScan &scan) {
        const PortScan::Result result = scan.result;
        QMetaObject::invokeMethod(
            self.data(),
            [self, index, tried, done, result] {
                if (self)
                    self->FindStep(index, tried, done, result);
            },
            Qt::QueuedConnection);
    };
    findThread_ = QThread::create([this, ports, options, progress] {
        findScans_ = ScanPorts(ports, options, progress, &findStop_);
    });
    connect(findThread_, &QThread::finished, this, [this] { Guarded([this] { FindEnded(); }); });
    findThread_->start();
}

void TForm1::FindStep(int index, int tried, bool done, PortScan::Result result)
{
    if (!finding_ || index < 0 || size_t(index) >= findTried_.size())
        return;
    findTried_[size_t(index)] = done ? findSettings_ : tried;
    if (done) {
        ++findDone_;
        findFound_ += result == PortScan::Found;
    }
    ShowFindProgress();
}

void TForm1::ShowFindProgress()
{
    int sum = 0;
    for (const int tried : findTried_)
        sum += tried;
    ui->BoardProgress->setValue(sum);
    ui->BoardProgress->setFormat(StatusText::FindStep(findDone_, int(findTried_.size()), findFound_));
}

void TForm1::FindEnded()
{
    findThread_->wait();
    findThread_->deleteLater();
    findThread_ = nullptr;
    finding_ = false;
    const double seconds = double(findClock_.elapsed()) / 1000.0;
    const bool cancelled = findStop_.load() != 0;
    const QList<PortScan> scans = std::exchange(findScans_, {});

    ui->FindButton->setText(QStringLiteral("Find..."));
    ui->FindButton->setEnabled(true);
    ui->Button1->setEnabled(true);
    EnableBoardButtons();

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

    if (closeAfterFind_) {
        close();
        return;
    }
    if (!found_) {
        found_ = new FoundBoards(this);
        connect(found_, &FoundBoards::chosen, this, [this](const PortScan &board) {
            Guarded([this, board] { UseFoundBoard(board); });
        });
        PlaceBesidePanel(found_, QSize(360, 160));
    }
    found_->Show(text, scans);
    found_->show();
    found_->raise();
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

void TForm1::StopFind()
{
    if (!findThread_)
        return;
    findStop_.store(SIGINT);
    findThread_->wait();
    delete findThread_;
    findThread_ = nullptr;
}
