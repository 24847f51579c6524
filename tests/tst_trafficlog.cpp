// The traffic log: its one-line form, the bounded model, the window's Save,
// Clear and Copy, the file sink and the hub that feeds them.
#include "bytetext.h"
#include "specialfiles.h"
#include "trafficentry.h"
#include "trafficlog.h"
#include "trafficlogfile.h"
#include "trafficlogmodel.h"
#include "trafficlogwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QDir>
#include <QTableView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Every entry that Entry builds carries this one moment. The time column therefore shows .125, and
// each log gets the same day line unless a test moves an entry's time.
const QDateTime At(QDate(2024, 5, 6), QTime(14, 3, 7, 125));

// Entries default to shown. Only a received entry that is not shown puts its note into the
// direction text.
TrafficEntry Entry(TrafficEntry::Direction direction, const QByteArray &bytes, const QString &note = {},
                   bool shown = true)
{
    TrafficEntry e;
    e.time = At;
    e.direction = direction;
    e.bytes = bytes;
    e.note = note;
    e.shown = shown;
    return e;
}

// Entries that say which they are, to check order after the bound.
TrafficEntry Numbered(int n)
{
    // The bytes hold the decimal number, so the rows left after the bound can be checked by their
    // content.
    return Entry(TrafficEntry::Direction::Received, QByteArray::number(n));
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as a marker text, so a comparison fails visibly instead
    // of matching an empty log.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What the first line of each run or save must look like, and a day's line.
const QRegularExpression HeaderForm(
    QStringLiteral("^# tst_trafficlog \\(no version\\), Qt \\d+\\.\\d+\\.\\d+, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d$"));

// The "# " lines of a log, each a header or a day's line: a header as
// "header", a day as the day's line itself, anything else as "bad: <line>".
QStringList Marks(const QByteArray &log)
{
    // A line counts as a mark only if it starts with "# ". Lines that match neither form are
    // reported as "bad: ..." so the comparison shows them.
    QStringList marks;
    for (const QByteArray &line : log.split('\n')) {
        if (!line.startsWith("# "))
            continue;
        const QString text = QString::fromUtf8(line);
        // The header form is tried first, then the day form "# yyyy-MM-dd". The day line itself is
        // kept, so tests can check which day it names.
        marks << (HeaderForm.match(text).hasMatch() ? QStringLiteral("header")
                  : QRegularExpression(QStringLiteral("^# \\d{4}-\\d\\d-\\d\\d$")).match(text).hasMatch()
                  ? text
                  : QStringLiteral("bad: ") + text);
    }
    return marks;
}

// A log's lines but the marks.
QByteArray Body(const QByteArray &log)
{
    // Empty lines, including the one left after the final newline by split, are dropped along with
    // the marks. Each kept line gets its '\n' back, so the result compares directly with Joined.
    QByteArray out;
    for (const QByteArray &line : log.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("# "))
            out += line + '\n';
    }
    return out;
}

// Each line as UTF-8 followed by '\n', the form that the file and the clipboard take.
QByteArray Joined(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + '\n';
    return out;
}

} // namespace

// Registers TrafficEntry so formatLine_data can use it as a column.
Q_DECLARE_METATYPE(TrafficEntry)

class TestTrafficLog : public QObject {
    Q_OBJECT

private slots:
    void escapedAndHex_data();
    void escapedAndHex();
    void formatLine_data();
    void formatLine();

    void modelKeepsTheLastEntries();
    void modelTakesEntriesInBatches();
    void modelColumns();
    void modelClear();

    void windowIsItsOwn();
    void windowFollowsTheNewestUnlessScrolledUp();
    void windowSave();
    void windowSaveFailureIsShown_data();
    void windowSaveFailureIsShown();
    void windowClear();
    void windowCopy();

    void fileAppendsAcrossRuns();
    void fileOpenFailure();
    void fileFailureIsToldOnce();
    void hubFeedsModelAndFile();
    void longEntryKeepsItsHead();
};

