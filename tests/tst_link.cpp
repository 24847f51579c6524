#include "chunkassembler.h"
#include "commworker.h"
#include "controls.h"
#include "portname.h"
#include "portspeed.h"
#include "ptypair.h"
#include "realbox.h"
#include "recorder.h"
#include "tcomm.h"
#include "tform1.h"

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <ctime>
#include <termios.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Collects the chunks a TComm delivers, optionally blocking the
// user-interface thread in each call as the receive handler does.
struct ChunkLog {
    explicit ChunkLog(TComm &comm, int blockMs = 0)
    {
        QObject::connect(&comm, &TComm::OnReceiveData, &comm,
                         [this, blockMs](TComm *, const char *buffer, quint16 length) {
                             chunks.append(QByteArray(buffer, length));
                             ++count;
                             terminatedByZero = terminatedByZero && buffer[length] == '\0';
                             if (blockMs > 0)
                                 QThread::msleep(blockMs);
                         });
    }
    QByteArray joined() const { return chunks.join(); }
    qsizetype bytes() const { return joined().size(); }
    QList<QByteArray> chunks;
    std::atomic<int> count {0}; // chunks delivered, readable from any thread
    bool terminatedByZero = true;
};

// Polls without running this thread's events, so the link delivers nothing
// meanwhile. The time only bounds the wait; it judges nothing.
template <typename Done> bool PollUntil(Done done, int boundMs = 30000)
{
    const QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The device writes from a thread of its own until done or told to stop,
// so a failing test never leaves it blocked on a full terminal.
void WriteUnlessStopped(int masterFd, const QByteArray &bytes, std::stop_token stop)
{
    qsizetype done = 0;
    while (done < bytes.size() && !stop.stop_requested()) {
        const ssize_t n = ::write(masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p {masterFd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    }
}

void OpenOn(TComm &comm, const QString &path)
{
    comm.setCommName(path);
    comm.setOutx_XonXoffFlow(false);
    comm.setInx_XonXoffFlow(false);
    comm.setBaudRate(9600);
    comm.Open();
}

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 256); // every byte value, zero included
    return bytes;
}

double ProcessCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT

private slots:
    void propertiesByName();
    void chunkCutting_data();
    void chunkCutting();
    void chunking_data();
    void chunking();
    void nothingLostWhileHandlerBlocks();
    void chunkReadBeforeCloseIsDelivered();
    void closeEndsTheOpenChunk();
    void fastDeviceIsHeldBackNotDropped();
    void writesArriveWholeAndInOrder();
    void writeWithoutPortSendsNothing();
    void bytesBeforeAWriteAreToldApart();
    void longCommandGoesOutWhole();
    void portNames_data();
    void portNames();
    void namesOfNoPort_data();
    void namesOfNoPort();
    void relativePathOpens();
    void openFailures_data();
    void openFailures();
    void openAppliesPanelSettings();
    void lineControlBoxes_data();
    void lineControlBoxes();
    void badBaudTextLeavesLinkClosed();
    void customRateIsHeldAsAsked();
    void speedHolds_data();
    void speedHolds();
    void closeTwiceIsHarmless();
    void lostDeviceIsReportedOnce();
    void settingAppliesWhileHeld();
    void realErrorBox();
    void destroyedWhileReceiving();
};

void TestLink::propertiesByName()
{
    TComm comm;
    struct Row {
        const char *name;
        QVariant initial;
    };
    const Row rows[] = {
        {"CommName", QStringLiteral("COM2")},
        {"BaudRate", 115200u},
        {"Parity", int(TComm::None)},
        {"StopBits", int(TComm::_1)},
        {"ByteSize", int(TComm::_8)},
        {"ParityCheck", false},
        {"Outx_CtsFlow", false},
        {"Outx_DsrFlow", false},
        {"DsrSensitivity", false},
        {"Outx_XonXoffFlow", true},
        {"Inx_XonXoffFlow", true},
        {"TxContinueOnXoff", true},
        {"XonLimit", 500},
        {"XoffLimit", 500},
        {"XonChar", 0x11},
        {"XoffChar", 0x13},
        {"ReplaceWhenParityError", false},
        {"ReplacedChar", 0},
        {"IgnoreNullChar", false},
        {"DtrControl", int(TComm::DtrEnable)},
        {"RtsControl", int(TComm::RtsEnable)},
        {"ReadIntervalTimeout", 100u},
        {"ReadTotalTimeoutMultiplier", 0u},
        {"ReadTotalTimeoutConstant", 0u},
        {"WriteTotalTimeoutMultiplier", 0u},
        {"WriteTotalTimeoutConstant", 0u},
    };
    for (const Row &row : rows) {
        const QVariant value = comm.property(row.name);
        QVERIFY2(value.isValid(), row.name);
        if (row.initial.typeId() == QMetaType::QString)
            QCOMPARE(value.toString(), row.initial.toString());
        else
            QVERIFY2(value.toLongLong() == row.initial.toLongLong(), row.name);
    }
    // Enumerations can be set by their names, as any Qt component's.
    QVERIFY(comm.setProperty("Parity", "Even"));
    QCOMPARE(comm.Parity(), TComm::Even);
    QVERIFY(comm.setProperty("StopBits", "_2"));
    QCOMPARE(comm.StopBits(), TComm::_2);
    QVERIFY(comm.setProperty("BaudRate", 4800));
    QCOMPARE(comm.BaudRate(), 4800u);
}

