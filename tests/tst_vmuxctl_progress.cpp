// vmuxctl run as a program with its standard error on a terminal: the
// progress lines as a terminal shows them, for a write and for a scan.
#include "ctlprogram.h"
#include "ptypair.h"
#include "simboard.h"
#include "simprogram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// What a terminal shows after `bytes`, as far as vmuxctl's progress moves
// the cursor: characters, carriage return, line feed, cursor up (ESC [ n A)
// and down (ESC [ n B), erase to the end of the line (ESC [ K). A character
// past the last column wraps to the next row, as on a terminal. Any other
// control, or a move above the first row, is an error.
struct Screen {
    QStringList rows; // trailing empty rows left out
    QString error;
};

Screen Emulate(const QByteArray &bytes, int columns)
{
    Screen screen;
    int row = 0;
    int col = 0;
    const auto rowAt = [&](int r) -> QString & {
        while (screen.rows.size() <= r)
            screen.rows << QString();
        return screen.rows[r];
    };
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size() && screen.error.isEmpty(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            col = 0;
        } else if (c == QLatin1Char('\n')) {
            ++row;
        } else if (c == QChar(0x1b)) {
            qsizetype j = i + 2;
            int n = 0;
            while (j < text.size() && text.at(j).isDigit())
                n = n * 10 + text.at(j++).digitValue();
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('[') || j >= text.size()) {
                screen.error = QStringLiteral("an escape cut short at %1").arg(i);
                break;
            }
            n = qMax(n, 1);
            const QChar command = text.at(j);
            if (command == QLatin1Char('A'))
                row -= n;
            else if (command == QLatin1Char('B'))
                row += n;
            else if (command == QLatin1Char('K'))
                rowAt(row).truncate(col);
            else
                screen.error = QStringLiteral("an unexpected escape ending in %1").arg(command);
            if (row < 0)
                screen.error = QStringLiteral("the cursor went above the first row");
            i = j;
        } else if (c.unicode() < 0x20) {
            screen.error = QStringLiteral("control character %1").arg(c.unicode());
        } else {
            if (col >= columns) {
                ++row;
                col = 0;
            }
            QString &line = rowAt(row);
            if (line.size() < col)
                line += QString(col - line.size(), QLatin1Char(' '));
            if (line.size() == col)
                line += c;
            else
                line[col] = c;
            ++col;
        }
    }
    while (!screen.rows.isEmpty() && screen.rows.last().isEmpty())
        screen.rows.removeLast();
    return screen;
}

struct TerminalRun {
    int exit = -1;       // -1: crashed or hung
    QByteArray out;      // standard output, a pipe
    QByteArray terminal; // every byte that reached the terminal
};

// vmuxctl with its standard error on a terminal of `columns` by `rows`,
// set as a shell leaves one (a line feed goes out as CR LF).
TerminalRun RunWithErrorOnTerminal(const QStringList &arguments, int columns, int rows)
{
    PtyPair pty;
    termios settings = pty.attributes();
    settings.c_oflag |= OPOST | ONLCR;
    if (::tcsetattr(pty.slaveFd(), TCSANOW, &settings) != 0)
        qFatal("cannot set the terminal's output processing");
    winsize size {};
    size.ws_col = ushort(columns);
    size.ws_row = ushort(rows);
    if (::ioctl(pty.masterFd(), TIOCSWINSZ, &size) != 0)
        qFatal("cannot set the terminal's size");
    const int slave = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        qFatal("cannot open the terminal");
    // The program's descriptors are then the only ones: once it has ended
    // and all it wrote is read, the master end says so (EIO).
    pty.closeSlave();
    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments(arguments);
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start();
    ::close(slave);

    TerminalRun run;
    // Read as it comes, as a terminal holds only a few KiB. The deadline
    // only ends a run that hangs.
    const QDeadlineTimer deadline(300000);
    char buffer[4096];
    while (!deadline.hasExpired()) {
        pollfd ready {pty.masterFd(), POLLIN, 0};
        ::poll(&ready, 1, 100);
        const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
        if (n > 0)
            run.terminal.append(buffer, n);
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        run.exit = process.exitCode();
    else
        process.kill();
    run.out = process.readAllStandardOutput();
    return run;
}

} // namespace

class TestVmuxctlProgress : public QObject {
    Q_OBJECT

private slots:
    // Progress on a terminal.
    void progressOnATerminal_data();
    void progressOnATerminal();
    void scanProgressOnATerminal();
};

// Standard error on a terminal. Several boards: one line each, redrawn in
// place as the boards move on, each left showing its last step (or why it
// never had one), cut to the width so that none wraps, and the results
// below. One board, or a terminal too short for a line per board: a line
// per step, as always.
void TestVmuxctlProgress::progressOnATerminal_data()
{
    QTest::addColumn<int>("boards"); // simulators; with more than one, a missing port too
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("inPlace");

    QTest::newRow("two boards and a missing port") << 2 << 160 << 40 << true;
    QTest::newRow("narrow: each line cut") << 2 << 60 << 40 << true;
    QTest::newRow("one board: a line per step") << 1 << 160 << 40 << false;
    QTest::newRow("fewer rows than boards: a line per step") << 2 << 160 << 3 << false;
}

