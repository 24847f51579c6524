// Soak: the real window, headless, against vmux-sim on a pseudo-terminal
// with random line faults, for thousands of exchanges. A program to run and
// read, not a test; tst_soak runs a short stretch of the same code.
//   bench_soak [--exchanges N] [--seed S] [--fault-percent P] [--family NAME]...
//              [--progress-every N] [--log-window]
// --log-window opens the traffic log window (LogButton) before the first
// exchange, so the run also pays for the view following every entry.
// NAME is one of the family names printed in the report, with '-' or '_'
// for the blanks (meter-command-set). The exit code is 0 only when every
// check held.
#include "memory.h"
#include "soak.h"
#include "trafficlog.h"
#include "trafficlogwindow.h"

#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Prints the usage line to stderr, then every family name from soak::FamilyName, each followed by
// a semicolon, so the user sees the exact names --family accepts.
void Usage()
{
    std::fputs("usage: bench_soak [--exchanges N] [--seed S] [--fault-percent P] [--family NAME]... "
               "[--progress-every N] [--log-window]\nfamilies:",
               stderr);
    for (int f = 0; f < soak::FamilyCount; ++f)
        std::fprintf(stderr, " %s;", soak::FamilyName(soak::Family(f)));
    std::fputs("\n", stderr);
}

