#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <optional>

// Cuts the received byte stream into chunks. A chunk ends when it holds
// maxSize bytes, or when more than the interval passes after its last byte
// with no other byte found (an interval of 0: never by a pause). It reads no
// clock: the reader passes its times in milliseconds, so the rule is exact
// and the same whatever the machine's load.
class ChunkAssembler {
public:
    explicit ChunkAssembler(qsizetype maxSize, quint32 intervalMs = 100);

    void SetInterval(quint32 intervalMs) { interval_ = intervalMs; }
    quint32 Interval() const { return interval_; }

    // Bytes the reader got at `now`. Returns the chunks they filled up. They
    // join the pending chunk even when `now` is past CutAt(): only a look
    // that found nothing (Expire) proves a pause, since a late reader finds
    // bytes that the system may have had in time.
    QList<QByteArray> Feed(QByteArrayView bytes, qint64 now);
    // The reader looked at `now` and found no new byte. Returns the pending
    // chunk if the pause since its last byte is longer than the interval,
    // else an empty array (the chunk goes on).
    QByteArray Expire(qint64 now);
    // The first time at which Expire ends the pending chunk; none when
    // nothing is pending or no pause ends a chunk.
    std::optional<qint64> CutAt() const;
    // The pending chunk, whatever the time (the port closes).
    QByteArray TakeRest();
    bool HasPending() const { return !pending_.isEmpty(); }
    qsizetype PendingSize() const { return pending_.size(); }

private:
    qsizetype maxSize_;
    quint32 interval_;
    QByteArray pending_;
    qint64 last_ = 0; // when the last byte of pending_ was read
};
