// vmuxctl's serial line on a pseudo-terminal, with a clock the test moves by
// hand: whether bytes came within the time-out, and when the quiet after
// them ended, is decided on that clock alone, so each case holds however
// late the machine runs the line's thread.
#include "boardline.h"
#include "ptypair.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

namespace {

class HandClock : public LineClock {
public:
    qint64 Now() const override
    {
        const qint64 now = now_.load();
        qint64 seen = seen_.load();
        while (seen < now && !seen_.compare_exchange_weak(seen, now)) {
        }
        return now;
    }
    void Set(qint64 ms)
    {
        now_.store(ms);
        emit Moved();
    }
    // The latest time the line has read.
    qint64 Seen() const { return seen_.load(); }

private:
    std::atomic<qint64> now_{0};
    mutable std::atomic<qint64> seen_{0};
};

// What the device does at one moment of the line's clock: the clock is moved
// there, then the bytes are sent. The test goes on once the line has them
// (or, with no bytes, has read the new time), so the next move cannot
// overtake them.
struct Step {
    qint64 at = 0;
    QByteArray bytes;
    bool stop = false; // before the move, the run is told to stop (SIGTERM)
};

// A line on a thread of its own, as vmuxctl runs each board, sending
// `commands` one after the other.
class LineThread {
public:
    LineThread(const QString &path, int timeoutMs, HandClock *clock, const std::atomic<int> *stop,
               const QList<QByteArray> &commands, bool quietRuleOnly = false)
        : clock_(clock), replies_(size_t(commands.size()))
    {
        thread_.reset(QThread::create([=, this] {
            BoardLine line(timeoutMs, clock, stop);
            line.SetQuietRuleOnly(quietRuleOnly);
            QObject::connect(&line, &BoardLine::Heard, [this](qint64, qsizetype bytes) { heard_.release(int(bytes)); });
            QObject::connect(&line, &BoardLine::Gone, [this](qint64) { gone_.release(); });
            QObject::connect(&line, &BoardLine::Dropped, [this](const QByteArray &bytes) {
                QMutexLocker lock(&droppedLock_);
                dropped_ += bytes;
            });
            try {
                LinkSettings settings;
                settings.portName = path;
                line.Open(settings);
            } catch (const ECommsError &e) {
                openError_ = e.Message();
                done_.release(int(commands.size()));
                return;
            }
            // An empty command stands for the wait for a quiet line that
            // comes before a read-back.
            for (qsizetype i = 0; i < commands.size(); ++i) {
                if (commands.at(i).isEmpty())
                    line.AwaitQuiet();
                else
                    replies_[size_t(i)] = line.Transact(commands.at(i));
                done_.release();
            }
        }));
        thread_->start();
    }

    // A case that failed half-way leaves the line waiting on the clock:
    // moving it far on ends every wait.
    ~LineThread()
    {
        while (!thread_->wait(100))
            clock_->Set(clock_->Now() + 100000);
    }

    // Hang guards only: the line answers at once to each move of the clock.
    bool WaitHeard(qsizetype bytes) { return heard_.tryAcquire(int(bytes), 10000); }
    // The line knows its command has gone out (the time-out runs from the
    // clock's time then): the clock is moved only after.
    bool WaitGone() { return gone_.tryAcquire(1, 10000); }
    bool WaitDone() { return done_.tryAcquire(1, 20000); }
    // Done within a moment: for a line that must not have ended yet.
    bool DoneSoon() { return done_.tryAcquire(1, 100); }
    QByteArray Dropped()
    {
        QMutexLocker lock(&droppedLock_);
        return dropped_;
    }
    const LineReply &Reply(int i) const { return replies_[size_t(i)]; }
    QString openError_;

private:
    HandClock *clock_;
    std::unique_ptr<QThread> thread_;
    QSemaphore heard_;
    QSemaphore gone_;
    QSemaphore done_;
    std::vector<LineReply> replies_;
    QMutex droppedLock_;
    QByteArray dropped_;
};

} // namespace

Q_DECLARE_METATYPE(Step)

