// The traffic log under load. A program to run and read, not a test: the
// figures depend on the machine and its load.
//   QT_QPA_PLATFORM=offscreen bench_trafficlog [add|window|memory]...   (all when none given)
// add:    what add() costs the caller (the receive path), with and without
//         the file sink, and what stamping an entry costs on top.
// window: 100,000 entries into a shown window, in one burst and paced.
// memory: 10,000 entries of 2048 bytes in a shown window, then 20,000 more.
#include "memory.h"
#include "trafficlog.h"
#include "trafficlogwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each chunk its own allocation, as the receive path hands them over.
QByteArray Chunk(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

std::vector<TrafficEntry> Block(int count, int size, int first)
{
    std::vector<TrafficEntry> block;
    block.reserve(size_t(count));
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        TrafficEntry e;
        e.time = now;
        e.direction = TrafficEntry::Direction::Received;
        e.bytes = Chunk(size, quint32(first + i));
        block.push_back(std::move(e));
    }
    return block;
}

// Times only the add() calls; building entries and turning the event loop
// (which takes the batches in) happen outside the clock.
void AddCost(const char *label, TrafficLog &log, int total, int size)
{
    constexpr int BlockSize = 1000;
    qint64 ns = 0;
    double worstBlock = 0;
    for (int done = 0; done < total; done += BlockSize) {
        std::vector<TrafficEntry> block = Block(BlockSize, size, done);
        QElapsedTimer clock;
        clock.start();
        for (TrafficEntry &e : block)
            log.add(std::move(e));
        const qint64 spent = clock.nsecsElapsed();
        ns += spent;
        worstBlock = std::max(worstBlock, double(spent) / BlockSize);
        QCoreApplication::processEvents();
    }
    log.model()->flush();
    std::printf("add      %-34s %7d calls of %4d bytes: %8.0f ns/call mean, worst block of 1000 %8.0f ns/call\n",
                label, total, size, double(ns) / total, worstBlock);
}

void Add()
{
    {
        TrafficLog log;
        AddCost("model only", log, 1000000, 16);
    }
    {
        TrafficLog log;
        AddCost("model only", log, 100000, 2048);
    }
    QTemporaryDir dir;
    {
        TrafficLog log;
        log.openFile(dir.filePath(QStringLiteral("a.log")));
        AddCost("model + file sink", log, 100000, 16);
    }
    {
        TrafficLog log;
        log.openFile(dir.filePath(QStringLiteral("b.log")));
        AddCost("model + file sink", log, 20000, 2048);
    }
    {
        // What the caller pays to make an entry (clock read, local time).
        constexpr int Count = 200000;
        const QByteArray bytes = Chunk(16, 1);
        TrafficLog log;
        QElapsedTimer clock;
        qint64 ns = 0;
        for (int done = 0; done < Count; done += 1000) {
            clock.start();
            for (int i = 0; i < 1000; ++i)
                log.add(ReceivedEntry(bytes));
            ns += clock.nsecsElapsed();
            QCoreApplication::processEvents();
        }
        std::printf("add      %-34s %7d calls of %4d bytes: %8.0f ns/call mean\n",
                    "ReceivedEntry() + add, model only", Count, 16, double(ns) / Count);
    }
}