// One step of the reader: bytes it got at a time, or (no bytes) a look at
// that time that found nothing new, as the worker's timer does.
struct ReadStep {
    qint64 at;
    QByteArray bytes;
};
Q_DECLARE_METATYPE(ReadStep)

// The cutting rule on a clock of the test's own: exact to the millisecond,
// whatever the machine's load.
void TestLink::chunkCutting_data()
{
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<QList<ReadStep>>("steps");
    QTest::addColumn<QList<QByteArray>>("cut");  // chunks ended by the steps, in order
    QTest::addColumn<QByteArray>("rest");        // still pending after them
    QTest::addColumn<qint64>("cutAt");           // when the rest would end; -1: never by a pause

    using Steps = QList<ReadStep>;
    using Chunks = QList<QByteArray>;
    const QByteArray big = Pattern(5000);

    QTest::newRow("a pause of exactly the interval does not cut")
        << 100u << Steps {{0, "MOD:1,BAZ:"}, {100, {}}, {100, "300,OTM:010"}} << Chunks {}
        << QByteArray("MOD:1,BAZ:300,OTM:010") << qint64(201);
    QTest::newRow("one millisecond more does")
        << 100u << Steps {{0, "MOD:1,BAZ:"}, {101, {}}, {101, "300,OTM:010"}}
        << Chunks {"MOD:1,BAZ:"} << QByteArray("300,OTM:010") << qint64(202);
    QTest::newRow("a look before the time keeps the chunk")
        << 100u << Steps {{0, "AB"}, {50, {}}, {99, {}}, {100, {}}} << Chunks {} << QByteArray("AB")
        << qint64(101);
    QTest::newRow("the pause counts from the last byte")
        << 100u << Steps {{0, "A"}, {80, "B"}, {160, "C"}, {200, {}}, {261, {}}} << Chunks {"ABC"}
        << QByteArray() << qint64(-1);
    QTest::newRow("bytes after a cut start the next chunk")
        << 100u << Steps {{0, "A"}, {500, {}}, {650, "B"}, {750, {}}, {751, {}}, {900, "C"}}
        << Chunks {"A", "B"} << QByteArray("C") << qint64(1001);
    QTest::newRow("a late reader joins what it finds")
        << 100u << Steps {{0, "A"}, {600, "B"}} << Chunks {} << QByteArray("AB") << qint64(701);
    QTest::newRow("2048 bytes make a chunk at once")
        << 100u << Steps {{0, Pattern(2048)}} << Chunks {Pattern(2048)} << QByteArray() << qint64(-1);
    QTest::newRow("5000 bytes: two full chunks and a rest")
        << 100u << Steps {{0, big}} << Chunks {big.first(2048), big.sliced(2048, 2048)}
        << big.sliced(4096) << qint64(101);
    QTest::newRow("the byte that fills a chunk ends it")
        << 100u << Steps {{0, big.first(2047)}, {10, big.sliced(2047, 2)}}
        << Chunks {big.first(2048)} << big.sliced(2048, 1) << qint64(111);
    QTest::newRow("a full chunk leaves no pause to wait for")
        << 100u << Steps {{0, big.first(1000)}, {50, big.sliced(1000, 1048)}, {500, {}}}
        << Chunks {big.first(2048)} << QByteArray() << qint64(-1);
    QTest::newRow("zero bytes are bytes")
        << 100u << Steps {{0, QByteArray("\0A\0", 3)}, {101, {}}} << Chunks {QByteArray("\0A\0", 3)}
        << QByteArray() << qint64(-1);
    QTest::newRow("a look with nothing pending ends nothing")
        << 100u << Steps {{0, {}}, {1000, {}}} << Chunks {} << QByteArray() << qint64(-1);
    QTest::newRow("an interval of 0: no pause ends a chunk")
        << 0u << Steps {{0, "A"}, {1000000, {}}, {2000000, "B"}} << Chunks {} << QByteArray("AB")
        << qint64(-1);
    QTest::newRow("an interval of 0 still cuts at 2048")
        << 0u << Steps {{0, big}} << Chunks {big.first(2048), big.sliced(2048, 2048)}
        << big.sliced(4096) << qint64(-1);
}

