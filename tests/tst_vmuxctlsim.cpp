// vmuxctl run as a program against vmux-sim on pseudo-terminals: what it
// prints, its exit status, the files it writes and what the device holds
// afterwards, on a clean line and under each of the simulator's line faults.
#include "boardconfig.h"
#include "configfields.h"
#include "ctlprogram.h"
#include "openreason.h"
#include "ptypair.h"
#include "simprogram.h"
#include "specialfiles.h"
#include "wholeboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <optional>
#include <vector>

namespace {

// vmux-sim with its traffic log. Standard error is merged into standard
// output, so the log and the control answers come in the order they
// happened: once a control line is answered, every byte the simulator had
// received before is in `traffic`.
class Sim {
public:
    explicit Sim(const QStringList &options = {}, const QString &linkName = QStringLiteral("ttyVMUX0"))
    {
        link = dir_.filePath(linkName);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setProgram(QStringLiteral(VMUX_SIM_PROGRAM));
        process_.setArguments(QStringList{QStringLiteral("--link"), link, QStringLiteral("--control-stdin")} + options);
        process_.start();
        if (process_.waitForStarted(5000))
            path_ = nextLine([](const QByteArray &line) { return line.startsWith('/'); });
    }

    ~Sim()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    bool started() const { return !path_.isEmpty(); }

    // One control line and its answer ("ok <line>", "error <line>", "state ...").
    QByteArray control(const QByteArray &line)
    {
        process_.write(line + '\n');
        return nextLine([](const QByteArray &l) {
            return l.startsWith("ok ") || l.startsWith("error ") || l.startsWith("state ");
        });
    }

    // The device's settings: "MOD:1 BAZ:300 ... PCBSN:00000000,001".
    QByteArray state() { return control("state").mid(6); }

    // Every byte the device received so far, joined.
    QByteArray received()
    {
        state(); // the log is complete up to the answer
        QByteArray all;
        for (const QByteArray &line : traffic) {
            if (line.startsWith("< "))
                all += line.mid(2);
        }
        return all;
    }

    // Sets the device up through a port of our own, as a panel would.
    bool apply(const QList<QByteArray> &commands)
    {
        SlaveEnd end(link);
        if (!end.isOpen())
            return false;
        for (const QByteArray &command : commands) {
            if (!end.send(command) || !end.readUntil("OK", 5000).endsWith("OK"))
                return false;
        }
        return true;
    }

    QString link;
    QList<QByteArray> traffic; // "< ...", "> ...", "-- ..." lines

private:
    template <typename Wanted>
    QByteArray nextLine(Wanted wanted)
    {
        QElapsedTimer clock;
        clock.start();
        // A hang guard only: an answer comes at once on any machine.
        while (clock.elapsed() < 20000) {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (wanted(line))
                    return line;
                traffic << line;
            }
            if (process_.state() == QProcess::NotRunning)
                break;
            process_.waitForReadyRead(100);
        }
        return {};
    }

    QTemporaryDir dir_;
    QProcess process_;
    QByteArray path_;
};

// The simulator's state line read independently of the program: the
// expectation every file and every written board is compared with.
BoardConfig ConfigFromState(const QByteArray &state)
{
    BoardConfig config;
    static const QList<QByteArray> portKeys{"BAZ", "BAA", "BAB", "BAC"};
    for (const QByteArray &token : state.split(' ')) {
        const qsizetype colon = token.indexOf(':');
        const QByteArray key = token.left(colon);
        const QByteArray value = token.mid(colon + 1);
        if (key == "MOD") {
            config.mode = value.toInt();
        } else if (portKeys.contains(key)) {
            config.ports[portKeys.indexOf(key)] =
                PortConfig{BaudAtIndex(value.mid(0, 1).toInt()), value.mid(1, 1).toInt(), StopBitsAtIndex(value.mid(2, 1).toInt())};
        } else if (key == "OTM") {
            config.mode0Timeout = value.toInt();
        } else if (key == "RTM") {
            config.pollingInterval = value.toInt();
        } else if (key == "ODM") {
            config.readTimeout = value.toInt();
        } else if (key.startsWith("COM")) {
            const QList<QByteArray> parts = value.split(',');
            SlotConfig slot;
            slot.slot = key.mid(3).toInt();
            slot.enabled = parts.value(0) == "1";
            slot.command = parts.value(1).toUpper();
            const QByteArray header = parts.value(2).toUpper();
            slot.header = std::array<QByteArray, 3>{header.mid(0, 2), header.mid(2, 2), header.mid(4, 2)};
            config.slotList << slot;
        } else if (key == "PCBSN") {
            config.identitySerial = value.split(',').value(0).toUInt();
            config.inspector = QString::fromLatin1(value.split(',').value(1));
        }
    }
    return config;
}

BoardConfig WithoutIdentity(BoardConfig config)
{
    config.identitySerial.reset();
    config.inspector.reset();
    return config;
}

// A file's text parsed by the program's own reader; empty when refused.
std::optional<BoardConfig> ParseConfig(const QByteArray &json)
{
    return ReadBoardConfig(json).config;
}

