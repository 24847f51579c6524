#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "findrun.h"
#include "errors.h"
#include "inttext.h"
#include "keyfilters.h"
#include "linkopen.h"
#include "lists.h"
#include "netport.h"
#include "look.h"
#include "portname.h"
#include "portholders.h"
#include "refusalnote.h"
#include "reopenwatch.h"
#include "statustext.h"
#include "tcomm.h"
#include "trafficlog.h"
#include "trafficlogwindow.h"
#include "unreadable.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <limits>
#include <utility>

// The panel is a static library: its pictures are linked in only when
// something names them.
static void InitPanelResources()
{
    Q_INIT_RESOURCE(resources);
}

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
    InitPanelResources();
    ui->setupUi(this);
    DressWindow();

    Comm1 = new TComm(this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(300);
    Timer2->start(); // the window is described with the timer running; FormCreate stops it
    trafficLog_ = new TrafficLog(this);
    NoReplyTimer = new QTimer(this);
    NoReplyTimer->setObjectName(QStringLiteral("NoReplyTimer"));
    NoReplyTimer->setSingleShot(true);
    NoReplyTimer->setInterval(StatusText::NoReplyMs);
    refusal_ = new RefusalNote(ui->StatusLine, [this](const QString &text) { ShowStatus(text); }, this);

    // Fields hold texts of any length: a pasted payload is sent whole, not
    // cut at the toolkit's default limit of 32767 characters.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        field->setMaxLength(std::numeric_limits<int>::max());
    for (QComboBox *list : findChildren<QComboBox *>())
        Lists::MakeEditable(list);
    // The lists that start with no item selected, and the item each shows.
    const std::pair<QComboBox *, int> unselected[] = {
        {ui->ComboBox3, 0}, {ui->ComboBox7, 0}, {ui->STOPZ, 0}, {ui->STOPA, 0},
        {ui->STOPB, 0},     {ui->STOPC, 0},     {ui->COMEN1, 1}, {ui->COMEN2, 1},
        {ui->COMEN3, 1},    {ui->COMEN4, 1},    {ui->COMEN5, 1}, {ui->COMEN6, 1},
        {ui->COMEN7, 1},    {ui->COMEN8, 1},    {ui->COMEN9, 1},
    };
    for (const auto &[list, item] : unselected)
        ShowUnselected(list, item);
    // The window opens with the focus on the first stop of its tab order.
    ui->Memo8->setFocus();

    exchange_ = std::make_unique<Exchange>(
        [this](const QByteArray &bytes) { return Comm1->Write(bytes.constData(), bytes.size()); },
        [this] { return Comm1->ChunksWaiting() > 0; }, Timer2);
    ResolveFieldControls();
    Wire();
    FormCreate();
}

TForm1::~TForm1()
{
    // A Find's threads report to this window: they end first. A board run
    // holds a lease on the link: it goes before the link does.
    findRun_->Stop();
    delete boardRun_;
    boardRun_ = nullptr;
    // The link goes first, so no chunk or hangup reaches a half-destroyed window.
    delete Comm1;
    Comm1 = nullptr;
}

