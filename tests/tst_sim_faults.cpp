// The simulator's line faults shaped onto a reply, in this process: split,
// delayed, a NUL, noise, random faults and the stream pattern.
#include "device.h"
#include "faults.h"
#include "simtext.h"

#include <QTest>

#include <random>

using namespace vmuxsim;

class TestSimFaults : public QObject {
    Q_OBJECT

private slots:
    // Line faults shaped onto a reply.
    void shapedReply_data();
    void shapedReply();
    void noiseBeforeReply();
    void randomFaults();
    void streamPattern();
};

// The pieces one reply goes out as, for each fault.
void TestSimFaults::shapedReply_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("nulAt");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<QByteArrayList>("pieces");

    // kOff turns a split or NUL position off, and kMiddle puts it at half the reply, here after
    // four of the eight bytes.
    constexpr int off = Faults::kOff;
    constexpr int middle = Faults::kMiddle;
    const QByteArray nulMiddle = withNul("ABCD\0EFGH");
    // Each row lists the wait in milliseconds before every piece; a clean reply is one piece with
    // no wait.
    QTest::newRow("clean") << 0 << off << 250 << off << false << QList<int> {0} << QByteArrayList {"ABCDEFGH"};
    QTest::newRow("delay") << 500 << off << 250 << off << false << QList<int> {500} << QByteArrayList {"ABCDEFGH"};
    QTest::newRow("split in the middle") << 0 << middle << 250 << off << false << QList<int> {0, 250}
                                         << QByteArrayList {"ABCD", "EFGH"};
    QTest::newRow("split at 3, long pause") << 0 << 3 << 400 << off << false << QList<int> {0, 400}
                                            << QByteArrayList {"ABC", "DEFGH"};
    // A split position of 0, or one past the end, leaves the reply whole.
    QTest::newRow("split at 0 is no split") << 0 << 0 << 250 << off << false << QList<int> {0}
                                            << QByteArrayList {"ABCDEFGH"};
    QTest::newRow("split past the end is no split") << 0 << 20 << 250 << off << false << QList<int> {0}
                                                    << QByteArrayList {"ABCDEFGH"};
    // With both faults the delay goes before the first piece and the pause before the second.
    QTest::newRow("delay then split") << 300 << middle << 250 << off << false << QList<int> {300, 250}
                                      << QByteArrayList {"ABCD", "EFGH"};
    QTest::newRow("NUL in the middle") << 0 << off << 250 << middle << false << QList<int> {0} << QByteArrayList {nulMiddle};
    QTest::newRow("NUL first") << 0 << off << 250 << 0 << false << QList<int> {0}
                               << QByteArrayList {withNul("\0ABCDEFGH")};
    // A NUL position past the end puts the NUL after the last byte rather than dropping it.
    QTest::newRow("NUL last") << 0 << off << 250 << 99 << false << QList<int> {0}
                              << QByteArrayList {withNul("ABCDEFGH\0")};
    // The NUL is inserted before the split, so position 5 counts it: "ABCD\0" then "EFGH".
    QTest::newRow("NUL then split cuts the bytes sent") << 0 << 5 << 250 << middle << false << QList<int> {0, 250}
                                                       << QByteArrayList {nulMiddle.left(5), nulMiddle.mid(5)};
    // silent sends no piece at all, whatever the other faults are set to.
    QTest::newRow("silent wins") << 100 << middle << 250 << middle << true << QList<int> {} << QByteArrayList {};
    // The line end comes last, after the parts the other faults made.
    QTest::newRow("late line end") << 0 << off << 250 << off << false << QList<int> {0, 16}
                                   << QByteArrayList {"ABCDEFGH", "\r\n"};
    QTest::newRow("delay, split, late line end") << 150 << middle << 50 << off << false << QList<int> {150, 50, 16}
                                                 << QByteArrayList {"ABCD", "EFGH", "\r\n"};
}

void TestSimFaults::shapedReply()
{
    QFETCH(int, delayMs);
    QFETCH(int, splitAt);
    QFETCH(int, pauseMs);
    QFETCH(int, nulAt);
    QFETCH(bool, silent);
    QFETCH(QList<int>, waits);
    QFETCH(QByteArrayList, pieces);

    Faults faults;
    faults.delayMs = delayMs;
    faults.splitAt = splitAt;
    faults.splitPauseMs = pauseMs;
    faults.nulAt = nulAt;
    faults.silent = silent;
    // No column carries the line-end delay, so rows whose tag mentions a line end set lineEndMs
    // here.
    if (QByteArray(QTest::currentDataTag()).contains("line end"))
        faults.lineEndMs = 16;
    // A fixed seed makes every random choice in shapeReply the same on each run.
    std::mt19937 random(1);
    QList<int> gotWaits;
    QByteArrayList gotPieces;
    for (const Piece &piece : shapeReply("ABCDEFGH", faults, random)) {
        gotWaits << piece.waitMs;
        gotPieces << bytes(piece.bytes);
    }
    QCOMPARE(gotWaits, waits);
    QCOMPARE(gotPieces, pieces);
}