class TestBoardLine : public QObject {
    Q_OBJECT

private slots:
    void whatMakesAReply_data();
    void whatMakesAReply();
    void lateReplyIsNotTakenForTheNextCommand();
    void wholeLayoutEndsTheReply_data();
    void wholeLayoutEndsTheReply();
    void bytesAfterTheEndAreDropped();
    void lossDuringAReply_data();
    void lossDuringAReply();
    void lateLineEndIsNoReply();
    void lineEndsAloneAreNoReply();
    void readBackWaitsForAQuietLine();
    void timeOutCountsFromTheCommandGone();
};

void TestBoardLine::whatMakesAReply_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("end"); // the clock's last move; -1: none
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");

    const QByteArray reply = "VELLUMAR MUX V1.0 OK";
    QTest::newRow("first byte at 0.9 of the time-out")
        << 1000 << QList<Step>{{900, reply}} << qint64(1001) << int(LineReply::Answered) << reply;
    // The deadline is for the first byte: the reply runs on past it until
    // the line has been quiet for more than 100 ms.
    QTest::newRow("first byte just in time, quiet long after the deadline")
        << 1000 << QList<Step>{{999, "VELLUMAR"}, {1099, " MUX V1.0 OK"}} << qint64(1200) << int(LineReply::Answered)
        << reply;
    QTest::newRow("nothing within the time-out")
        << 1000 << QList<Step>{{999, {}}} << qint64(1000) << int(LineReply::NoReply) << QByteArray();
    // The clock stands still: only the amount can end it.
    QTest::newRow("more than 64 KiB without a pause")
        << 1000 << QList<Step>{{10, QByteArray(BoardLine::MaxReplyBytes + 4096, 'x')}} << qint64(-1)
        << int(LineReply::Streaming) << QByteArray();
    QTest::newRow("64 KiB and a pause is a reply")
        << 1000 << QList<Step>{{10, QByteArray(BoardLine::MaxReplyBytes, 'x')}} << qint64(111)
        << int(LineReply::Answered) << QByteArray(BoardLine::MaxReplyBytes, 'x');
    // Bytes 90 ms apart never leave 100 ms of quiet; a stop the line sees
    // at 145 ends the reply one time-out later, at 445.
    QTest::newRow("a stop cuts a reply that keeps coming")
        << 300 << QList<Step>{{100, "A"}, {145, {}, true}, {190, "B"}, {280, "C"}, {370, "D"}} << qint64(445)
        << int(LineReply::Answered) << QByteArray("ABCD");
}

void TestBoardLine::whatMakesAReply()
{
    QFETCH(int, timeout);
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, end);
    QFETCH(int, status);
    QFETCH(QByteArray, text);

    PtyPair pty;
    HandClock clock;
    std::atomic<int> stop{0};
    const QByteArray command = "PPPPPP#VAR#";
    LineThread line(pty.slavePath(), timeout, &clock, &stop, {command});
    QCOMPARE(pty.readExactly(command.size(), 10000), command);
    QVERIFY(line.WaitGone());
    QVERIFY2(line.openError_.isEmpty(), qPrintable(line.openError_));

    for (const Step &step : steps) {
        if (step.stop)
            stop.store(SIGTERM);
        clock.Set(step.at);
        if (step.bytes.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= step.at, 10000);
            continue;
        }
        pty.write(step.bytes);
        // Past the bound the line stops listening: nothing to wait for.
        if (status != LineReply::Streaming)
            QVERIFY(line.WaitHeard(step.bytes.size()));
    }
    if (end >= 0)
        clock.Set(end);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(0).status), status);
    QCOMPARE(line.Reply(0).text, text);
}

// A reply that missed its time-out and comes later is dropped: the next
// command goes out once the line has been quiet for a time-out, and its
// reply is its own.
void TestBoardLine::lateReplyIsNotTakenForTheNextCommand()
{
    PtyPair pty;
    HandClock clock;
    const QByteArray first = "PPPPPP#VAR#";
    const QByteArray second = "PPPPPP#QX1#";
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {first, second});
    QCOMPARE(pty.readExactly(first.size(), 10000), first);
    QVERIFY(line.WaitGone());

    clock.Set(1000);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(0).status), int(LineReply::NoReply));

    pty.write("VELLUMAR MUX V1.0 OK");
    QVERIFY(line.WaitHeard(20));
    clock.Set(1999);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= 1999, 10000);
    QCOMPARE(pty.readFor(50), QByteArray()); // still waiting for a quiet time-out
    clock.Set(2000);
    QCOMPARE(pty.readExactly(second.size(), 10000), second);
    QVERIFY(line.WaitGone());

    const QByteArray reply = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    clock.Set(2100);
    pty.write(reply);
    QVERIFY(line.WaitHeard(reply.size()));
    clock.Set(2201);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(1).status), int(LineReply::Answered));
    QCOMPARE(line.Reply(1).text, reply);
}