// Bytes from 0x20 to 0x7E stay as they are and any other byte becomes \xNN in upper case. A
// backslash is not escaped. Hex is upper case with one space between bytes, and no bytes give
// empty text in both forms.
void TestTrafficLog::escapedAndHex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("hex");

    QTest::newRow("empty") << QByteArray() << "" << "";
    QTest::newRow("command") << QByteArray("PPP#") << "PPP#" << "50 50 50 23";
    QTest::newRow("NUL") << QByteArray("A\0B", 3) << "A\\x00B" << "41 00 42";
    QTest::newRow("only NUL") << QByteArray(1, '\0') << "\\x00" << "00";
    QTest::newRow("DEL") << QByteArray("\x7F") << "\\x7F" << "7F";
    QTest::newRow("FF") << QByteArray("\xFF\xFE") << "\\xFF\\xFE" << "FF FE";
    QTest::newRow("backslash as is") << QByteArray("a\\b") << "a\\b" << "61 5C 62";
    QTest::newRow("CR LF") << QByteArray("OK\r\n") << "OK\\x0D\\x0A" << "4F 4B 0D 0A";
    // Both edges of the printable range are checked: 0x1F and 0x80 are escaped, while the space
    // and ~ are kept.
    QTest::newRow("edges of printable") << QByteArray("\x1F \x7E\x80") << "\\x1F ~\\x80" << "1F 20 7E 80";
    QTest::newRow("lower-case hex never") << QByteArray("\xAB\xCD\xEF") << "\\xAB\\xCD\\xEF" << "AB CD EF";
}

void TestTrafficLog::escapedAndHex()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, escaped);
    QFETCH(QString, hex);
    QCOMPARE(EscapedText(bytes), escaped);
    QCOMPARE(HexView(bytes), hex);
}

// The layout is the time as HH:mm:ss.zzz, two spaces, and the direction padded to eight characters
// plus two spaces. Then come the escaped text, "  |  " and the hex.
void TestTrafficLog::formatLine_data()
{
    using D = TrafficEntry::Direction;
    QTest::addColumn<TrafficEntry>("entry");
    QTest::addColumn<QString>("line");

    // The CR shows as \x0D in the text and as 0D in the hex.
    QTest::newRow("sent") << Entry(D::Sent, "PPP#\r") << "14:03:07.125  sent      PPP#\\x0D  |  50 50 50 23 0D";
    QTest::newRow("received") << Entry(D::Received, QByteArray("OK\0", 3))
                              << "14:03:07.125  received  OK\\x00  |  4F 4B 00";
    // An entry that is not shown takes its reason in parentheses, and two spaces follow the longer
    // direction text.
    QTest::newRow("received, not shown")
        << Entry(D::Received, "\xFF", "no command waiting", false)
        << "14:03:07.125  received (not shown: no command waiting)  \\xFF  |  FF";
    QTest::newRow("received, not shown, no reason")
        << Entry(D::Received, "x", {}, false) << "14:03:07.125  received (not shown)  x  |  78";
    // Line breaks in a reason are escaped, so the entry stays on one line.
    QTest::newRow("reason on one line") << Entry(D::Received, "x", "bad\r\nreply", false)
                                        << "14:03:07.125  received (not shown: bad\\x0D\\x0Areply)  x  |  78";
    // A shown entry's note is dropped from the line.
    QTest::newRow("shown received ignores a note") << Entry(D::Received, "x", "unused")
                                                   << "14:03:07.125  received  x  |  78";
    // A note carries neither bar nor hex, and keeps non-ASCII text as it is.
    QTest::newRow("note") << Entry(D::Note, {}, QStringLiteral("port /dev/ttyUSB0 opened, 9600 µs"))
                          << QStringLiteral("14:03:07.125  note      port /dev/ttyUSB0 opened, 9600 µs");
    // A note's bytes are dropped, and its newline is escaped.
    QTest::newRow("note ignores bytes") << Entry(D::Note, "zz", "two\nlines")
                                        << "14:03:07.125  note      two\\x0Alines";
    // An empty chunk reads "(no bytes)", with neither bar nor hex.
    QTest::newRow("no bytes") << Entry(D::Sent, {}) << "14:03:07.125  sent      (no bytes)";
    // A bar inside the bytes is left as it is, so the line holds two bars and the hex follows the
    // last one.
    QTest::newRow("bar in the bytes") << Entry(D::Sent, "a  |  b")
                                      << "14:03:07.125  sent      a  |  b  |  61 20 20 7C 20 20 62";

    TrafficEntry untimed = Entry(D::Sent, "A");
    // A null time prints as dashes of the same width.
    untimed.time = {};
    QTest::newRow("no time") << untimed << "--:--:--.---  sent      A  |  41";
    TrafficEntry midnight = Entry(D::Sent, "A");
    // Milliseconds are padded to three digits: 7 prints as 007.
    midnight.time = QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 7));
    QTest::newRow("milliseconds padded") << midnight << "00:00:00.007  sent      A  |  41";
}

