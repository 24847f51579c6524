/*
 * Buffers entries in pending_ and moves them into rows_ in one batch when the single-shot timer
 * fires or flush is called. flush first removes the oldest rows so that rows_ plus the batch fit
 * capacity_, then appends the batch with one insertion. Cells are built on demand from rows_ with
 * the TrafficEntry text helpers and show at most ShownBytes of a chunk. pending_ and rows_ never
 * hold more than capacity_ entries each.
 */
#include "trafficlogmodel.h"

#include "bytetext.h"

#include <climits>

namespace {

// A cell shows the head of a long chunk: eliding kilobytes of text for every
// row in sight takes a tenth of a second a paint. Save and Copy have it all.
QString Shown(const TrafficEntry &e, QString (*view)(const QByteArray &))
{
    const int limit = TrafficLogModel::ShownBytes;
    // Counts the bytes past the shown head plus those TrafficLog already trimmed: 4096 kept and
    // 100 not kept give 4096 - 128 + 100 = 4068 more. The count is clamped to INT_MAX for the %n
    // plural form.
    const qsizetype more = qMax<qsizetype>(e.bytes.size() - limit, 0) + e.notKept;
    if (more == 0)
        return view(e.bytes);
    return view(e.bytes.left(limit)) + TrafficLogModel::tr(" ... (%n more bytes)", nullptr, int(qMin<qsizetype>(more, INT_MAX)));
}

} // namespace

TrafficLogModel::TrafficLogModel(QObject *parent, int capacity)
    : QAbstractTableModel(parent), capacity_(qMax(1, capacity))
{
    // Started only by the first add of a batch, so later adds within the delay join that batch
    // instead of pushing it back.
    timer_.setSingleShot(true);
    timer_.setInterval(DefaultBatchDelayMs);
    connect(&timer_, &QTimer::timeout, this, &TrafficLogModel::flush);
}

void TrafficLogModel::add(TrafficEntry entry)
{
    pending_.push_back(std::move(entry));
    // Anything beyond the capacity would only be inserted to be removed.
    if (pending_.size() > size_t(capacity_))
        pending_.pop_front();
    if (!timer_.isActive())
        timer_.start();
}

void TrafficLogModel::flush()
{
    timer_.stop();
    if (pending_.empty())
        return;

    const int incoming = int(pending_.size());
    // Since pending_ never exceeds the capacity, excess is at most rows_.size(). E.g. capacity
    // 10000 with 9990 rows and 30 incoming gives 20: rows 0 to 19 go, then the batch lands at rows
    // 9970 to 9999.
    const int excess = int(rows_.size()) + incoming - capacity_;
    if (excess > 0) {
        // Remove first, so the view never holds more than the capacity.
        beginRemoveRows({}, 0, excess - 1);
        rows_.erase(rows_.begin(), rows_.begin() + excess);
        endRemoveRows();
    }

    const int first = int(rows_.size());
    beginInsertRows({}, first, first + incoming - 1);
    std::move(pending_.begin(), pending_.end(), std::back_inserter(rows_));
    pending_.clear();
    endInsertRows();
}

void TrafficLogModel::clear()
{
    timer_.stop();
    pending_.clear();
    // Clearing an empty model emits no reset.
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QList<TrafficEntry> TrafficLogModel::entries() const
{
    return QList<TrafficEntry>(rows_.begin(), rows_.end());
}

QStringList TrafficLogModel::lines() const
{
    QStringList out;
    out.reserve(qsizetype(rows_.size()));
    for (const TrafficEntry &e : rows_)
        out << FormatLine(e);
    return out;
}

int TrafficLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TrafficLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficLogModel::data(const QModelIndex &index, int role) const
{
    // A row past the end returns an empty value.
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const TrafficEntry &e = rows_[size_t(index.row())];
    const bool note = e.direction == TrafficEntry::Direction::Note;

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return TimeText(e.time);
        case DirectionColumn:
            return DirectionText(e);
        case TextColumn:
            // A note shows its text in the Text column and leaves the Hex column empty.
            return note ? OneLineText(e.note) : Shown(e, EscapedText);
        case HexColumn:
            return note ? QString() : Shown(e, HexView);
        }
        // Every role other than display returns an empty value.
        break;
    }
    return {};
}

QVariant TrafficLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case DirectionColumn:
        return tr("Direction");
    case TextColumn:
        return tr("Text");
    case HexColumn:
        return tr("Hex");
    }
    return {};
}