void TestLink::chunkCutting()
{
    QFETCH(quint32, interval);
    QFETCH(QList<ReadStep>, steps);
    QFETCH(QList<QByteArray>, cut);
    QFETCH(QByteArray, rest);
    QFETCH(qint64, cutAt);

    ChunkAssembler assembler(TComm::MaxChunk, interval);
    QList<QByteArray> ended;
    for (const ReadStep &step : steps) {
        if (step.bytes.isEmpty()) {
            const QByteArray chunk = assembler.Expire(step.at);
            if (!chunk.isEmpty())
                ended << chunk;
        } else {
            ended << assembler.Feed(step.bytes, step.at);
        }
    }
    QCOMPARE(ended, cut);
    QCOMPARE(assembler.CutAt().value_or(-1), cutAt);
    QCOMPARE(assembler.TakeRest(), rest);
    QVERIFY(!assembler.HasPending());
}

// End to end through a pseudo-terminal. Load can only make the link read
// late, and a late reader joins bytes rather than cuts them; so a single
// write must stay one chunk, and a burst written only after the link has
// ended the previous chunk on its own must be a chunk of its own.
void TestLink::chunking_data()
{
    QTest::addColumn<QList<QByteArray>>("bursts");
    QTest::addColumn<bool>("burstsAreChunks"); // else: content and the size bound only

    QTest::newRow("one write stays one chunk") << QList<QByteArray> {"MOD:1,BAZ:300,OTM:010"} << true;
    QTest::newRow("a pause ends a chunk")
        << QList<QByteArray> {"MOD:1,BAZ:", "300,OTM:010", "#"} << true;
    QTest::newRow("zero bytes pass and count") << QList<QByteArray> {QByteArray("A\0B\0\0C", 6)} << true;
    QTest::newRow("5000 bytes in one write") << QList<QByteArray> {Pattern(5000)} << false;
}

void TestLink::chunking()
{
    QFETCH(QList<QByteArray>, bursts);
    QFETCH(bool, burstsAreChunks);

    PtyPair pty;
    TComm comm;
    ChunkLog log(comm);
    OpenOn(comm, pty.slavePath());

    // This thread runs no events until all is written, so every chunk the
    // link ends stays counted as waiting.
    for (qsizetype i = 0; i < bursts.size(); ++i) {
        pty.write(bursts[i]);
        if (i + 1 < bursts.size())
            QVERIFY2(PollUntil([&] { return comm.ChunksWaiting() >= i + 1; }),
                     "the link never ended a chunk after a pause");
    }
    const QByteArray sent = bursts.join();
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), sent.size(), 30000);
    QCOMPARE(log.joined(), sent);
    QVERIFY(log.terminatedByZero);
    if (burstsAreChunks)
        QCOMPARE(log.chunks, bursts);
    for (const QByteArray &chunk : log.chunks)
        QVERIFY(chunk.size() >= 1 && chunk.size() <= TComm::MaxChunk);
}