void TestTrafficLog::formatLine()
{
    QFETCH(TrafficEntry, entry);
    QFETCH(QString, line);
    QCOMPARE(FormatLine(entry), line);
}

void TestTrafficLog::modelKeepsTheLastEntries()
{
    TrafficLogModel model;
    // The default bound is 10000 rows.
    QCOMPARE(model.capacity(), 10000);
    int mostRows = 0;
    // Records the row count after each insertion, to show the model never passes its bound.
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&] { mostRows = qMax(mostRows, model.rowCount()); });

    // Without the event loop turning, as when a burst is read in one go.
    int mostQueued = 0;
    // The 25000 entries are added with no event loop turning, so they pile up in the queue.
    for (int i = 0; i < 25000; ++i) {
        model.add(Numbered(i));
        mostQueued = qMax(mostQueued, model.pendingCount());
    }
    // The queue is bounded too: it never held more than 10000 entries, so its own oldest were
    // dropped while it filled.
    QCOMPARE(mostQueued, 10000);
    // The queue is taken into rows on the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 10000, 10000);
    QCOMPARE(model.pendingCount(), 0);

    // More after the bound is reached drops the oldest rows.
    for (int i = 25000; i < 27500; ++i)
        model.add(Numbered(i));
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingCount(), 0, 10000);
    QCOMPARE(model.rowCount(), 10000);
    // Even with 27500 entries added in all, no insertion left more than 10000 rows.
    QCOMPARE(mostRows, 10000);

    const QList<TrafficEntry> entries = model.entries();
    QCOMPARE(entries.size(), 10000);
    for (int row = 0; row < entries.size(); ++row) {
        // The 27500 entries leave the last 10000, so row r holds 17500 + r.
        if (entries[row].bytes != QByteArray::number(17500 + row))
            QFAIL(qPrintable(QStringLiteral("row %1 holds %2").arg(row).arg(QString::fromLatin1(entries[row].bytes))));
    }
    const QStringList lines = model.lines();
    QCOMPARE(lines.size(), 10000);
    QCOMPARE(lines.first(), FormatLine(Numbered(17500)));
    QCOMPARE(lines.last(), FormatLine(Numbered(27499)));
    // The text cell of the last row shows the newest entry's bytes.
    QCOMPARE(model.index(9999, TrafficLogModel::TextColumn).data().toString(), QStringLiteral("27499"));
}

void TestTrafficLog::modelTakesEntriesInBatches()
{
    // The second argument sets a capacity of 5, so small batches cross the bound.
    TrafficLogModel model(nullptr, 5);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // add() only queues.
    for (int i = 0; i < 3; ++i)
        model.add(Numbered(i));
    QCOMPARE(model.rowCount(), 0);
    // add() puts entries only in the queue, so no row exists until the event loop runs.
    QCOMPARE(model.pendingCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, 10000);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted[0][1].toInt(), 0);
    // One rowsInserted signal covers the whole batch. Its arguments are the parent, the first row
    // and the last row: rows 0 to 2 here.
    QCOMPARE(inserted[0][2].toInt(), 2);
    QCOMPARE(removed.size(), 0);

    // Past the bound: one removal of the oldest, then one insertion, and the
    // model never holds more than its capacity in between.
    inserted.clear();
    int rowsWhenInserting = -1;
    connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [&] { rowsWhenInserting = model.rowCount(); });
    for (int i = 3; i < 7; ++i)
        model.add(Numbered(i));
    QTRY_COMPARE_WITH_TIMEOUT(inserted.size(), 1, 10000);
    // There are 3 rows and 4 queued entries, 7 in all, over the capacity of 5. So rows 0 and 1
    // ("0" and "1") go in one removal, leaving 1 row, and the 4 new rows are inserted at 1 to 4.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed[0][1].toInt(), 0);
    QCOMPARE(removed[0][2].toInt(), 1);
    QCOMPARE(rowsWhenInserting, 1);
    QCOMPARE(inserted[0][1].toInt(), 1);
    QCOMPARE(inserted[0][2].toInt(), 4);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.entry(0).bytes, QByteArray("2"));
    QCOMPARE(model.entry(4).bytes, QByteArray("6"));

    // A batch larger than the whole capacity keeps only its own last rows.
    inserted.clear();
    removed.clear();
    for (int i = 7; i < 20; ++i)
        model.add(Numbered(i));
    // flush() takes the queue at once, without the event loop.
    model.flush();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.entry(0).bytes, QByteArray("15"));
    // The 13 queued entries exceed the capacity by themselves. All 5 old rows go in one removal,
    // and only the queue's last 5, "15" to "19", are inserted.
    QCOMPARE(model.entry(4).bytes, QByteArray("19"));
}