// A reply of a known layout ends once it is whole and two characters' time
// (at 9600 bit/s, 8N1: 3 ms, 1 of them spent in the link's own cut) has
// brought nothing but line ends; anything else waits for 100 ms of quiet.
void TestBoardLine::wholeLayoutEndsTheReply_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("quietRuleOnly");
    QTest::addColumn<qint64>("end"); // the first time on the clock the reply may end
    QTest::addColumn<QByteArray>("text");

    const QByteArray setting = "TOWRAV#MOD:1#";
    const QByteArray system = "PPPPPP#QX1#";
    const QByteArray params = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    const QByteArray command = "PPPPPP#COMR01#";
    const QByteArray slot = "COMR01:1,08,0103000000044409";
    const QByteArray header = "PPPPPP#COMP01#";
    QTest::newRow("OK") << setting << QList<Step>{{10, "OK"}} << false << qint64(12) << QByteArray("OK");
    QTest::newRow("ERR") << setting << QList<Step>{{10, "ERR"}} << false << qint64(12) << QByteArray("ERR");
    QTest::newRow("OK and its line end") << setting << QList<Step>{{10, "OK"}, {11, "\r\n"}} << false << qint64(13)
                                         << QByteArray("OK\r\n");
    QTest::newRow("OK followed at once by more") << setting << QList<Step>{{10, "OK"}, {11, "Y"}} << false
                                                 << qint64(112) << QByteArray("OKY");
    QTest::newRow("system parameters") << system << QList<Step>{{10, params}} << false << qint64(12) << params;
    QTest::newRow("system parameters with a line end")
        << system << QList<Step>{{10, params + "\r"}} << false << qint64(12) << params + "\r";
    QTest::newRow("system parameters cut short")
        << system << QList<Step>{{10, params.chopped(1)}} << false << qint64(111) << params.chopped(1);
    QTest::newRow("system parameters in two parts")
        << system << QList<Step>{{10, params.left(30)}, {70, params.mid(30)}} << false << qint64(72) << params;
    QTest::newRow("noise before the system parameters")
        << system << QList<Step>{{10, "\x13\x9c" + params}} << false << qint64(111) << "\x13\x9c" + params;
    QTest::newRow("meter read command") << command << QList<Step>{{10, slot}} << false << qint64(12) << slot;
    QTest::newRow("meter read command, a digit short")
        << command << QList<Step>{{10, slot.chopped(1)}} << false << qint64(111) << slot.chopped(1);
    QTest::newRow("response header") << header << QList<Step>{{10, "COMP01:010308"}} << false << qint64(12)
                                     << QByteArray("COMP01:010308");
    QTest::newRow("response header, a digit short")
        << header << QList<Step>{{10, "COMP01:01030"}} << false << qint64(111) << QByteArray("COMP01:01030");
    QTest::newRow("no fixed layout") << QByteArray("PPPPPP#VAR#") << QList<Step>{{10, "OK"}} << false << qint64(111)
                                     << QByteArray("OK");
    QTest::newRow("quiet rule asked for") << setting << QList<Step>{{10, "OK"}} << true << qint64(111)
                                          << QByteArray("OK");
}

void TestBoardLine::wholeLayoutEndsTheReply()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<Step>, steps);
    QFETCH(bool, quietRuleOnly);
    QFETCH(qint64, end);
    QFETCH(QByteArray, text);

    PtyPair pty;
    HandClock clock;
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {command}, quietRuleOnly);
    QCOMPARE(pty.readExactly(command.size(), 10000), command);
    QVERIFY(line.WaitGone());
    for (const Step &step : steps) {
        clock.Set(step.at);
        pty.write(step.bytes);
        QVERIFY(line.WaitHeard(step.bytes.size()));
    }
    // Not a moment before its end...
    clock.Set(end - 1);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= end - 1, 10000);
    QVERIFY(!line.DoneSoon());
    // ...and at it.
    clock.Set(end);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(0).status), int(LineReply::Answered));
    QCOMPARE(line.Reply(0).text, text);
}

