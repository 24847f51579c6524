// A short stretch of the soak (bench_soak runs the long one): the real
// window against the simulator with random line faults, every family, every
// exchange checked. And the soak's own checks, shown to fire.
#include "soak.h"

#include <QTest>
#include <functional>

using soak::Family;

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void thirtyExchangesUnderFaults();
    void checksFire();
};

// Three rounds of the ten families; seed 7 brings every kind of fault in
// them (bench_soak runs the thousands).
void TestSoak::thirtyExchangesUnderFaults()
{
    soak::Options options;
    options.exchanges = 30;
    options.seed = 7;
    options.faultPercent = 30;
    soak::Soak run(options);
    QVERIFY(run.ready());
    run.run();

    const soak::Figures &f = run.figures();
    QVERIFY2(f.mismatches == 0, qPrintable(f.mismatchTexts.join(QLatin1Char('\n'))));
    QCOMPARE(f.strayChunks, 0);
    for (int family = 0; family < soak::FamilyCount; ++family)
        QVERIFY2(f.exchanges[family] == 3, soak::FamilyName(Family(family)));
    QCOMPARE(f.settled + f.disturbed, 30);
    // The faults really came, each kind told by the bytes alone
    // (a split or a delay may look clean on a loaded machine), and some
    // replies still got through whole.
    for (const soak::Outcome kind : {soak::Outcome::Nul, soak::Outcome::Noise, soak::Outcome::Silence})
        QVERIFY2(f.outcomes[int(kind)] > 0, soak::OutcomeName(kind));
    QVERIFY(f.settled > 0);
    QCOMPARE(f.outcomes[int(soak::Outcome::Other)], 0);
}

// What the soak must not let pass, each brought about on purpose.
void TestSoak::checksFire()
{
    const struct {
        const char *name;
        std::function<void(soak::Soak &, const QByteArray &factory)> sabotage;
        Family family;
        const char *reported;
    } cases[] = {
        // The device forgets its settings behind the panel's back.
        {"device reset",
         [](soak::Soak &run, const QByteArray &factory) {
             for (int i = 0; i < 3; ++i)
                 run.runOne(Family::MeterCommandSet);
             QCOMPARE(run.figures().mismatches, 0);
             QVERIFY(run.sim().control("state") != factory);
             QCOMPARE(run.sim().control("reset"), QByteArray("ok reset"));
         },
         Family::CommunicationQuery, "device holds"},
        // A fault that stays on when the random ones are off: the read-back
        // can never be confirmed.
        {"lasting NUL",
         [](soak::Soak &run, const QByteArray &) { QCOMPARE(run.sim().control("nul 0"), QByteArray("ok nul 0")); },
         Family::SystemParameters, "re-query on a clean line came nul"},
        {"silent device",
         [](soak::Soak &run, const QByteArray &) {
             QCOMPARE(run.sim().control("silent on"), QByteArray("ok silent on"));
         },
         Family::HeaderQuery, "re-query on a clean line came silence"},
    };
    for (const auto &c : cases) {
        soak::Options options;
        options.seed = 3;
        options.faultPercent = 0;
        soak::Soak run(options);
        QVERIFY2(run.ready(), c.name);
        c.sabotage(run, run.sim().control("state"));
        if (QTest::currentTestFailed())
            return;
        const int before = run.figures().mismatches;
        run.runOne(c.family);
        const QString reported = run.figures().mismatchTexts.join(QLatin1Char('\n'));
        QVERIFY2(run.figures().mismatches > before, c.name);
        QVERIFY2(reported.contains(QLatin1String(c.reported)), qPrintable(reported));
    }
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
