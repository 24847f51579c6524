// The traffic log as the panel feeds it (through the real window over a
// pseudo-terminal) and the panel's command line.
#include "controls.h"
#include "panelargs.h"
#include "ptypanel.h"
#include "trafficlog.h"
#include "trafficlogwindow.h"

#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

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
    void argumentsBeforeQt();
    void programCommandLine_data();
    void programCommandLine();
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
        "note      The reply came in 2 parts; only the last part was read. Read back 1 of 16 values.",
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
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("error");

    QTest::newRow("none") << QStringList {"p"} << false << "" << "";
    QTest::newRow("help") << QStringList {"p", "--help"} << true << "" << "";
    QTest::newRow("short help") << QStringList {"p", "-h"} << true << "" << "";
    QTest::newRow("log") << QStringList {"p", "--log", "a.log"} << false << "a.log" << "";
    QTest::newRow("log=") << QStringList {"p", "--log=b c.log"} << false << "b c.log" << "";
    QTest::newRow("log without file") << QStringList {"p", "--log"} << false << "" << "--log needs a file name";
    QTest::newRow("log= empty") << QStringList {"p", "--log="} << false << "" << "--log needs a file name";
    QTest::newRow("unknown option") << QStringList {"p", "--verbose"} << false << "" << "unknown option: --verbose";
    QTest::newRow("argument") << QStringList {"p", "COM4"} << false << "" << "unexpected argument: COM4";
    QTest::newRow("error after log") << QStringList {"p", "--log", "x", "-v"} << false << "x"
                                     << "unknown option: -v";
}

// Before Qt has taken its own options out: those are passed over, ours are
// judged as ever.
void TestPanelLog::argumentsBeforeQt()
{
    const PanelArguments qtOnly = ParsePanelArguments({"p", "-platform", "offscreen", "-reverse", "--log", "f"}, true);
    QCOMPARE(qtOnly.error, QString());
    QCOMPARE(qtOnly.logFile, QStringLiteral("f"));
    QCOMPARE(ParsePanelArguments({"p", "-platform", "offscreen", "--bogus"}, true).error,
             QStringLiteral("unknown option: --bogus"));
    QCOMPARE(ParsePanelArguments({"p", "COM4"}, true).error, QStringLiteral("unexpected argument: COM4"));
    QCOMPARE(ParsePanelArguments({"p", "-platform", "offscreen"}).error, QStringLiteral("unknown option: -platform"));
}

void TestPanelLog::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(QString, logFile);
    QFETCH(QString, error);
    const PanelArguments parsed = ParsePanelArguments(arguments);
    QCOMPARE(parsed.help, help);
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
    QTest::newRow("unknown option, no display needed") << QStringList {"--bogus"} << 2 << ""
                                    << "vellumar-panel: unknown option: --bogus\nUsage: vellumar-panel";
    QTest::newRow("log without file") << QStringList {"--log"} << 2 << ""
                                      << "vellumar-panel: --log needs a file name\nUsage:";
    QTest::newRow("log file not writable") << QStringList {"--log", "/nonexistent-folder/x.log"} << 2 << ""
                                           << "vellumar-panel: cannot write the log /nonexistent-folder/x.log";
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

QTEST_MAIN(TestPanelLog)
#include "tst_panellog.moc"
