#include "controls.h"
#include "portname.h"
#include "ptypair.h"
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
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <ctime>
#include <termios.h>
#include <atomic>
#include <thread>

namespace {

// Collects the chunks a TComm delivers, optionally blocking the
// user-interface thread in each call as the receive handler does.
struct ChunkLog {
    explicit ChunkLog(TComm &comm, int blockMs = 0)
    {
        QObject::connect(&comm, &TComm::OnReceiveData, &comm,
                         [this, blockMs](TComm *, const char *buffer, quint16 length) {
                             chunks.append(QByteArray(buffer, length));
                             terminatedByZero = terminatedByZero && buffer[length] == '\0';
                             if (blockMs > 0)
                                 QThread::msleep(blockMs);
                         });
    }
    QByteArray joined() const { return chunks.join(); }
    qsizetype bytes() const { return joined().size(); }
    QList<QByteArray> chunks;
    bool terminatedByZero = true;
};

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
    void chunking_data();
    void chunking();
    void nothingLostWhileHandlerBlocks();
    void chunkReadBeforeCloseIsDelivered();
    void fastDeviceIsHeldBackNotDropped();
    void writesArriveWholeAndInOrder();
    void writeWithoutPortSendsNothing();
    void longCommandGoesOutWhole();
    void portNames_data();
    void portNames();
    void relativePathOpens();
    void openFailures_data();
    void openFailures();
    void openAppliesPanelSettings();
    void lineControlBoxes_data();
    void lineControlBoxes();
    void badBaudTextLeavesLinkClosed();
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

void TestLink::chunking_data()
{
    QTest::addColumn<QList<QByteArray>>("bursts");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<QList<int>>("chunkSizes");

    QTest::newRow("pause of 150 ms splits")
        << QList<QByteArray> {"MOD:1,BAZ:", "300,OTM:010"} << 150 << QList<int> {10, 11};
    QTest::newRow("pause of 30 ms does not")
        << QList<QByteArray> {"MOD:1,BAZ:", "300,OTM:010"} << 30 << QList<int> {21};
    QTest::newRow("5000 bytes without a pause")
        << QList<QByteArray> {Pattern(5000)} << 0 << QList<int> {2048, 2048, 904};
    QTest::newRow("zero bytes pass and count")
        << QList<QByteArray> {QByteArray("A\0B\0\0C", 6)} << 0 << QList<int> {6};
    QTest::newRow("exactly 2048") << QList<QByteArray> {Pattern(2048)} << 0 << QList<int> {2048};
}

void TestLink::chunking()
{
    QFETCH(QList<QByteArray>, bursts);
    QFETCH(int, pauseMs);
    QFETCH(QList<int>, chunkSizes);

    PtyPair pty;
    TComm comm;
    ChunkLog log(comm);
    OpenOn(comm, pty.slavePath());

    // The device side writes while the user-interface thread sleeps: the gap
    // is measured in the worker, not by this thread.
    for (qsizetype i = 0; i < bursts.size(); ++i) {
        if (i > 0)
            QThread::msleep(pauseMs);
        pty.write(bursts[i]);
    }
    const int expectedBytes = std::accumulate(chunkSizes.begin(), chunkSizes.end(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), qsizetype(expectedBytes), 5000);
    QTest::qWait(250); // nothing more may follow
    QList<int> sizes;
    for (const QByteArray &chunk : log.chunks)
        sizes << int(chunk.size());
    QCOMPARE(sizes, chunkSizes);
    QCOMPARE(log.joined(), bursts.join());
    QVERIFY(log.terminatedByZero);
}

void TestLink::nothingLostWhileHandlerBlocks()
{
    PtyPair pty;
    TComm comm;
    ChunkLog log(comm, 300);
    OpenOn(comm, pty.slavePath());

    // Bursts separated by pauses, so several chunks pile up behind a handler
    // that blocks 300 ms each time.
    QByteArray sent;
    for (int i = 0; i < 6; ++i) {
        const QByteArray burst = Pattern(700 + i * 500).mid(i);
        sent += burst;
        pty.write(burst);
        QThread::msleep(130);
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), sent.size(), 15000);
    QCOMPARE(log.joined(), sent);
    QVERIFY(log.chunks.size() >= 6);
    for (const QByteArray &chunk : log.chunks)
        QVERIFY(chunk.size() >= 1 && chunk.size() <= TComm::MaxChunk);
}