// A line end that comes after a whole reply has ended, once the next
// command is out, is no part of the next reply: it is dropped, and said to be.
void TestBoardLine::bytesAfterTheEndAreDropped()
{
    PtyPair pty;
    HandClock clock;
    const QByteArray setting = "TOWRAV#MOD:1#";
    const QByteArray query = "PPPPPP#QX1#";
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {setting, query});
    QCOMPARE(pty.readExactly(setting.size(), 10000), setting);
    QVERIFY(line.WaitGone());
    clock.Set(10);
    pty.write("OK");
    QVERIFY(line.WaitHeard(2));
    clock.Set(12);
    QVERIFY(line.WaitDone());
    QCOMPARE(line.Reply(0).text, QByteArray("OK"));
    QCOMPARE(pty.readExactly(query.size(), 10000), query);
    QVERIFY(line.WaitGone());

    pty.write("\r\n"); // late, and before the query's reply
    QVERIFY(line.WaitHeard(2));
    const QByteArray params = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    clock.Set(20);
    pty.write(params);
    QVERIFY(line.WaitHeard(params.size()));
    clock.Set(22);
    QVERIFY(line.WaitDone());
    QCOMPARE(line.Reply(1).text, params);
    QCOMPARE(line.Dropped(), QByteArray("\r\n"));
}

// The line goes while a reply is still coming: that is a loss, with the
// bytes that had come, and no reply. A reply whole by its layout before the
// loss is still a reply.
void TestBoardLine::lossDuringAReply_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("dropped");

    const QByteArray setting = "TOWRAV#MOD:1#";
    QTest::newRow("free text cut short") << QByteArray("PPPPPP#VAR#") << QByteArray("VELLUMAR M") << int(LineReply::Lost)
                                         << QByteArray("VELLUMAR M") << QByteArray("VELLUMAR M");
    QTest::newRow("system parameters cut short") << QByteArray("PPPPPP#QX1#") << QByteArray("MOD:1,BAZ:300")
                                                 << int(LineReply::Lost) << QByteArray("MOD:1,BAZ:300")
                                                 << QByteArray("MOD:1,BAZ:300");
    QTest::newRow("line ends alone") << setting << QByteArray("\r\n") << int(LineReply::Lost) << QByteArray()
                                     << QByteArray("\r\n");
    QTest::newRow("a whole OK before the loss") << setting << QByteArray("OK") << int(LineReply::Answered)
                                                << QByteArray("OK") << QByteArray();
}

void TestBoardLine::lossDuringAReply()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, dropped);

    PtyPair pty;
    HandClock clock;
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {command});
    QCOMPARE(pty.readExactly(command.size(), 10000), command);
    QVERIFY(line.WaitGone());
    clock.Set(10);
    pty.write(bytes);
    QVERIFY(line.WaitHeard(bytes.size()));
    // The clock stands still: no quiet has ended the reply.
    pty.closeMaster();
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(0).status), status);
    QCOMPARE(line.Reply(0).text, text);
    QCOMPARE(line.Dropped(), dropped);
}

// A board answers after 150 ms and its CR LF follows 16 ms later, once the
// next command is out: the line end is dropped, and the next reply is the
// next command's own.
void TestBoardLine::lateLineEndIsNoReply()
{
    PtyPair pty;
    HandClock clock;
    const QByteArray first = "TOWRAV#MOD:1#";
    const QByteArray second = "TOWRAV#OTM:010#";
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {first, second});
    QCOMPARE(pty.readExactly(first.size(), 10000), first);
    QVERIFY(line.WaitGone());
    clock.Set(150);
    pty.write("OK");
    QVERIFY(line.WaitHeard(2));
    clock.Set(153);
    QVERIFY(line.WaitDone());
    QCOMPARE(line.Reply(0).text, QByteArray("OK"));
    QCOMPARE(pty.readExactly(second.size(), 10000), second);
    QVERIFY(line.WaitGone());

    clock.Set(166);
    pty.write("\r\n");
    QVERIFY(line.WaitHeard(2));
    // Far past the quiet after the line end: still no reply.
    clock.Set(300);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= 300, 10000);
    QVERIFY(!line.DoneSoon());
    pty.write("OK");
    QVERIFY(line.WaitHeard(2));
    clock.Set(303);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(1).status), int(LineReply::Answered));
    QCOMPARE(line.Reply(1).text, QByteArray("OK"));
    QCOMPARE(line.Dropped(), QByteArray("\r\n"));
}