// The name is taken by value, so replacing '-' and '_' with blanks leaves argv untouched. For
// example, "meter-command-set" becomes "meter command set" and is compared with each family name
// in turn. On a match it sets family and returns true; otherwise family keeps its prior value and
// the result is false.
bool FamilyByName(QByteArray name, soak::Family &family)
{
    name.replace('-', ' ').replace('_', ' ');
    for (int f = 0; f < soak::FamilyCount; ++f)
        if (name == soak::FamilyName(soak::Family(f))) {
            family = soak::Family(f);
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is set only when the caller chose none, so a run can still be pointed
    // at a real display. It has to be set before the QApplication is built further down.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    soak::Options options;
    options.exchanges = 2000;
    int progressEvery = 100;
    bool logWindow = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // ok starts as hasValue, so an option given last with no value fails. --log-window takes
        // no value and sets ok itself.
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        if (arg == "--log-window") {
            logWindow = true;
            ok = true;
        } else if (arg == "--exchanges" && hasValue) {
            options.exchanges = QByteArray(argv[++i]).toInt(&ok);
        } else if (arg == "--seed" && hasValue) {
            options.seed = QByteArray(argv[++i]).toUInt(&ok);
        } else if (arg == "--fault-percent" && hasValue) {
            options.faultPercent = QByteArray(argv[++i]).toInt(&ok);
            // A percent that parses but lies outside 0..100 is refused like one that does not
            // parse.
            ok = ok && options.faultPercent >= 0 && options.faultPercent <= 100;
        } else if (arg == "--progress-every" && hasValue) {
            progressEvery = QByteArray(argv[++i]).toInt(&ok);
        } else if (arg == "--family" && hasValue) {
            // A name that fails to match is still appended below, but ok is false and the usage
            // exit follows at once, so that entry is never used.
            soak::Family family = soak::Family::CommunicationQuery;
            ok = FamilyByName(argv[++i], family);
            options.families << family;
        } else {
            // Unknown arguments, and known ones missing their value, end up here.
            ok = false;
        }
        // Exit code 2 means bad arguments; 1 means the run could not start or a check failed. The
        // exchanges count is checked after each argument, so a negative value stops the run
        // immediately.
        if (!ok || options.exchanges < 0) {
            Usage();
            return 2;
        }
    }

    // The QApplication is built only once parsing is done, so a usage error returns before any
    // application object exists.
    QApplication app(argc, argv);
    soak::Soak run(options);
    if (!run.ready()) {
        std::fprintf(stderr, "bench_soak: the simulator did not start or the panel could not open it\n");
        return 1;
    }
    if (logWindow) {
        // Through the button, as a user opens it.
        auto *button = run.form().findChild<QPushButton *>(QStringLiteral("LogButton"));
        if (!button) {
            std::fprintf(stderr, "bench_soak: the panel has no LogButton\n");
            return 1;
        }
        button->click();
        // One pass of the event loop after the click, before the window's visibility is read for
        // the header line.
        QCoreApplication::processEvents();
    }
    const TrafficLogWindow *shownLog = run.form().trafficLogWindow();
    std::printf("soak: %d exchanges, seed %u, faults on %d%% of the replies, simulator %s, traffic log window %s\n",
                options.exchanges, options.seed, options.faultPercent, qPrintable(run.sim().path),
                shownLog && shownLog->isVisible() ? "open" : "closed");
    std::fflush(stdout);

    // The callback receives the number of exchanges done. It prints every progressEvery-th one and
    // always the last; zero or less prints nothing. With 2000 exchanges and 150, lines appear at
    // 150, 300, … 1950 and 2000.
    run.run([&](int done) {
        if (progressEvery <= 0 || (done % progressEvery != 0 && done != options.exchanges))
            return;
        const soak::Figures &f = run.figures();
        // Memory at every step, so a slow climb shows as a trend and not
        // only as the two end figures.
        std::printf("  %6d done: settled %d, disturbed %d, re-queries %d, mismatches %d, VmRSS %ld KiB, heap %ld\n",
                    done, f.settled, f.disturbed, f.requeries, f.mismatches, Memory::ResidentKiB(), long(Memory::HeapInUse()));
        std::fflush(stdout);
    });

    const soak::Figures &f = run.figures();
    std::printf("exchanges per family:\n");
    int total = 0;
    // total sums only the per-family counts; re-queries are reported apart from it.
    for (int i = 0; i < soak::FamilyCount; ++i) {
        std::printf("  %-22s %6d\n", soak::FamilyName(soak::Family(i)), f.exchanges[i]);
        total += f.exchanges[i];
    }
    std::printf("  %-22s %6d (plus %d re-queries on a clean line; %d settings meant to be refused)\n", "total",
                total, f.requeries, f.refusedSettings);
    std::printf("replies as they reached the panel:\n");
    for (int i = 0; i < soak::OutcomeCount; ++i)
        std::printf("  %-22s %6d\n", soak::OutcomeName(soak::Outcome(i)), f.outcomes[i]);
    std::printf("settled (reply intact) %d, disturbed %d, conversion-error boxes on disturbed replies %d, "
                "stray chunks between exchanges %d\n",
                f.settled, f.disturbed, f.errorBoxes, f.strayChunks);
    std::printf("mismatches %d\n", f.mismatches);
    for (const QString &text : f.mismatchTexts)
        std::printf("  %s\n", qPrintable(text));
    std::printf("crashes none (the run reached its end)\n");
    // A positive figure after exchange 200 is the condition for printing ratios, which also keeps
    // the division away from zero.
    if (f.rssAfter200KiB > 0) {
        std::printf("panel VmRSS after exchange 200: %ld KiB, after the last: %ld KiB, ratio %.4f\n",
                    f.rssAfter200KiB, f.rssLastKiB, double(f.rssLastKiB) / double(f.rssAfter200KiB));
        std::printf("panel heap in use after exchange 200: %ld bytes, after the last: %ld bytes, ratio %.4f\n",
                    f.heapAfter200, f.heapLast, double(f.heapLast) / double(f.heapAfter200));
        std::printf("simulator VmRSS after exchange 200: %ld KiB, after the last: %ld KiB\n", f.simRssAfter200KiB,
                    f.simRssLastKiB);
    } else {
        std::printf("panel VmRSS after the last exchange: %ld KiB (fewer than 200 exchanges: no ratio)\n",
                    f.rssLastKiB);
    }
    TrafficLogModel *logModel = run.form().trafficLog().model();
    std::printf("traffic log: %d rows, %d queued (capacity %d), window %s\n", logModel->rowCount(),
                logModel->pendingCount(), logModel->capacity(),
                shownLog && shownLog->isVisible() ? "open" : "closed");
    // The per-exchange time is guarded against a total of zero.
    std::printf("elapsed %.1f s, %.2f s per exchange\n", double(f.elapsedMs) / 1000.0,
                total ? double(f.elapsedMs) / 1000.0 / total : 0.0);

    // Memory counts as held when the last resident size is within 5% of the size after exchange
    // 200: 40000 KiB then up to 42000 KiB passes. Without a figure after exchange 200, the check
    // is skipped.
    const bool memoryHeld = f.rssAfter200KiB <= 0 || double(f.rssLastKiB) <= 1.05 * double(f.rssAfter200KiB);
    // Disturbed replies and error boxes do not fail the run; only mismatches, stray chunks or
    // memory growth do.
    const bool pass = f.mismatches == 0 && f.strayChunks == 0 && memoryHeld;
    std::printf("verdict: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
