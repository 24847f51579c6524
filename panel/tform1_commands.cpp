// The command buttons: one routine per command family, the handlers named per
// button as one-liners onto them, and their wiring.
#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"
#include "inttext.h"
#include "statustext.h"

#include <QComboBox>
#include <utility>

// Every command button is joined to its own click handler from one table. Wiring a new button
// means adding one pair here and one handler below. A button not listed in the table is not
// connected by this routine.
void TForm1::WireCommands()
{
    using Handler = void (TForm1::*)();
    // Pairs of a button and a member-function pointer, 46 in all, one for each handler at the end
    // of the file. The first ten pairs are the single commands; the other 36 come four to a meter
    // slot, for slots 1 to 9.
    const std::pair<QPushButton *, Handler> buttons[] = {
        {ui->Button24, &TForm1::Button24Click}, {ui->Button9, &TForm1::Button9Click},
        {ui->Button8, &TForm1::Button8Click},   {ui->Button10, &TForm1::Button10Click},
        {ui->Button48, &TForm1::Button48Click}, {ui->Button50, &TForm1::Button50Click},
        {ui->Button51, &TForm1::Button51Click}, {ui->Button52, &TForm1::Button52Click},
        {ui->Button49, &TForm1::Button49Click}, {ui->Button53, &TForm1::Button53Click},
        {ui->Button12, &TForm1::Button12Click}, {ui->Button11, &TForm1::Button11Click},
        {ui->Button14, &TForm1::Button14Click}, {ui->Button13, &TForm1::Button13Click},
        {ui->Button16, &TForm1::Button16Click}, {ui->Button15, &TForm1::Button15Click},
        {ui->Button18, &TForm1::Button18Click}, {ui->Button17, &TForm1::Button17Click},
        {ui->Button20, &TForm1::Button20Click}, {ui->Button19, &TForm1::Button19Click},
        {ui->Button22, &TForm1::Button22Click}, {ui->Button21, &TForm1::Button21Click},
        {ui->Button5, &TForm1::Button5Click},   {ui->Button27, &TForm1::Button27Click},
        {ui->Button25, &TForm1::Button25Click}, {ui->Button7, &TForm1::Button7Click},
        {ui->Button29, &TForm1::Button29Click}, {ui->Button28, &TForm1::Button28Click},
        {ui->Button31, &TForm1::Button31Click}, {ui->Button30, &TForm1::Button30Click},
        {ui->Button33, &TForm1::Button33Click}, {ui->Button32, &TForm1::Button32Click},
        {ui->Button35, &TForm1::Button35Click}, {ui->Button34, &TForm1::Button34Click},
        {ui->Button36, &TForm1::Button36Click}, {ui->Button39, &TForm1::Button39Click},
        {ui->Button38, &TForm1::Button38Click}, {ui->Button37, &TForm1::Button37Click},
        {ui->Button41, &TForm1::Button41Click}, {ui->Button40, &TForm1::Button40Click},
        {ui->Button43, &TForm1::Button43Click}, {ui->Button42, &TForm1::Button42Click},
        {ui->Button45, &TForm1::Button45Click}, {ui->Button44, &TForm1::Button44Click},
        {ui->Button47, &TForm1::Button47Click}, {ui->Button46, &TForm1::Button46Click},
    };
    // QPushButton::clicked carries a checked flag; Qt lets it connect to these handlers, which
    // take no argument, and drops the flag.
    for (const auto &[button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);
}

// Where each routine stores PendingReply matters only when it stops early:
// the reply is handled on this same thread, after the press has finished.

void TForm1::CommunicationQuerySend()
{
    // Setting routines pass the fields whose controls they read; queries, like this one, pass an
    // empty list.
    Carrying({});
    // No KindStore is passed here, unlike the meter-command and response-header routines, which
    // ask for AfterWrite.
    exchange_->Send(CommunicationQueryKind, CommunicationQuery());
}

void TForm1::OperationModeSend()
{
    Carrying({BoardField::Mode()});
    // The mode goes as the list's current index, not its text; QComboBox gives -1 when nothing is
    // chosen, and that value is passed on as it is.
    const QByteArray text = OperationModeSetting(ListOf(BoardField::Mode())->currentIndex());
    exchange_->Send(OperationModeSettingKind, text);
}

// One routine serves the Master, A, B and C ports; the port picks which three lists are read.
void TForm1::PortSend(Port port)
{
    Carrying({BoardField::Baud(port), BoardField::Parity(port), BoardField::StopBits(port)});
    // Stored apart from the send, before the command is built: if building it stops the press, the
    // kind is already PortSettingKind.
    exchange_->StoreKind(PortSettingKind);
    // Three list indices in a fixed order, baud then parity then stop bits, all taken from the
    // chosen port's own lists.
    exchange_->SendCommand(PortSetting(port, ListOf(BoardField::Baud(port))->currentIndex(),
                                       ListOf(BoardField::Parity(port))->currentIndex(),
                                       ListOf(BoardField::StopBits(port))->currentIndex()));
}

void TForm1::TimeoutSend(Timeout timeout)
{
    const BoardField field = BoardField::TimeoutOf(timeout);
    Carrying({field});
    // Stored before the field is read: a bad number leaves the kind at 100.
    exchange_->StoreKind(TimeoutSettingKind);
    const QString text = TextOf(field);
    // No return follows the report: the text, as typed (say "12a" in a timeout box), still goes on
    // to TimeoutSetting after the status line has named it.
    if (!TryStrToInt(text))
        ShowAndNote(StatusText::NotANumber(ControlCaption(field), text, QStringLiteral("a number of 0 to 999")));
    exchange_->SendCommand(TimeoutSetting(timeout, text));
}

void TForm1::SystemParametersQuerySend()
{
    Carrying({});
    exchange_->Send(SystemParametersQueryKind, SystemParametersQuery());
}

// One routine serves slots 1 to 9; the slot picks which enable list and command text are read, and
// is passed into the setting too.
void TForm1::MeterCommandSend(int slot)
{
    Carrying({BoardField::SlotEnable(slot), BoardField::SlotCommand(slot)});
    // Built from the slot, the enable list's current index and the command text;
    // MeterCommandSetting can give no value.
    const std::optional<QByteArray> text = MeterCommandSetting(
        slot, ListOf(BoardField::SlotEnable(slot))->currentIndex(), TextOf(BoardField::SlotCommand(slot)));
    // With no value, the status line and a message box say so and the press ends before Send, so
    // no kind is stored by this press.
    if (!text) {
        ShowAndNote(StatusText::OddPayload(slot));
        Dialogs::ShowMessage(QString::fromLatin1(OddPayloadMessage));
        return;
    }
    exchange_->Send(MeterCommandSettingKind, *text);
}

void TForm1::MeterCommandQuerySend(int slot)
{
    Carrying({});
    // AfterWrite, as for both header routines below; the other sends in this file pass no
    // KindStore.
    exchange_->Send(MeterCommandQueryKind, MeterCommandQuery(slot), Exchange::KindStore::AfterWrite);
}

void TForm1::ResponseHeaderSend(int slot)
{
    Carrying({BoardField::HeaderByte(slot, 0), BoardField::HeaderByte(slot, 1), BoardField::HeaderByte(slot, 2)});
    // Reads the text of header byte j, 0 to 2, of this slot; the three texts reach
    // ResponseHeaderSetting unconverted.
    const auto byte = [&](int j) { return TextOf(BoardField::HeaderByte(slot, j)); };
    exchange_->Send(ResponseHeaderSettingKind, ResponseHeaderSetting(slot, byte(0), byte(1), byte(2)),
                    Exchange::KindStore::AfterWrite);
}

void TForm1::ResponseHeaderQuerySend(int slot)
{
    Carrying({});
    exchange_->Send(ResponseHeaderQueryKind, ResponseHeaderQuery(slot), Exchange::KindStore::AfterWrite);
}

void TForm1::BoardIdentitySend()
{
    // Serial and inspector are carried together as one identity; both controls are read before
    // either is checked.
    Carrying({BoardField::Serial(), BoardField::Inspector()});
    const QString serial = TextOf(BoardField::Serial());
    const QString inspector = TextOf(BoardField::Inspector());
    // Converted in this order by the command: the first that fails is named.
    if (!TryStrToInt(serial))
        ShowAndNote(StatusText::NotANumber(ControlCaption(BoardField::Serial()), serial,
                                           QStringLiteral("the board's serial number, up to 8 digits")));
    else if (!TryStrToInt(inspector))
        ShowAndNote(StatusText::NotANumber(ControlCaption(BoardField::Inspector()), inspector,
                                           QStringLiteral("the inspector's code, a number of 0 to 999")));
    // Built first: a bad number leaves PendingReply as it was.
    const QByteArray text = BoardIdentitySetting(serial, inspector);
    exchange_->Send(BoardIdentitySettingKind, text);
}

// Each handler is one line that runs its routine inside Guarded, choosing the port, timeout or
// slot it works on.
void TForm1::Button24Click() { Guarded([this] { OperationModeSend(); }); }
void TForm1::Button9Click() { Guarded([this] { PortSend(Port::Master); }); }
void TForm1::Button8Click() { Guarded([this] { PortSend(Port::A); }); }
void TForm1::Button10Click() { Guarded([this] { PortSend(Port::B); }); }
void TForm1::Button48Click() { Guarded([this] { PortSend(Port::C); }); }
void TForm1::Button50Click() { Guarded([this] { TimeoutSend(Timeout::Mode0); }); }
void TForm1::Button51Click() { Guarded([this] { TimeoutSend(Timeout::PollingInterval); }); }
void TForm1::Button52Click() { Guarded([this] { TimeoutSend(Timeout::ReadTimeout); }); }
void TForm1::Button49Click() { Guarded([this] { SystemParametersQuerySend(); }); }
void TForm1::Button53Click() { Guarded([this] { BoardIdentitySend(); }); }

// Four buttons per meter slot, slots 1 to 9, in this order: meter command set, its query, response
// header set, its query. The button numbers do not follow the slots; slot 4, for one, is Button5,
// Button27, Button25 and Button7.
void TForm1::Button12Click() { Guarded([this] { MeterCommandSend(1); }); }
void TForm1::Button11Click() { Guarded([this] { MeterCommandQuerySend(1); }); }
void TForm1::Button14Click() { Guarded([this] { ResponseHeaderSend(1); }); }
void TForm1::Button13Click() { Guarded([this] { ResponseHeaderQuerySend(1); }); }
void TForm1::Button16Click() { Guarded([this] { MeterCommandSend(2); }); }
void TForm1::Button15Click() { Guarded([this] { MeterCommandQuerySend(2); }); }
void TForm1::Button18Click() { Guarded([this] { ResponseHeaderSend(2); }); }
void TForm1::Button17Click() { Guarded([this] { ResponseHeaderQuerySend(2); }); }
void TForm1::Button20Click() { Guarded([this] { MeterCommandSend(3); }); }
void TForm1::Button19Click() { Guarded([this] { MeterCommandQuerySend(3); }); }
void TForm1::Button22Click() { Guarded([this] { ResponseHeaderSend(3); }); }
void TForm1::Button21Click() { Guarded([this] { ResponseHeaderQuerySend(3); }); }
void TForm1::Button5Click() { Guarded([this] { MeterCommandSend(4); }); }
void TForm1::Button27Click() { Guarded([this] { MeterCommandQuerySend(4); }); }
void TForm1::Button25Click() { Guarded([this] { ResponseHeaderSend(4); }); }
void TForm1::Button7Click() { Guarded([this] { ResponseHeaderQuerySend(4); }); }
void TForm1::Button29Click() { Guarded([this] { MeterCommandSend(5); }); }
void TForm1::Button28Click() { Guarded([this] { MeterCommandQuerySend(5); }); }
void TForm1::Button31Click() { Guarded([this] { ResponseHeaderSend(5); }); }
void TForm1::Button30Click() { Guarded([this] { ResponseHeaderQuerySend(5); }); }
void TForm1::Button33Click() { Guarded([this] { MeterCommandSend(6); }); }
void TForm1::Button32Click() { Guarded([this] { MeterCommandQuerySend(6); }); }
void TForm1::Button35Click() { Guarded([this] { ResponseHeaderSend(6); }); }
void TForm1::Button34Click() { Guarded([this] { ResponseHeaderQuerySend(6); }); }
void TForm1::Button36Click() { Guarded([this] { MeterCommandSend(7); }); }
void TForm1::Button39Click() { Guarded([this] { MeterCommandQuerySend(7); }); }
void TForm1::Button38Click() { Guarded([this] { ResponseHeaderSend(7); }); }
void TForm1::Button37Click() { Guarded([this] { ResponseHeaderQuerySend(7); }); }
void TForm1::Button41Click() { Guarded([this] { MeterCommandSend(8); }); }
void TForm1::Button40Click() { Guarded([this] { MeterCommandQuerySend(8); }); }
void TForm1::Button43Click() { Guarded([this] { ResponseHeaderSend(8); }); }
void TForm1::Button42Click() { Guarded([this] { ResponseHeaderQuerySend(8); }); }
void TForm1::Button45Click() { Guarded([this] { MeterCommandSend(9); }); }
void TForm1::Button44Click() { Guarded([this] { MeterCommandQuerySend(9); }); }
void TForm1::Button47Click() { Guarded([this] { ResponseHeaderSend(9); }); }
void TForm1::Button46Click() { Guarded([this] { ResponseHeaderQuerySend(9); }); }