QString TForm1::ControlText(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

void TForm1::Wire()
{
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Comm1, &TComm::OnReceiveData, this, &TForm1::Comm1ReceiveData);
    connect(Comm1, &TComm::OnRequestHangup, this, &TForm1::Comm1RequestHangup);
    connect(Comm1, &TComm::OnOpened, this, [this] { Guarded([this] { ConnectDone(true); }); });
    connect(Comm1, &TComm::OnOpenFailed, this, [this](TComm *, const QString &message, const QString &detail) {
        Guarded([&] { ConnectDone(false, message, detail); });
    });
    connect(Comm1, &TComm::OnNote, this, [this](TComm *, const QString &text) { trafficLog_->add(NoteEntry(text)); });
    connect(Comm1, &TComm::OnLineFault, this, [this](TComm *, const QString &text) {
        trafficLog_->add(NoteEntry(openPath_ + QStringLiteral(": ") + text));
    });
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(ui->Button26, &QPushButton::clicked, this, &TForm1::Button26Click);
    connect(exchange_.get(), &Exchange::CommandEchoed, ui->discomm,
            [this](const QByteArray &text) { ui->discomm->setText(ControlText(text)); });
    connect(exchange_.get(), &Exchange::ReplyCleared, ui->Memo8, &QPlainTextEdit::clear);
    connect(exchange_.get(), &Exchange::ReplyShown, ui->Memo8,
            [this](const QByteArray &text) { ui->Memo8->setPlainText(ControlText(text)); });
    WireCommands();
    WireStatus();
    WireConfigFile();
    WireBoard();
    WireReopen();
    WireFind();
    StabilizeControls();

    using KeyPress = void (TForm1::*)(QObject *, QChar &);
    const std::pair<QLineEdit *, KeyPress> keyPresses[] = {
        {ui->COMA1, &TForm1::COMA1KeyPress},     {ui->COMA2, &TForm1::COMA2KeyPress},
        {ui->COMA3, &TForm1::COMA3KeyPress},     {ui->COMA4, &TForm1::COMA4KeyPress},
        {ui->COMA5, &TForm1::COMA5KeyPress},     {ui->COMA6, &TForm1::COMA6KeyPress},
        {ui->COMA7, &TForm1::COMA7KeyPress},     {ui->COMA8, &TForm1::COMA8KeyPress},
        {ui->COMA9, &TForm1::COMA9KeyPress},
        {ui->COMBY11, &TForm1::COMBY11KeyPress}, {ui->COMBY12, &TForm1::COMBY12KeyPress},
        {ui->COMBY13, &TForm1::COMBY13KeyPress}, {ui->COMBY21, &TForm1::COMBY21KeyPress},
        {ui->COMBY22, &TForm1::COMBY22KeyPress}, {ui->COMBY23, &TForm1::COMBY23KeyPress},
        {ui->COMBY31, &TForm1::COMBY31KeyPress}, {ui->COMBY32, &TForm1::COMBY32KeyPress},
        {ui->COMBY33, &TForm1::COMBY33KeyPress}, {ui->COMBY41, &TForm1::COMBY41KeyPress},
        {ui->COMBY42, &TForm1::COMBY42KeyPress}, {ui->COMBY43, &TForm1::COMBY43KeyPress},
        {ui->COMBY51, &TForm1::COMBY51KeyPress}, {ui->COMBY52, &TForm1::COMBY52KeyPress},
        {ui->COMBY53, &TForm1::COMBY53KeyPress}, {ui->COMBY61, &TForm1::COMBY61KeyPress},
        {ui->COMBY62, &TForm1::COMBY62KeyPress}, {ui->COMBY63, &TForm1::COMBY63KeyPress},
        {ui->COMBY71, &TForm1::COMBY71KeyPress}, {ui->COMBY72, &TForm1::COMBY72KeyPress},
        {ui->COMBY73, &TForm1::COMBY73KeyPress}, {ui->COMBY81, &TForm1::COMBY81KeyPress},
        {ui->COMBY82, &TForm1::COMBY82KeyPress}, {ui->COMBY83, &TForm1::COMBY83KeyPress},
        {ui->COMBY91, &TForm1::COMBY91KeyPress}, {ui->COMBY92, &TForm1::COMBY92KeyPress},
        {ui->COMBY93, &TForm1::COMBY93KeyPress},
        {ui->Edit1, &TForm1::Edit1KeyPress},     {ui->Edit2, &TForm1::Edit2KeyPress},
        {ui->Edit3, &TForm1::Edit3KeyPress},
    };
    for (const auto &[field, handler] : keyPresses) {
        const BoardField board = fieldControls_.key(field);
        KeyFilters::HookKeyPress(
            field, [this, handler](QObject *Sender, QChar &Key) { (this->*handler)(Sender, Key); },
            [this, board](QChar key) { KeyRefused(board, key); });
    }
}

void TForm1::FormCreate()
{
    ui->Button6->setEnabled(true);
    exchange_->StopParseTimer();
    ui->Button1->setEnabled(true);
}

TForm1::PanelState TForm1::State() const
{
    if (boardRun_ && boardRun_->Running())
        return PanelState::RunningBoard;
    if (findRun_ && findRun_->Running())
        return PanelState::Finding;
    if (PortOpen)
        return PanelState::Open;
    if (reopen_ && reopen_->Waiting())
        return PanelState::WaitingToReopen; // its opens are tries of the watch's
    if (Comm1->Opening())
        return PanelState::Connecting;
    return PanelState::Closed;
}

