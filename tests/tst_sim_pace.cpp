// The simulator's line run in this process on a clock of the test's own:
// the pauses it keeps between replies, in a stream and around a replug.
#include "device.h"
#include "line.h"
#include "settings.h"
#include "simprogram.h"
#include "simtext.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <poll.h>

using namespace vmuxsim;

namespace {

// The simulator's line run in this process on a clock of the test's own.
// The line asks its wait for the pause it wants; when nothing is ready the
// clock moves on by exactly that pause, so the pauses can be read off the
// clock instead of raced against it.
class PacedLine {
public:
    using Clock = vmuxsim::Clock;

    PacedLine() : line(settings, device, hooks()) { settings.link.clear(); }

    struct Event {
        qint64 atMs;
        QByteArray kind;
        QByteArray text;
    };

    qint64 ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now - Clock::time_point()).count(); }

    // Turns the line until `done`, which reads the test clock. The real-time
    // bound only keeps a broken line from hanging the test; it judges nothing.
    bool turnUntil(const std::function<bool()> &done, int realMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < realMs)
            if (!line.turn(-1, {}))
                return false;
        return done();
    }
    QList<Event> events(const char *kind) const
    {
        QList<Event> list;
        for (const Event &e : log)
            if (e.kind == kind)
                list << e;
        return list;
    }
    bool opened() const
    {
        return std::any_of(log.begin(), log.end(), [](const Event &e) { return e.text == "line opened"; });
    }

    Settings settings;
    Device device;
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    QList<int> waits;         // every pause the line asked for
    QList<Event> log;         // traffic, stamped with this clock
    QList<Event> said;        // standard output lines
    int stallMs = 0;          // the next idle wait lasts this long instead
    int realGraceMs = 2;      // how long a wait lets bytes on their way arrive
    vmuxsim::Line line;

private:
    vmuxsim::LineHooks hooks()
    {
        vmuxsim::LineHooks h;
        h.now = [this] { return now; };
        h.wait = [this](pollfd *fds, nfds_t count, int timeoutMs) {
            waits << timeoutMs;
            const int ready = ::poll(fds, count, timeoutMs == 0 ? 0 : realGraceMs);
            if (ready == 0) {
                now += std::chrono::milliseconds(stallMs ? stallMs : timeoutMs);
                stallMs = 0;
            }
            return ready;
        };
        h.say = [this](const std::string &text) { said.append({ms(), "say", QByteArray::fromStdString(text)}); };
        h.log = [this](std::string_view kind, std::string_view text) {
            log.append({ms(), bytes(kind), bytes(text)});
        };
        return h;
    }
};

} // namespace

class TestSimPace : public QObject {
    Q_OBJECT

private slots:
    // The line in this process, on the test's clock: the pauses it keeps.
    void pacedReplies_data();
    void pacedReplies();
    void pacedStream();
    void pacedDropAndReplug();
};

// The pieces of a reply as the line writes them, with the pauses between
// them read off the test's clock: milliseconds from reading the command.
void TestSimPace::pacedReplies_data()
{
    QTest::addColumn<QByteArrayList>("controls");
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QList<qint64>>("atMs");
    QTest::addColumn<QByteArrayList>("pieces");

    const QByteArray identity = "VELLUMAR MUX V1.0 OK";
    const QByteArray query = "PPPPPP#VAR#";
    QTest::newRow("clean") << QByteArrayList() << query << QList<qint64> {0} << QByteArrayList {identity};
    QTest::newRow("delay") << QByteArrayList {"delay 400"} << query << QList<qint64> {400} << QByteArrayList {identity};
    QTest::newRow("split in the middle") << QByteArrayList {"split on"} << query << QList<qint64> {0, 250}
                                         << QByteArrayList {"VELLUMAR M", "UX V1.0 OK"};
    QTest::newRow("split at 4, long pause") << QByteArrayList {"split 4", "pause 400"} << query << QList<qint64> {0, 400}
                                            << QByteArrayList {"VELL", "UMAR MUX V1.0 OK"};
    QTest::newRow("delay, then split") << QByteArrayList {"delay 300", "split 15", "pause 120"} << query
                                       << QList<qint64> {300, 420} << QByteArrayList {"VELLUMAR MUX V1", ".0 OK"};
    // The second reply's delay runs from the moment the first went out.
    QTest::newRow("a delayed reply holds back the next") << QByteArrayList {"delay 200"} << query + "PPPPPP#COMP01#"
                                                         << QList<qint64> {200, 400}
                                                         << QByteArrayList {identity, "COMP01:010308"};
    QTest::newRow("a late line end") << QByteArrayList {"delay 150", "line-end 16"} << query
                                     << QList<qint64> {150, 166} << QByteArrayList {identity, "\r\n"};
    // The claim comes its wait after the OK and holds back no other reply:
    // the next command's, given at once, goes before it.
    QTest::newRow("a hollow OK and its claim")
        << QByteArrayList {"hollow-ok 40"} << QByteArray("TOWRAV#COMP01:0A0B0C#PPPPPP#COMP01#")
        << QList<qint64> {0, 0, 40} << QByteArrayList {"OK", "COMP01:010308", "COMP01:0A0B0C"};
    QTest::newRow("a hollow OK's claim before a slow reply")
        << QByteArrayList {"hollow-ok 40", "delay 100"} << QByteArray("TOWRAV#MOD:2#PPPPPP#COMP01#")
        << QList<qint64> {100, 140, 200}
        << QByteArrayList {"OK", "MOD:2,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020", "COMP01:010308"};
}