void TestLink::nothingLostWhileHandlerBlocks()
{
    PtyPair pty;
    TComm comm;
    ChunkLog log(comm, 300);
    OpenOn(comm, pty.slavePath());

    // Each burst waits until the link has ended the one before, so several
    // chunks pile up behind a handler that blocks 300 ms each time.
    QList<QByteArray> bursts;
    for (int i = 0; i < 6; ++i)
        bursts << Pattern(700 + i * 500).mid(i);
    const QByteArray sent = bursts.join();
    std::atomic<bool> eachEnded {true};
    std::jthread device([&] {
        int ended = 0;
        for (const QByteArray &burst : bursts) {
            pty.write(burst);
            ended += int((burst.size() + TComm::MaxChunk - 1) / TComm::MaxChunk);
            if (!PollUntil([&] { return log.count + comm.ChunksWaiting() >= ended; }))
                eachEnded = false;
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), sent.size(), 60000);
    device.join();
    QVERIFY(eachEnded);
    QCOMPARE(log.joined(), sent);
    QVERIFY(log.chunks.size() >= 6);
    for (const QByteArray &chunk : log.chunks)
        QVERIFY(chunk.size() >= 1 && chunk.size() <= TComm::MaxChunk);
}

// A chunk the link has ended but not yet delivered when it closes still
// arrives.
void TestLink::chunkReadBeforeCloseIsDelivered()
{
    PtyPair pty;
    TComm comm;
    ChunkLog log(comm);
    OpenOn(comm, pty.slavePath());
    pty.write("LATE");
    // Runs no events of this thread, so nothing is delivered yet.
    QVERIFY(PollUntil([&] { return comm.ChunksWaiting() == 1; }));
    QCOMPARE(log.count, 0);
    comm.Close();
    QTRY_COMPARE(log.joined(), QByteArray("LATE"));
    QCOMPARE(log.chunks.size(), 1);
}

// Bytes read into a chunk that no pause has ended yet are handed over when
// the port closes. The worker runs in this thread here, so the test knows
// when it has read them: from outside, that moment cannot be seen.
void TestLink::closeEndsTheOpenChunk()
{
    PtyPair pty;
    CommWorker worker(std::make_shared<std::atomic<int>>(0));
    QList<QByteArray> chunks;
    connect(&worker, &CommWorker::Chunk, this, [&](const QByteArray &chunk) { chunks << chunk; });
    TCommSettings settings;
    settings.Outx_XonXoffFlow = settings.Inx_XonXoffFlow = false;
    settings.ReadIntervalTimeout = 600000; // no pause ends it
    QCOMPARE(worker.Open(pty.slavePath(), settings, 1), QString());
    auto *port = worker.findChild<QSerialPort *>();
    QVERIFY(port);
    int reads = 0;
    connect(port, &QSerialPort::readyRead, this, [&] { ++reads; }); // after the worker's own
    pty.write("LATE");
    QTRY_VERIFY_WITH_TIMEOUT(reads > 0 && port->bytesAvailable() == 0, 30000);
    QCOMPARE(chunks, QList<QByteArray>());
    worker.Close();
    QCOMPARE(chunks, QList<QByteArray> {"LATE"});
}

// A device far faster than the window: the link reads ahead a bounded number
// of chunks and leaves the rest to the system's buffers, which holds the
// writer back; once the window catches up every byte arrives, in order.
void TestLink::fastDeviceIsHeldBackNotDropped()
{
    PtyPair pty;
    TComm comm;
    ChunkLog log(comm);
    OpenOn(comm, pty.slavePath());

    const QByteArray sent = Pattern(2 * 1024 * 1024);
    std::atomic<bool> written {false};
    std::jthread device([&](std::stop_token stop) {
        WriteUnlessStopped(pty.masterFd(), sent, stop);
        written = true;
    });
    // The window is busy and takes nothing: the link reads up to its bound...
    QVERIFY2(PollUntil([&] { return comm.ChunksWaiting() >= TComm::MaxChunksWaiting; }),
             qPrintable(QStringLiteral("read ahead only %1 chunks").arg(comm.ChunksWaiting())));
    // ...and no further, however long the window stays busy. Load can only
    // slow a link that failed to stop, so these cannot fail for lack of time.
    QThread::msleep(500);
    const int waiting = comm.ChunksWaiting();
    const bool writerHeldBack = !written;

    QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), sent.size(), 60000);
    device.join();
    // The last read before holding back may bring up to four chunks, and a
    // pause may end one more.
    QVERIFY2(waiting <= TComm::MaxChunksWaiting + 5, qPrintable(QString::number(waiting)));
    QVERIFY(writerHeldBack);
    QVERIFY(log.joined() == sent);
    for (const QByteArray &chunk : log.chunks)
        QVERIFY(chunk.size() >= 1 && chunk.size() <= TComm::MaxChunk);
}

void TestLink::writesArriveWholeAndInOrder()
{
    PtyPair pty;
    TComm comm;
    OpenOn(comm, pty.slavePath());
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray block = "TOWRAV#OTM:" + QByteArray::number(i).rightJustified(3, '0') + "#";
        QVERIFY(comm.Write(block.constData(), block.size()));
        expected += block;
    }
    QCOMPARE(pty.readExactly(expected.size(), 5000), expected);
}

void TestLink::writeWithoutPortSendsNothing()
{
    PtyPair pty;
    TComm comm;
    comm.setCommName(pty.slavePath());
    QVERIFY(!comm.Write("PPPPPP#VAR#", 11)); // never opened
    OpenOn(comm, pty.slavePath());
    QVERIFY(!comm.Write("X", 0));             // a count of 0
    // Writes go out in order: whatever a refused write sent would come
    // before the mark.
    QVERIFY(comm.Write("<1>", 3));
    QCOMPARE(pty.readExactly(3, 10000), QByteArray("<1>"));
    comm.Close();
    QVERIFY(!comm.Write("PPPPPP#VAR#", 11)); // closed again
    OpenOn(comm, pty.slavePath());
    QVERIFY(comm.Write("<2>", 3));
    QCOMPARE(pty.readExactly(3, 10000), QByteArray("<2>"));
}

