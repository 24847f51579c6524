// vmux-sim started from an interactive bash as the manual shows it, one line
// at a time on a terminal: in the background it serves vmuxctl and never
// stops for terminal input; brought to the foreground it reads control lines
// from the terminal, and `quit`, Ctrl-C or a SIGTERM that waited while it was
// stopped end it with its link removed.
#include "ptyshell.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

// A word the shell takes as it stands.
QByteArray quoted(const QString &text)
{
    return "'" + QFile::encodeName(text).replace("'", "'\\''") + "'";
}

enum class Ending { Quit, CtrlC, KilledWhileStopped, BackToBackground };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestSimInShell : public QObject {
    Q_OBJECT

private slots:
    void readmeExample_data();
    void readmeExample();
};

void TestSimInShell::readmeExample_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("fg, then quit") << Ending::Quit;
    QTest::newRow("fg, then Ctrl-C") << Ending::CtrlC;
    QTest::newRow("fg, Ctrl-Z, kill PID, fg") << Ending::KilledWhileStopped;
    QTest::newRow("fg, Ctrl-Z, bg: serves on, then kill") << Ending::BackToBackground;
}

void TestSimInShell::readmeExample()
{
    QFETCH(Ending, ending);
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("no bash on this machine");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyX"));
    PtyShell shell(dir.path());
    QVERIFY2(shell.started(), shell.shown().constData());
    // What the terminal showed last, for a failure message.
    auto where = [&shell] { return shell.shown().right(3000); };

    // The manual's lines (docs/simulator.md), with this build's programs.
    const QByteArray info = quoted(QStringLiteral(VMUX_CTL_PROGRAM)) + " -p " + quoted(link) + " info";
    auto served = [&] {
        const std::optional<PtyShell::Prompt> ran = shell.run(info);
        return ran && ran->status == 0 && ran->before.contains("\r\nVELLUMAR MUX V1.0 OK\r\n");
    };
    auto running = [&] {
        const std::optional<PtyShell::Prompt> jobs = shell.run("jobs");
        return jobs && jobs->before.contains("Running") && !jobs->before.contains("Stopped");
    };
    const QByteArray start = quoted(QStringLiteral(VMUX_SIM_PROGRAM)) + " --link " + quoted(link) + " --quiet &";
    QVERIFY2(shell.run(start), where().constData());
    // Typed as soon as the link is there, as a user would.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 20000);

    const std::optional<PtyShell::Prompt> pidLine = shell.run("echo \"sim-pid $!\"");
    QVERIFY2(pidLine, where().constData());
    const QRegularExpressionMatch pidMatch = QRegularExpression(QStringLiteral("sim-pid (\\d+)"))
                                                 .match(QString::fromLatin1(pidLine->before));
    QVERIFY2(pidMatch.hasMatch(), where().constData());
    const pid_t pid = pid_t(pidMatch.captured(1).toInt());
    // Whatever fails below, no simulator outlives the test.
    auto cleanup = qScopeGuard([pid] {
        if (::kill(pid, 0) == 0)
            ::kill(pid, SIGKILL);
    });

    // In the background: the device answers vmuxctl, and the typing at the
    // shell did not stop the simulator.
    QVERIFY2(served(), where().constData());
    QVERIFY2(running(), where().constData());

    // In the foreground it reads the terminal's lines.
    shell.type("fg\n");
    QVERIFY2(shell.waitFor("--quiet\r\n"), where().constData()); // bash names the job it continues
    shell.type("state\n");
    QVERIFY2(shell.waitFor("\r\nstate MOD:1 "), where().constData());

    switch (ending) {
    case Ending::Quit: {
        shell.type("quit\n");
        QVERIFY2(shell.waitFor("\r\nok quit\r\n"), where().constData());
        const std::optional<PtyShell::Prompt> back = shell.prompt();
        QVERIFY2(back && back->status == 0, where().constData());
        break;
    }
    case Ending::CtrlC: {
        shell.type("\x03");
        const std::optional<PtyShell::Prompt> back = shell.prompt();
        QVERIFY2(back && back->status == 0, where().constData());
        break;
    }
    case Ending::KilledWhileStopped: {
        shell.type("\x1a");
        const std::optional<PtyShell::Prompt> stopped = shell.prompt();
        QVERIFY2(stopped && stopped->before.contains("Stopped"), where().constData());
        QVERIFY2(shell.run("kill " + QByteArray::number(pid)), where().constData());
        // The signal waits for the stopped simulator; continued, it ends.
        const std::optional<PtyShell::Prompt> jobs = shell.run("jobs");
        QVERIFY2(jobs && jobs->before.contains("Stopped"), where().constData());
        QVERIFY(QFileInfo(link).isSymLink());
        const std::optional<PtyShell::Prompt> continued = shell.run("fg");
        QVERIFY2(continued && continued->status == 0, where().constData());
        break;
    }
    case Ending::BackToBackground: {
        shell.type("\x1a");
        QVERIFY2(shell.prompt(), where().constData());
        QVERIFY2(shell.run("bg"), where().constData());
        QVERIFY2(served(), where().constData());
        QVERIFY2(running(), where().constData());
        const std::optional<PtyShell::Prompt> waited =
            shell.run("kill " + QByteArray::number(pid) + "; wait " + QByteArray::number(pid));
        QVERIFY2(waited && waited->status == 0, where().constData());
        break;
    }
    }

    // Ended, reaped by the shell, and its link gone.
    const std::optional<PtyShell::Prompt> jobs = shell.run("jobs");
    QVERIFY2(jobs && !jobs->before.contains("vmux-sim"), where().constData());
    QCOMPARE(::kill(pid, 0), -1);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSimInShell)
#include "tst_siminshell.moc"