QByteArray ReadAll(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString WriteText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

const QByteArray FactoryState =
    "MOD:1 BAZ:300 BAA:300 BAB:120 BAC:410 OTM:010 RTM:050 ODM:020 "
    "COM1:1,0103000000044409,010308 COM2:0,020300000004443A,020308 COM3:0,03030000000445EB,030308 "
    "COM4:0,040300000004445C,040308 COM5:0,050300000004458D,050308 COM6:0,06030000000445BE,060308 "
    "COM7:0,070300000004446F,070308 COM8:0,0803000000044490,080308 COM9:0,0903000000044541,090308 "
    "PCBSN:00000000,001";

// The factory state with some of its tokens replaced ("BAC:410" -> "BAC:510").
QByteArray FactoryWith(const QList<QPair<QByteArray, QByteArray>> &changes)
{
    QByteArray state = FactoryState;
    for (const auto &[from, to] : changes) {
        if (!state.contains(from))
            qFatal("no token %s in the factory state", from.constData());
        state.replace(from, to);
    }
    return state;
}

// A file of the settings the factory board holds, the system parameters and the slots asked for.
QByteArray FactoryFile(bool systemParameters, const QList<int> &slotNumbers)
{
    BoardConfig factory = ConfigFromState(FactoryState);
    BoardConfig file;
    if (systemParameters) {
        file.mode = factory.mode;
        file.ports = factory.ports;
        file.mode0Timeout = factory.mode0Timeout;
        file.pollingInterval = factory.pollingInterval;
        file.readTimeout = factory.readTimeout;
    }
    for (int k : slotNumbers)
        file.slotList << factory.slotList.at(k - 1);
    return WriteBoardConfig(file);
}

// Changes in every part a file can hold, each one away from the factory value.
BoardConfig Edited(BoardConfig config)
{
    config.mode = 2;
    config.port(Port::C) = PortConfig{38400, 2, 2};
    config.port(Port::Master)->stopBits = 2;
    config.pollingInterval = 7;
    for (SlotConfig &slot : config.slotList) {
        if (slot.slot == 3) {
            slot.enabled = true;
            slot.command = "0304000A0002B5E9";
            slot.header = std::array<QByteArray, 3>{"0A", "FF", "00"};
        }
        if (slot.slot == 9)
            slot.command = "";
    }
    return config;
}

// vmuxctl's --timeout for a board that never answers: each try and each
// wait for a late reply would otherwise take the default second, and how
// long it waits is not what those rows check. Long enough for a board that
// does answer in the same run.
const QString ShortTimeout = QStringLiteral("300");

// The parts of `file` the device holds, in the words of a write's "sent" list.
QStringList PartsHeld(const BoardConfig &file, const BoardConfig &held)
{
    BoardConfig taken;
    if (held.mode == file.mode)
        taken.mode = file.mode;
    for (const Port p : Ports) {
        if (held.port(p) == file.port(p))
            taken.port(p) = file.port(p);
    }
    for (const Timeout t : Timeouts) {
        if (held.timeout(t) == file.timeout(t))
            taken.timeout(t) = file.timeout(t);
    }
    for (const SlotConfig &want : file.slotList) {
        const SlotConfig &got = held.slotList.at(want.slot - 1);
        SlotConfig part;
        part.slot = want.slot;
        if (got.enabled == want.enabled && got.command == want.command) {
            part.enabled = want.enabled;
            part.command = want.command;
        }
        if (got.header == want.header)
            part.header = want.header;
        if (part.enabled || part.header)
            taken.slotList << part;
    }
    const QString words = DescribeContents(taken);
    return words == QLatin1String("nothing") ? QStringList() : words.split(QStringLiteral("; "));
}

QStringList JsonStrings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// The lock files Qt keeps for a port it holds, wherever they are: under the
// device's name, whatever link the port was named by.
QStringList LockFiles(const QString &port)
{
    QStringList found;
    for (const QString &folder : SerialLockFolders()) {
        const QString name = folder + QLatin1Char('/') + SerialLockName(SerialDevicePath(port));
        if (QFile::exists(name))
            found << name;
    }
    return found;
}

QStringList ResultLines(const CtlRun &run, const QString &port)
{
    QStringList lines;
    for (const QString &line : run.all().split(QLatin1Char('\n'))) {
        if (line.startsWith(port + QStringLiteral(": ")))
            lines << line;
    }
    return lines;
}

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

class TestVmuxctlSim : public QObject {
    Q_OBJECT

private slots:
    void readMatchesTheDevice_data();
    void readMatchesTheDevice();
    void editedFileWrittenAndVerified();
    void verifyListsEveryDifference();
    void partialFileChangesOnlyItsKeys_data();
    void partialFileChangesOnlyItsKeys();
    void lineFaults_data();
    void lineFaults();
    void randomFaultsNeverGiveAWrongFile_data();
    void randomFaultsNeverGiveAWrongFile();
    void eightBoardsAtOnce();
    void severalPortsEachWithItsResult_data();
    void severalPortsEachWithItsResult();
    void readFromPortsOfTheSameNameKeepsEveryBoard();
    void usageAndFileErrorsSendNothing_data();
    void usageAndFileErrorsSendNothing();
    void readSavesOnlyOverAWholeFile_data();
    void readSavesOnlyOverAWholeFile();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();
    void identityOnlyWhenAsked_data();
    void identityOnlyWhenAsked();
    void infoAndSend_data();
    void infoAndSend();
    void inputWaitingAtOpenIsDiscarded_data();
    void inputWaitingAtOpenIsDiscarded();
    void openErrorsGiveThePanelsReasons_data();
    void openErrorsGiveThePanelsReasons();
    void firstByteInTimeIsAReply_data();
    void firstByteInTimeIsAReply();
    void streamingLineIsNoReply_data();
    void streamingLineIsNoReply();
    void unpluggedWriteSaysWhatWasSent_data();
    void unpluggedWriteSaysWhatWasSent();
    void signalStopsEveryBoardAfterItsExchange_data();
    void signalStopsEveryBoardAfterItsExchange();
    void progressOnATerminal_data();
    void progressOnATerminal();
    void scanProgressOnATerminal();
};

// A board set up away from the factory values, read to standard output and
// to a file: the file is the device's state, nothing more or less.
void TestVmuxctlSim::readMatchesTheDevice_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output") << false;
    QTest::newRow("-o FILE") << true;
}

void TestVmuxctlSim::readMatchesTheDevice()
{
    QFETCH(bool, toFile);
    Sim sim;
    QVERIFY(sim.started());
    QVERIFY(sim.apply({"TOWRAV#MOD:0#", "TOWRAV#BAC:721#", "TOWRAV#ODM:999#", "TOWRAV#COMW4:1,10abcdef0123#",
                       "TOWRAV#COMP07:a1B2c3#", "TOWRAV#COMW8:0,00#"}));
    const QByteArray state = sim.state();
    QVERIFY(state.contains("COM4:1,abcdef0123,")); // stored as sent

    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("board.json"));
    QStringList args{QStringLiteral("-p"), sim.link, QStringLiteral("read")};
    if (toFile)
        args << QStringLiteral("-o") << output;
    const CtlRun run = RunVmuxctl(args);
    QVERIFY2(run.exit == 0, Shown(run));

    const QByteArray json = toFile ? ReadAll(output) : run.out;
    if (toFile) {
        QVERIFY2(run.out.isEmpty(), Shown(run));
        QVERIFY2(run.err.contains("saved to " + output.toUtf8()), Shown(run));
    }
    const auto read = ParseConfig(json);
    QVERIFY2(read.has_value(), json);
    QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(WithoutIdentity(ConfigFromState(state))));
    // Reading changed nothing.
    QCOMPARE(sim.state(), state);
}

// Read, edit, write, verify: the round trip a technician makes.
void TestVmuxctlSim::editedFileWrittenAndVerified()
{
    Sim sim;
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString readFile = dir.filePath(QStringLiteral("read.json"));
    CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("read"), QStringLiteral("-o"), readFile});
    QVERIFY2(run.exit == 0, Shown(run));
    const auto read = ParseConfig(ReadAll(readFile));
    QVERIFY(read.has_value());

    const BoardConfig edited = Edited(*read);
    const QString file = WriteText(dir, QStringLiteral("edited.json"), WriteBoardConfig(edited));
    run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    QVERIFY2(run.out.startsWith(sim.link.toUtf8() + ": written and verified: "), Shown(run));
    QCOMPARE(WriteBoardConfig(WithoutIdentity(ConfigFromState(sim.state()))), WriteBoardConfig(edited));

    run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("verify"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    QVERIFY2(run.out.startsWith(sim.link.toUtf8() + ": matches the file: "), Shown(run));
}

// The board differs from the file in several places: each is listed, with
// both values, and nothing that agrees is.
void TestVmuxctlSim::verifyListsEveryDifference()
{
    Sim sim;
    QVERIFY(sim.started());
    QVERIFY(sim.apply({"TOWRAV#BAC:520#", "TOWRAV#COMP05:0A0B0C#", "TOWRAV#COMW2:1,08FFEE0011#"}));

    const qsizetype setUp = sim.received().size();
    const BoardConfig file = WithoutIdentity(ConfigFromState(FactoryState));
    QTemporaryDir dir;
    const QString path = WriteText(dir, QStringLiteral("factory.json"), WriteBoardConfig(file));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("verify"), path});
    QVERIFY2(run.exit == 1, Shown(run));
    const QStringList expected{
        QStringLiteral("ports.C.baud: file 19200, board 38400"),
        QStringLiteral("ports.C.parity: file odd, board even"),
        QStringLiteral("slot 2 enabled: file false, board true"),
        QStringLiteral("slot 2 command: file 020300000004443A, board FFEE0011"),
        QStringLiteral("slot 5 header: file 05 03 08, board 0A 0B 0C"),
    };
    QStringList listed;
    for (const QString &line : run.all().split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral(": file ")))
            listed << line.trimmed();
    }
    QCOMPARE(listed.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    QVERIFY2(run.all().contains(QStringLiteral("%1: 5 differences").arg(sim.link)), Shown(run));
    // Verifying sends no setting.
    QCOMPARE(sim.state(), FactoryWith({{"BAC:410", "BAC:520"}, {"COM5:0,050300000004458D,050308", "COM5:0,050300000004458D,0A0B0C"},
                                       {"COM2:0,020300000004443A", "COM2:1,FFEE0011"}}));
    QVERIFY(!sim.received().mid(setUp).contains("TOWRAV#"));
}

