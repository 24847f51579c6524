/*
 * Cuts a fed byte stream into chunks: Feed returns each one that reaches maxSize, while Expire
 * after a long pause, or TakeRest, yields the partial one.
 */
#include "chunkassembler.h"

#include <utility>

ChunkAssembler::ChunkAssembler(qsizetype maxSize, quint32 intervalMs)
    : maxSize_(maxSize), interval_(intervalMs)
{
}

QList<QByteArray> ChunkAssembler::Feed(QByteArrayView bytes, qint64 now)
{
    QList<QByteArray> full;
    if (bytes.isEmpty())
        return full;
    last_ = now;
    while (!bytes.isEmpty()) {
        const qsizetype room = maxSize_ - pending_.size();
        // With 2048 as maxSize and 2000 pending, 100 fed bytes give 48 that close a chunk and 52
        // that start the next.
        const QByteArrayView part = bytes.first(qMin(room, bytes.size()));
        pending_.append(part);
        bytes = bytes.sliced(part.size());
        if (pending_.size() == maxSize_)
            full.append(std::exchange(pending_, {}));
    }
    return full;
}

QByteArray ChunkAssembler::Expire(qint64 now)
{
    const std::optional<qint64> cutAt = CutAt();
    if (!cutAt || now < *cutAt)
        return {};
    return TakeRest();
}

std::optional<qint64> ChunkAssembler::CutAt() const
{
    if (pending_.isEmpty() || interval_ == 0)
        return std::nullopt;
    // The plus 1 means a pause of exactly the interval does not cut: last byte at 1000 with
    // interval 100 gives 1101.
    return last_ + qint64(interval_) + 1;
}

QByteArray ChunkAssembler::TakeRest()
{
    return std::exchange(pending_, {});
}