void TForm1::StabilizeControls()
{
    const PanelState state = State();
    const bool running = state == PanelState::RunningBoard;
    const bool finding = state == PanelState::Finding;
    const bool connecting = state == PanelState::Connecting;
    // While a board run goes on nothing else sends, opens or closes: only its
    // own button, which reads "Cancel" until pressed, and the log's.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->window() == this && button != ui->LogButton)
            button->setEnabled(!running);
    }
    for (QWidget *box : std::initializer_list<QWidget *>{ui->WriteIdentityBox, ui->CheckBox1, ui->CheckBox2})
        box->setEnabled(!running);
    for (const BoardRun::Task task : {BoardRun::Task::Read, BoardRun::Task::Write, BoardRun::Task::Verify}) {
        QPushButton *button = BoardButton(task);
        const bool mine = running && task == boardRun_->task();
        button->setText(mine ? QStringLiteral("Cancel") : BoardTaskName(task));
        button->setEnabled(state == PanelState::Open || (mine && !boardRun_->Cancelling()));
    }
    // Nothing opens a port under a Find, whose button reads "Cancel"; while
    // a network port connects, Button1 reads "Cancel" and gives it up.
    ui->Button1->setEnabled(!running && !finding);
    ui->Button1->setText(connecting ? QStringLiteral("Cancel")
                         : PortOpen ? QStringLiteral("Close")
                                    : QStringLiteral("Open"));
    ui->FindButton->setText(finding ? QStringLiteral("Cancel") : StatusText::FindCaption());
    ui->FindButton->setEnabled(!running && !connecting && !findRun_->Cancelling());
    ShowPortField();
}

void TForm1::Button1Click()
{
    Guarded([this] { OpenOrCloseLink(); });
}

void TForm1::Button6Click()
{
    Guarded([this] { CommunicationQuerySend(); });
}

void TForm1::Comm1ReceiveData(TComm *, const char *Buffer, quint16 BufferLength)
{
    // While a board run holds the line the exchange lets every chunk pass.
    Guarded([&] { exchange_->ReceiveData(Buffer, BufferLength); });
}

void TForm1::LogButtonClick()
{
    Guarded([this] {
        if (!logWindow_) {
            logWindow_ = new TrafficLogWindow(trafficLog_, this);
            // Its box is said on the status line and in the log as every box is.
            connect(logWindow_, &TrafficLogWindow::saveFailed, this, &TForm1::ShowAndNote);
            PlaceBesidePanel(logWindow_, QSize(480, 240));
        }
        logWindow_->show();
        logWindow_->raise();
        logWindow_->activateWindow();
    });
}

void TForm1::Comm1RequestHangup(TComm *)
{
    reopen_->LineLost();
    // A board run hears it too and stops; the loss is told once it has.
    if (boardRun_->Running())
        return;
    Guarded([this] {
        CloseLink(CloseReason::Lost);
        Dialogs::ShowError(QStringLiteral("Serial port connection lost"));
        StartWaiting();
    });
}

void TForm1::Timer2Timer()
{
    Guarded([this] {
        const auto back = exchange_->Tick();
        if (!back)
            return;
        const ReplyReading &reading = back->reading;
        if (const auto unreadable = UnreadableReplyText(exchange_->replyText(), StatusText::FindCaption()))
            ShowAndNote(*unreadable);
        else if (reading.error) {
            // The error comes after every value read: the field it stopped at is the next one.
            const QList<BoardField> fields = ReplyFields(back->kind, reading.slot);
            const std::optional<BoardField> at = reading.values.size() < fields.size()
                ? std::optional<BoardField>(fields.at(reading.values.size()))
                : std::nullopt;
            ShowAndNote(StatusText::ReadFailed(back->kind, reading.slot, at, *reading.error));
        }
        else
            ShowAndNote(StatusText::ReadBack(back->kind, reading.slot, int(reading.values.size()), back->parts));
        ApplyReply(reading);
    });
}

void TForm1::NoReplyTimerTimer()
{
    Guarded([this] {
        ShowAndNote(StatusText::NoReply());
        TellOtherHolders(StatusText::NoReply());
    });
}