void TestLink::longCommandGoesOutWhole()
{
    PtyPair pty;
    TComm comm;
    OpenOn(comm, pty.slavePath());
    // Longer than a 16-bit count (must not be cut to its length modulo
    // 65536) and than the terminal's buffer: this thread plays the device
    // and reads nothing until Write returns, so a Write that waited for the
    // line would never return. A helper drains the line if it has not after
    // a generous bound, so that such a fault fails instead of hanging.
    const QByteArray command = "TOWRAV#COMW1:1,300000" + QByteArray(300000, 'A') + "#";
    std::promise<void> returned;
    std::atomic<bool> drained {false};
    std::jthread rescuer([&, done = returned.get_future()] {
        if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            return;
        drained = true;
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            pty.readFor(10);
    });
    const bool queued = comm.Write(command.constData(), command.size());
    returned.set_value();
    rescuer.join();
    QVERIFY(queued);
    QVERIFY2(!drained, "Write waited for the device to read");
    // A mark after it: nothing more and nothing less went out.
    QVERIFY(comm.Write("!", 1));
    QCOMPARE(pty.readExactly(command.size() + 1, 30000), command + "!");
}

void TestLink::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << "COM1" << "/dev/ttyS0";
    QTest::newRow("COM4, the initial name") << "COM4" << "/dev/ttyS3";
    QTest::newRow("COM12") << "COM12" << "/dev/ttyS11";
    QTest::newRow("COM beyond the list") << "COM31" << "/dev/ttyS30";
    QTest::newRow("COM0 is no COMn") << "COM0" << "/dev/COM0";
    QTest::newRow("COM with a blank") << "COM 4" << "/dev/COM 4";
    QTest::newRow("USB adapter") << "ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("pseudo-terminal path") << "/dev/pts/5" << "/dev/pts/5";
    QTest::newRow("stable link") << "/tmp/ttyVMUX0" << "/tmp/ttyVMUX0";
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-x" << "/dev/serial/by-id/usb-x";
    QTest::newRow("relative path") << "sub/ttyX" << QDir::currentPath() + "/sub/ttyX";
    QTest::newRow("dot path") << "./ttyX" << QDir::currentPath() + "/ttyX";
    // No port at all: an empty path, never /dev/ or / opened as a device.
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("blanks") << "  \t " << QString();
    QTest::newRow("dot") << "." << QString();
    QTest::newRow("dot dot") << ".." << QString();
    QTest::newRow("dot with blanks") << " . " << QString();
}

void TestLink::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(DevicePathForPortName(name), path);
}

// A name that names no port fails as a missing port does, not as a file
// that is no serial port.
void TestLink::namesOfNoPort_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << " ";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
}

void TestLink::namesOfNoPort()
{
    QFETCH(QString, name);
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(!OpenLinkOn(form, name));
    QCOMPARE(recorder.errors(), QStringList{QStringLiteral("Error opening serial port.")});
    QVERIFY(!form.Comm1->Opened());
}

// A relative path is taken from the working folder, not from /dev/.
void TestLink::relativePathOpens()
{
    PtyPair pty;
    QTemporaryDir dir;
    QVERIFY(QFile::link(pty.slavePath(), dir.filePath("ttyLINK")));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    TComm comm;
    OpenOn(comm, QStringLiteral("./ttyLINK"));
    QDir::setCurrent(before);
    QVERIFY(comm.Opened());
    comm.Write("ping", 4);
    QCOMPARE(pty.readExactly(4, 3000), QByteArray("ping"));
}

void TestLink::openFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing device") << "missing" << "Error opening serial port.";
    QTest::newRow("regular file") << "file" << "File handle is not a comm handle ";
    QTest::newRow("directory") << "directory" << "File handle is not a comm handle ";
    QTest::newRow("port held by another") << "held" << "Error opening serial port.";
}

void TestLink::openFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, shown);

    PtyPair pty;
    QTemporaryFile file;
    QVERIFY(file.open());
    TComm holder;
    QString name;
    if (scenario == "missing") {
        name = QStringLiteral("/dev/ttyVMUXnone");
    } else if (scenario == "file") {
        name = file.fileName();
    } else if (scenario == "directory") {
        name = QStringLiteral("/tmp");
    } else {
        OpenOn(holder, pty.slavePath());
        name = pty.slavePath();
    }

    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(name);
    QPushButton *button = Find<QPushButton>(form, "Button1");
    button->click();
    QCOMPARE(recorder.errors(), QStringList {shown});
    QCOMPARE(button->text(), QStringLiteral("Open"));
    QVERIFY(!form.PortOpen);
    QVERIFY(!form.Comm1->Opened());

    // Nothing stays held: once the other holder lets go the same port opens.
    if (scenario == "held") {
        holder.Close();
        button->click();
        QCOMPARE(recorder.errors().size(), 1);
        QCOMPARE(button->text(), QStringLiteral("Close"));
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Open"));
    }
    TComm next;
    OpenOn(next, pty.slavePath());
    QVERIFY(next.Opened());
}