// What a file leaves out is left as the board has it, also inside a port
// or a slot given in part.
void TestVmuxctlSim::partialFileChangesOnlyItsKeys_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("state");

    QTest::newRow("only slot 3's header")
        << QByteArray(R"("slots": [{"slot": 3, "header": ["0a", "0B", "C0"]}])")
        << FactoryWith({{"COM3:0,03030000000445EB,030308", "COM3:0,03030000000445EB,0A0BC0"}});
    QTest::newRow("port C with only its baud")
        << QByteArray(R"("ports": {"C": {"baud": 38400}})") << FactoryWith({{"BAC:410", "BAC:510"}});
    QTest::newRow("master port with only its stop bits")
        << QByteArray(R"("ports": {"master": {"stopBits": 2}})") << FactoryWith({{"BAZ:300", "BAZ:301"}});
    QTest::newRow("slot 5 only enabled")
        << QByteArray(R"("slots": [{"slot": 5, "enabled": true}])")
        << FactoryWith({{"COM5:0,050300000004458D", "COM5:1,050300000004458D"}});
    QTest::newRow("slot 1 only its command")
        << QByteArray(R"("slots": [{"slot": 1, "command": "DEAD"}])")
        << FactoryWith({{"COM1:1,0103000000044409", "COM1:1,DEAD"}});
    QTest::newRow("one time-out")
        << QByteArray(R"("timeouts": {"readTimeout": 1})") << FactoryWith({{"ODM:020", "ODM:001"}});
}

void TestVmuxctlSim::partialFileChangesOnlyItsKeys()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, state);
    Sim sim;
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString file = WriteText(dir, QStringLiteral("part.json"),
                                   R"({"format": "vellumar-mux", "version": 1, )" + body + "}");
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    QVERIFY2(run.out.contains("written and verified"), Shown(run));
    QCOMPARE(sim.state(), state);
}

// Each fault of the simulator's line: the exit status, the reason named,
// and never a wrong value taken: a failed read leaves no file, a failed
// write or verify claims nothing verified, and whatever is reported as
// read, written or matching is what the device holds.
void TestVmuxctlSim::lineFaults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("file"); // write, verify
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("text");

    // The board's own values: system parameters and slot 1, one reply of
    // each kind, so a listed difference can only be a value read wrong.
    const QByteArray same = FactoryFile(true, {1});
    BoardConfig change;
    change.mode = 2;
    change.port(Port::C) = PortConfig{38400, 2, 2};
    SlotConfig slot3;
    slot3.slot = 3;
    slot3.enabled = true;
    slot3.command = "0304000A0002B5E9";
    slot3.header = std::array<QByteArray, 3>{"0A", "FF", "00"};
    change.slotList << slot3;
    const QByteArray edit = WriteBoardConfig(change);
    // The board holds slot 1's factory command, not an empty one.
    const QByteArray emptyCommand = R"({"format": "vellumar-mux", "version": 1, "slots": [{"slot": 1, "command": ""}]})";

    const QString read = QStringLiteral("read"), verify = QStringLiteral("verify"), write = QStringLiteral("write");
    const auto row = [](const char *name, const QString &command, const QStringList &options, const QByteArray &file,
                        int exit, const char *text) {
        QTest::newRow(name) << command << options << file << exit << QString::fromUtf8(text);
    };
    // The default pause (250 ms) is longer than the quiet that ends a reply
    // (100 ms): the first part is taken as the reply and cannot be read.
    row("split: read", read, {"--split"}, {}, 4, "after 3 tries");
    row("split: verify", verify, {"--split"}, same, 4, "after 3 tries");
    row("split: write", write, {"--split"}, edit, 4, "after 3 tries");
    row("split, short pause: read", read, {"--split", "--split-pause-ms", "50"}, {}, 0, "");
    row("split, short pause: verify", verify, {"--split", "--split-pause-ms", "50"}, same, 0, "matches the file");
    row("delay 400 ms: verify", verify, {"--delay-ms", "400"}, same, 0, "matches the file");
    row("delay 400 ms: write", write, {"--delay-ms", "400"}, edit, 0, "written and verified");
    row("noise: read", read, {"--noise"}, {}, 0, "");
    row("noise: verify", verify, {"--noise", "16"}, same, 0, "matches the file");
    row("NUL in the middle: read", read, {"--nul"}, {}, 4, "slot 1 response header: no COMP01: marker after 3 tries");
    row("NUL in the middle: verify", verify, {"--nul"}, same, 4, "slot 1 response header: no COMP01: marker after 3 tries");
    row("NUL in the middle: write", write, {"--nul"}, edit, 4, "slot 3 response header: no COMP03: marker after 3 tries");
    row("NUL in a value: verify", verify, {"--nul", "11"}, same, 4, "system parameters: unreadable:");
    row("NUL after the end: read", read, {"--nul", "999"}, {}, 0, "");
    row("NUL after the end: verify", verify, {"--nul", "999"}, same, 0, "matches the file");
    row("silent: read", read, {"--silent"}, {}, 4, "system parameters: no reply after 3 tries");
    row("silent: verify", verify, {"--silent"}, same, 4, "system parameters: no reply after 3 tries");
    row("silent: write", write, {"--silent"}, edit, 4, "mode: no reply after 3 tries");
    row("line lost: read", read, {"--drop-after", "5"}, {}, 4, "the line was lost");
    row("line lost: verify", verify, {"--drop-after", "1"}, same, 4, "the line was lost");
    row("line lost: write", write, {"--drop-after", "2"}, edit, 4, "the line was lost");
    // The meter read command's byte count cut after its first digit
    // ("COMR01:1,0" + "8,0103..."): a count of 0 would read as an empty
    // command and match the file.
    row("count cut by a NUL: verify", verify, {"--nul", "10"}, emptyCommand, 4,
        "slot 1 meter read command: ");
    row("count cut by a pause: verify", verify, {"--split", "10"}, emptyCommand, 4, "slot 1 meter read command: ");
    // A reply later than the time-out is dropped when it comes, not taken
    // for the next command's: the board's state before the write would
    // otherwise read back as a difference.
    row("replies later than the time-out: write", write, {"--delay-ms", "2500"},
        R"({"format": "vellumar-mux", "version": 1, "ports": {"C": {"baud": 38400}}})", 4, "no reply after 3 tries");
    // Each reply after 150 ms, its CR LF 16 ms after it: a line end alone
    // is never a reply, so none is taken for the next command's.
    const QStringList lateLineEnd{"--delay-ms", "150", "--line-end-ms", "16"};
    row("late line ends: read", read, lateLineEnd, {}, 0, "");
    row("late line ends: verify", verify, lateLineEnd, same, 0, "matches the file");
    row("late line ends: write", write, lateLineEnd, edit, 0, "written and verified");
    // A board that answers OK, takes nothing, and then claims the value in
    // its query's layout: the read-back waits for the line to be quiet, so
    // a claim is never taken for the board's reply. Its replies take 100 ms,
    // so a claim comes before the reply to the query asked at once.
    const QByteArray modeOnly = R"({"format": "vellumar-mux", "version": 1, "mode": 2})";
    row("hollow OK, claim after 3 ms: write", write, {"--hollow-ok", "3", "--delay-ms", "100"}, modeOnly, 1,
        "written, but 1 difference on reading back");
    row("hollow OK, claim after 60 ms: write", write, {"--hollow-ok", "60", "--delay-ms", "100"}, modeOnly, 1,
        "written, but 1 difference on reading back");
    row("hollow OK, claims at random: write", write, {"--hollow-ok", "--delay-ms", "100"}, edit, 1,
        "written, but 7 differences on reading back");
    row("hollow OK, claims at random, quick replies: write", write, {"--hollow-ok"}, edit, 1,
        "written, but 7 differences on reading back");
}