void TestTrafficLog::modelColumns()
{
    TrafficLogModel model;
    model.add(Entry(TrafficEntry::Direction::Received, "A\r", "late", false));
    model.add(Entry(TrafficEntry::Direction::Note, {}, "line\nbreak"));
    // Exactly ShownBytes 'z' bytes followed by 72 NULs, so the cells are cut right at the
    // boundary.
    const QByteArray longChunk = QByteArray(TrafficLogModel::ShownBytes, 'z') + QByteArray(72, '\0');
    model.add(Entry(TrafficEntry::Direction::Sent, longChunk));
    model.flush();
    auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    // The four columns are time, direction, text and hex.
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(cell(0, TrafficLogModel::TimeColumn), QStringLiteral("14:03:07.125"));
    // A not-shown reason sits in the direction cell, as it does in the line.
    QCOMPARE(cell(0, TrafficLogModel::DirectionColumn), QStringLiteral("received (not shown: late)"));
    QCOMPARE(cell(0, TrafficLogModel::TextColumn), QStringLiteral("A\\x0D"));
    QCOMPARE(cell(0, TrafficLogModel::HexColumn), QStringLiteral("41 0D"));
    QCOMPARE(cell(1, TrafficLogModel::DirectionColumn), QStringLiteral("note"));
    QCOMPARE(cell(1, TrafficLogModel::TextColumn), QStringLiteral("line\\x0Abreak"));
    // A note has no hex cell text.
    QCOMPARE(cell(1, TrafficLogModel::HexColumn), QString());

    // A long chunk: the cells show its head and say how much more there is;
    // the line keeps every byte.
    const QString more = QStringLiteral(" ... (72 more bytes)");
    // The text cell shows the head and then counts what it cut: here the 72 NULs.
    QCOMPARE(cell(2, TrafficLogModel::TextColumn), QString(TrafficLogModel::ShownBytes, QLatin1Char('z')) + more);
    QCOMPARE(cell(2, TrafficLogModel::HexColumn), HexView(longChunk.left(TrafficLogModel::ShownBytes)) + more);
    QCOMPARE(model.lines().at(2), FormatLine(Entry(TrafficEntry::Direction::Sent, longChunk)));
    // The full line keeps every byte: the last 'z' (7A) is followed by 72 bytes of 00.
    QVERIFY(model.lines().at(2).endsWith(QStringLiteral("7A 00") + QStringLiteral(" 00").repeated(71)));
}

void TestTrafficLog::modelClear()
{
    TrafficLogModel model;
    for (int i = 0; i < 10; ++i)
        model.add(Numbered(i));
    model.flush();
    // Five entries are left in the queue on top of the 10 flushed rows.
    for (int i = 10; i < 15; ++i)
        model.add(Numbered(i));

    // clear() empties both the rows and the queue.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.pendingCount(), 0);

    // What was queued before the clear must not come back with the next batch.
    model.add(Numbered(99));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 10000);
    // Only the entry added after the clear becomes a row.
    QCOMPARE(model.entry(0).bytes, QByteArray("99"));
}

void TestTrafficLog::windowIsItsOwn()
{
    TrafficLog log;
    QWidget panel;
    // Even with a parent widget the log window is a top-level window of its own. It is not modal,
    // and it shows the log's model itself.
    TrafficLogWindow window(&log, &panel);
    QCOMPARE(window.objectName(), QStringLiteral("TrafficLog"));
    QVERIFY(window.isWindow());
    QCOMPARE(window.windowModality(), Qt::NonModal);
    QCOMPARE(window.windowTitle(), QStringLiteral("Traffic log"));
    QCOMPARE(window.view()->model(), log.model());
    for (const char *name : {"LogSaveButton", "LogClearButton", "LogCopyButton"})
        QVERIFY2(window.findChild<QPushButton *>(name), name);
}

