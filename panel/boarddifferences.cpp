/*
 * Builds a non-modal top-level window with a wrapping heading over a list of rows. Show replaces
 * both wholesale, and rows reads the list's texts back in order, so the widgets hold the only
 * copy.
 */
#include "boarddifferences.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

BoardDifferences::BoardDifferences(QWidget *parent)
    : QWidget(parent, Qt::Window), heading_(new QLabel(this)), list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("BoardDifferences"));
    setWindowTitle(QStringLiteral("Board differences"));
    list_->setObjectName(QStringLiteral("BoardDifferencesList"));
    // Rows are read and copied, never edited.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    heading_->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(list_);
    resize(420, 260);
}

void BoardDifferences::Show(const QString &heading, const QStringList &rows)
{
    heading_->setText(heading);
    // Cleared before adding, so a second Show never keeps the rows of the first.
    list_->clear();
    list_->addItems(rows);
}

QStringList BoardDifferences::rows() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        out << list_->item(i)->text();
    return out;
}