void TestVmuxctlSim::lineFaults()
{
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, file);
    QFETCH(int, exit);
    QFETCH(QString, text);

    Sim sim(options);
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("board.json"));
    QStringList args{QStringLiteral("-p"), sim.link, command};
    if (options.contains(QLatin1String("--silent")))
        args << QStringLiteral("--timeout") << ShortTimeout;
    if (command == QLatin1String("read"))
        args << QStringLiteral("-o") << output;
    else
        args << WriteText(dir, QStringLiteral("file.json"), file);
    const CtlRun run = RunVmuxctl(args);
    const QByteArray state = sim.state();

    QVERIFY2(run.exit == exit, Shown(run));
    QVERIFY2(run.all().contains(text), Shown(run));

    // One result line, on standard output only when all went well (a read's
    // goes with the file's name to standard error).
    const QStringList results = ResultLines(run, sim.link);
    QVERIFY2(results.size() == 1, Shown(run));
    if (run.exit != 0) {
        QVERIFY2(!run.all().contains(QStringLiteral("verified:")), Shown(run));
        QVERIFY2(!run.all().contains(QStringLiteral("matches the file")), Shown(run));
        QVERIFY2(run.out.isEmpty(), Shown(run));
    }
    if (command == QLatin1String("read")) {
        QCOMPARE(QFile::exists(output), run.exit == 0);
        if (run.exit == 0) {
            const auto read = ParseConfig(ReadAll(output));
            QVERIFY(read.has_value());
            QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(WithoutIdentity(ConfigFromState(state))));
        }
    } else if (command == QLatin1String("verify")) {
        // The file is what the board holds: a difference is a value read wrong.
        QVERIFY2(!run.all().contains(QStringLiteral(": file ")), Shown(run));
        QVERIFY(state == FactoryState);
    } else if (run.exit == 0) {
        const BoardConfig written = *ParseConfig(file);
        BoardConfig held = ConfigFromState(state);
        QCOMPARE(held.mode, written.mode);
        QCOMPARE(held.port(Port::C), written.port(Port::C));
        QCOMPARE(held.slotList.at(2), written.slotList.at(0));
    }
}

// Random faults of every kind with a fixed seed: whatever the retries make
// of them, a read that ends well gives exactly the board, and one that does
// not leaves no file.
void TestVmuxctlSim::randomFaultsNeverGiveAWrongFile_data()
{
    QTest::addColumn<QString>("seed");
    QTest::newRow("seed 1") << QStringLiteral("1");
    QTest::newRow("seed 2") << QStringLiteral("2");
}

void TestVmuxctlSim::randomFaultsNeverGiveAWrongFile()
{
    QFETCH(QString, seed);
    Sim sim({QStringLiteral("--random"), QStringLiteral("30"), seed});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("board.json"));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("--retries"), QStringLiteral("10"),
                                   QStringLiteral("read"), QStringLiteral("-o"), output});
    QVERIFY2(run.exit == 0 || run.exit == 4, Shown(run));
    QCOMPARE(QFile::exists(output), run.exit == 0);
    if (run.exit == 0) {
        const auto read = ParseConfig(ReadAll(output));
        QVERIFY(read.has_value());
        const BoardConfig board = WithoutIdentity(ConfigFromState(sim.state()));
        QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(board));
    }
}

// Eight boards on ports given as lists and one by one: each written,
// verified and read back on its own line and into its own file.
void TestVmuxctlSim::eightBoardsAtOnce()
{
    std::vector<std::unique_ptr<Sim>> sims;
    QStringList links;
    for (int i = 1; i <= 8; ++i) {
        sims.push_back(std::make_unique<Sim>(QStringList(), QStringLiteral("board%1").arg(i)));
        QVERIFY(sims.back()->started());
        links << sims.back()->link;
    }
    QTemporaryDir dir;
    const BoardConfig edited = WithoutIdentity(Edited(ConfigFromState(FactoryState)));
    const QString file = WriteText(dir, QStringLiteral("edited.json"), WriteBoardConfig(edited));
    const QStringList ports{QStringLiteral("-p"), links.mid(0, 3).join(QLatin1Char(',')),
                            QStringLiteral("-p"), links.mid(3, 4).join(QLatin1Char(',')),
                            QStringLiteral("-p"), links.at(7)};

    CtlRun run = RunVmuxctl(ports + QStringList{QStringLiteral("write"), file});
    QVERIFY2(run.exit == 0, Shown(run));
    for (int i = 0; i < 8; ++i) {
        const QStringList lines = ResultLines(run, links.at(i));
        QVERIFY2(lines.size() == 1 && lines.first().contains(QStringLiteral(": written and verified: ")), Shown(run));
        QCOMPARE(WriteBoardConfig(WithoutIdentity(ConfigFromState(sims[size_t(i)]->state()))), WriteBoardConfig(edited));
    }

    run = RunVmuxctl(ports + QStringList{QStringLiteral("read"), QStringLiteral("-o"), dir.filePath(QStringLiteral("{port}.json"))});
    QVERIFY2(run.exit == 0, Shown(run));
    for (int i = 0; i < 8; ++i) {
        const QString saved = dir.filePath(QStringLiteral("board%1.json").arg(i + 1));
        QVERIFY2(ResultLines(run, links.at(i)).value(0).endsWith(QStringLiteral("saved to ") + saved), Shown(run));
        const auto read = ParseConfig(ReadAll(saved));
        QVERIFY(read.has_value());
        QCOMPARE(WriteBoardConfig(*read), WriteBoardConfig(edited));
    }
}

// Ports that fare differently in one run: each has its result, the worst
// decides the exit status, in text and in JSON.
void TestVmuxctlSim::severalPortsEachWithItsResult_data()
{
    QTest::addColumn<bool>("withSilent");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("exit");

    QTest::newRow("good and missing") << false << false << 3;
    QTest::newRow("good, missing and silent") << true << false << 4;
    QTest::newRow("good, missing and silent, JSON") << true << true << 4;
}

