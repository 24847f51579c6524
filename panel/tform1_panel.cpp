// TForm1's look, the Clear Buffer button and the key-press handlers of the
// filtered fields. The wiring itself stays in TForm1::Wire.
#include "tform1.h"

#include "ui_TForm1.h"

#include "keyfilters.h"
#include "look.h"
#include "portlist.h"
#include "portname.h"
#include "tcomm.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

void TForm1::DressWindow()
{
    // The controls keep their designed places on a page of their own, which
    // scrolls inside the window when the screen is smaller than the design;
    // at the designed size nothing moves and no scroll bar shows.
    const QSize designed = size();
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PanelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the tab order is the controls' alone
    scroll->setWidgetResizable(false);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("PanelPage"));
    page->setFixedSize(designed);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Moved within the one window, each keeps its place in the tab order.
    for (QWidget *control : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control == scroll)
            continue;
        const bool hidden = control->isHidden();
        control->setParent(page);
        control->setHidden(hidden);
    }

    setFont(Look::PixelFont(QStringLiteral("MS Sans Serif"), 11));
    Look::Paint(this, Look::Silver);
    setWindowIcon(QIcon(QStringLiteral(":/images/icon32.png")));

    ui->Label41->setFont(Look::PixelFont(QStringLiteral("Segoe UI"), 21, true));
    Look::Paint(ui->Label41, Look::Silver, Qt::black);
    // "Requires Restart to Take Effect", in the window-text colour on red.
    Look::Paint(ui->Label10, Look::Red);

    // The board identity group: its own font, black text.
    ui->GroupBox2->setFont(Look::PixelFont(QStringLiteral("Arial"), 11));
    QPalette board = ui->GroupBox2->palette();
    board.setColor(QPalette::WindowText, Qt::black);
    ui->GroupBox2->setPalette(board);

    Look::CompactTabs(ui->PageControl1);
    // The captions count slots their own way ("CAMD4-7" holds slots 4 to
    // 6); each page's tooltip names the slots it really holds.
    for (int page = 0; page < ui->PageControl1->count(); ++page) {
        QList<int> held;
        for (int slot = 1; slot <= SlotCount; ++slot) {
            if (ui->PageControl1->widget(page)->findChild<QLineEdit *>(QStringLiteral("COMA%1").arg(slot)))
                held << slot;
        }
        if (!held.isEmpty())
            ui->PageControl1->setTabToolTip(page, QStringLiteral("Slots %1 to %2").arg(held.first()).arg(held.last()));
    }
    // On a screen too short (or too narrow) for the design, the window
    // takes the room of the scroll bar across, where there is room for it,
    // so that only one direction scrolls.
    QRect outer(491, 237, 767, 614);
    if (const QScreen *screen = QGuiApplication::screenAt(outer.topLeft()) ? QGuiApplication::screenAt(outer.topLeft())
                                                                           : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (room.height() < outer.height())
            outer.setWidth(outer.width() + bar);
        if (room.width() < outer.width())
            outer.setHeight(outer.height() + bar);
    }
    Look::SetOuterGeometry(this, outer);
}

namespace {

// "9600 8N1": the rate, 8 data bits, the parity's letter, the stop bits.
QString LineSettingsText(const TComm &comm)
{
    static const char parities[] = "NOEMS";
    const int parity = int(comm.Parity());
    const QChar letter = parity >= 0 && parity < 5 ? QLatin1Char(parities[parity]) : QLatin1Char('?');
    return QStringLiteral("%1 8%2%3").arg(comm.BaudRate()).arg(letter).arg(comm.StopBits() == TComm::_2 ? 2 : 1);
}

} // namespace

void TForm1::ShowPortField()
{
    QLabel *status = ui->StatusLine;
    if (!portField_) {
        // Inside the status line's frame, at its right: nothing else moves.
        portField_ = new QLabel(status);
        portField_->setObjectName(QStringLiteral("PortField"));
        portField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        portField_->setIndent(6);
    }
    const QString path = PortOpen ? DevicePathForPortName(Comm1->CommName()) : QString();
    const QString shown = PortOpen ? path + QStringLiteral(" \u00B7 ") + LineSettingsText(*Comm1) : QStringLiteral("Closed");
    if (shown == portFieldShown_)
        return;
    portFieldShown_ = shown;

    // What the system says the device is, where it says anything.
    QString tip = shown;
    if (PortOpen) {
        const QString device = QFileInfo(path).canonicalFilePath();
        for (const PresentPort &port : PortList::PresentPorts()) {
            if (port.name == path || (!device.isEmpty() && port.device == device)) {
                tip = shown + QLatin1Char('\n') + PortList::ToolTipFor(port);
                break;
            }
        }
    }
    portField_->setToolTip(tip);

    // At most three fifths of the line, the middle of a long name left out;
    // the status text keeps the rest.
    const int frame = status->frameWidth();
    const QRect inside = status->rect().adjusted(frame, frame, -frame, -frame);
    const QFontMetrics metrics(portField_->font());
    const int room = inside.width() * 3 / 5;
    const int padding = 2 * portField_->indent() + 2;
    const QString text = metrics.elidedText(shown, Qt::ElideMiddle, room - padding);
    portField_->setText(text);
    const int width = std::min(room, metrics.horizontalAdvance(text) + padding);
    portField_->setGeometry(inside.right() + 1 - width, inside.top(), width, inside.height());
    status->setContentsMargins(0, 0, width + frame, 0);
    portField_->show();
}

void TForm1::Button26Click()
{
    ui->Memo8->clear();
}

void TForm1::COMA1KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA2KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA3KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA4KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA5KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA6KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA7KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA8KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMA9KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY11KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY12KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY13KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY21KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY22KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY23KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY31KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY32KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY33KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY41KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY42KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY43KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY51KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY52KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY53KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY61KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY62KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY63KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY71KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY72KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY73KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY81KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY82KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY83KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY91KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY92KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::COMBY93KeyPress(QObject *, QChar &Key) { KeyFilters::HexKey(Key); }
void TForm1::Edit1KeyPress(QObject *, QChar &Key) { KeyFilters::DecimalKey(KeyFilters::KeptText(ui->Edit1), Key); }
void TForm1::Edit2KeyPress(QObject *, QChar &Key) { KeyFilters::DecimalKey(KeyFilters::KeptText(ui->Edit2), Key); }
void TForm1::Edit3KeyPress(QObject *, QChar &Key) { KeyFilters::DecimalKey(KeyFilters::KeptText(ui->Edit3), Key); }
