// The traffic log as the panel feeds it (through the real window over a
// pseudo-terminal) and the panel's command line.
#include "controls.h"
#include "panelargs.h"
#include "ptypanel.h"
#include "trafficlog.h"
#include "trafficlogwindow.h"
#include "vmux_version.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/stat.h>

namespace {

// What the log holds, one FormatLine each without its time stamp.
QStringList Logged(TForm1 &form)
{
    form.trafficLog().model()->flush();
    QStringList out;
    for (const QString &line : form.trafficLog().model()->lines())
        out << line.mid(14); // "HH:mm:ss.zzz  "
    return out;
}

QString PanelProgram()
{
    return QStringLiteral(VMUX_PANEL_PROGRAM);
}

} // namespace

class TestPanelLog : public QObject {
    Q_OBJECT

private slots:
    void everyEventIsLogged();
    void logButtonOpensTheWindow();
    void arguments_data();
    void arguments();
    void programCommandLine_data();
    void programCommandLine();
    void logFileFailureIsToldOnce();
    void eachRunBeginsWithAHeader();
    void inputWaitingAtOpenIsDiscardedAndLogged();

private:
    QTemporaryDir dir_;
};

void TestPanelLog::everyEventIsLogged()
{
    PtyPanel panel;
    TForm1 &form = *panel.form;
    form.exchange().SetWait([](int) {});
    const QString path = panel.pty.slavePath();

    emit form.Comm1->OnReceiveData(form.Comm1, "idle\0", 5); // nothing expected yet
    panel.press("Button49");
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#QX1#"));
    QVERIFY(panel.sendWhileBusy({"MOD:1", "MOD:2"}));
    QTRY_COMPARE_WITH_TIMEOUT(form.exchange().pendingReply(), 0, 10000);
    form.NoReplyTimerTimer();
    panel.press("Button1");
    panel.press("Button6");

    const QStringList expected{
        "note      Open: " + path + ", 9600 bit/s, no parity, 1 stop bit.",
        "received (not shown: no reply expected)  idle\\x00  |  69 64 6C 65 00",
        "sent      PPPPPP#QX1#  |  50 50 50 50 50 50 23 51 58 31 23",
        "received (not shown: a newer chunk followed)  MOD:1  |  4D 4F 44 3A 31",
        "received  MOD:2  |  4D 4F 44 3A 32",
        "note      The reply came in 2 parts; only the last part was read. Read back the system parameters: 1 of 16 values.",
        "note      No reply after 2 s.",
        "note      Closed.",
        "note      Port not open: nothing was sent.",
    };
    QCOMPARE(Logged(form), expected);
}

void TestPanelLog::logButtonOpensTheWindow()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.trafficLogWindow());
    Find<QPushButton>(form, "LogButton")->click();
    TrafficLogWindow *window = form.trafficLogWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("TrafficLog"));
    QVERIFY(window->isWindow());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowModality(), Qt::NonModal);
    // The panel still takes presses while the log is open.
    Find<QPushButton>(form, "Button6")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->view()->model()->rowCount(), 1, 10000);
    // A second press brings back the same window.
    window->close();
    Find<QPushButton>(form, "LogButton")->click();
    QCOMPARE(form.trafficLogWindow(), window);
    QVERIFY(window->isVisible());
}