void TestSimPace::pacedReplies()
{
    QFETCH(QByteArrayList, controls);
    QFETCH(QByteArray, commands);
    QFETCH(QList<qint64>, atMs);
    QFETCH(QByteArrayList, pieces);

    PacedLine paced;
    for (const QByteArray &control : controls)
        QCOMPARE(applyControl(control.toStdString(), paced.settings), std::optional<Action>(Action::None));
    QVERIFY(paced.line.start());
    SlaveEnd end(QString::fromLatin1(paced.said.first().text));
    QVERIFY(end.isOpen());
    QVERIFY(paced.turnUntil([&] { return paced.opened(); }));
    QVERIFY(end.send(commands));
    QVERIFY(paced.turnUntil([&] { return paced.events(">").size() >= pieces.size(); }));

    const qint64 readAt = paced.events("<").first().atMs;
    QList<qint64> gotAt;
    QByteArrayList gotPieces;
    for (const PacedLine::Event &e : paced.events(">")) {
        gotAt << e.atMs - readAt;
        gotPieces << e.text;
    }
    QCOMPARE(gotPieces, pieces);
    QCOMPARE(gotAt, atMs);
    // The pauses were asked of the wait, not slept through in some other way.
    for (qsizetype i = 1; i < atMs.size(); ++i)
        if (atMs[i] > atMs[i - 1])
            QVERIFY(paced.waits.contains(int(atMs[i] - atMs[i - 1])));
    QCOMPARE(end.readFor(5000, pieces.join().size()), pieces.join());
}

void TestSimPace::pacedStream()
{
    PacedLine paced;
    QVERIFY(paced.line.start());
    SlaveEnd end(QString::fromLatin1(paced.said.first().text));
    QVERIFY(paced.turnUntil([&] { return paced.opened(); }));

    // 2000 bytes a second, topped up every 10 ms: one second of the clock
    // gives the second's worth.
    QCOMPARE(applyControl("stream 2000", paced.settings), std::optional<Action>(Action::None));
    paced.waits.clear();
    const qint64 from = paced.ms();
    QVERIFY(paced.turnUntil([&] { return paced.ms() - from >= 1000; }));
    QVERIFY2(paced.line.streamed() >= 1999 && paced.line.streamed() <= 2000,
             qPrintable(QString::number(paced.line.streamed())));
    QVERIFY(!paced.waits.isEmpty());
    QVERIFY2(std::all_of(paced.waits.begin(), paced.waits.end(), [](int w) { return w == 10; }),
             qPrintable(QString::number(paced.waits.first())));

    // A turn held up for five seconds makes up at most a tenth of a second.
    const std::size_t before = paced.line.streamed();
    paced.stallMs = 5000;
    QVERIFY(paced.line.turn(-1, {}));
    QCOMPARE(paced.line.streamed() - before, std::size_t(200));

    // Whatever the pace, the bytes are the pattern, continued.
    const auto sent = qsizetype(paced.line.streamed());
    QCOMPARE(end.readFor(5000, sent), bytes(streamBytes(0, size_t(sent))));

    // As fast as the line takes: blocks as long as the far end reads.
    QCOMPARE(applyControl("stream full", paced.settings), std::optional<Action>(Action::None));
    QByteArray fast;
    QVERIFY(paced.turnUntil([&] {
        fast += end.readFor(1);
        return fast.size() >= 32768;
    }));
    QCOMPARE(fast.left(32768), bytes(streamBytes(size_t(sent), 32768)));
}

// A hang-up after the N-th reply waits half a second for the reply to be
// read; a new plug comes the asked time after the hang-up.
void TestSimPace::pacedDropAndReplug()
{
    PacedLine paced;
    std::vector<QByteArray> keep;
    QVERIFY(readOptions(words({"--drop-after", "1", "--replug-ms", "300"}, keep), paced.settings).ok);
    QVERIFY(paced.line.start());
    SlaveEnd end(QString::fromLatin1(paced.said.first().text));
    QVERIFY(paced.turnUntil([&] { return paced.opened(); }));
    QVERIFY(end.send("PPPPPP#VAR#"));
    QVERIFY(paced.turnUntil([&] { return !paced.events(">").isEmpty(); }));
    // Sent in the half second: read, but never obeyed.
    QVERIFY(end.send("TOWRAV#MOD:0#"));
    paced.realGraceMs = 200;
    QVERIFY(paced.turnUntil([&] { return paced.said.size() >= 3; }));

    const qint64 sentAt = paced.events(">").first().atMs;
    QCOMPARE(paced.said[1].text, QByteArray("dropped"));
    QCOMPARE(paced.said[1].atMs - sentAt, 500);
    QVERIFY(paced.said[2].text.startsWith("/dev/pts/"));
    QCOMPARE(paced.said[2].atMs - paced.said[1].atMs, 300);
    QCOMPARE(paced.device.state().mode, 1);
    QVERIFY(paced.line.isOpen());
}

QTEST_GUILESS_MAIN(TestSimPace)
#include "tst_sim_pace.moc"