void TestLink::openAppliesPanelSettings()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(pty.slavePath());
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors(), QStringList());
    QCOMPARE(Find<QPushButton>(form, "Button1")->text(), QStringLiteral("Close"));
    QVERIFY(form.PortOpen);

    TComm *comm = form.Comm1;
    QCOMPARE(comm->BaudRate(), 9600u);
    QCOMPARE(comm->Parity(), TComm::None);
    QCOMPARE(comm->StopBits(), TComm::_1); // the stop-bit list starts unselected
    QCOMPARE(comm->ByteSize(), TComm::_8);
    QVERIFY(!comm->Outx_XonXoffFlow());
    QVERIFY(!comm->Inx_XonXoffFlow());

    // What the port really got, read back from the terminal.
    const termios slave = pty.attributes();
    QCOMPARE(cfgetospeed(&slave), speed_t(B9600));
    QCOMPARE(slave.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(slave.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(slave.c_cflag & CSTOPB, tcflag_t(0));
    QCOMPARE(slave.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(slave.c_iflag & (IXON | IXOFF), tcflag_t(0));

    // Picked values reach the port at the next open.
    Find<QPushButton>(form, "Button1")->click();
    Find<QComboBox>(form, "ComboBox1")->setCurrentIndex(7);
    Find<QComboBox>(form, "ComboBox2")->setCurrentIndex(2);
    Find<QComboBox>(form, "ComboBox3")->setCurrentIndex(1);
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors(), QStringList());
    QCOMPARE(comm->BaudRate(), 115200u);
    QCOMPARE(comm->Parity(), TComm::Even);
    QCOMPARE(comm->StopBits(), TComm::_2);
    QTRY_VERIFY([&] {
        const termios now = pty.attributes();
        // A pseudo-terminal always clears the parity flag; speed and stop bits it keeps.
        return cfgetospeed(&now) == B115200 && (now.c_cflag & CSTOPB);
    }());
}

void TestLink::lineControlBoxes_data()
{
    QTest::addColumn<bool>("dtrBox");
    QTest::addColumn<bool>("rtsBox");
    QTest::newRow("both clear") << false << false;
    QTest::newRow("COM_DTR only") << true << false;
    QTest::newRow("COM_RTS only") << false << true;
    QTest::newRow("both checked") << true << true;
}

void TestLink::lineControlBoxes()
{
    QFETCH(bool, dtrBox);
    QFETCH(bool, rtsBox);

    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(pty.slavePath());
    QCheckBox *dtr = Find<QCheckBox>(form, "CheckBox2");
    QCheckBox *rts = Find<QCheckBox>(form, "CheckBox1");
    QCOMPARE(dtr->text(), QStringLiteral("COM_DTR"));
    QCOMPARE(rts->text(), QStringLiteral("COM_RTS"));
    dtr->setChecked(dtrBox);
    rts->setChecked(rtsBox);

    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors(), QStringList()); // a pty has no modem lines: still no error
    QVERIFY(form.PortOpen);
    // Each box drives the line it is captioned with.
    QCOMPARE(form.Comm1->DtrControl(), dtrBox ? TComm::DtrEnable : TComm::DtrDisable);
    QCOMPARE(form.Comm1->RtsControl(), rtsBox ? TComm::RtsEnable : TComm::RtsDisable);

    // Boxes are read only when the link opens.
    dtr->setChecked(!dtrBox);
    rts->setChecked(!rtsBox);
    QCOMPARE(form.Comm1->DtrControl(), dtrBox ? TComm::DtrEnable : TComm::DtrDisable);
    QCOMPARE(form.Comm1->RtsControl(), rtsBox ? TComm::RtsEnable : TComm::RtsDisable);

    // The link still works after the line changes were refused by the pty.
    form.exchange().SendCommand("PPPPPP#VAR#");
    QCOMPARE(pty.readExactly(11, 3000), QByteArray("PPPPPP#VAR#"));
}