void TestPanelLog::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("beforeQt"); // Qt's own options may still be among them
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("version");
    const auto row = [](const char *name, const QStringList &arguments, bool help, const char *logFile,
                        const char *error, bool beforeQt = false, bool version = false) {
        QTest::newRow(name) << arguments << beforeQt << help << QString::fromUtf8(logFile) << QString::fromUtf8(error)
                            << version;
    };

    row("none", {"p"}, false, "", "");
    row("help", {"p", "--help"}, true, "", "");
    row("short help", {"p", "-h"}, true, "", "");
    row("version", {"p", "--version"}, false, "", "", false, true);
    row("version with a log", {"p", "--log", "a.log", "--version"}, false, "a.log", "", false, true);
    row("version among Qt's options", {"p", "-platform", "offscreen", "--version"}, false, "", "", true, true);
    row("version with a value", {"p", "--version=1"}, false, "", "unknown option: --version=1");
    row("version with one dash", {"p", "-version"}, false, "", "unknown option: -version");
    row("log", {"p", "--log", "a.log"}, false, "a.log", "");
    row("log=", {"p", "--log=b c.log"}, false, "b c.log", "");
    row("log takes the next word, whatever it is", {"p", "--log", "-v"}, false, "-v", "");
    row("the last log counts", {"p", "--log", "a.log", "--log=b=c.log"}, false, "b=c.log", "");
    row("log without file", {"p", "--log"}, false, "", "--log needs a file name");
    row("log= empty", {"p", "--log="}, false, "", "--log needs a file name");
    row("log with an empty word", {"p", "--log", ""}, false, "", "--log needs a file name");
    row("unknown option", {"p", "--verbose"}, false, "", "unknown option: --verbose");
    row("argument", {"p", "COM4"}, false, "", "unexpected argument: COM4");
    row("empty argument", {"p", ""}, false, "", "unexpected argument: ");
    row("error after log", {"p", "--log", "x", "-v"}, false, "x", "unknown option: -v");
    // Only the spellings documented are options.
    row("help with a value", {"p", "--help=1"}, false, "", "unknown option: --help=1");
    row("short help with two dashes", {"p", "--h"}, false, "", "unknown option: --h");
    row("log with one dash", {"p", "-log", "x"}, false, "", "unknown option: -log");
    row("short options run together", {"p", "-hh"}, false, "", "unknown option: -hh");
    row("a double dash", {"p", "--", "x"}, false, "", "unknown option: --");
    row("a dash alone", {"p", "-"}, false, "", "unknown option: -");
    // The first mistake on the line is the one told.
    row("argument before a log without file", {"p", "COM4", "--log"}, false, "", "unexpected argument: COM4");
    row("log without file before an argument", {"p", "--log=", "COM4"}, false, "", "--log needs a file name");

    // Before Qt has taken its own options out: those are passed over, ours
    // are judged as ever; after, a one-dash word is no option of ours.
    row("Qt's options passed over", {"p", "-platform", "offscreen", "-reverse", "--log", "f"}, false, "f", "", true);
    row("ours judged among Qt's", {"p", "-platform", "offscreen", "--bogus"}, false, "", "unknown option: --bogus", true);
    row("argument among Qt's", {"p", "COM4"}, false, "", "unexpected argument: COM4", true);
    row("short help is ours", {"p", "-platform", "offscreen", "-h"}, true, "", "", true);
    row("log's file is never Qt's", {"p", "--log", "-x.log"}, false, "-x.log", "", true);
    row("Qt's options once Qt is done", {"p", "-platform", "offscreen"}, false, "", "unknown option: -platform");
}

void TestPanelLog::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, beforeQt);
    QFETCH(bool, help);
    QFETCH(QString, logFile);
    QFETCH(QString, error);
    QFETCH(bool, version);
    const PanelArguments parsed = ParsePanelArguments(arguments, beforeQt);
    QCOMPARE(parsed.help, help);
    QCOMPARE(parsed.version, version);
    QCOMPARE(parsed.logFile, logFile);
    QCOMPARE(parsed.error, error);
}

// The program itself: help and errors need no display and no window.
void TestPanelLog::programCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // the start of standard error

    QTest::newRow("help") << QStringList {"--help"} << 0 << "Usage: vellumar-panel" << "";
    QTest::newRow("short help") << QStringList {"-h"} << 0 << "Usage: vellumar-panel" << "";
    QTest::newRow("help outweighs a mistake") << QStringList {"--bogus", "--help"} << 0 << "Usage: vellumar-panel" << "";
    const QString version = QStringLiteral("vellumar-panel " VMUX_VERSION_TEXT "\n");
    QTest::newRow("version") << QStringList {"--version"} << 0 << version << "";
    // As help: told before Qt would have to load the platform.
    QTest::newRow("version needs no display") << QStringList {"-platform", "nosuchplatform", "--version"} << 0
                                              << version << "";
    QTest::newRow("help outweighs version") << QStringList {"--version", "--help"} << 0 << "Usage: vellumar-panel" << "";
    QTest::newRow("unknown option, no display needed") << QStringList {"--bogus"} << 2 << ""
                                    << "vellumar-panel: unknown option: --bogus\nUsage: vellumar-panel";
    // A platform that does not exist: the mistake is told before Qt would
    // have to load it.
    QTest::newRow("Qt's options passed over before the display")
        << QStringList {"-platform", "nosuchplatform", "--bogus"} << 2 << ""
        << "vellumar-panel: unknown option: --bogus\nUsage: vellumar-panel";
    QTest::newRow("a one-dash option Qt does not know") << QStringList {"-platform", "offscreen", "-bogus"} << 2 << ""
                                                       << "vellumar-panel: unknown option: -bogus\nUsage: vellumar-panel";
    QTest::newRow("argument") << QStringList {"COM4"} << 2 << ""
                              << "vellumar-panel: unexpected argument: COM4\nUsage: vellumar-panel";
    QTest::newRow("log without file") << QStringList {"--log"} << 2 << ""
                                      << "vellumar-panel: --log needs a file name\nUsage:";
    QTest::newRow("log file not writable") << QStringList {"--log", "/nonexistent-folder/x.log"} << 2 << ""
                                           << "vellumar-panel: cannot write the log /nonexistent-folder/x.log";
    // Writing to it would hold the program before any window appeared.
    const QString fifo = dir_.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("log onto a FIFO no program reads")
        << QStringList {"--log", fifo} << 2 << ""
        << "vellumar-panel: cannot write the log " + fifo + ": it is a FIFO that no program reads";
}