void TestVmuxctlProgress::progressOnATerminal()
{
    QFETCH(int, boards);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, inPlace);

    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList ports;
    for (int i = 1; i <= boards; ++i) {
        sims.push_back(std::make_unique<SimProgram>(QStringList(), SimProgram::WithTraffic{QStringLiteral("board%1").arg(i)}));
        QVERIFY(sims.back()->started());
        ports << sims.back()->link;
    }
    QTemporaryDir dir;
    if (boards > 1)
        ports << dir.filePath(QStringLiteral("missing"));
    // Four settings and three read-backs.
    const QString file = WriteText(dir, QStringLiteral("some.json"), R"({"format": "vellumar-mux", "version": 1, "mode": 0,
        "ports": {"C": {"baud": 38400, "parity": "none", "stopBits": 1}},
        "slots": [{"slot": 2, "enabled": true, "command": "020300000004443A", "header": ["02", "03", "08"]}]})");
    const TerminalRun run = RunWithErrorOnTerminal(
        {QStringLiteral("-p"), ports.join(QLatin1Char(',')), QStringLiteral("write"), file}, columns, rows);
    const Screen screen = Emulate(run.terminal, columns);
    const QByteArray shown = "exit " + QByteArray::number(run.exit) + "\n--- stdout:\n" + run.out
        + "--- terminal:\n" + run.terminal;
    QVERIFY2(screen.error.isEmpty(), qPrintable(screen.error + QLatin1Char('\n') + QString::fromUtf8(shown)));
    QVERIFY2(run.exit == (boards > 1 ? 3 : 0), shown);
    for (const auto &sim : sims)
        QVERIFY2(run.out.contains(sim->link.toUtf8() + ": written and verified: mode; ports C; slot 2"), shown);

    const QString first = QStringLiteral("[1/7] mode ... answered \"OK\"");
    const QString last = QStringLiteral("[7/7] slot 2 meter read command ... ok");
    if (!inPlace) {
        QVERIFY2(!run.terminal.contains('\x1b'), shown);
        for (const auto &sim : sims) {
            const QString prefix = boards > 1 ? sim->link + QLatin1Char(' ') : QString();
            QStringList steps;
            for (const QString &row : screen.rows) {
                if (row.startsWith(prefix + QLatin1Char('[')))
                    steps << row.mid(prefix.size());
            }
            QVERIFY2(steps.size() == 7 && steps.first() == first && steps.last() == last, shown);
        }
        if (boards == 1)
            QCOMPARE(screen.rows.size(), 7);
        return;
    }

    qsizetype width = 0;
    for (const QString &port : ports)
        width = qMax(width, port.size());
    QStringList block;
    for (const QString &port : ports) {
        const QString text = port == ports.last() ? QStringLiteral("Error opening serial port") : last;
        block << (port.leftJustified(width) + QLatin1Char(' ') + text).left(columns - 1);
    }
    QVERIFY2(screen.rows.size() > block.size(), shown);
    QCOMPARE(screen.rows.mid(0, block.size()), block);
    // The results come right below the block: nothing was left between.
    QCOMPARE(screen.rows.at(block.size()).left(columns),
             (ports.last() + QStringLiteral(": Error opening serial port")).left(columns));
    // Every step was shown as it began and as it ended, on the board's own line.
    for (const auto &sim : sims)
        QVERIFY2(run.terminal.count(sim->link.toUtf8()) >= 2 * 7, shown);
}

// scan's progress is one line, redrawn in place and gone at the end, so the
// summary stands alone under it.
void TestVmuxctlProgress::scanProgressOnATerminal()
{
    SimProgram board({QStringLiteral("--baud"), QStringLiteral("1200")}, SimProgram::WithTraffic());
    QVERIFY(board.started());
    const TerminalRun run = RunWithErrorOnTerminal({QStringLiteral("scan"), QStringLiteral("-p"), board.link}, 80, 24);
    const QByteArray shown = "exit " + QByteArray::number(run.exit) + "\n--- stdout:\n" + run.out
        + "--- terminal:\n" + run.terminal;
    QVERIFY2(run.exit == 0, shown);
    QVERIFY2(run.out == board.link.toUtf8() + ": 1200 bit/s, no parity, 1 stop bit; mode 1\n", shown);
    QVERIFY2(run.terminal.contains("\rscan: 0 of 1 port done, 0 boards found ("), shown);
    const Screen screen = Emulate(run.terminal, 80);
    QVERIFY2(screen.error.isEmpty(), qPrintable(screen.error));
    QCOMPARE(screen.rows.size(), qsizetype(1));
    QVERIFY2(screen.rows.at(0).startsWith(QStringLiteral("Found 1 board on 1 port in ")), shown);
}

QTEST_GUILESS_MAIN(TestVmuxctlProgress)
#include "tst_vmuxctl_progress.moc"
