#include "portlist.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QStyle>

namespace {

PortList::Scanner &CurrentScanner()
{
    static PortList::Scanner scanner;
    return scanner;
}

} // namespace

QHash<QString, QString> PortList::StableNames(const QString &folder)
{
    QHash<QString, QString> names;
    const QDir byId(folder);
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, link.absoluteFilePath());
    }
    return names;
}

PortList::PortList(QWidget *parent) : QComboBox(parent)
{
    // The field is narrow: the whole text typed is there to read on hover.
    connect(this, &QComboBox::editTextChanged, this, [this](const QString &text) { setToolTip(text); });
}

PortList::Scanner PortList::SetScanner(Scanner scanner)
{
    return std::exchange(CurrentScanner(), std::move(scanner));
}

QList<PresentPort> PortList::SystemPorts()
{
    const QHash<QString, QString> stable = StableNames();
    QList<PresentPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PresentPort port;
        port.device = info.systemLocation();
        const QString target = QFileInfo(port.device).canonicalFilePath();
        port.name = stable.value(target.isEmpty() ? port.device : target, port.device);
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
    const Scanner &scanner = CurrentScanner();
    ApplyPorts(scanner ? scanner() : SystemPorts());
}

void PortList::showPopup()
{
    RefreshPorts();
    FitPopupWidth();
    QComboBox::showPopup();
}

void PortList::ApplyPorts(const QList<PresentPort> &ports)
{
    // What the operator has, to be given back unchanged: the item selected
    // (found again by its text, as items before it may go) or, with none,
    // the text typed, with the caret and any marked part.
    QLineEdit *edit = lineEdit();
    const int selected = currentIndex();
    const QString selectedText = selected >= 0 ? itemText(selected) : QString();
    const QString typed = currentText();
    const int caret = edit ? edit->cursorPosition() : 0;
    const int markStart = edit ? edit->selectionStart() : -1;
    const int markLength = edit ? edit->selectedText().size() : 0;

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
    for (int i = count() - 1; i >= FixedItems; --i) {
        const QString name = itemText(i);
        if (std::none_of(wanted.cbegin(), wanted.cend(), [&](const PresentPort &p) { return p.name == name; }))
            removeItem(i);
    }
    for (const PresentPort &port : wanted) {
        int at = -1;
        for (int i = FixedItems; i < count() && at < 0; ++i)
            if (itemText(i) == port.name)
                at = i;
        if (at < 0) {
            addItem(port.name);
            at = count() - 1;
        }
        setItemData(at, ToolTipFor(port), Qt::ToolTipRole);
    }

    const int again = selected >= 0 ? findText(selectedText, Qt::MatchFixedString | Qt::MatchCaseSensitive) : -1;
    if (again != currentIndex())
        setCurrentIndex(again);
    if (currentText() != typed)
        setEditText(typed);
    if (edit && edit->text() == typed) {
        if (markStart >= 0 && markLength > 0)
            edit->setSelection(markStart, markLength);
        else
            edit->setCursorPosition(caret);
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