void TestLink::chunkReadBeforeCloseIsDelivered()
{
    PtyPair pty;
    TComm comm;
    ChunkLog log(comm);
    OpenOn(comm, pty.slavePath());
    pty.write("LATE");
    QThread::msleep(200); // read by the worker, not yet delivered
    comm.Close();
    QTRY_COMPARE(log.joined(), QByteArray("LATE"));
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
    std::thread device([&] {
        pty.write(sent);
        written = true;
    });
    QThread::msleep(1500); // the window is busy and takes nothing
    const int waiting = comm.ChunksWaiting();
    const bool writerHeldBack = !written;

    QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), sent.size(), 30000);
    device.join();
    // The last read before holding back may bring up to four chunks, and a
    // pause may end one more.
    QVERIFY2(waiting <= TComm::MaxChunksWaiting + 5, qPrintable(QString::number(waiting)));
    QVERIFY(waiting >= TComm::MaxChunksWaiting / 2);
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
    comm.Close();
    QVERIFY(!comm.Write("PPPPPP#VAR#", 11)); // closed again
    QCOMPARE(pty.readFor(200), QByteArray());
}

void TestLink::longCommandGoesOutWhole()
{
    PtyPair pty;
    TComm comm;
    OpenOn(comm, pty.slavePath());
    // Longer than a 16-bit count: must not be cut to its length modulo 65536.
    QByteArray command = "TOWRAV#COMW1:1,70000" + QByteArray(70000, 'A') + "#";
    QElapsedTimer clock;
    clock.start();
    QVERIFY(comm.Write(command.constData(), command.size()));
    QVERIFY2(clock.elapsed() < 100, "Write must queue and return");
    QCOMPARE(pty.readExactly(command.size(), 10000), command);
    QCOMPARE(pty.readFor(100), QByteArray());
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
}

void TestLink::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(DevicePathForPortName(name), path);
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

    // Refused settings are no error: a baud of 0 or below and a parity of -1 open.
    Find<QComboBox>(form, "ComboBox2")->setCurrentIndex(-1);
    for (const char *baud : {"0", "-9600"}) {
        Find<QComboBox>(form, "ComboBox1")->setEditText(QString::fromLatin1(baud));
        Find<QPushButton>(form, "Button1")->click();
        QCOMPARE(recorder.errors().size(), 1);
        QVERIFY(form.PortOpen);
        QCOMPARE(Find<QPushButton>(form, "Button1")->text(), QStringLiteral("Close"));
        form.exchange().SendCommand("PPPPPP#VAR#");
        QCOMPARE(pty.readExactly(11, 3000), QByteArray("PPPPPP#VAR#"));
        Find<QPushButton>(form, "Button1")->click();
        QVERIFY(!form.PortOpen);
    }
    QCOMPARE(form.Comm1->BaudRate(), quint32(-9600));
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
    // No recorder: the real modal box, read and closed while it is up.
    TForm1 form;
    Find<QComboBox>(form, "ComboBox1")->setEditText(QStringLiteral("fast"));
    QString text, title;
    int icon = -1;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(200, &form, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    Find<QPushButton>(form, "Button1")->click(); // returns once the box is closed
    QCOMPARE(text, QStringLiteral("'fast' is not a valid integer value."));
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(title, QGuiApplication::applicationDisplayName());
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

QTEST_MAIN(TestLink)
#include "tst_link.moc"
