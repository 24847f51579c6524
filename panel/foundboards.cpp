/*
 * Keeps boards_ parallel to the list's first rows. Each found board is inserted at the end of that
 * block, and every other port is appended below it, disabled. Use, Enter and a double click all go
 * through Choose, which emits only for a row inside the block. Show rebuilds the list through
 * Begin and Add, then restores the earlier choice by port name.
 */
#include "foundboards.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

FoundBoards::FoundBoards(QWidget *parent)
    : QWidget(parent, Qt::Window), heading_(new QLabel(this)), list_(new QListWidget(this)),
      use_(new QPushButton(QStringLiteral("Use"), this))
{
    setObjectName(QStringLiteral("FoundBoards"));
    setWindowTitle(QStringLiteral("Boards found"));
    list_->setObjectName(QStringLiteral("FoundBoardsList"));
    use_->setObjectName(QStringLiteral("UseFoundButton"));
    use_->setToolTip(QStringLiteral("Put this board's port and line settings into the panel; press Open to open it"));
    use_->setEnabled(false);
    heading_->setWordWrap(true);
    // A port's name and why it has no board run long: rows wrap, never scroll sideways.
    list_->setWordWrap(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseFoundButton"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(use_, QDialogButtonBox::AcceptRole);
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(600, 240);

    // Rows past the boards block are other ports, so moving onto one, or to no row (-1), disables
    // Use.
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { use_->setEnabled(row >= 0 && row < boards_.size()); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { Choose(list_->row(item)); });
    connect(use_, &QPushButton::clicked, this, [this] { Choose(list_->currentRow()); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void FoundBoards::Show(const QString &heading, const QList<PortScan> &scans)
{
    // Read before Begin clears the list. If that name is no longer found, the first board, made
    // current by Add, stays chosen.
    const QString chosen = list_->currentRow() >= 0 && list_->currentRow() < boards_.size()
        ? boards_.at(list_->currentRow()).name
        : QString();
    Begin(heading);
    for (const PortScan &scan : scans)
        Add(scan);
    // The loop keeps the last match when several rows share the name.
    for (int row = 0; row < boards_.size(); ++row) {
        if (boards_.at(row).name == chosen)
            list_->setCurrentRow(row);
    }
}

void FoundBoards::Begin(const QString &heading)
{
    heading_->setText(heading);
    list_->clear();
    boards_.clear();
    use_->setEnabled(false);
}

void FoundBoards::Add(const PortScan &scan)
{
    if (scan.result == PortScan::Found) {
        // After the boards before it, above the ports with none.
        list_->insertItem(int(boards_.size()), PortScanText(scan));
        boards_ << scan;
        // boards_ has already grown, so the currentRowChanged handler counts this row. Only the
        // first board found becomes current; later ones leave the choice alone.
        if (list_->currentRow() < 0)
            list_->setCurrentRow(0);
        use_->setEnabled(list_->currentRow() >= 0 && list_->currentRow() < boards_.size());
        return;
    }
    // The other ports after the boards, to be read but not chosen.
    auto *item = new QListWidgetItem(PortScanText(scan), list_);
    // No flags means neither selectable nor enabled: the row shows greyed and never becomes
    // current. The tooltip holds the full text.
    item->setFlags(Qt::NoItemFlags);
    item->setToolTip(item->text());
}

QStringList FoundBoards::rows() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        out << list_->item(i)->text();
    return out;
}

void FoundBoards::Choose(int row)
{
    // Row -1 (nothing current) and rows of ports without a board emit nothing.
    if (row < 0 || row >= boards_.size())
        return;
    emit chosen(boards_.at(row));
}