void TestTrafficLog::windowFollowsTheNewestUnlessScrolledUp()
{
    TrafficLog log;
    TrafficLogWindow window(&log);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.view()->verticalScrollBar();

    for (int i = 0; i < 10000; ++i)
        log.add(Numbered(i));
    QTRY_COMPARE_WITH_TIMEOUT(log.model()->rowCount(), 10000, 10000);
    // After the first batch the view has scrolled to the bottom.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), 10000);
    for (int i = 10000; i < 10100; ++i)
        log.add(Numbered(i));
    QTRY_COMPARE_WITH_TIMEOUT(log.model()->pendingCount(), 0, 10000);
    // More entries past the bound keep the view at the bottom.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), 10000);
    const QTableView *view = window.view();
    const QModelIndex newest = log.model()->index(log.model()->rowCount() - 1, 0);
    QCOMPARE(log.model()->entry(newest.row()).bytes, QByteArray("10099"));
    // The newest row is inside the viewport, not just reachable by scrolling.
    QTRY_VERIFY_WITH_TIMEOUT(view->viewport()->rect().contains(view->visualRect(newest)), 10000);

    // Scrolled up: the same entries stay in sight while the oldest go.
    bar->setValue(500);
    const QByteArray top = log.model()->entry(view->rowAt(0)).bytes;
    // 10100 entries were added against a capacity of 10000, so the first 100 were dropped. Row 500
    // therefore holds "600".
    QCOMPARE(top, QByteArray("600"));
    for (int i = 10100; i < 10150; ++i)
        log.add(Numbered(i));
    QTRY_COMPARE_WITH_TIMEOUT(log.model()->pendingCount(), 0, 10000);
    // The 50 further entries drop 50 of the oldest rows, yet the top row still holds "600": the
    // scroll position moves with the removals.
    QCOMPARE(log.model()->entry(view->rowAt(0)).bytes, top);
    QVERIFY(bar->value() < bar->maximum());
}

void TestTrafficLog::windowSave()
{
    using D = TrafficEntry::Direction;
    TrafficLog log;
    TrafficLogWindow window(&log);
    // The entries cover a note with a non-ASCII sign, a plain command, NUL, 0xFF and line-end
    // bytes, and a received entry that is not shown.
    const QList<TrafficEntry> entries = {
        Entry(D::Note, {}, QStringLiteral("opened at 9600 baud, 25 µs")),
        Entry(D::Sent, "PPP#"),
        Entry(D::Received, QByteArray("\0\xFF\r\n", 4)),
        Entry(D::Received, "stray", "no command waiting", false),
    };
    for (const TrafficEntry &e : entries)
        log.add(e);

    // Straight after add(): what is still queued is saved too.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QString error;
    // On failure saveTo fills error with the text that the failure message shows.
    QVERIFY2(window.saveTo(path, &error), qPrintable(error));
    QStringList expected;
    for (const TrafficEntry &e : entries)
        expected << FormatLine(e);
    // The lines carry no date: the header and the entries' day come first.
    QCOMPARE(Marks(ReadAll(path)), (QStringList{"header", "# 2024-05-06"}));
    // The header begins with the program's name.
    QVERIFY(ReadAll(path).startsWith("# tst_trafficlog "));
    QCOMPARE(Body(ReadAll(path)), Joined(expected));
    QVERIFY(ReadAll(path).contains("25 \xC2\xB5s")); // UTF-8

    // Saving again replaces the file, it does not append.
    log.add(Entry(D::Sent, "X"));
    QVERIFY(window.saveTo(path, &error));
    QCOMPARE(Marks(ReadAll(path)), (QStringList{"header", "# 2024-05-06"}));
    // Both the header and the day line appear once, and the body holds all five lines, so nothing
    // was appended to the first save.
    QCOMPARE(Body(ReadAll(path)), Joined(expected << FormatLine(Entry(D::Sent, "X"))));
}

void TestTrafficLog::windowSaveFailureIsShown_data()
{
    // where picks what stands at the path: a folder that does not exist, a FIFO, or a file on a
    // full disk.
    QTest::addColumn<QString>("where");   // "missing folder", "fifo", "full disk"
    QTest::addColumn<QString>("message"); // %1 the path

    QTest::newRow("folder that does not exist") << "missing folder"
                                                << "Could not save %1: " + SpecialFiles::NoSuchFolderText()
                                                       + "; no file was made.";
    // The path fills both %1 places in the FIFO text.
    QTest::newRow("a FIFO") << "fifo" << "Could not save %1: %1 is a FIFO, not a file; it is unchanged.";
    QTest::newRow("a full disk") << "full disk"
                                 << "Could not save %1: No space left on device; the old file is unchanged.";
}