void TestPanelLog::programCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    program.start(PanelProgram(), arguments);
    QVERIFY2(program.waitForFinished(60000), "the panel did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(stdOut.left(out.size()), out);
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
}

// A log file that stops taking lines (here a device that is always full) is
// told once, on the status line and as a mark in the window's log, which
// goes on.
void TestPanelLog::logFileFailureIsToldOnce()
{
    TForm1 form;
    QVERIFY(form.trafficLog().openFile(QStringLiteral("/dev/full")));
    auto *status = Find<QLabel>(form, "StatusLine");
    const QString closed = status->text();
    Find<QPushButton>(form, "Button6")->click(); // the port is closed: a note, then the status
    const QString notOpen = status->text();
    QVERIFY(notOpen != closed);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QLatin1String("The log file could not be written (")), 10000);
    const QString mark = status->text();
    QVERIFY2(mark.contains(QLatin1String("(No space left on device); log lines from ")), qPrintable(mark));
    QVERIFY2(mark.endsWith(QLatin1String(" on are missing.")), qPrintable(mark));

    Find<QPushButton>(form, "Button6")->click();
    QCoreApplication::processEvents();
    QCOMPARE(status->text(), notOpen);
    const QStringList logged = Logged(form);
    QCOMPARE(logged.count(QStringLiteral("note      ") + mark), 1);
    // The window's log went on after the mark.
    QCOMPARE(logged.constLast(), QStringLiteral("note      ") + notOpen);
}

// Two runs of the program into one --log: each begins with the program's
// name and version, Qt's and the date and time with its offset from UTC.
void TestPanelLog::eachRunBeginsWithAHeader()
{
    const QString path = dir_.filePath(QStringLiteral("two-runs.log"));
    // The release as the project gives it, without the commit.
    const QRegularExpression header(
        QStringLiteral("^# vellumar-panel ") + QRegularExpression::escape(QStringLiteral(VMUX_VERSION))
        + QStringLiteral(", Qt \\d+\\.\\d+\\.\\d+, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d$"));
    const auto headers = [&] {
        QFile file(path);
        int count = 0;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n'))
                count += int(header.match(QString::fromUtf8(line)).hasMatch());
        }
        return count;
    };
    for (int run = 1; run <= 2; ++run) {
        QProcess program;
        program.start(PanelProgram(), {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--log"), path});
        QVERIFY(program.waitForStarted(30000));
        QTRY_COMPARE_WITH_TIMEOUT(headers(), run, 30000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().startsWith("# vellumar-panel "), "the file begins with a header");
}

// A late reply to a program before waits on the line when the panel opens
// it: it is discarded at the open, and the log says how many bytes went.
void TestPanelLog::inputWaitingAtOpenIsDiscardedAndLogged()
{
    PtyPair pty;
    pty.write("VELLUMAR MUX V1.0 OK");
    pollfd waiting{pty.slaveFd(), POLLIN, 0};
    QCOMPARE(::poll(&waiting, 1, 10000), 1);
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    const QString note = QStringLiteral("note      ") + pty.slavePath()
        + QStringLiteral(": 20 bytes were waiting on the line at open and were discarded.");
    QTRY_VERIFY_WITH_TIMEOUT(Logged(form).contains(note), 10000);
    QVERIFY(!Logged(form).join(QLatin1Char('\n')).contains(QLatin1String("VELLUMAR")));
}

QTEST_MAIN(TestPanelLog)
#include "tst_panellog.moc"