// Line ends and nothing else within the time-out: no reply of a known
// layout came.
void TestBoardLine::lineEndsAloneAreNoReply()
{
    PtyPair pty;
    HandClock clock;
    const QByteArray query = "PPPPPP#COMP01#";
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {query});
    QCOMPARE(pty.readExactly(query.size(), 10000), query);
    QVERIFY(line.WaitGone());
    clock.Set(10);
    pty.write("\r\n\r");
    QVERIFY(line.WaitHeard(3));
    clock.Set(500);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= 500, 10000);
    QVERIFY(!line.DoneSoon());
    clock.Set(1000);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(0).status), int(LineReply::NoReply));
    QCOMPARE(line.Dropped(), QByteArray("\r\n\r"));
}

// Before a read-back the line waits until it has been quiet for 100 ms;
// what comes meanwhile (a board's claim of a value it did not take) is
// dropped, and the query goes out only after it.
void TestBoardLine::readBackWaitsForAQuietLine()
{
    PtyPair pty;
    HandClock clock;
    const QByteArray setting = "TOWRAV#MOD:2#";
    const QByteArray query = "PPPPPP#QX1#";
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {setting, {}, query});
    QCOMPARE(pty.readExactly(setting.size(), 10000), setting);
    QVERIFY(line.WaitGone());
    clock.Set(10);
    pty.write("OK");
    QVERIFY(line.WaitHeard(2));
    clock.Set(12);
    QVERIFY(line.WaitDone());

    const QByteArray claim = "MOD:2,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    clock.Set(60);
    pty.write(claim);
    QVERIFY(line.WaitHeard(claim.size()));
    clock.Set(159);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= 159, 10000);
    QVERIFY(!line.DoneSoon());
    QCOMPARE(pty.readFor(50), QByteArray());
    clock.Set(160);
    QVERIFY(line.WaitDone());
    QCOMPARE(pty.readExactly(query.size(), 10000), query);
    QVERIFY(line.WaitGone());

    const QByteArray params = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    clock.Set(170);
    pty.write(params);
    QVERIFY(line.WaitHeard(params.size()));
    clock.Set(172);
    QVERIFY(line.WaitDone());
    QCOMPARE(line.Reply(2).text, params);
    QCOMPARE(line.Dropped(), claim);
}

void TestBoardLine::timeOutCountsFromTheCommandGone()
{
    // A command longer than the pseudo-terminal holds goes out only as the
    // other side reads it: until then the board has not heard it, and the
    // time-out has not begun.
    PtyPair pty;
    HandClock clock;
    const QByteArray command(256 * 1024, 'x');
    LineThread line(pty.slavePath(), 1000, &clock, nullptr, {command});
    const qsizetype first = pty.readExactly(1, 10000).size(); // it is going out
    QVERIFY(first > 0);
    clock.Set(1500); // a time-out and a half since it was queued
    QTRY_VERIFY_WITH_TIMEOUT(clock.Seen() >= 1500, 10000);
    QVERIFY(!line.DoneSoon());
    QCOMPARE(pty.readExactly(command.size() - first, 20000).size(), command.size() - first);
    QVERIFY(line.WaitGone());
    // Gone at 1500: a reply at 2000 is in time.
    clock.Set(2000);
    pty.write("OK");
    QVERIFY(line.WaitHeard(2));
    clock.Set(2200);
    QVERIFY(line.WaitDone());
    QCOMPARE(int(line.Reply(0).status), int(LineReply::Answered));
    QCOMPARE(line.Reply(0).text, QByteArray("OK"));
}

QTEST_GUILESS_MAIN(TestBoardLine)
#include "tst_boardline.moc"