void TestTrafficLog::windowSaveFailureIsShown()
{
    QFETCH(QString, where);
    QFETCH(QString, message);

    TrafficLog log;
    TrafficLogWindow window(&log);
    window.show();
    log.add(Entry(TrafficEntry::Direction::Sent, "A"));

    QTemporaryDir dir;
    // The full disk is made only in its own row, by emplace below.
    std::optional<FullDisk> disk;
    QString path;
    const QByteArray old = "an older log\n";
    if (where == "missing folder") {
        path = dir.filePath(QStringLiteral("missing/log.txt"));
    } else if (where == "fifo") {
        path = dir.filePath(QStringLiteral("log.txt"));
        // MakeFifo returns why it could not make the FIFO; the row is then skipped rather than
        // failed.
        if (const QString why = SpecialFiles::MakeFifo(path); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else {
        disk.emplace();
        if (!disk->unavailable().isEmpty())
            QSKIP(qPrintable(disk->unavailable()));
        path = disk->filePath(QStringLiteral("log.txt"));
        QFile file(path);
        // An old log is written before the disk fills, so the failed save can be shown to leave it
        // as it was.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size() && file.flush());
        file.close();
        QVERIFY(disk->fill());
    }
    // The path's state before the save, so the test can show the failure left it as it was.
    const QFileInfo before(path);

    QString error;
    QVERIFY(!window.saveTo(path, &error));
    // The error names the path with native separators.
    QCOMPARE(error, message.arg(QDir::toNativeSeparators(path)));
    const QFileInfo after(path);
    QCOMPARE(after.exists(), before.exists());
    QCOMPARE(after.isFile(), before.isFile());
    // On the full disk, the old file's bytes survive the failed save.
    if (where == "full disk")
        QCOMPARE(ReadAll(path), old);

    QSignalSpy told(&window, &TrafficLogWindow::saveFailed);
    // save(), unlike saveTo, both signals the failure and shows it in a message box.
    QVERIFY(!window.save(path));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.at(0).at(0).toString(), message.arg(QDir::toNativeSeparators(path)));
    QMessageBox *box = nullptr;
    // The box is a child of the window and may appear after the call, so the test polls for it.
    QTRY_VERIFY_WITH_TIMEOUT((box = window.findChild<QMessageBox *>()) && box->isVisible(), 10000);
    QCOMPARE(box->text(), error);
    // The box is accepted so that it does not stay open.
    box->accept();
}

void TestTrafficLog::windowClear()
{
    TrafficLog log;
    TrafficLogWindow window(&log);
    for (int i = 0; i < 20; ++i)
        log.add(Numbered(i));
    log.model()->flush();
    // This one entry is still in the queue when Clear is pressed.
    log.add(Numbered(20)); // still queued

    window.findChild<QPushButton *>("LogClearButton")->click();
    // Clear empties the rows and the queue together.
    QCOMPARE(log.model()->rowCount(), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.txt"));
    QVERIFY(window.saveTo(path));
    // A save with no entries has a header but no day line.
    QCOMPARE(Marks(ReadAll(path)), QStringList{"header"});
    QCOMPARE(Body(ReadAll(path)), QByteArray());
}

void TestTrafficLog::windowCopy()
{
    TrafficLog log;
    TrafficLogWindow window(&log);
    window.show();
    QStringList all;
    for (int i = 0; i < 6; ++i) {
        log.add(Numbered(i));
        all << FormatLine(Numbered(i));
    }
    QPushButton *copy = window.findChild<QPushButton *>("LogCopyButton");

    // Nothing selected: everything, queued entries included.
    copy->click();
    // With nothing selected, every entry is copied, those still queued included.
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), Joined(all));

    // Selected rows, in the log's order whatever the order of selecting.
    QItemSelectionModel *selection = window.view()->selectionModel();
    const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    selection->select(log.model()->index(4, 0), flags);
    selection->select(log.model()->index(1, 0), flags);
    copy->click();
    // Row 4 was selected before row 1, yet the copy holds them in the log's order: 1, then 4.
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), Joined({all[1], all[4]}));
}

