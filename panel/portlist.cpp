#include "portlist.h"

#include "portname.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QHash>
#include <QLineEdit>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStyle>

namespace {

PortList::Scanner &CurrentScanner()
{
    static PortList::Scanner scanner;
    return scanner;
}

PortList::RecentStore &CurrentStore()
{
    static PortList::RecentStore store;
    return store;
}

QString RecentText(const QString &name)
{
    return name + QStringLiteral(" (recent)");
}

// What the operator has in the field, to be given back unchanged: the item
// selected (found again by its text, as items before it may go) or, with
// none, the text typed, with the caret and any marked part.
class KeepTyped {
public:
    explicit KeepTyped(QComboBox *list)
        : list_(list), edit_(list->lineEdit()), selected_(list->currentIndex()),
          selectedText_(selected_ >= 0 ? list->itemText(selected_) : QString()), typed_(list->currentText()),
          caret_(edit_ ? edit_->cursorPosition() : 0), markStart_(edit_ ? edit_->selectionStart() : -1),
          markLength_(edit_ ? int(edit_->selectedText().size()) : 0)
    {
    }
    ~KeepTyped()
    {
        const int again =
            selected_ >= 0 ? list_->findText(selectedText_, Qt::MatchFixedString | Qt::MatchCaseSensitive) : -1;
        if (again != list_->currentIndex())
            list_->setCurrentIndex(again);
        if (list_->currentText() != typed_)
            list_->setEditText(typed_);
        if (edit_ && edit_->text() == typed_) {
            if (markStart_ >= 0 && markLength_ > 0)
                edit_->setSelection(markStart_, markLength_);
            else
                edit_->setCursorPosition(caret_);
        }
    }
    KeepTyped(const KeepTyped &) = delete;
    KeepTyped &operator=(const KeepTyped &) = delete;

private:
    QComboBox *list_;
    QLineEdit *edit_;
    int selected_;
    QString selectedText_;
    QString typed_;
    int caret_;
    int markStart_;
    int markLength_;
};

} // namespace

void PortList::SetRecentStore(RecentStore store)
{
    CurrentStore() = std::move(store);
}

PortList::RecentStore PortList::SettingsStore()
{
    const auto key = QStringLiteral("recentPorts");
    return {[key] { return QSettings().value(key).toStringList(); },
            [key](const QStringList &ports) { QSettings().setValue(key, ports); }};
}

PortList::PortList(QWidget *parent) : QComboBox(parent)
{
    // The field is narrow: the whole text typed is there to read on hover.
    connect(this, &QComboBox::editTextChanged, this, [this](const QString &text) { setToolTip(text); });
    // A recent port picked puts its name in the field, without the mark.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString name = itemData(index).toString();
        if (index >= FixedItems && index < FirstPresentItem() && !name.isEmpty())
            setEditText(name);
    });
    if (const RecentStore &store = CurrentStore(); store.load)
        recent_ = store.load().mid(0, RecentItems);
}

void PortList::NoteOpened(const QString &name)
{
    if (name.isEmpty())
        return;
    recent_.removeAll(name);
    recent_.prepend(name);
    recent_ = recent_.mid(0, RecentItems);
    if (const RecentStore &store = CurrentStore(); store.save)
        store.save(recent_);
    // The items are made once the window is built (the fixed ones come from
    // its description); before, the list only remembers.
    if (count() >= FixedItems)
        ShowRecent();
}

void PortList::ShowRecent()
{
    const KeepTyped keep(this);
    // Recent items are those carrying a name after the fixed ones.
    while (count() > FixedItems && !itemData(FixedItems).toString().isEmpty())
        removeItem(FixedItems);
    for (int i = 0; i < recent_.size(); ++i) {
        insertItem(FixedItems + i, RecentText(recent_.at(i)), recent_.at(i));
        setItemData(FixedItems + i, recent_.at(i), Qt::ToolTipRole);
    }
}

PortList::Scanner PortList::SetScanner(Scanner scanner)
{
    return std::exchange(CurrentScanner(), std::move(scanner));
}

QList<PresentPort> PortList::PresentPorts()
{
    const Scanner &scanner = CurrentScanner();
    return scanner ? scanner() : SystemPorts();
}

QList<PresentPort> PortList::SystemPorts()
{
    const QHash<QString, QString> stable = StableSerialNames();
    QList<PresentPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PresentPort port;
        port.device = info.systemLocation();
        port.name = ListedPortName(info, stable);
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        ports << port;
    }
    return ports;
}

QString PortList::ToolTipFor(const PresentPort &port)
{
    QStringList lines;
    if (!port.description.isEmpty())
        lines << port.description;
    if (!port.manufacturer.isEmpty())
        lines << tr("Maker: %1").arg(port.manufacturer);
    if (!port.serialNumber.isEmpty())
        lines << tr("Serial number: %1").arg(port.serialNumber);
    if (!port.device.isEmpty() && port.device != port.name)
        lines << tr("Device: %1").arg(port.device);
    return lines.isEmpty() ? port.name : lines.join(QLatin1Char('\n'));
}

void PortList::RefreshPorts()
{
    // The window's own items are there by now: the recent ones follow them.
    if (count() >= FixedItems && (count() == FixedItems || itemData(FixedItems).toString().isEmpty())
        && !recent_.isEmpty())
        ShowRecent();
    ApplyPorts(PresentPorts());
}

void PortList::showPopup()
{
    RefreshPorts();
    FitPopupWidth();
    QComboBox::showPopup();
}

void PortList::ApplyPorts(const QList<PresentPort> &ports)
{
    const KeepTyped keep(this);
    QList<PresentPort> wanted;
    for (const PresentPort &port : ports) {
        const int same = findText(port.name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        const bool fixedName = same >= 0 && same < FixedItems;
        const bool twice = std::any_of(wanted.cbegin(), wanted.cend(),
                                       [&](const PresentPort &p) { return p.name == port.name; });
        if (!port.name.isEmpty() && !fixedName && !twice)
            wanted << port;
    }

    // Ports gone are removed, new ones added at the end; those still there
    // stay where they are, so an item selected stays selected.
    for (int i = count() - 1; i >= FirstPresentItem(); --i) {
        const QString name = itemText(i);
        if (std::none_of(wanted.cbegin(), wanted.cend(), [&](const PresentPort &p) { return p.name == name; }))
            removeItem(i);
    }
    // A present port with a fixed item's name (COM3 on Windows) that the
    // system says something about is told about on that item; the item
    // itself stays as it is.
    for (int i = 0; i < FixedItems && i < count(); ++i) {
        const auto present = std::find_if(ports.cbegin(), ports.cend(),
                                          [&](const PresentPort &p) { return p.name == itemText(i); });
        const QString tip = present == ports.cend() ? QString() : ToolTipFor(*present);
        setItemData(i, tip.isEmpty() || tip == itemText(i) ? QVariant() : QVariant(tip), Qt::ToolTipRole);
    }
    for (const PresentPort &port : wanted) {
        int at = -1;
        for (int i = FirstPresentItem(); i < count() && at < 0; ++i)
            if (itemText(i) == port.name)
                at = i;
        if (at < 0) {
            addItem(port.name);
            at = count() - 1;
        }
        setItemData(at, ToolTipFor(port), Qt::ToolTipRole);
    }
}

void PortList::FitPopupWidth()
{
    QAbstractItemView *list = view();
    const QFontMetrics metrics = list->fontMetrics();
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // Room for the item's padding, the frame and a scroll bar.
    const int extra = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width()
                      + 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 16;
    list->setMinimumWidth(widest + extra);
}