void TestVmuxctlSim::severalPortsEachWithItsResult()
{
    QFETCH(bool, withSilent);
    QFETCH(bool, json);
    QFETCH(int, exit);

    Sim good({}, QStringLiteral("good"));
    Sim silent({QStringLiteral("--silent")}, QStringLiteral("silent"));
    QVERIFY(good.started() && silent.started());
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString file = WriteText(dir, QStringLiteral("mode.json"), R"({"format": "vellumar-mux", "version": 1, "mode": 0})");

    struct Expected {
        QString port;
        int status;
        QString summary;
    };
    QList<Expected> expected{{good.link, 0, QStringLiteral("written and verified: mode")},
                             {missing, 3, QStringLiteral("Error opening serial port")}};
    if (withSilent)
        expected << Expected{silent.link, 4, QStringLiteral("mode: no reply after 3 tries")};
    QStringList args{QStringLiteral("-p"), good.link + QLatin1Char(',') + missing};
    if (withSilent)
        args << QStringLiteral("-p") << silent.link << QStringLiteral("--timeout") << ShortTimeout;
    if (json)
        args << QStringLiteral("--json");
    const CtlRun run = RunVmuxctl(args + QStringList{QStringLiteral("write"), file});
    QVERIFY2(run.exit == exit, Shown(run));
    QVERIFY(good.state().startsWith("MOD:0 "));

    if (!json) {
        for (const Expected &e : expected) {
            const QStringList lines = ResultLines(run, e.port);
            QVERIFY2(lines.size() == 1 && lines.first() == e.port + QStringLiteral(": ") + e.summary, Shown(run));
        }
        QVERIFY2(run.all().contains(QStringLiteral("Tried %1: No such device").arg(missing)), Shown(run));
        return;
    }
    QJsonParseError error;
    const QJsonObject top = QJsonDocument::fromJson(run.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, Shown(run));
    QCOMPARE(top.value(QStringLiteral("command")).toString(), QStringLiteral("write"));
    QCOMPARE(top.value(QStringLiteral("status")).toInt(-1), exit);
    const QJsonArray results = top.value(QStringLiteral("results")).toArray();
    QCOMPARE(results.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject o = results.at(i).toObject();
        QCOMPARE(o.value(QStringLiteral("port")).toString(), expected.at(i).port);
        QCOMPARE(o.value(QStringLiteral("status")).toInt(-1), expected.at(i).status);
        QCOMPARE(o.value(QStringLiteral("summary")).toString(), expected.at(i).summary);
    }
}

// Two ports whose names end alike read into "{port}" files: each board's
// reading is kept in a file of its own, never one saved over another.
void TestVmuxctlSim::readFromPortsOfTheSameNameKeepsEveryBoard()
{
    Sim first;
    Sim second;
    QVERIFY(first.started() && second.started());
    QVERIFY(second.apply({"TOWRAV#MOD:2#"}));
    QCOMPARE(QFileInfo(first.link).fileName(), QFileInfo(second.link).fileName());
    QTemporaryDir dir;
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), first.link, QStringLiteral("-p"), second.link, QStringLiteral("read"),
                                   QStringLiteral("-o"), dir.filePath(QStringLiteral("{port}.json"))});
    QVERIFY2(run.exit == 0, Shown(run));
    QSet<QString> files;
    for (Sim *sim : {&first, &second}) {
        const QString line = ResultLines(run, sim->link).value(0);
        const QString saved = line.section(QStringLiteral("; saved to "), 1);
        QVERIFY2(!saved.isEmpty(), Shown(run));
        files << saved;
        const auto read = ParseConfig(ReadAll(saved));
        QVERIFY(read.has_value());
        QCOMPARE(read->mode, ConfigFromState(sim->state()).mode);
    }
    QCOMPARE(files.size(), 2);
}

// Nothing reaches a board unless the whole command line and the whole file
// are good: exit 2, the reason, and the device neither opened nor touched.
void TestVmuxctlSim::usageAndFileErrorsSendNothing_data()
{
    QTest::addColumn<QStringList>("args"); // "PORT" is the simulator's link, "FILE" the file
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    const QByteArray good = R"({"format": "vellumar-mux", "version": 1, "mode": 2})";
    QTest::newRow("unknown option") << QStringList{"-p", "PORT", "--bogus", "write", "FILE"} << good
                                    << "vmuxctl: unknown option --bogus\n";
    QTest::newRow("no port") << QStringList{"write", "FILE"} << good << "vmuxctl: no port given (-p NAME)\n";
    QTest::newRow("unknown command") << QStringList{"-p", "PORT", "wirte", "FILE"} << good
                                     << "vmuxctl: unknown command 'wirte' (info, read, write, verify, send or scan)\n";
    QTest::newRow("missing file") << QStringList{"-p", "PORT", "write", "FILE.missing"} << good
                                  << "FILE.missing: No such file or directory\n";
    QTest::newRow("odd command") << QStringList{"-p", "PORT", "write", "FILE"}
                                 << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "slots": [{"slot": 1, "command": "ABC"}]})")
                                 << "FILE: slots[0].command: odd number of hex digits\n";
    QTest::newRow("not JSON: a comma missing")
        << QStringList{"-p", "PORT", "verify", "FILE"}
        << QByteArray("{\n  \"format\": \"vellumar-mux\",\n  \"version\": 1\n  \"mode\": 2\n}\n")
        << "vmuxctl: FILE:4:3: expected ',' or '}'\n";
    QTest::newRow("not JSON: cut short") << QStringList{"-p", "PORT", "write", "FILE"} << QByteArray("{\"format\": ")
                                         << "vmuxctl: FILE:1:12: expected a value before the end of the file\n";
    QTest::newRow("bad baud") << QStringList{"-p", "PORT", "write", "FILE"}
                              << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "ports": {"A": {"baud": 9601}}})")
                              << "FILE: ports.A.baud: 9601 is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200\n";
    QTest::newRow("identity without inspector")
        << QStringList{"-p", "PORT", "--identity", "write", "FILE"}
        << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "identity": {"serial": 12345678}})")
        << "FILE: identity: both serial and inspector are needed to write it\n";
    // "PIPE" is a FIFO nobody writes to: refused at once, never waited on.
    QTest::newRow("write from a FIFO") << QStringList{"-p", "PORT", "write", "PIPE"} << good
                                       << "vmuxctl: PIPE: PIPE is a FIFO, not a file\n";
    QTest::newRow("verify from a FIFO") << QStringList{"-p", "PORT", "verify", "PIPE"} << good
                                        << "vmuxctl: PIPE: PIPE is a FIFO, not a file\n";
    QTest::newRow("write from a folder") << QStringList{"-p", "PORT", "write", "DIR"} << good
                                         << "vmuxctl: DIR: DIR is a directory, not a file\n";
    QTest::newRow("-o with write") << QStringList{"-p", "PORT", "write", "FILE", "-o", "out.json"} << good
                                   << "vmuxctl: -o is for read only\n";
    QTest::newRow("several ports read to one file")
        << QStringList{"-p", "PORT,PORT.2", "read", "-o", "out.json"} << good
        << "vmuxctl: read from several ports needs -o with {port} in the file name\n";
    QTest::newRow("send without text") << QStringList{"-p", "PORT", "send"} << good << "vmuxctl: send needs the command text\n";
    // Every board would get the file's serial number.
    QTest::newRow("identity to several boards")
        << QStringList{"-p", "PORT,PORT.2", "--identity", "write", "FILE"}
        << QByteArray(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "identity": {"serial": 12345678, "inspector": "7"}})")
        << "vmuxctl: --identity with several ports would give every board the same serial number: write the "
           "identity to one board at a time, each with its own --serial NNNNNNNN\n";
}

void TestVmuxctlSim::usageAndFileErrorsSendNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    Sim sim;
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString path = WriteText(dir, QStringLiteral("file.json"), file);
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    QCOMPARE(SpecialFiles::MakeFifo(pipe), QString());
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.json")));
    for (QString &arg : args) {
        arg.replace(QLatin1String("PORT"), sim.link);
        arg.replace(QLatin1String("FILE"), path);
        arg.replace(QLatin1String("PIPE"), pipe);
        arg.replace(QLatin1String("DIR"), folder);
    }
    message.replace(QLatin1String("FILE"), path);
    message.replace(QLatin1String("PIPE"), pipe);
    message.replace(QLatin1String("DIR"), folder);

    const FifoHangGuard guard(pipe);
    const CtlRun run = RunVmuxctl(args);
    QVERIFY2(!guard.fired(), "vmuxctl waited on the FIFO");
    QVERIFY2(run.exit == 2, Shown(run));
    QVERIFY2(run.out.isEmpty(), Shown(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(message), Shown(run));
    QCOMPARE(sim.state(), FactoryState);
    QCOMPARE(sim.received(), QByteArray());
    QVERIFY2(!sim.traffic.contains("-- line opened"), sim.traffic.join('\n'));
}

