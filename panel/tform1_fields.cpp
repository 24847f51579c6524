// The one table from a board's fields to the controls that show them: the
// read-back replies, the command buttons and the configuration files all
// reach the controls through it.
#include "tform1.h"

#include "ui_TForm1.h"

#include "dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <array>

namespace {

struct SlotRow {
    QComboBox *enable;
    QLineEdit *command;
    std::array<QLineEdit *, HeaderByteCount> header;
};

} // namespace

void TForm1::ResolveFieldControls()
{
    const std::array<std::array<QComboBox *, 3>, Ports.size()> ports{{
        {ui->BOADZ, ui->ODDZ, ui->STOPZ},
        {ui->BOADA, ui->ODDA, ui->STOPA},
        {ui->BOADB, ui->ODDB, ui->STOPB},
        {ui->BOADC, ui->ODDC, ui->STOPC},
    }};
    const std::array<QLineEdit *, Timeouts.size()> timeouts{ui->Edit1, ui->Edit2, ui->Edit3};
    const std::array<SlotRow, SlotCount> slotRows{{
        {ui->COMEN1, ui->COMA1, {ui->COMBY11, ui->COMBY12, ui->COMBY13}},
        {ui->COMEN2, ui->COMA2, {ui->COMBY21, ui->COMBY22, ui->COMBY23}},
        {ui->COMEN3, ui->COMA3, {ui->COMBY31, ui->COMBY32, ui->COMBY33}},
        {ui->COMEN4, ui->COMA4, {ui->COMBY41, ui->COMBY42, ui->COMBY43}},
        {ui->COMEN5, ui->COMA5, {ui->COMBY51, ui->COMBY52, ui->COMBY53}},
        {ui->COMEN6, ui->COMA6, {ui->COMBY61, ui->COMBY62, ui->COMBY63}},
        {ui->COMEN7, ui->COMA7, {ui->COMBY71, ui->COMBY72, ui->COMBY73}},
        {ui->COMEN8, ui->COMA8, {ui->COMBY81, ui->COMBY82, ui->COMBY83}},
        {ui->COMEN9, ui->COMA9, {ui->COMBY91, ui->COMBY92, ui->COMBY93}},
    }};

    using Kind = BoardField::Kind;
    for (const BoardField field : AllFields()) {
        QWidget *control = nullptr;
        switch (field.kind()) {
        case Kind::Mode: control = ui->ComboBox7; break;
        case Kind::Baud: control = ports[size_t(field.port())][0]; break;
        case Kind::Parity: control = ports[size_t(field.port())][1]; break;
        case Kind::StopBits: control = ports[size_t(field.port())][2]; break;
        case Kind::Timeout: control = timeouts[size_t(field.timeout())]; break;
        case Kind::SlotEnable: control = slotRows[size_t(field.slot() - 1)].enable; break;
        case Kind::SlotCommand: control = slotRows[size_t(field.slot() - 1)].command; break;
        case Kind::HeaderByte: control = slotRows[size_t(field.slot() - 1)].header[size_t(field.byte())]; break;
        case Kind::Serial: control = ui->PCBSN; break;
        // An editable list, read and written by its text.
        case Kind::Inspector: control = ui->JIANZHI; break;
        }
        // A digit selects a list's item; a text goes into a field, or into
        // the inspector's list as typed. Anything else would let a reply or
        // a file land nowhere, so the program stops here, at start-up.
        const bool fits = field.IsDigit() ? qobject_cast<QComboBox *>(control) != nullptr
                                          : qobject_cast<QLineEdit *>(control) != nullptr
                || (field.kind() == Kind::Inspector && qobject_cast<QComboBox *>(control) != nullptr);
        if (!fits)
            qFatal("The window has no control for the board's %s", qPrintable(FieldName(field)));
        fieldControls_.insert(field, control);
        origins_.Track(field, control);
        // Only the operator's own typing and picking are edits: replies and
        // files write through setText and setCurrentIndex, which these
        // signals do not report.
        const auto edited = [this, field] { Guarded([this, field] { origins_.Edited(field); }); };
        if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            connect(edit, &QLineEdit::textEdited, this, edited);
        } else {
            auto *list = static_cast<QComboBox *>(control);
            connect(list, &QComboBox::activated, this, edited);
            connect(list->lineEdit(), &QLineEdit::textEdited, this, edited);
        }
    }
}

QComboBox *TForm1::ListOf(BoardField field) const
{
    return static_cast<QComboBox *>(fieldControls_.value(field));
}

QString TForm1::TextOf(BoardField field) const
{
    QWidget *control = fieldControls_.value(field);
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    return static_cast<QComboBox *>(control)->currentText();
}

QString TForm1::FieldCaption(BoardField field)
{
    QString caption;
    switch (field.kind()) {
    case BoardField::Kind::Mode: caption = QStringLiteral("operation mode"); break;
    case BoardField::Kind::Baud: caption = PortLabel(field.port()) + QStringLiteral(" baud rate"); break;
    default: caption = FieldName(field); break;
    }
    caption[0] = caption.at(0).toUpper();
    return caption;
}

QString TForm1::ControlCaption(BoardField field)
{
    switch (field.kind()) {
    case BoardField::Kind::Timeout:
        switch (field.timeout()) {
        case Timeout::Mode0: return QStringLiteral("Mode0 Timeout");
        case Timeout::PollingInterval: return QStringLiteral("Mode1 Meter Polling Interval");
        case Timeout::ReadTimeout: return QStringLiteral("Mode1 Meter Read Timeout");
        }
        break;
    case BoardField::Kind::Serial: return QStringLiteral("PCBSN");
    case BoardField::Kind::Inspector: return QStringLiteral("Inspector");
    default: break;
    }
    return FieldCaption(field);
}

FieldValue TForm1::ValueOf(BoardField field) const
{
    return field.IsDigit() ? FieldValue::Digit(field, ListOf(field)->currentIndex())
                           : FieldValue::Text(field, TextOf(field));
}

void TForm1::WriteField(const FieldValue &value)
{
    QWidget *control = fieldControls_.value(value.field);
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(value.text);
        return;
    }
    auto *list = static_cast<QComboBox *>(control);
    if (value.field.IsDigit()) {
        // Selecting the item already selected changes nothing; a digit
        // beyond the items leaves none selected.
        const int index = value.digit < list->count() ? value.digit : -1;
        if (list->currentIndex() != index)
            list->setCurrentIndex(index);
        return;
    }
    // A list given a text: the item of exactly that text, as typing it would
    // select; otherwise the text itself, with no item selected.
    const int item = list->findText(value.text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (item >= 0) {
        if (list->currentIndex() != item)
            list->setCurrentIndex(item);
        return;
    }
    list->setCurrentIndex(-1);
    list->setEditText(value.text);
}