void TForm1::WireStatus()
{
    connect(NoReplyTimer, &QTimer::timeout, this, &TForm1::NoReplyTimerTimer);
    connect(ui->LogButton, &QPushButton::clicked, this, &TForm1::LogButtonClick);
    // Queued: the entry that failed is often the line of a status text, which
    // would hide this one at once.
    connect(trafficLog_, &TrafficLog::fileFailed, this, &TForm1::ShowStatus, Qt::QueuedConnection);
    connect(exchange_.get(), &Exchange::CommandSent, this, [this](const QByteArray &bytes, bool written) {
        // A command that never reached the line changes no value's origin.
        const QList<FieldValue> carried = std::exchange(carrying_, {});
        if (written) {
            const QTime now = QTime::currentTime();
            for (const FieldValue &value : carried)
                origins_.Sent(value, now);
        }
        lastSent_ = IsSetting(bytes)                 ? SentKind::Setting
                    : bytes == CommunicationQuery() ? SentKind::CommunicationQuery
                                                    : SentKind::Other;
        // A list with no item picked went out as "-1": named should the
        // device refuse the setting.
        unpickedSent_.clear();
        for (const FieldValue &value : carried) {
            if (value.field.IsDigit() && value.digit < 0)
                unpickedSent_ << FieldCaption(value.field);
        }
        if (!written) {
            NoReplyTimer->stop();
            ShowAndNote(StatusText::PortNotOpen());
            return;
        }
        trafficLog_->add(SentEntry(bytes));
        NoReplyTimer->start();
        ShowStatus(StatusText::Sent(bytes.size(), openPath_));
    });
    connect(exchange_.get(), &Exchange::ChunkHandled, this,
            [this](const QByteArray &chunk, Exchange::ChunkFate fate) {
                NoReplyTimer->stop();
                switch (fate) {
                case Exchange::ChunkFate::Shown: {
                    trafficLog_->add(ReceivedEntry(chunk));
                    // What the answer means where it can be told; the
                    // read-back's own text follows on the tick.
                    // A board at another line setting answers bytes that are no text.
                    QString text;
                    if (const auto unreadable = UnreadableReplyText(chunk, StatusText::FindCaption()))
                        text = *unreadable;
                    else if (lastSent_ == SentKind::Setting)
                        text = StatusText::SettingAnswered(chunk, unpickedSent_);
                    else if (lastSent_ == SentKind::CommunicationQuery)
                        text = StatusText::DeviceAnswered(chunk);
                    ShowStatus(text.isEmpty() ? StatusText::ReplyReceived(chunk.size()) : text);
                    break;
                }
                case Exchange::ChunkFate::Superseded:
                    trafficLog_->add(ReceivedEntry(chunk, false, QStringLiteral("a newer chunk followed")));
                    break;
                case Exchange::ChunkFate::NothingPending:
                    trafficLog_->add(ReceivedEntry(chunk, false, QStringLiteral("no reply expected")));
                    break;
                }
            });
}

void TForm1::KeyRefused(BoardField field, QChar key)
{
    // The filter's verdict stays; the operator is told why nothing appeared,
    // and what the line said before comes back after a while.
    const bool digit = key >= u'0' && key <= u'9';
    QString text;
    if (field.kind() == BoardField::Kind::Timeout)
        text = digit ? ControlCaption(field) + QStringLiteral(" takes at most 3 digits: delete before typing.")
                     : ControlCaption(field) + QStringLiteral(" takes digits 0-9 only.");
    else
        text = ControlCaption(field) + QStringLiteral(" takes hex digits 0-9 and A-F.");
    refusal_->Tell(text);
}

void TForm1::PlaceBesidePanel(QWidget *window, QSize minimum)
{
    // Both stay in sight: the panel is never covered where the screen has
    // room beside or below it, and its bottom band never.
    const QRect available = screen() ? screen()->availableGeometry() : QRect();
    const int bandTop = ui->StatusLine->mapToGlobal(QPoint(0, 0)).y() - 4;
    const QRect place = Look::PlaceBeside(window->size(), minimum, frameGeometry(), bandTop, available);
    window->resize(place.size());
    window->move(place.topLeft());
}

void TForm1::ShowStatus(const QString &text)
{
    ui->StatusLine->setText(text);
    // A long line (a save that left out many values) is cut at the window's
    // edge; the whole of it shows on hovering, and in the traffic log.
    ui->StatusLine->setToolTip(text);
}

void TForm1::ShowAndNote(const QString &text)
{
    ShowStatus(text);
    trafficLog_->add(NoteEntry(text));
}

