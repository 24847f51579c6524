// The simulator's settings: its command line and its control lines read
// one table, and agree.
#include "settings.h"
#include "simtext.h"

#include <QMap>
#include <QTest>

#include <random>

using namespace vmuxsim;

namespace {

// The settings a command line or a control line leaves, one entry each;
// "draw" is the first number the generator gives, which tells its seed.
QMap<QString, QString> summary(Settings settings)
{
    // Settings arrives by value because reading its "draw" calls the generator, which advances it.
    // Only this copy moves, so the same settings summarise to the same map every time and the
    // caller's generator keeps its place.
    const Faults &f = settings.faults;
    // Every field goes through long, so booleans print as 0 or 1 and each expected value in the
    // tables is plain decimal text.
    auto n = [](long value) { return QString::number(value); };
    return {{"link", QString::fromStdString(settings.link)}, {"device", QString::fromStdString(settings.device)},
            {"delay", n(f.delayMs)}, {"split", n(f.splitAt)}, {"pause", n(f.splitPauseMs)}, {"nul", n(f.nulAt)},
            {"noise", n(f.noiseBytes)}, {"silent", n(f.silent)}, {"random", n(f.randomPercent)},
            {"draw", n(long(settings.random()))}, {"stream", n(settings.streamBps)}, {"dropAfter", n(settings.dropAfter)},
            {"replug", n(settings.replugMs)}, {"quiet", n(settings.quiet)}, {"watchParent", n(settings.watchParent)},
            {"controlStdin", n(settings.controlStdin)}, {"baud", n(settings.baud)}, {"stop", n(settings.stopBits)},
            {"lineEnd", n(f.lineEndMs)}, {"hollow", n(f.hollowOkMs)}};
}

// The summary of fresh settings with "key=value" changes made; "seed=N"
// stands for the generator's first draw after seeding with N.
QMap<QString, QString> summaryWith(const QString &changes)
{
    // Starting from the defaults means any key a row leaves out must still hold its default. An
    // empty change list, as in the rows that turn a fault off again, expects exactly fresh
    // settings.
    QMap<QString, QString> expected = summary(Settings {});
    for (const QString &change : changes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The key is the text before the first '=' and the value is everything after it. "link="
        // therefore sets an empty value, and a value that itself holds '=' survives whole.
        const QString key = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        // The summary holds no seed, only the first draw. "seed=7" expects the first output of a
        // generator seeded with 7, and the settings' own generator must give the same number.
        if (key == QLatin1String("seed"))
            expected[QStringLiteral("draw")] = QString::number(std::mt19937(value.toUInt())());
        else
            expected[key] = value;
    }
    return expected;
}

} // namespace

// QTest calls each _data slot to fill named rows, then runs the matching slot once per row, which
// pulls the columns by name with QFETCH; a slot without _data runs once.
class TestSimSettings : public QObject {
    Q_OBJECT

private slots:
    // Settings: the command line and the control lines read one table.
    void optionAndControlAgree_data();
    void optionAndControlAgree();
    void refusedSettings_data();
    void refusedSettings();
    void clearTakesFaultsAway();
};

// Each row: a command line, the control line that must mean the same (none
// for what only one of them can say), and what both change.
void TestSimSettings::optionAndControlAgree_data()
{
    // These names must match the QFETCH names in optionAndControlAgree, which looks each column up
    // by name and type.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("changes");

    auto row = [](const char *name, const QStringList &options, const char *control, const char *changes) {
        QTest::newRow(name) << options << QByteArray(control) << QString::fromLatin1(changes);
    };
    row("delay", {"--delay-ms", "400"}, "delay 400", "delay=400");
    row("delay, value after =", {"--delay-ms=400"}, "delay 400", "delay=400");
    row("split, bare", {"--split"}, "split on", "split=-2");
    row("split, bare on the control line", {"--split", "on"}, "split", "split=-2");
    row("split at", {"--split=7"}, "split 7", "split=7");
    row("split at, next word", {"--split", "7"}, "split 7", "split=7");
    row("split off again", {"--split=5", "--split=off"}, "split off", "");
    row("pause", {"--split-pause-ms", "400"}, "pause 400", "pause=400");
    row("NUL, bare", {"--nul"}, "nul on", "nul=-2");
    row("NUL at", {"--nul=0"}, "nul 0", "nul=0");
    row("noise, bare", {"--noise"}, "noise on", "noise=8");
    row("noise count", {"--noise=3"}, "noise 3", "noise=3");
    row("silent", {"--silent"}, "silent on", "silent=1");
    row("stream pace", {"--stream", "2000"}, "stream 2000", "stream=2000");
    row("stream full", {"--stream=full"}, "stream full", "stream=-1");
    row("drop after", {"--drop-after", "2"}, "drop-after 2", "dropAfter=2");
    row("random, percent then seed", {"--random", "30", "7"}, "random 30 7", "random=30 seed=7");
    row("random, seed as its own option", {"--random", "30", "--seed", "7"}, "random 30 7", "random=30 seed=7");
    row("random keeps the seed", {"--random", "30"}, "random 30", "random=30");
    row("random off", {"--random", "30", "--random", "off"}, "random off", "");
    row("seed", {"--seed", "9"}, "seed 9", "seed=9");
    // Each bare switch here is followed by another option, which must not be taken as its value.
    // No single control line can say all four, so only the command line is checked.
    row("an optional value is not the next option", {"--split", "--nul=3", "--noise", "--quiet"}, "",
        "split=-2 nul=3 noise=8 quiet=1");
    row("link", {"--link", "/tmp/elsewhere"}, "", "link=/tmp/elsewhere");
    row("no link", {"--no-link"}, "", "link=");
    row("device", {"--device=/dev/ttyS9"}, "", "device=/dev/ttyS9");
    row("replug", {"--replug-ms", "300"}, "", "replug=300");
    row("baud", {"--baud", "57600"}, "baud 57600", "baud=57600");
    row("baud off again", {"--baud=9600", "--baud", "off"}, "baud off", "");
    row("two stop bits", {"--stop", "2"}, "stop 2", "stop=2");
    row("one stop bit", {"--stop=2", "--stop=1"}, "stop 1", "");
    row("no parent watch", {"--no-parent-watch"}, "", "watchParent=0");
    row("control lines from any standard input", {"--control-stdin"}, "", "controlStdin=1");
    row("late line end", {"--line-end-ms", "16"}, "line-end 16", "lineEnd=16");
    row("late line end off again", {"--line-end-ms=16", "--line-end-ms", "off"}, "line-end off", "");
    row("hollow, bare", {"--hollow-ok"}, "hollow-ok", "hollow=-3");
    row("hollow, on", {"--hollow-ok", "on"}, "hollow-ok on", "hollow=-3");
    row("hollow, a fixed wait", {"--hollow-ok=40"}, "hollow-ok 40", "hollow=40");
    // The second --hollow-ok is bare and the word after it turns it off, so the last word about a
    // setting wins.
    row("hollow off again", {"--hollow-ok", "--hollow-ok", "off"}, "hollow-ok off", "");
}

