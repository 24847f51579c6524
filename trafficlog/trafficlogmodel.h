#pragma once

#include "trafficentry.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTimer>

#include <deque>

// The last entries of the traffic, for the window. add() only queues; queued
// entries are taken in together a little later (one row insertion per batch,
// one removal of the oldest rows beyond the capacity), so a device that never
// stops talking neither grows memory nor stalls the view. The queue itself is
// bounded by the capacity too: what would be dropped at once is never kept.
// Used from the thread that owns it, as the link delivers its chunks.
class TrafficLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TimeColumn, DirectionColumn, TextColumn, HexColumn, ColumnCount };
    static constexpr int DefaultCapacity = 10000;
    static constexpr int DefaultBatchDelayMs = 50;
    // The Text and Hex cells show this many bytes of a chunk, then how many
    // more there are; lines() and entries() keep every byte.
    static constexpr int ShownBytes = 128;

    explicit TrafficLogModel(QObject *parent = nullptr, int capacity = DefaultCapacity);

    // Queues one entry; the rows follow within the batch delay.
    void add(TrafficEntry entry);
    // Takes the queued entries in now (Save and Copy want everything).
    void flush();
    // Drops every row and everything queued.
    void clear();

    int capacity() const { return capacity_; }
    int pendingCount() const { return int(pending_.size()); }
    // How long a batch waits for more entries after its first; 0 takes each
    // batch on the next turn of the event loop.
    void setBatchDelay(int ms) { timer_.setInterval(ms); }

    const TrafficEntry &entry(int row) const { return rows_[size_t(row)]; }
    // The rows, oldest first, and their FormatLine; queued entries not included.
    QList<TrafficEntry> entries() const;
    QStringList lines() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const int capacity_;
    std::deque<TrafficEntry> rows_;
    std::deque<TrafficEntry> pending_;
    QTimer timer_;
};