void TForm1::ApplyReply(const ReplyReading &reading)
{
    // Only the values this reply wrote: a partial read-back leaves the
    // others showing where they came from.
    const QTime now = QTime::currentTime();
    for (const FieldValue &value : reading.values) {
        WriteField(value);
        origins_.Read(value, now);
    }
    if (reading.error)
        throw EConvertError(*reading.error);
}

void TForm1::Carrying(std::initializer_list<BoardField> fields)
{
    carrying_.clear();
    for (const BoardField field : fields)
        carrying_ << ValueOf(field);
}

void TForm1::CloseLink(CloseReason reason)
{
    PortOpen = false;
    ui->Button1->setText(QStringLiteral("Open"));
    Comm1->Close();
    NoReplyTimer->stop();
    StabilizeControls();
    ShowAndNote(reason == CloseReason::Lost ? StatusText::Lost() : StatusText::Closed());
}

void TForm1::OpenOrCloseLink()
{
    if (State() == PanelState::Connecting) {
        CancelConnect();
        return;
    }
    // A press of Open or Close ends any waiting for a lost port.
    StopWaiting(QString());
    if (PortOpen) {
        CloseLink(CloseReason::Button);
        return;
    }
    // Closed before the baud text is converted: a text that is no integer
    // leaves no port held and no setting recorded.
    Comm1->Close();
    LinkSettings settings;
    settings.portName = ui->SPREALCOM->currentText();
    // The integer's 32 bits are taken as the rate; no range check.
    const QString baud = ui->ComboBox1->currentText();
    if (!TryStrToInt(baud))
        ShowAndNote(StatusText::BaudNotANumber(baud)); // the box follows
    settings.baud = quint32(StrToInt(baud));
    settings.parity = ui->ComboBox2->currentIndex();
    settings.twoStopBits = ui->ComboBox3->currentIndex() == 1;
    // Each box drives the line it is captioned.
    settings.dtr = ui->CheckBox2->isChecked();
    settings.rts = ui->CheckBox1->isChecked();
    // A network port's server may take seconds: the window stays live
    // meanwhile, and Button1 gives the wait up. A serial port opens in
    // moments, and a failure is told from the press.
    if (IsNetPortName(settings.portName)) {
        connecting_ = settings;
        BeginOpenLink(*Comm1, settings);
        StabilizeControls();
        ShowAndNote(StatusText::Connecting(DevicePathForPortName(settings.portName)));
        return;
    }
    try {
        OpenLink(*Comm1, settings);
    } catch (const ECommsError &e) {
        ShowAndNote(StatusText::OpenFailed(DevicePathForPortName(settings.portName), e.Message(), e.Detail()));
        throw;
    }
    LinkOpened(settings);
}

void TForm1::CancelConnect()
{
    Comm1->CancelOpen();
    StabilizeControls();
    ShowAndNote(StatusText::ConnectStopped(DevicePathForPortName(connecting_.portName)));
}

void TForm1::ConnectDone(bool opened, const QString &message, const QString &detail)
{
    // A try of the reopen watch: a failure is tried again on its next look.
    if (WaitingToReopen()) {
        if (opened)
            Reopened(connecting_);
        return;
    }
    if (!opened) {
        StabilizeControls();
        ShowAndNote(StatusText::OpenFailed(DevicePathForPortName(connecting_.portName), message, detail));
        throw ECommsError(message, detail); // the box, as from the press
    }
    FinishOpenLink(*Comm1, connecting_);
    LinkOpened(connecting_);
}

void TForm1::LinkOpened(const LinkSettings &settings)
{
    PortOpen = true;
    ui->SPREALCOM->NoteOpened(settings.portName);
    reopen_->Remember(settings);
    ui->Button1->setText(QStringLiteral("Close"));
    StabilizeControls();
    openPath_ = DevicePathForPortName(settings.portName);
    ShowAndNote(StatusText::Opened(openPath_, Comm1->BaudRate(), Comm1->Parity(),
                                  Comm1->StopBits() == TComm::_2));
    // Open all the same, as the operator asked; but a program that holds the
    // device too takes the board's replies, and the line would seem to lose
    // them.
    TellOtherHolders(QString());
}

void TForm1::TellOtherHolders(const QString &before)
{
    const QString holders = PortHoldersText(openPath_, OtherPortHolders(openPath_));
    if (!holders.isEmpty())
        ShowAndNote(before.isEmpty() ? holders : before + QLatin1Char(' ') + holders);
}