// read -o replaces only a regular file, and only once the new one is whole
// on disk: a device node, a FIFO (or a link to one) stays what it is, a full
// disk leaves the old file byte for byte, and the run fails with status 2.
void TestVmuxctlSim::readSavesOnlyOverAWholeFile_data()
{
    QTest::addColumn<QString>("make");    // what is at the -o name first
    QTest::addColumn<QString>("message"); // %1 the -o name

    QTest::newRow("a device node like /dev/null")
        << "device" << "Could not save %1: %1 is a character device, not a file; it is unchanged.";
    QTest::newRow("a FIFO") << "fifo" << "Could not save %1: %1 is a FIFO, not a file; it is unchanged.";
    QTest::newRow("a link to a device node")
        << "link to device" << "Could not save %1: %1 is a character device, not a file; it is unchanged.";
    QTest::newRow("an old file on a full disk")
        << "full disk" << "Could not save %1: No space left on device; the old file is unchanged.";
}

void TestVmuxctlSim::readSavesOnlyOverAWholeFile()
{
    QFETCH(QString, make);
    QFETCH(QString, message);

    QTemporaryDir dir;
    std::optional<FullDisk> disk;
    QString output = dir.filePath(QStringLiteral("board.json"));
    const QByteArray old = R"({"format": "vellumar-mux", "version": 1, "mode": 0})" "\n";
    QString why;
    if (make == "device") {
        why = SpecialFiles::MakeNullDevice(output);
    } else if (make == "fifo") {
        why = SpecialFiles::MakeFifo(output);
    } else if (make == "link to device") {
        why = SpecialFiles::MakeNullDevice(dir.filePath(QStringLiteral("null")));
        if (why.isEmpty() && !QFile::link(dir.filePath(QStringLiteral("null")), output))
            why = QStringLiteral("could not make the link");
    } else {
        disk.emplace();
        why = disk->unavailable();
    }
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    if (disk) {
        output = disk->filePath(QStringLiteral("board.json"));
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size() && file.flush());
        file.close();
        QVERIFY(disk->fill());
    }
    const QFileInfo before(output);

    Sim sim;
    QVERIFY(sim.started());
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("read"), QStringLiteral("-o"), output});
    QVERIFY2(run.exit == 2, Shown(run));
    QVERIFY2(run.err.contains("\n  " + message.arg(output).toUtf8() + "\n"), Shown(run));
    QVERIFY2(!run.err.contains("saved to"), Shown(run));
    const QFileInfo after(output);
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    if (disk)
        QCOMPARE(ReadAll(output), old);
}

// Standard output is checked like a file: a read board or a reply that
// cannot be written is a failure with the reason, never an empty file and
// status 0.
void TestVmuxctlSim::outputThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QStringList>("args"); // "PORT" the simulator's link
    QTest::addColumn<bool>("tmpfs");       // a full tmpfs, else /dev/full

    QTest::newRow("read > /dev/full") << QStringList{"-p", "PORT", "read"} << false;
    QTest::newRow("--json info > /dev/full") << QStringList{"-p", "PORT", "--json", "info"} << false;
    QTest::newRow("--help > /dev/full") << QStringList{"--help"} << false;
    QTest::newRow("read > a file on a full disk") << QStringList{"-p", "PORT", "read"} << true;
}

void TestVmuxctlSim::outputThatCannotBeWrittenFails()
{
    QFETCH(QStringList, args);
    QFETCH(bool, tmpfs);

    std::optional<FullDisk> disk;
    QString output = QStringLiteral("/dev/full");
    if (tmpfs) {
        disk.emplace();
        if (!disk->unavailable().isEmpty())
            QSKIP(qPrintable(disk->unavailable()));
        QVERIFY(disk->fill());
        output = disk->filePath(QStringLiteral("board.json"));
    }
    Sim sim;
    QVERIFY(sim.started());
    args.replaceInStrings(QStringLiteral("PORT"), sim.link);

    const CtlRun run = RunVmuxctl(args, output);
    QVERIFY2(run.exit == 2, Shown(run));
    QVERIFY2(run.err.endsWith("vmuxctl: could not write to standard output: No space left on device\n"), Shown(run));
    QVERIFY2(run.err.count("could not write") == 1, Shown(run)); // told once, not again at the close
    if (tmpfs)
        QCOMPARE(QFileInfo(output).size(), 0);
}

// The board identity is written only on request, and a board cannot tell
// it, so it is never reported as verified.
void TestVmuxctlSim::identityOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("note");

    QTest::newRow("--identity") << QStringList{"--identity"} << QByteArray("PCBSN:20261212,102")
                                << "identity: written; a board does not tell it, so it was not verified";
    QTest::newRow("without the flag") << QStringList{} << QByteArray("PCBSN:00000000,001")
                                      << "identity: in the file but not written (give --identity to write it)";
    // This board's own number in place of the file's, leading zeros and all.
    QTest::newRow("--identity --serial") << QStringList{"--identity", "--serial", "00054321"}
                                         << QByteArray("PCBSN:00054321,102")
                                         << "identity: written; a board does not tell it, so it was not verified";
}

void TestVmuxctlSim::identityOnlyWhenAsked()
{
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, identity);
    QFETCH(QString, note);

    Sim sim;
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString file = WriteText(dir, QStringLiteral("id.json"),
                                   R"({"format": "vellumar-mux", "version": 1, "mode": 2,
                                       "identity": {"serial": 20261212, "inspector": "102"}})");
    const CtlRun run = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link, QStringLiteral("write"), file} + flags);
    QVERIFY2(run.exit == 0, Shown(run));
    QCOMPARE(sim.state(), FactoryWith({{"MOD:1", "MOD:2"}, {"PCBSN:00000000,001", identity}}));
    QCOMPARE(sim.received().count("#PCBSN:"), flags.isEmpty() ? 0 : 1);
    QVERIFY2(run.all().contains(note), Shown(run));
    const QString summary = ResultLines(run, sim.link).value(0);
    QVERIFY2(summary.startsWith(sim.link + QStringLiteral(": written and verified: mode")), Shown(run));
    QVERIFY2(!summary.contains(QStringLiteral("identity")), Shown(run));
}

// One exchange with the board: the reply as it came, bytes outside
// printable ASCII written as \xNN; a raw command goes out once.
void TestVmuxctlSim::infoAndSend_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("sent"); // commands the device received
    QTest::addColumn<QByteArray>("state");

    QTest::newRow("info") << QStringList() << QStringList{"info"} << 0 << QByteArray("VELLUMAR MUX V1.0 OK\n") << QString()
                          << 1 << FactoryState;
    QTest::newRow("send a query with a NUL in the reply")
        << QStringList{"--nul"} << QStringList{"send", "PPPPPP#VAR#"} << 0 << QByteArray("VELLUMAR M\\x00UX V1.0 OK\n")
        << QString() << 1 << FactoryState;
    QTest::newRow("send a setting") << QStringList() << QStringList{"send", "TOWRAV#MOD:2#"} << 0 << QByteArray("OK\n")
                                    << QString() << 1 << FactoryWith({{"MOD:1", "MOD:2"}});
    QTest::newRow("send a refused setting") << QStringList() << QStringList{"send", "TOWRAV#MOD:7#"} << 0
                                            << QByteArray("ERR\n") << QString() << 1 << FactoryState;
    QTest::newRow("send, no reply: not sent again")
        << QStringList{"--silent"} << QStringList{"--timeout", ShortTimeout, "send", "TOWRAV#MOD:2#"} << 4 << QByteArray()
        << "send: no reply after 1 try" << 1 << FactoryWith({{"MOD:1", "MOD:2"}});
    QTest::newRow("info, no reply: asked three times")
        << QStringList{"--silent"} << QStringList{"--timeout", ShortTimeout, "info"} << 4 << QByteArray()
        << "communication query: no reply after 3 tries" << 3 << FactoryState;
}