void TestTrafficLog::fileAppendsAcrossRuns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("support.log"));
    const TrafficEntry first = Entry(TrafficEntry::Direction::Sent, "PPP#");
    const TrafficEntry second = Entry(TrafficEntry::Direction::Received, QByteArray("\0", 1));
    const TrafficEntry third = Entry(TrafficEntry::Direction::Note, {}, "second run");
    {
        // This sink lives only inside the block, so it is closed before the same path is opened
        // again.
        TrafficLogFile file;
        QString error;
        QVERIFY2(file.open(path, &error), qPrintable(error));
        // The run's header is there before any entry.
        QCOMPARE(Marks(ReadAll(path)), QStringList{"header"});
        file.add(first);
        // Read while the sink is still open: each line is already written.
        QCOMPARE(Body(ReadAll(path)), Joined({FormatLine(first)}));
        file.add(second);
        QCOMPARE(Body(ReadAll(path)), Joined({FormatLine(first), FormatLine(second)}));
    }
    TrafficLogFile again;
    // Opening an existing file appends to it, with no error pointer needed.
    QVERIFY(again.open(path));
    again.add(third);
    // Each run begins with its header, and the entries' day follows it once.
    QCOMPARE(Marks(ReadAll(path)), (QStringList{"header", "# 2024-05-06", "header", "# 2024-05-06"}));
    QCOMPARE(Body(ReadAll(path)), Joined({FormatLine(first), FormatLine(second), FormatLine(third)}));

    // A new day within a run gets its line before its first entry.
    TrafficEntry nextDay = third;
    nextDay.time = At.addDays(1);
    again.add(nextDay);
    again.add(nextDay);
    // Two entries on the next day add only one new day line.
    QCOMPARE(Marks(ReadAll(path)),
             (QStringList{"header", "# 2024-05-06", "header", "# 2024-05-06", "# 2024-05-07"}));
    // writeError stays empty while every write succeeds.
    QCOMPARE(again.writeError(), QString());
}

void TestTrafficLog::fileOpenFailure()
{
#ifdef Q_OS_UNIX
    {
        // Opening a FIFO that no program reads would block; it is refused at
        // once. One with a reader takes the lines.
        QTemporaryDir fifos;
        const QString fifo = fifos.filePath(QStringLiteral("fifo"));
        // A FIFO with no process holding its read end.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        TrafficLogFile file;
        QString error;
        QVERIFY(!file.open(fifo, &error));
        // The open is refused at once, with this text.
        QCOMPARE(error, QStringLiteral("it is a FIFO that no program reads"));
        // O_NONBLOCK lets the read end open without waiting for a writer.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        // With a reader present, the same FIFO now opens.
        QVERIFY2(file.open(fifo, &error), qPrintable(error));
        const TrafficEntry a = Entry(TrafficEntry::Direction::Sent, "A");
        QVERIFY(!file.add(a));
        char line[256] = {};
        // The header, the day line and the entry are already in the pipe, so one read of up to 256
        // bytes takes them all.
        const QByteArray got(line, int(::read(reader, line, sizeof line)));
        QCOMPARE(Marks(got), (QStringList{"header", "# 2024-05-06"}));
        QCOMPARE(Body(got), (FormatLine(a) + u'\n').toUtf8());
        file.close();
        ::close(reader);
    }
#endif

    QTemporaryDir dir;
    TrafficLogFile file;
    QString error;
    // A directory cannot be opened as a log file. The error is filled and the sink stays closed.
    QVERIFY(!file.open(dir.path(), &error)); // a directory
    QVERIFY(!error.isEmpty());
    QVERIFY(!file.isOpen());
    // add() on a sink that is not open is taken without effect.
    file.add(Entry(TrafficEntry::Direction::Sent, "A")); // ignored, no crash

    TrafficLog log;
    error.clear();
    QVERIFY(!log.openFile(dir.filePath(QStringLiteral("missing/x.log")), &error));
    QVERIFY(!error.isEmpty());
    // After a failed openFile the log holds no file sink.
    QCOMPARE(log.file(), nullptr);
}