void TestSimFaults::noiseBeforeReply()
{
    Faults faults;
    // Six noise bytes go in front of the reply in the same piece, 6 + 2 = 8 bytes, with no NUL
    // among them.
    faults.noiseBytes = 6;
    std::mt19937 random(7);
    QSet<QByteArray> noises;
    for (int i = 0; i < 20; ++i) {
        const std::vector<Piece> pieces = shapeReply("OK", faults, random);
        QCOMPARE(pieces.size(), size_t(1));
        const QByteArray sent = bytes(pieces[0].bytes);
        QCOMPARE(sent.size(), 8);
        QVERIFY(sent.endsWith("OK"));
        QVERIFY(!sent.left(6).contains('\0'));
        noises.insert(sent.left(6));
    }
    // Twenty draws must give more than 15 distinct noise prefixes.
    QVERIFY2(noises.size() > 15, "noise should differ from reply to reply");
}

void TestSimFaults::randomFaults()
{
    const std::string reply = "MOD:1,BAZ:300";
    auto run = [&](int percent, unsigned seed, int count) {
        Faults faults;
        faults.randomPercent = percent;
        std::mt19937 random(seed);
        std::vector<std::vector<Piece>> all;
        for (int i = 0; i < count; ++i)
            all.push_back(shapeReply(reply, faults, random));
        return all;
    };
    auto clean = [&](const std::vector<Piece> &pieces) {
        return pieces.size() == 1 && pieces[0].waitMs == 0 && pieces[0].bytes == reply;
    };

    // At 0 percent each of the 200 replies goes out clean.
    for (const auto &pieces : run(0, 3, 200))
        QVERIFY(clean(pieces));

    int delayed = 0, split = 0, nul = 0, noisy = 0, silent = 0;
    // The checks run in order and each reply counts once; the total of 500 requires every faulted
    // reply to match exactly one of the five shapes.
    for (const auto &pieces : run(100, 3, 500)) {
        QVERIFY(!clean(pieces));
        if (pieces.empty())
            ++silent;
        else if (pieces.size() == 2)
            ++split;
        else if (pieces[0].waitMs > 0)
            ++delayed;
        else if (pieces[0].bytes.size() == reply.size() + 1 && pieces[0].bytes.find('\0') != std::string::npos)
            ++nul;
        else if (pieces[0].bytes.size() > reply.size() && pieces[0].bytes.ends_with(reply))
            ++noisy;
    }
    QCOMPARE(delayed + split + nul + noisy + silent, 500);
    for (const int kind : {delayed, split, nul, noisy, silent})
        QVERIFY2(kind > 50, "each of the five faults should come up");

    // 30 percent of 2000 replies is 600 expected faults; the bounds allow 100 either way.
    int faulted = 0;
    for (const auto &pieces : run(30, 11, 2000))
        faulted += clean(pieces) ? 0 : 1;
    QVERIFY2(faulted > 500 && faulted < 700, qPrintable(QString::number(faulted)));

    // The same seed must give identical pieces, waits and bytes alike.
    const auto first = run(50, 42, 100);
    const auto second = run(50, 42, 100);
    for (size_t i = 0; i < first.size(); ++i) {
        QCOMPARE(first[i].size(), second[i].size());
        for (size_t p = 0; p < first[i].size(); ++p) {
            QCOMPARE(first[i][p].waitMs, second[i][p].waitMs);
            QCOMPARE(first[i][p].bytes, second[i][p].bytes);
        }
    }
}

void TestSimFaults::streamPattern()
{
    // streamBytes continues one pattern from the given offset, so 123 bytes from 0 and 377 from
    // 123 join into the same 500.
    const QByteArray whole = bytes(streamBytes(0, 500));
    QCOMPARE(whole.size(), 500);
    QCOMPARE(bytes(streamBytes(0, 123)) + bytes(streamBytes(123, 377)), whole);
    // Nothing in it that the panel would take for a reply.
    for (const char *marker : {"MOD:", "BAZ:", "OTM:", "COMR0", "COMP0", "#"})
        QVERIFY2(!whole.contains(marker), marker);
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
