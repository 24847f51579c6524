// Measures the serial link on a pseudo-terminal. A program to run and read,
// not a test: figures depend on the machine and its load.
//   bench_link [latency|cut|throughput|blocked]...   (all when none given)
#include "exchange.h"
#include "memory.h"
#include "ptypair.h"
#include "tcomm.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// Port name and flow control are set before Open. XON/XOFF is off both ways so that the bytes 0x11
// and 0x13 reach the handlers as data and are not taken as flow control; Blocked's pattern
// contains both.
void OpenOn(TComm &comm, const QString &path)
{
    comm.setCommName(path);
    comm.setOutx_XonXoffFlow(false);
    comm.setInx_XonXoffFlow(false);
    comm.Open();
}

// Takes the vector by value, so sorting leaves the caller's samples alone. The index p·size is
// clamped to the last element: with 1000 samples, 0.99 picks index 990 and 1.0 picks 1000, clamped
// to 999, the maximum.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// (a) From SendCommand to the whole command readable on the device side.
void Latency()
{
    PtyPair pty;
    TForm1 form;
    // The port is opened through the window's own controls, as a user would do it: the device path
    // goes into SPREALCOM, then Button1 is clicked.
    form.findChild<QComboBox *>("SPREALCOM")->setEditText(pty.slavePath());
    form.findChild<QPushButton *>("Button1")->click();
    const QByteArray command = "PPPPPP#QX1#";
    std::vector<double> us;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer clock;
        clock.start();
        form.exchange().SendCommand(command);
        // Each timing includes this read, which gives up after 2000 ms. A short or wrong read is
        // printed but its time is still counted.
        const QByteArray got = pty.readExactly(command.size(), 2000);
        us.push_back(double(clock.nsecsElapsed()) / 1000.0);
        if (got != command)
            std::printf("latency: command %d arrived wrong\n", i);
    }
    std::printf("latency  SendCommand -> bytes on device side, 1000 commands: median %.0f us, p99 %.0f us, max %.0f us\n",
                Percentile(us, 0.5), Percentile(us, 0.99), Percentile(us, 1.0));
}

// (b) Which pauses inside a reply split it into two chunks.
void Cut()
{
    PtyPair pty;
    TComm comm;
    int chunks = 0;
    // Each OnReceiveData emission counts as one chunk, so two or more in a trial means the reply
    // arrived split.
    QObject::connect(&comm, &TComm::OnReceiveData, &comm, [&](TComm *, const char *, quint16) { ++chunks; });
    OpenOn(comm, pty.slavePath());
    const int trials = 10;
    int alwaysSplits = -1, neverSplits = -1;
    std::printf("cut      pause ms: splits/%d\n", trials);
    // Thirteen pauses from 70 to 130 ms, each tried ten times.
    for (int pause = 70; pause <= 130; pause += 5) {
        int splits = 0;
        for (int t = 0; t < trials; ++t) {
            chunks = 0;
            // The reply is written in two halves with the pause between them, like a device that
            // stalls partway through a reply.
            pty.write("MOD:1,BAZ:");
            QThread::msleep(pause);
            pty.write("300,OTM:010");
            QElapsedTimer wait;
            wait.start();
            // Events run for 400 ms so that any trailing chunk is delivered before the count is
            // read.
            while (wait.elapsed() < 400)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            splits += chunks >= 2 ? 1 : 0;
        }
        std::printf("         %3d: %d\n", pause, splits);
        // neverSplits is overwritten each time, so it ends as the longest pause with no split.
        // alwaysSplits keeps only the first, which is the shortest. Either stays -1 when no pause
        // qualifies.
        if (splits == 0)
            neverSplits = pause;
        if (splits == trials && alwaysSplits < 0)
            alwaysSplits = pause;
    }
    std::printf("cut      longest pause never split: %d ms; shortest always split: %d ms (promised: more than 100 ms)\n",
                neverSplits, alwaysSplits);
}

// (c) 8 MiB from the device at full speed into a handler that only counts.
void Throughput()
{
    PtyPair pty;
    TComm comm;
    qint64 received = 0;
    qint64 chunkCount = 0;
    QObject::connect(&comm, &TComm::OnReceiveData, &comm, [&](TComm *, const char *, quint16 n) {
        received += n;
        ++chunkCount;
    });
    OpenOn(comm, pty.slavePath());
    const qint64 total = 8 * 1024 * 1024;
    const long rssBefore = Memory::PeakResidentKiB();
    QElapsedTimer clock;
    clock.start();
    // The writer runs on its own thread so that this thread's event loop keeps draining the line.
    // 8 MiB in 64 KiB blocks makes 128 writes.
    std::thread device([&] {
        const QByteArray block(64 * 1024, 'x');
        for (qint64 sent = 0; sent < total; sent += block.size())
            pty.write(block);
    });
    // Stops at 120 s even if bytes are lost, so a short count ends the run instead of hanging it.
    while (received < total && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    device.join();
    std::printf("through  8 MiB sent, %lld received in %lld chunks, %.2f s, %.1f MiB/s, peak RSS %ld KiB (before %ld KiB)\n",
                static_cast<long long>(received), static_cast<long long>(chunkCount), seconds,
                double(received) / seconds / 1048576.0, Memory::PeakResidentKiB(), rssBefore);
}

// (d) 64 KiB at full speed while each chunk's handler blocks 300 ms.
void Blocked()
{
    PtyPair pty;
    TComm comm;
    QByteArray received;
    int chunkCount = 0;
    QObject::connect(&comm, &TComm::OnReceiveData, &comm, [&](TComm *, const char *b, quint16 n) {
        received.append(b, n);
        ++chunkCount;
        // Sleeping here blocks the event loop for 300 ms per chunk. The run checks that no byte is
        // lost or reordered meanwhile.
        QThread::msleep(300);
    });
    OpenOn(comm, pty.slavePath());
    QByteArray sent(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < sent.size(); ++i)
        sent[i] = char(i % 251);
    QElapsedTimer clock;
    clock.start();
    pty.write(sent);
    while (received.size() < sent.size() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("blocked  64 KiB: %s, %d chunks, window blocked %.1f s in all\n",
                received == sent ? "all bytes in order" : "LOST OR REORDERED BYTES", chunkCount,
                double(clock.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built, because the platform is chosen then, so no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Unknown names are ignored. The cases always run in this fixed order, whatever order they
    // were given in.
    QStringList which = app.arguments().mid(1);
    if (which.isEmpty())
        which = {"latency", "cut", "throughput", "blocked"};
    if (which.contains("latency"))
        Latency();
    if (which.contains("cut"))
        Cut();
    if (which.contains("throughput"))
        Throughput();
    if (which.contains("blocked"))
        Blocked();
    std::fflush(stdout);
    return 0;
}