void TestVmuxctlSim::infoAndSend()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QFETCH(int, sent);
    QFETCH(QByteArray, state);

    Sim sim(options);
    QVERIFY(sim.started());
    const CtlRun run = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link} + args);
    QVERIFY2(run.exit == exit, Shown(run));
    QCOMPARE(run.out, out);
    QVERIFY2(QString::fromUtf8(run.err).contains(err), Shown(run));
    QCOMPARE(sim.received().count('#') / 2, sent);
    QCOMPARE(sim.state(), state);

    // The same in JSON: the reply escaped alike, the status per port.
    if (exit != 0 || !state.startsWith("MOD:1 "))
        return;
    const CtlRun json = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link, QStringLiteral("--json")} + args);
    QVERIFY2(json.exit == 0, Shown(json));
    const QJsonObject result = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("port")).toString(), sim.link);
    QCOMPARE(result.value(QStringLiteral("status")).toInt(-1), 0);
    QCOMPARE(result.value(QStringLiteral("summary")).toString(), QStringLiteral("answered"));
    QCOMPARE(result.value(QStringLiteral("reply")).toString() + QLatin1Char('\n'), QString::fromUtf8(out));
}

// A reply a run before gave up on waits on the line when the next run
// opens it: it is discarded, and the run says how many bytes went.
void TestVmuxctlSim::inputWaitingAtOpenIsDiscarded_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestVmuxctlSim::inputWaitingAtOpenIsDiscarded()
{
    QFETCH(bool, json);
    PtyPair pty;
    pty.write("VELLUMAR MUX V1.0 OK");
    // On the terminal's queue before the program opens it.
    pollfd waiting{pty.slaveFd(), POLLIN, 0};
    QCOMPARE(::poll(&waiting, 1, 10000), 1);

    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments(QStringList{QStringLiteral("-p"), pty.slavePath()}
                         + (json ? QStringList{QStringLiteral("--json")} : QStringList())
                         + QStringList{QStringLiteral("send"), QStringLiteral("PPPPPP#QX1#")});
    process.start();
    QCOMPARE(pty.readExactly(11, 20000), QByteArray("PPPPPP#QX1#"));
    const QByteArray params = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    pty.write(params);
    const CtlRun run = FinishVmuxctl(process);
    QVERIFY2(run.exit == 0, Shown(run));
    const QString note = pty.slavePath() + QStringLiteral(": 20 bytes were waiting on the line at open and were discarded.");
    if (!json) {
        QCOMPARE(run.out, params + '\n');
        QVERIFY2(run.err.split('\n').contains(note.toUtf8()), Shown(run));
        return;
    }
    const QJsonObject result = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("reply")).toString(), QString::fromLatin1(params));
    QCOMPARE(JsonStrings(result.value(QStringLiteral("details"))), QStringList{note});
}

// A port that cannot be opened is named with the panel's reason.
void TestVmuxctlSim::openErrorsGiveThePanelsReasons_data()
{
    QTest::addColumn<QString>("port"); // inside a private folder; "." is the folder itself
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "ttyNONE" << "No such device";
    QTest::newRow("folder") << "." << "not a serial port (a folder)";
    QTest::newRow("regular file") << "plain" << "not a serial port (a regular file)";
}

void TestVmuxctlSim::openErrorsGiveThePanelsReasons()
{
    QFETCH(QString, port);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    WriteText(dir, QStringLiteral("plain"), "x");
    const QString path = QDir::cleanPath(dir.filePath(port));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), path, QStringLiteral("info")});
    QVERIFY2(run.exit == 3, Shown(run));
    QVERIFY2(run.out.isEmpty(), Shown(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("Tried %1: %2").arg(path, reason)), Shown(run));
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
}

// Only the first byte has to come within the time-out: a reply that starts
// late in it is taken, though its quiet ends after it. The rows with the
// larger time-out keep their margin on a busy machine; the others are run
// three times, as a deadline that came early failed most runs, not all.
void TestVmuxctlSim::firstByteInTimeIsAReply_data()
{
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("exit");

    QTest::newRow("0.9 of 1000 ms") << "1000" << "900" << 3 << 0;
    QTest::newRow("0.99 of 1000 ms") << "1000" << "990" << 3 << 0;
    QTest::newRow("0.9 of 3000 ms") << "3000" << "2700" << 1 << 0;
    QTest::newRow("0.99 of 3000 ms") << "3000" << "2970" << 1 << 0;
    // Once: the late reply would reach the next run.
    QTest::newRow("1.5 of 1000 ms: no reply") << "1000" << "1500" << 1 << 4;
}

void TestVmuxctlSim::firstByteInTimeIsAReply()
{
    QFETCH(QString, timeout);
    QFETCH(QString, delay);
    QFETCH(int, runs);
    QFETCH(int, exit);

    Sim sim({QStringLiteral("--delay-ms"), delay});
    QVERIFY(sim.started());
    for (int i = 0; i < runs; ++i) {
        const CtlRun run = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("--timeout"), timeout,
                                       QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("info")});
        QVERIFY2(run.exit == exit, Shown(run));
        if (exit == 0)
            QCOMPARE(run.out, QByteArray("VELLUMAR MUX V1.0 OK\n"));
        else
            QVERIFY2(run.err.contains("communication query: no reply after 1 try"), Shown(run));
    }
}

// A device that streams without a pause: the program ends soon with a
// reason, holding no more than a bounded reply (the memory is measured by
// bench_vmuxctl --stream).
void TestVmuxctlSim::streamingLineIsNoReply_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("note");

    QTest::newRow("info") << QStringList{"info"}
                          << "communication query: the line never went quiet (a device streaming?)" << "";
    QTest::newRow("write") << QStringList{"write", "FILE"} << "mode: the line never went quiet (a device streaming?)"
                           << "  the board may be partly written: sent nothing; not sent: mode. Write it again.";
}

void TestVmuxctlSim::streamingLineIsNoReply()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QFETCH(QString, note);

    Sim sim({QStringLiteral("--stream"), QStringLiteral("full")});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString file = WriteText(dir, QStringLiteral("mode.json"), R"({"format": "vellumar-mux", "version": 1, "mode": 2})");
    args.replaceInStrings(QStringLiteral("FILE"), file);
    // A short time-out: what is judged here does not wait on it.
    const CtlRun run = RunVmuxctl(QStringList{QStringLiteral("-p"), sim.link, QStringLiteral("--timeout"), QStringLiteral("300")}
                                  + args);
    QVERIFY2(run.exit == 4, Shown(run).left(4000));
    QVERIFY2(run.out.isEmpty(), Shown(run).left(4000));
    QCOMPARE(ResultLines(run, sim.link), QStringList{sim.link + QStringLiteral(": ") + result});
    if (!note.isEmpty())
        QVERIFY2(run.all().split(QLatin1Char('\n')).contains(note), Shown(run));
}

// The line goes after the fifth setting: the board holds the mode and the
// ports, and the program says so, in words and in JSON.
void TestVmuxctlSim::unpluggedWriteSaysWhatWasSent_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

