#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "linkopen.h"
#include "tcomm.h"

#include <QTimer>

namespace {

// A list that starts with no item selected still shows an item's text.
void ShowUnselected(QComboBox *list, int item)
{
    const QString text = list->itemText(item);
    list->setCurrentIndex(-1);
    list->setEditText(text);
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);

    Comm1 = new TComm(this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(300);
    Timer2->start(); // the window is described with the timer running; FormCreate stops it

    ShowUnselected(ui->ComboBox3, 0);

    exchange_ = std::make_unique<Exchange>(Comm1, ui->discomm, ui->Memo8, Timer2);
    Wire();
    FormCreate();
}

TForm1::~TForm1()
{
    // The link goes first, so no chunk or hangup reaches a half-destroyed window.
    delete Comm1;
    Comm1 = nullptr;
}

void TForm1::Wire()
{
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Comm1, &TComm::OnReceiveData, this, &TForm1::Comm1ReceiveData);
    connect(Comm1, &TComm::OnRequestHangup, this, &TForm1::Comm1RequestHangup);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::FormCreate()
{
    ui->Button6->setEnabled(true);
    exchange_->StopParseTimer();
    ui->Button1->setEnabled(true);
}

void TForm1::Button1Click()
{
    Guarded([this] { OpenOrCloseLink(); });
}

void TForm1::Button6Click()
{
    Guarded([this] { Send(ReplyKind::Plain, "PPPPPP#VAR#"); });
}

void TForm1::Comm1ReceiveData(TComm *, const char *Buffer, quint16 BufferLength)
{
    Guarded([&] { exchange_->ReceiveData(Buffer, BufferLength); });
}

void TForm1::Comm1RequestHangup(TComm *)
{
    Guarded([this] {
        PortOpen = false;
        ui->Button1->setText(QStringLiteral("Open"));
        Dialogs::ShowError(QStringLiteral("Serial port connection lost"));
    });
}

void TForm1::Timer2Timer()
{
    Guarded([this] { exchange_->Tick([](qint32, const QByteArray &) {}); });
}

void TForm1::OpenOrCloseLink()
{
    if (PortOpen) {
        PortOpen = false;
        ui->Button1->setText(QStringLiteral("Open"));
        Comm1->Close();
        return;
    }
    LinkPanelValues values;
    values.portName = ui->SPREALCOM->currentText();
    values.baudText = ui->ComboBox1->currentText();
    values.parityIndex = ui->ComboBox2->currentIndex();
    values.stopBitsIndex = ui->ComboBox3->currentIndex();
    values.dtrBox = ui->CheckBox2->isChecked();
    values.rtsBox = ui->CheckBox1->isChecked();
    OpenLink(*Comm1, values);
    PortOpen = true;
    ui->Button1->setText(QStringLiteral("Close"));
}

void TForm1::Send(qint32 kind, const QByteArray &text)
{
    exchange_->PendingReply = kind;
    exchange_->SendCommand(text);
}