// A file that stops taking lines is told once; the model goes on, with a
// mark where the file's lines stop, and the file gets nothing more.
void TestTrafficLog::fileFailureIsToldOnce()
{
    TrafficLog log;
    // The spy is set up before the skip, so the log and spy are built on every platform.
    QSignalSpy failed(&log, &TrafficLog::fileFailed);
#ifndef Q_OS_LINUX
    QSKIP("needs a device that is always full");
#endif
    // /dev/full opens fine, and every write to it fails with "No space left on device".
    QVERIFY(log.openFile(QStringLiteral("/dev/full")));
    const TrafficEntry a = Entry(TrafficEntry::Direction::Sent, "A");
    const TrafficEntry b = Entry(TrafficEntry::Direction::Received, "B");
    log.add(a);
    log.add(b);
    // Both entries fail to reach the file, but the failure is signalled only once.
    QCOMPARE(failed.size(), 1);
    // The mark is built from the write error and the time of the first entry that failed.
    const QString mark = TrafficLog::FileFailedText(QStringLiteral("No space left on device"), a.time);
    QCOMPARE(failed.at(0).at(0).toString(), mark);
    QCOMPARE(log.file()->writeError(), QStringLiteral("No space left on device"));
    log.model()->flush();
    // The model holds a, then the mark, then b: the mark sits where the file's lines stop.
    QCOMPARE(log.model()->rowCount(), 3);
    QCOMPARE(log.model()->entry(1).note, mark);
    QCOMPARE(log.model()->entry(2).bytes, QByteArray("B"));
    QVERIFY2(mark.startsWith(QStringLiteral("The log file could not be written (No space left on device); log lines from ")),
             qPrintable(mark));
}

void TestTrafficLog::hubFeedsModelAndFile()
{
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own.log"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.log"));
    const TrafficEntry a = Entry(TrafficEntry::Direction::Sent, "A");
    const TrafficEntry b = Entry(TrafficEntry::Direction::Received, "B", "busy", false);
    const TrafficEntry c = Entry(TrafficEntry::Direction::Note, {}, "C");

    TrafficLog log;
    QVERIFY(log.openFile(own));
    log.add(a);
    log.add(b);
    // The file has them at once; the model only once the batch is taken.
    QCOMPARE(Body(ReadAll(own)), Joined({FormatLine(a), FormatLine(b)}));
    QCOMPARE(log.model()->rowCount(), 0);
    // The model gets the entries only once the event loop takes its queue.
    QTRY_COMPARE_WITH_TIMEOUT(log.model()->rowCount(), 2, 10000);
    QCOMPARE(log.model()->lines(), QStringList({FormatLine(a), FormatLine(b)}));

    // A sink of the caller's replaces the log's own; none stops the writing.
    TrafficLogFile external;
    QVERIFY(external.open(theirs));
    // The caller's sink takes the place of the log's own file for later entries.
    log.setFile(&external);
    log.add(c);
    QCOMPARE(Body(ReadAll(theirs)), Joined({FormatLine(c)}));
    log.closeFile();
    log.add(a);
    QCOMPARE(Body(ReadAll(own)), Joined({FormatLine(a), FormatLine(b)}));
    // After closeFile, a is written to neither file: own.log still holds a and b, and theirs.log
    // only c.
    QCOMPARE(Body(ReadAll(theirs)), Joined({FormatLine(c)}));
    // The model takes every entry whatever the file does: a, b, c, a.
    QTRY_COMPARE_WITH_TIMEOUT(log.model()->rowCount(), 4, 10000);
}

// A pasted megabyte goes to the file whole; the model keeps its head only,
// and says how much it left out.
void TestTrafficLog::longEntryKeepsItsHead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.log"));
    // A command of a little over one mebibyte, with a short head and a closing '#'.
    const QByteArray command = "TOWRAV#COMW1:1," + QByteArray(1 << 20, 'A') + "#";
    const TrafficEntry sent = Entry(TrafficEntry::Direction::Sent, command);

    TrafficLog log;
    QVERIFY(log.openFile(path));
    log.add(sent);
    // The file line holds every byte of the command.
    QCOMPARE(Body(ReadAll(path)), Joined({FormatLine(sent)}));
    QTRY_COMPARE_WITH_TIMEOUT(log.model()->rowCount(), 1, 10000);
    const TrafficEntry &kept = log.model()->entry(0);
    QCOMPARE(kept.bytes, command.left(4096));
    // The model keeps the first 4096 bytes and counts the rest in notKept.
    QCOMPARE(kept.notKept, command.size() - 4096);
    // The model's line says how many bytes were not kept.
    QVERIFY(log.model()->lines().constFirst().endsWith(QStringLiteral("  (+%1 bytes not kept)").arg(command.size() - 4096)));
    const QString cell = log.model()->index(0, TrafficLogModel::TextColumn).data().toString();
    // The cell counts from ShownBytes and not from 4096, so its number covers both the kept bytes
    // it does not show and the bytes that were never kept.
    QVERIFY2(cell.endsWith(QStringLiteral("(%1 more bytes)").arg(command.size() - TrafficLogModel::ShownBytes)),
             qPrintable(cell.right(40)));
}

// QTEST_MAIN builds a QApplication, which the window, the message box and the clipboard need.
QTEST_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
