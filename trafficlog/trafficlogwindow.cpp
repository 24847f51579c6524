/*
 * Shows the log's model in a table with fixed row heights and column widths, and offers Save as,
 * Copy and Clear. It holds the view's place as batches arrive: before rows are inserted or removed
 * it records whether the scroll bar is at its end, after an insertion it scrolls to the newest row
 * only if it was, and after the oldest rows are removed it scrolls back by their count. Save and
 * Copy flush the model first so queued entries are included, and both produce FormatLine lines.
 */
#include "trafficlogwindow.h"

#include "trafficlog.h"
#include "wholefile.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

TrafficLogWindow::TrafficLogWindow(TrafficLog *log, QWidget *parent)
    : QWidget(parent, Qt::Window), model_(log->model())
{
    setObjectName(QStringLiteral("TrafficLog"));
    setWindowTitle(tr("Traffic log"));
    resize(900, 420);

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("LogView"));
    view_->setModel(model_);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setShowGrid(false);
    view_->setAlternatingRowColors(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Fixed row heights and column widths: nothing is measured per row, so
    // ten thousand rows cost no more than the ones in sight.
    QHeaderView *rows = view_->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    rows->hide();
    QHeaderView *columns = view_->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Widths are counted in digit widths; the time column has room for the 12-character time.
    const int digit = view_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    columns->resizeSection(TrafficLogModel::TimeColumn, digit * 14);
    columns->resizeSection(TrafficLogModel::DirectionColumn, digit * 12);
    columns->resizeSection(TrafficLogModel::TextColumn, digit * 40);
    columns->setStretchLastSection(true);

    saveButton_ = new QPushButton(tr("Save as..."), this);
    saveButton_->setObjectName(QStringLiteral("LogSaveButton"));
    clearButton_ = new QPushButton(tr("Clear"), this);
    clearButton_->setObjectName(QStringLiteral("LogClearButton"));
    copyButton_ = new QPushButton(tr("Copy"), this);
    copyButton_->setObjectName(QStringLiteral("LogCopyButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(saveButton_);
    buttons->addWidget(copyButton_);
    buttons->addWidget(clearButton_);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    connect(saveButton_, &QPushButton::clicked, this, &TrafficLogWindow::saveAs);
    // Clear goes straight to the model and also drops entries still queued.
    connect(clearButton_, &QPushButton::clicked, model_, &TrafficLogModel::clear);
    connect(copyButton_, &QPushButton::clicked, this, &TrafficLogWindow::copy);

    // Both about-to signals record the place before the change, so keepPlace and followNewest see
    // the position from before it.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, &TrafficLogWindow::rememberPlace);
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TrafficLogWindow::rememberPlace);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TrafficLogWindow::followNewest);
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { keepPlace(first, last); });
}

void TrafficLogWindow::rememberPlace()
{
    const QScrollBar *bar = view_->verticalScrollBar();
    // A maximum of 0, as in a view with no scrolling, counts as at the bottom.
    atBottom_ = bar->value() >= bar->maximum();
}

void TrafficLogWindow::keepPlace(int first, int last)
{
    // Per-item scrolling counts rows: the rows in sight move up by as many
    // as were dropped above them.
    if (atBottom_ || first != 0)
        return;
    QScrollBar *bar = view_->verticalScrollBar();
    // E.g. at value 500 with rows 0 to 19 removed, the bar moves to 480; it never goes below 0.
    bar->setValue(qMax(0, bar->value() - (last - first + 1)));
}

void TrafficLogWindow::followNewest()
{
    if (atBottom_)
        view_->scrollToBottom();
}

bool TrafficLogWindow::saveTo(const QString &path, QString *error)
{
    model_->flush();
    // Handed over some lines at a time: 10,000 entries of 4 KiB each need
    // not be held twice over in one block.
    // The lines carry the time of day only: the header and a line for each
    // new day give the dates.
    int row = 0;
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray header = LogHeaderLine(now).toUtf8() + '\n';
    // The header already carries today's date, so a date line follows it only when the oldest row
    // is from another day; later rows add one each time the date changes.
    QDate day = model_->rowCount() > 0 ? model_->entry(0).time.date() : now.date();
    if (day.isValid() && day != now.date())
        header += DateLine(day).toUtf8() + '\n';
    // Each call fills piece with the header, if not yet given, and then rows until it reaches 64
    // KiB, which the last line may pass; row and day carry over between calls, and the callback
    // returns false once nothing is left.
    const QString failure = SaveWholeFile(path, [&](QByteArray &piece) {
        piece = std::exchange(header, {});
        for (; row < model_->rowCount() && piece.size() < 64 * 1024; ++row) {
            const TrafficEntry &entry = model_->entry(row);
            if (const QDate date = entry.time.date(); date.isValid() && date != day) {
                piece += DateLine(date).toUtf8() + '\n';
                day = date;
            }
            piece += FormatLine(entry).toUtf8() + '\n';
        }
        return !piece.isEmpty();
    });
    // An empty failure text means the save succeeded.
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

bool TrafficLogWindow::save(const QString &path)
{
    QString error;
    if (saveTo(path, &error))
        return true;
    // Not exec(): the log keeps filling while the box is up. The text names
    // the file and what became of one already there.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Traffic log"), error, QMessageBox::Ok, this);
    // The box deletes itself once it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit saveFailed(error);
    return false;
}

void TrafficLogWindow::saveAs()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save traffic log"), QDir::home().filePath(QStringLiteral("traffic-log.txt")),
        tr("Text files (*.txt);;All files (*)"));
    if (!path.isEmpty())
        save(path);
}

QStringList TrafficLogWindow::linesToCopy()
{
    model_->flush();
    QList<int> rows;
    // selectedRows comes in selection order; sorting makes the copied lines run oldest first.
    for (const QModelIndex &index : view_->selectionModel()->selectedRows())
        rows << index.row();
    // With nothing selected, every row is copied.
    if (rows.isEmpty())
        return model_->lines();
    std::sort(rows.begin(), rows.end());
    QStringList out;
    out.reserve(rows.size());
    for (const int row : rows)
        out << FormatLine(model_->entry(row));
    return out;
}

void TrafficLogWindow::copy()
{
    QString text;
    // Every line ends with "\n", the last one included.
    for (const QString &line : linesToCopy())
        text += line + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(text);
}