void TestLink::badBaudTextLeavesLinkClosed()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(pty.slavePath());
    Find<QComboBox>(form, "ComboBox1")->setEditText(QStringLiteral("96O0"));
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors(), QStringList {"'96O0' is not a valid integer value."});
    QCOMPARE(Find<QPushButton>(form, "Button1")->text(), QStringLiteral("Open"));
    QVERIFY(!form.PortOpen);
    QVERIFY(!form.Comm1->Opened());

    // A rate the port does not take (0 or below: the integer's 32 bits go
    // to the component, which passes no such rate on) fails the open with
    // the usual box, its detail naming the rate as typed. Nothing is held.
    for (const char *baud : {"0", "-9600"}) {
        Find<QComboBox>(form, "ComboBox1")->setEditText(QString::fromLatin1(baud));
        Find<QPushButton>(form, "Button1")->click();
        QCOMPARE(recorder.errors().last(), QStringLiteral("Error opening serial port."));
        QCOMPARE(recorder.errorDetails().last(),
                 QStringLiteral("Tried %1: the port refuses %2 bit/s.").arg(pty.slavePath(), QLatin1String(baud)));
        QVERIFY(!form.PortOpen);
        QVERIFY(!form.Comm1->Opened());
        QCOMPARE(Find<QPushButton>(form, "Button1")->text(), QStringLiteral("Open"));
    }
    QCOMPARE(recorder.errors().size(), 3);
    QCOMPARE(form.Comm1->BaudRate(), quint32(-9600));

    // A parity of -1 is still left out without a report: the port opens.
    Find<QComboBox>(form, "ComboBox1")->setEditText(QStringLiteral("9600"));
    Find<QComboBox>(form, "ComboBox2")->setCurrentIndex(-1);
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors().size(), 3);
    QVERIFY(form.PortOpen);
    form.exchange().SendCommand("PPPPPP#VAR#");
    QCOMPARE(pty.readExactly(11, 3000), QByteArray("PPPPPP#VAR#"));
}

// A rate outside the standard ones that the terminal takes opens, and the
// driver holds it as asked: the speed read back is the one the open checks.
void TestLink::customRateIsHeldAsAsked()
{
    PtyPair pty;
    TComm comm;
    comm.setCommName(pty.slavePath());
    comm.setBaudRate(1234567);
    comm.Open();
    QVERIFY(comm.Opened());
    QCOMPARE(HeldOutputSpeed(pty.slaveFd()), std::optional<qint64>(1234567));
}

// What a driver holds against what was asked: a UART's divisor error is
// the same rate; a rate rounded or clamped far off is not.
void TestLink::speedHolds_data()
{
    QTest::addColumn<qint64>("wanted");
    QTest::addColumn<qint64>("held");
    QTest::addColumn<bool>("holds");

    QTest::newRow("exact") << qint64(9600) << qint64(9600) << true;
    QTest::newRow("divisor error of 0.16 %") << qint64(9600) << qint64(9615) << true;
    QTest::newRow("2 % under") << qint64(1000000) << qint64(980000) << true;
    QTest::newRow("just over 2 % over") << qint64(1000000) << qint64(1020001) << false;
    QTest::newRow("clamped to the UART's top") << qint64(1234567) << qint64(115200) << false;
    QTest::newRow("nothing held") << qint64(9600) << qint64(0) << false;
}

void TestLink::speedHolds()
{
    QFETCH(qint64, wanted);
    QFETCH(qint64, held);
    QFETCH(bool, holds);
    QCOMPARE(SpeedHolds(wanted, held), holds);
}

void TestLink::closeTwiceIsHarmless()
{
    PtyPair pty;
    TComm comm;
    comm.Close(); // never opened
    OpenOn(comm, pty.slavePath());
    comm.Close();
    comm.Close();
    QVERIFY(!comm.Opened());
    OpenOn(comm, pty.slavePath());
    QVERIFY(comm.Opened());
    QVERIFY_THROWS_EXCEPTION(ECommsError, comm.Open()); // already held
}

void TestLink::lostDeviceIsReportedOnce()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    // Not waiting for it to come back: another test's terminal may get the
    // lost one's number meanwhile and be opened in its place.
    Find<QCheckBox>(form, "ReopenBox")->setChecked(false);
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    QPushButton *button = Find<QPushButton>(form, "Button1");

    pty.closeSlave();
    pty.closeMaster(); // the adapter is pulled out
    QTRY_COMPARE(recorder.errors(), QStringList {"Serial port connection lost."});
    QCOMPARE(button->text(), QStringLiteral("Open"));
    QVERIFY(!form.PortOpen);
    QVERIFY(!form.Comm1->Opened());

    // No busy loop afterwards: the process stays nearly idle for a second.
    const double before = ProcessCpuSeconds();
    QTest::qWait(1000);
    const double used = ProcessCpuSeconds() - before;
    QVERIFY2(used < 0.3, qPrintable(QStringLiteral("CPU time used while idle: %1 s").arg(used)));
    QCOMPARE(recorder.errors().size(), 1);

    // Commands are echoed but go nowhere, and the next Open tries again. The
    // lost terminal's number may already serve another program's terminal, so
    // the retry names a path that surely is gone.
    form.exchange().SendCommand("PPPPPP#VAR#");
    QTemporaryDir gone;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(gone.filePath("ttyGONE"));
    button->click();
    QCOMPARE(recorder.errors().size(), 2);
    QCOMPARE(recorder.errors().last(), QStringLiteral("Error opening serial port."));
}