void TestSimSettings::optionAndControlAgree()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, control);
    QFETCH(QString, changes);

    const QMap<QString, QString> expected = summaryWith(changes);
    Settings fromOptions;
    // keep owns the UTF-8 copies that the string views given to readOptions point into, so it must
    // outlive the reading.
    std::vector<QByteArray> keep;
    const OptionsRead read = readOptions(words(options, keep), fromOptions);
    // A help request could also report ok, so it is ruled out here; on failure the parser's own
    // error text is printed.
    QVERIFY2(read.ok && !read.help, read.error.c_str());
    QCOMPARE(summary(fromOptions), expected);
    if (control.isEmpty())
        return;
    Settings fromControl;
    // A plain setting comes back as Action::None; an empty optional would mean the line was
    // refused.
    QCOMPARE(applyControl(control.toStdString(), fromControl), std::optional<Action>(Action::None));
    QCOMPARE(summary(fromControl), expected);
}

void TestSimSettings::refusedSettings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("control");

    auto row = [](const char *name, const QStringList &options, const char *control) {
        QTest::newRow(name) << options << QByteArray(control);
    };
    row("value missing", {"--delay-ms"}, "delay");
    row("not a number", {"--delay-ms", "soon"}, "delay soon");
    row("negative", {"--delay-ms", "-5"}, "delay -5");
    row("beyond an int", {"--split-pause-ms", "2147483648"}, "pause 2147483648");
    row("percent over 100", {"--random", "101"}, "random 101");
    row("seed not a number", {"--random", "30", "x"}, "random 30 x");
    row("seed too large", {"--seed", "4294967296"}, "seed 4294967296");
    // With no options, only the control line is tried.
    row("too many values", {}, "random 5 1 2");
    row("unknown word", {"--split=maybe"}, "split maybe");
    row("silent takes on or off", {"--silent=1"}, "silent 1");
    row("stream word", {"--stream", "fast"}, "stream fast");
    // --quiet takes no value on the command line and "reset" takes none on a control line, so any
    // value at all is refused.
    row("no value wanted", {"--quiet=1"}, "reset now");
    row("control name as an option", {"--delay", "400"}, "delay-ms 400");
    row("unknown", {"--frobnicate"}, "frobnicate");
    row("a rate the board has not", {"--baud", "1000"}, "baud 1000");
    row("a rate written otherwise", {"--baud=09600"}, "baud 09600");
    row("baud value missing", {"--baud"}, "baud");
    row("stop bits other than 1 or 2", {"--stop", "3"}, "stop 0");
    row("not an option", {"stray"}, "");
    row("version is the command line's only", {}, "version");
}

void TestSimSettings::refusedSettings()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, control);

    // Nothing half applied either.
    const QMap<QString, QString> untouched = summary(Settings {});
    // For the command line only the refusal itself is checked, not the settings left behind.
    if (!options.isEmpty()) {
        Settings settings;
        std::vector<QByteArray> keep;
        QVERIFY(!readOptions(words(options, keep), settings).ok);
    }
    if (!control.isEmpty()) {
        Settings settings;
        // An empty optional is the refusal; the summary must then equal that of fresh settings.
        QCOMPARE(applyControl(control.toStdString(), settings), std::optional<Action>());
        QCOMPARE(summary(settings), untouched);
    }
}

void TestSimSettings::clearTakesFaultsAway()
{
    Settings settings;
    std::vector<QByteArray> keep;
    const QStringList options {"--delay-ms", "5", "--split", "--split-pause-ms", "90", "--nul", "--noise", "--silent",
                               "--stream", "full", "--drop-after", "3", "--random", "40", "--quiet", "--replug-ms", "10",
                               "--baud", "9600", "--stop", "2", "--line-end-ms", "16", "--hollow-ok"};
    QVERIFY(readOptions(words(options, keep), settings).ok);
    // The generator is copied before "clear" so the comparison afterwards shows that clear neither
    // reseeded it nor drew from it. std::mt19937 compares equal only when its whole state matches.
    const std::mt19937 seeded = settings.random;
    QCOMPARE(applyControl("clear", settings), std::optional<Action>(Action::None));
    // Every fault, the stream, the pending drop and the rate go; how the program was
    // started (quiet, replug) and the generator stay.
    QCOMPARE(summary(settings), summaryWith("quiet=1 replug=10"));
    QVERIFY(settings.random == seeded);
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSimSettings)
#include "tst_sim_settings.moc"