void TestVmuxctlSim::unpluggedWriteSaysWhatWasSent()
{
    QFETCH(bool, json);
    Sim sim({QStringLiteral("--drop-after"), QStringLiteral("5")});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const BoardConfig whole = WholeBoard();
    const QString file = WriteText(dir, QStringLiteral("whole.json"), WriteBoardConfig(whole));
    QStringList args{QStringLiteral("-p"), sim.link, QStringLiteral("write"), file};
    if (json)
        args << QStringLiteral("--json");
    const CtlRun run = RunVmuxctl(args);
    QVERIFY2(run.exit == 4, Shown(run));
    const QStringList sent{"mode", "ports master, A, B, C"};
    QCOMPARE(PartsHeld(whole, ConfigFromState(sim.state())), sent);

    const QString summary = QStringLiteral("the line was lost after 5 of 26 settings; the board may hold some new "
                                           "values and some old ones: write it again.");
    const QString step = QStringLiteral("mode 0 time-out: the line was lost (unplugged?)");
    const QString note = QStringLiteral("the board may be partly written: sent mode, ports master, A, B, C; "
                                        "not sent: 3 time-outs, slots 1 to 9. Write it again.");
    if (!json) {
        QCOMPARE(QString::fromUtf8(run.err), sim.link + QStringLiteral(": ") + summary + QStringLiteral("\n  ") + step
                                                 + QStringLiteral("\n  ") + note + QLatin1Char('\n'));
        return;
    }
    const QJsonObject result =
        QJsonDocument::fromJson(run.out).object().value(QStringLiteral("results")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("status")).toInt(-1), 4);
    QCOMPARE(result.value(QStringLiteral("summary")).toString(), summary);
    QCOMPARE(JsonStrings(result.value(QStringLiteral("details"))), (QStringList{step, note}));
    QCOMPARE(JsonStrings(result.value(QStringLiteral("sent"))), sent);
    QCOMPARE(JsonStrings(result.value(QStringLiteral("notSent"))), (QStringList{"3 time-outs", "slots 1 to 9"}));
}

// A stop signal in the middle of a write to several boards: each board
// finishes the exchange under way and stops, the results so far are printed
// with what each board was sent, the ports are let go with their lock files,
// and the status tells the signal.
void TestVmuxctlSim::signalStopsEveryBoardAfterItsExchange_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("exit");

    QTest::newRow("SIGINT") << int(SIGINT) << false << 130;
    QTest::newRow("SIGTERM, JSON") << int(SIGTERM) << true << 143;
    // The terminal closed, and Ctrl+\: as SIGTERM.
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << 129;
    QTest::newRow("SIGQUIT, JSON") << int(SIGQUIT) << true << 131;
}

void TestVmuxctlSim::signalStopsEveryBoardAfterItsExchange()
{
    QFETCH(int, signal);
    QFETCH(bool, json);
    QFETCH(int, exit);
    const QString name = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0);

    // Slow replies keep a write of a whole board going for many seconds.
    std::vector<std::unique_ptr<Sim>> sims;
    QStringList links;
    for (int i = 1; i <= 4; ++i) {
        sims.push_back(std::make_unique<Sim>(QStringList{QStringLiteral("--delay-ms"), QStringLiteral("200")},
                                             QStringLiteral("board%1").arg(i)));
        QVERIFY(sims.back()->started());
        links << sims.back()->link;
    }
    QTemporaryDir dir;
    const BoardConfig whole = WholeBoard();
    const QString file = WriteText(dir, QStringLiteral("whole.json"), WriteBoardConfig(whole));
    QProcess ctl;
    QStringList args{QStringLiteral("-p"), links.join(QLatin1Char(',')), QStringLiteral("write"), file};
    if (json)
        args << QStringLiteral("--json");
    ctl.start(QStringLiteral(VMUX_CTL_PROGRAM), args);
    QVERIFY(ctl.waitForStarted(10000));

    // Every board is being written: each device has had a setting. The
    // bound only ends a wait for a write that never begins.
    for (const auto &sim : sims)
        QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("TOWRAV#"), 30000);
    for (const QString &link : links)
        QVERIFY2(!LockFiles(link).isEmpty(), qPrintable(link)); // so their absence below means something

    QCOMPARE(::kill(pid_t(ctl.processId()), signal), 0);
    QVERIFY2(ctl.waitForFinished(60000), "vmuxctl did not end");
    CtlRun run;
    run.out = ctl.readAllStandardOutput();
    run.err = ctl.readAllStandardError();
    QVERIFY2(ctl.exitStatus() == QProcess::NormalExit, Shown(run));
    run.exit = ctl.exitCode();
    QVERIFY2(run.exit == exit, Shown(run));
    for (const QString &link : links)
        QVERIFY2(LockFiles(link).isEmpty(), qPrintable(LockFiles(link).join(QLatin1Char(' '))));

    const QString interrupted = QStringLiteral("interrupted by %1 before ").arg(name);
    if (!json) {
        for (const QString &link : links) {
            const QStringList lines = ResultLines(run, link);
            QVERIFY2(lines.size() == 1 && lines.first().startsWith(link + QStringLiteral(": ") + interrupted), Shown(run));
            const QString after = run.all().section(lines.first() + QLatin1Char('\n'), 1).section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(after.startsWith(QStringLiteral("  the board may be partly written: sent ")), Shown(run));
            QVERIFY2(after.contains(QStringLiteral("; not sent: ")) && after.endsWith(QStringLiteral(". Write it again.")),
                     Shown(run));
        }
        return;
    }
    const QJsonObject top = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(top.value(QStringLiteral("status")).toInt(-1), exit);
    const QJsonArray results = top.value(QStringLiteral("results")).toArray();
    QCOMPARE(results.size(), links.size());
    for (int i = 0; i < links.size(); ++i) {
        const QJsonObject o = results.at(i).toObject();
        QCOMPARE(o.value(QStringLiteral("status")).toInt(-1), exit);
        QVERIFY2(o.value(QStringLiteral("summary")).toString().startsWith(interrupted), Shown(run));
        // The exchange under way was finished: what the board took is
        // exactly what is listed as sent, and something was left.
        const QStringList sent = JsonStrings(o.value(QStringLiteral("sent")));
        QCOMPARE(sent, PartsHeld(whole, ConfigFromState(sims[size_t(i)]->state())));
        QVERIFY2(!JsonStrings(o.value(QStringLiteral("notSent"))).isEmpty(), Shown(run));
        QCOMPARE(JsonStrings(o.value(QStringLiteral("details"))).filter(QStringLiteral("partly written")).size(), 1);
    }
}

// Standard error on a terminal. Several boards: one line each, redrawn in
// place as the boards move on, each left showing its last step (or why it
// never had one), cut to the width so that none wraps, and the results
// below. One board, or a terminal too short for a line per board: a line
// per step, as always.
void TestVmuxctlSim::progressOnATerminal_data()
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

void TestVmuxctlSim::progressOnATerminal()
{
    QFETCH(int, boards);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, inPlace);

    std::vector<std::unique_ptr<Sim>> sims;
    QStringList ports;
    for (int i = 1; i <= boards; ++i) {
        sims.push_back(std::make_unique<Sim>(QStringList(), QStringLiteral("board%1").arg(i)));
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
void TestVmuxctlSim::scanProgressOnATerminal()
{
    Sim board({QStringLiteral("--baud"), QStringLiteral("1200")});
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

QTEST_GUILESS_MAIN(TestVmuxctlSim)
#include "tst_vmuxctlsim.moc"