void Window()
{
    constexpr int Total = 100000;
    {
        // One burst, no event loop while it is added: the worst case for the
        // queue, which keeps only what the model would keep.
        TrafficLog log;
        TrafficLogWindow window(&log);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        std::vector<TrafficEntry> all = Block(Total, 16, 0);
        QElapsedTimer clock;
        clock.start();
        for (TrafficEntry &e : all)
            log.add(std::move(e));
        const qint64 added = clock.nsecsElapsed();
        while (log.model()->pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qint64 taken = clock.nsecsElapsed();
        window.repaint();
        const qint64 painted = clock.nsecsElapsed();
        std::printf("window   burst of %d, 16 bytes:   added %.1f ms, taken in %.1f ms, painted %.1f ms after the first add; rows %d\n",
                    Total, added / 1e6, taken / 1e6, painted / 1e6, log.model()->rowCount());
    }
    {
        // Paced: 100 entries per turn of the event loop, as chunks arrive.
        // The worst turn is how long the view can be held up by one batch.
        TrafficLog log;
        TrafficLogWindow window(&log);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QElapsedTimer clock;
        clock.start();
        qint64 worstTurn = 0;
        qint64 inAdd = 0;
        int batches = 0;
        QObject::connect(log.model(), &QAbstractItemModel::rowsInserted, [&] { ++batches; });
        for (int done = 0; done < Total; done += 100) {
            std::vector<TrafficEntry> block = Block(100, 16, done);
            QElapsedTimer part;
            part.start();
            for (TrafficEntry &e : block)
                log.add(std::move(e));
            inAdd += part.nsecsElapsed();
            part.start();
            QCoreApplication::processEvents();
            worstTurn = std::max(worstTurn, part.nsecsElapsed());
        }
        while (log.model()->pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::printf("window   paced, 100 per turn, 16 bytes: all %d taken in %.1f ms (add() %.1f ms of it), %d batches, worst event-loop turn %.2f ms; rows %d\n",
                    Total, clock.nsecsElapsed() / 1e6, inAdd / 1e6, batches, worstTurn / 1e6,
                    log.model()->rowCount());
    }
}

void MemoryUse()
{
    const bool heap = Memory::HeapIsMeasurable();
    const qint64 heapStart = Memory::HeapInUse();
    const long rssStart = Memory::ResidentKiB();
    TrafficLog log;
    TrafficLogWindow window(&log);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    auto feed = [&](int first, int count) {
        for (int done = 0; done < count; done += 1000) {
            for (TrafficEntry &e : Block(1000, 2048, first + done))
                log.add(std::move(e));
            QCoreApplication::processEvents();
        }
        while (log.model()->pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    feed(0, 10000);
    const qint64 heapAt10k = Memory::HeapInUse();
    const long rssAt10k = Memory::ResidentKiB();
    feed(10000, 20000);
    const qint64 heapAt30k = Memory::HeapInUse();
    const long rssAt30k = Memory::ResidentKiB();

    // Painting rows whose cells hold 8 KiB of text each.
    QElapsedTimer clock;
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        window.view()->viewport()->repaint();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());

    std::printf("memory   10,000 x 2048 bytes: heap +%.1f MiB, resident +%.1f MiB (payload alone 19.5 MiB)\n",
                heap ? (heapAt10k - heapStart) / 1048576.0 : -1.0, (rssAt10k - rssStart) / 1024.0);
    std::printf("memory   30,000 x 2048 bytes (10,000 kept, rows %d): heap +%.1f MiB, resident +%.1f MiB, peak resident (VmHWM) %.1f MiB\n",
                log.model()->rowCount(), heap ? (heapAt30k - heapStart) / 1048576.0 : -1.0,
                (rssAt30k - rssStart) / 1024.0, Memory::PeakResidentKiB() / 1024.0);
    std::printf("memory   repaint of the view with %d rows in sight of 2048 bytes: median %.1f ms, worst %.1f ms of 20\n",
                window.view()->rowAt(window.view()->viewport()->height() - 1) - window.view()->rowAt(0) + 1,
                ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList which = app.arguments().mid(1);
    if (which.isEmpty())
        which = {QStringLiteral("add"), QStringLiteral("window"), QStringLiteral("memory")};
    for (const QString &name : which) {
        if (name == QLatin1String("add"))
            Add();
        else if (name == QLatin1String("window"))
            Window();
        else if (name == QLatin1String("memory"))
            MemoryUse();
        else
            std::fprintf(stderr, "unknown: %s\n", qPrintable(name));
    }
    return 0;
}