void TestLink::settingAppliesWhileHeld()
{
    PtyPair pty;
    TComm comm;
    const auto speed = [&] {
        const termios now = pty.attributes();
        return cfgetospeed(&now);
    };
    OpenOn(comm, pty.slavePath());
    QTRY_COMPARE(speed(), speed_t(B9600));
    comm.setBaudRate(19200); // applied at once while the port is held
    QTRY_COMPARE(speed(), speed_t(B19200));
    comm.setStopBits(TComm::_2);
    QTRY_VERIFY(pty.attributes().c_cflag & CSTOPB);
    // The name only counts at the next open: the port in use stays.
    comm.setCommName(QStringLiteral("/dev/ttyVMUXnone"));
    QVERIFY(comm.Write("A", 1));
    QCOMPARE(pty.readExactly(1, 3000), QByteArray("A"));
    comm.Close();
    QVERIFY_THROWS_EXCEPTION(ECommsError, comm.Open());
    QVERIFY(!comm.Opened());
}

void TestLink::realErrorBox()
{
    // No recorder: the real modal box, read and closed while it is up. The
    // box is looked for until it shows, however late; a box that never
    // shows fails the test instead of leaving it waiting.
    TForm1 form;
    Find<QComboBox>(form, "ComboBox1")->setEditText(QStringLiteral("fast"));
    const SeenBox box = ReadRealBox([&] { Find<QPushButton>(form, "Button1")->click(); });
    QVERIFY2(box.seen, "no message box was shown within 30 s");
    QCOMPARE(box.text, QStringLiteral("'fast' is not a valid integer value."));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // No title of the program's own: the toolkit's default, the program's name.
    QCOMPARE(box.title, QStringLiteral("tst_link"));
    QCOMPARE(Find<QPushButton>(form, "Button1")->text(), QStringLiteral("Open"));
}

void TestLink::destroyedWhileReceiving()
{
    PtyPair pty;
    {
        auto comm = std::make_unique<TComm>();
        ChunkLog log(*comm);
        OpenOn(*comm, pty.slavePath());
        for (int i = 0; i < 20; ++i)
            pty.write(Pattern(1000));
        QThread::msleep(50);
        comm.reset(); // chunks still queued must not reach anything
    }
    QTest::qWait(300);
    // The port was let go: it opens again.
    TComm again;
    OpenOn(again, pty.slavePath());
    QVERIFY(again.Opened());
}

// Each block written is numbered, and the number goes with how many of the
// bytes still to be delivered came before the block went: the stream is
// split exactly where the write fell, whether those bytes were still on the
// terminal, in the port's buffer or in the chunk under way.
void TestLink::bytesBeforeAWriteAreToldApart()
{
    PtyPair pty;
    TComm comm;
    // A long cut keeps what came before and after the write in one chunk.
    comm.setReadIntervalTimeout(2000);
    OpenOn(comm, pty.slavePath());
    ChunkLog log(comm);
    struct Mark {
        quint64 block;
        qint64 earlier;
        qsizetype delivered; // bytes delivered before the mark
    };
    QList<Mark> marks;
    QObject::connect(&comm, &TComm::OnSent, &comm, [&](TComm *, quint64 block, qint64 earlier) {
        marks.append({block, earlier, log.bytes()});
    });

    pty.write("stale");
    // Through to the terminal (the link may have taken it already).
    pollfd waiting{pty.slaveFd(), POLLIN, 0};
    ::poll(&waiting, 1, 1000);
    QVERIFY(comm.Write("PPPPPP#VAR#", 11));
    QCOMPARE(comm.Blocks(), quint64(1));
    QCOMPARE(pty.readExactly(11, 10000), QByteArray("PPPPPP#VAR#"));
    pty.write("reply");
    QTRY_COMPARE_WITH_TIMEOUT(log.joined(), QByteArray("stalereply"), 20000);
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].block, quint64(1));
    QCOMPARE(marks[0].delivered + marks[0].earlier, qint64(5));

    QVERIFY(comm.Write("PPPPPP#QX1#", 11));
    QCOMPARE(pty.readExactly(11, 10000), QByteArray("PPPPPP#QX1#"));
    QTRY_COMPARE_WITH_TIMEOUT(marks.size(), 2, 10000);
    QCOMPARE(marks[1].block, quint64(2));
    QCOMPARE(marks[1].delivered + marks[1].earlier, qint64(10));
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
