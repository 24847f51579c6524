// vmuxctl's parts without a serial line: the command line, the judging of
// read-back replies, and one board's steps against the simulator's device
// in memory, where every reply can be replaced at will.
#include "boardjob.h"
#include "configfields.h"
#include "ctlargs.h"
#include "ctlrun.h"
#include "device.h"
#include "readback.h"
#include "vmux_version.h"
#include "wholeboard.h"

#include <QProcess>
#include <QTest>
#include <atomic>
#include <csignal>
#include <functional>

namespace {

// Set by a scripted step as a signal handler would; the job under test looks at it.
std::atomic<int> stopFlag{0};

// A line to the simulator's device with no port and no clock. Each call can
// be scripted: the next entry of `script` answers instead of the plain line.
struct MemoryLine {
    using Step = std::function<LineReply(const QByteArray &command, vmuxsim::Device &device)>;

    // The simulator device that gets every unscripted command. Tests also feed it directly to set
    // up a board, and those setup commands never enter `sent`.
    vmuxsim::Device device;
    // Every command the job handed to the line, in order, whether scripted or not. Counts taken
    // from it therefore include each retry and each failed try.
    QList<QByteArray> sent;
    // Consumed front first, one entry per command. Once it is empty the device answers plainly, so
    // a short script shapes only the first exchanges of a job.
    QList<Step> script;

    LineReply operator()(const QByteArray &command)
    {
        // Recorded before the script is consulted, so a scripted Gone or Nothing still counts as a
        // command that went out.
        sent << command;
        if (!script.isEmpty())
            return script.takeFirst()(command, device);
        return Plain(command, device);
    }

    // Joins every reply string the device produces for one command into one buffer. A command that
    // makes the device say nothing becomes NoReply rather than an empty Answered.
    static LineReply Plain(const QByteArray &command, vmuxsim::Device &device)
    {
        QByteArray text;
        for (const std::string &reply : device.feed(command.toStdString()))
            text += QByteArray::fromStdString(reply);
        if (text.isEmpty())
            return {LineReply::NoReply, {}};
        return {LineReply::Answered, text};
    }

    static Step Reply(const QByteArray &text)
    {
        // The device never sees the command, so its state stays as it was.
        // answerIsOnlyShownTheReadBackJudges uses this to fake an "OK" for a setting the board
        // never took.
        return [text](const QByteArray &, vmuxsim::Device &) { return LineReply{LineReply::Answered, text}; };
    }
    static Step Nothing()
    {
        return [](const QByteArray &, vmuxsim::Device &) { return LineReply{LineReply::NoReply, {}}; };
    }
    static Step Gone()
    {
        // Lost with nothing received; GoneDuring below differs only in carrying the bytes that had
        // come before the loss.
        return [](const QByteArray &, vmuxsim::Device &) { return LineReply{LineReply::Lost, {}}; };
    }
    // The line went while a reply was coming: `text` had come.
    static Step GoneDuring(const QByteArray &text)
    {
        return [text](const QByteArray &, vmuxsim::Device &) { return LineReply{LineReply::Lost, text}; };
    }
    static Step Streaming()
    {
        // The retries rows expect the job not to ask again after this reply.
        return [](const QByteArray &, vmuxsim::Device &) { return LineReply{LineReply::Streaming, {}}; };
    }
    // Bytes came, but the link found them damaged on the way.
    static Step Damaged(const QByteArray &text)
    {
        return [text](const QByteArray &, vmuxsim::Device &) { return LineReply{LineReply::Damaged, text}; };
    }
    // Plain as a Step: the device handles the command as if no script entry stood there. At uses
    // it as filler, and the signal rows wrap it in WithSignal.
    static Step Obey() { return Plain; }
    // While the line does `step`, the program gets `signal`.
    static Step WithSignal(int signal, Step step)
    {
        // The flag is stored before the step runs, so the exchange under way still finishes and
        // the job can only notice the signal afterwards, as the signal rows expect.
        return [signal, step](const QByteArray &command, vmuxsim::Device &device) {
            stopFlag.store(signal);
            return step(command, device);
        };
    }
    // `step` as the n-th command's answer (from 1), the plain device before it.
    static QList<Step> At(int n, const QList<Step> &steps)
    {
        // For n = 6 this is five Obey steps followed by `steps`, so the sixth command gets the
        // first scripted answer; n = 1 adds no filler.
        return QList<Step>(n - 1, Obey()) + steps;
    }
    // The device obeys but its answer is replaced.
    static Step ObeyAndAnswer(const QByteArray &text)
    {
        return [text](const QByteArray &command, vmuxsim::Device &device) {
            // The device's state change is kept, but its own reply is dropped.
            Plain(command, device);
            return LineReply{LineReply::Answered, text};
        };
    }
};

// One board under test: the memory line, plus the step reports the job emits, worded as vmuxctl
// prints them.
struct Board {
    MemoryLine line;
    QList<StepReport> reports;

    // Both callbacks capture `this`, so a Board must stay where it is, neither moved nor
    // destroyed, while a job made from it runs. With default settings a failing query gets three
    // tries, as the write rows show.
    BoardJob Job(JobSettings settings = {})
    {
        // Only finished steps are stored; starting reports are skipped, so each step appears once.
        // The current stopFlag value is passed along so the wording can name a signal.
        return BoardJob([this](const QByteArray &command) { return line(command); }, settings,
                        [this](const StepReport &report) {
                            // In the words vmuxctl prints them.
                            if (!report.starting())
                                reports << InCommandLineWords(report, stopFlag.load());
                        });
    }

    // The whole device state as text, for comparing boards in a test.
    std::string State() const { return line.device.state().describe(); }
};

// qFatal ends the whole test run, not just the current test. A test's own JSON that fails to parse
// is a mistake in the test, not an outcome to check.
BoardConfig Config(const char *json)
{
    const ConfigResult result = ReadBoardConfig(json);
    if (!result.config)
        qFatal("bad test file: %s", qPrintable(result.error));
    return *result.config;
}

// The parsed arguments in one line, so a table row can say all of it.
QString Shape(const CtlArgs &a)
{
    // Indexed by a.command, so its order must follow the command values' order: info, read, write,
    // verify, send.
    static const char *commands[] = {"info", "read", "write", "verify", "send"};
    QStringList flags;
    if (a.help)
        flags << QStringLiteral("help");
    if (a.version)
        flags << QStringLiteral("version");
    if (a.json)
        flags << QStringLiteral("json");
    if (a.quiet)
        flags << QStringLiteral("quiet");
    if (a.noVerify)
        flags << QStringLiteral("no-verify");
    if (a.identity)
        flags << QStringLiteral("identity");
    // Zero-padded to eight digits, so a serial given as "00012345" prints back as "00012345".
    if (a.serial)
        flags << QStringLiteral("serial=%1").arg(*a.serial, 8, 10, QLatin1Char('0'));
    // Example: "-p a --parity=odd write f --no-verify --identity" gives "write [a] 9600/1/1 t1000
    // r2 {no-verify,identity} o= f=f s=". The numeric values go in one .arg call each; the last
    // call fills %8 to %11 with four strings at once.
    return QStringLiteral("%1 [%2] %3/%4/%5 t%6 r%7 {%8} o=%9 f=%10 s=%11")
        .arg(QLatin1StringView(commands[a.command]), a.ports.join(QLatin1Char(' ')))
        .arg(a.baud)
        .arg(a.parity)
        .arg(a.stopBits)
        .arg(a.timeoutMs)
        .arg(a.retries)
        .arg(flags.join(QLatin1Char(',')), a.output, a.file, QString::fromLatin1(a.sendText));
}

} // namespace

// Lets BoardConfig be a QTest column and pass through QFETCH in writeStoppedEarlySaysWhatWasSent.
Q_DECLARE_METATYPE(BoardConfig)

class TestVmuxctl : public QObject {
    Q_OBJECT

private slots:
    // Each slot ending in _data fills the table that the slot of the same name without the suffix
    // then runs once per row.
    void writePlanOrdersTheSettings();
    void arguments_data();
    void arguments();
    void usageNamesEveryCommandAndStatus();
    void programCommandLine_data();
    void programCommandLine();
    void portFileStems();

    void judging_data();
    void judging();

    void readGivesTheWholeBoard();
    void writeThenVerify();
    void partsOfAPortOrSlotAreCompletedFromTheBoard();
    void answerIsOnlyShownTheReadBackJudges();
    void retries_data();
    void retries();
    void identityOnlyWhenAsked();
    void differencesAreWorded();
    void infoAndSend();
    void writeStoppedEarlySaysWhatWasSent_data();
    void writeStoppedEarlySaysWhatWasSent();
};

void TestVmuxctl::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shape"); // the parsed arguments, or the error
    // The error rows share the shape column: arguments compares either the printed shape or the
    // error message against it.
    const auto row = [](const char *name, const QStringList &args, const char *shape) {
        QTest::newRow(name) << args << QString::fromUtf8(shape);
    };

    // Defaults when nothing else is given: baud 9600, parity 0, one stop bit, a 1000 ms time-out
    // and two retries.
    row("info", {"-p", "COM1", "info"}, "info [COM1] 9600/0/1 t1000 r2 {} o= f= s=");
    // Parity is printed as a number; these rows show none as 0, odd as 1 and even as 2.
    row("everything", {"--port=/dev/ttyUSB0,/tmp/x", "--baud", "19200", "--parity", "even", "--stop", "2",
                       "--timeout", "250", "--retries", "0", "--json", "-q", "verify", "f.json"},
        "verify [/dev/ttyUSB0 /tmp/x] 19200/2/2 t250 r0 {json,quiet} o= f=f.json s=");
    row("options after the command", {"read", "-o", "out.json", "-p", "a"}, "read [a] 9600/0/1 t1000 r2 {} o=out.json f= s=");
    row("several ports, file per port", {"-p", "a,b", "-p", "c", "read", "-o", "b-{port}.json"},
        "read [a b c] 9600/0/1 t1000 r2 {} o=b-{port}.json f= s=");
    row("write flags", {"write", "f", "--no-verify", "--identity", "-p", "a", "--parity=odd"},
        "write [a] 9600/1/1 t1000 r2 {no-verify,identity} o= f=f s=");
    row("identity with a serial number of its own", {"-p", "a", "write", "f", "--identity", "--serial", "00012345"},
        "write [a] 9600/0/1 t1000 r2 {identity,serial=00012345} o= f=f s=");
    row("send", {"-p", "a", "send", "PPPPPP#VAR#"}, "send [a] 9600/0/1 t1000 r2 {} o= f= s=PPPPPP#VAR#");
    row("send text that looks like an option", {"-p", "a", "send", "--", "-x#"}, "send [a] 9600/0/1 t1000 r2 {} o= f= s=-x#");
    row("long names", {"--port", "a", "--quiet", "--output=o.json", "read"}, "read [a] 9600/0/1 t1000 r2 {quiet} o=o.json f= s=");
    row("values that look like options", {"-p", "--", "read", "-o", "-q"}, "read [--] 9600/0/1 t1000 r2 {} o=-q f= s=");
    row("a value holding =", {"--port=a=b", "info"}, "info [a=b] 9600/0/1 t1000 r2 {} o= f= s=");
    row("a dash alone is a word", {"-p", "a", "send", "-"}, "send [a] 9600/0/1 t1000 r2 {} o= f= s=-");
    row("the last of an option counts", {"-p", "a", "--baud", "1200", "--baud=2400", "info"},
        "info [a] 2400/0/1 t1000 r2 {} o= f= s=");
    // Help and version need no port and no command. The shape then shows info, the first entry of
    // the command table.
    row("help", {"-h"}, "info [] 9600/0/1 t1000 r2 {help} o= f= s=");
    row("help outweighs a wrong command", {"frob", "x", "--help"}, "info [] 9600/0/1 t1000 r2 {help} o= f= s=");
    row("version", {"--version"}, "info [] 9600/0/1 t1000 r2 {version} o= f= s=");
    row("version outweighs a wrong command", {"-p", "a", "frob", "--version"}, "info [a] 9600/0/1 t1000 r2 {version} o= f= s=");

    // From here on, each row expects the error text ParseCtlArgs returns instead of parsed
    // arguments.
    row("nothing", {}, "no command given (info, read, write, verify, send or scan)");
    row("no port", {"info"}, "no port given (-p NAME)");
    row("unknown command", {"-p", "a", "frob"}, "unknown command 'frob' (info, read, write, verify, send or scan)");
    row("unknown option", {"-p", "a", "--bogus", "info"}, "unknown option --bogus");
    row("option without value", {"info", "-p"}, "-p needs a value");
    row("baud 0", {"-p", "a", "--baud", "0", "info"}, "--baud: '0' is not a number from 1 to 4000000");
    row("baud text", {"-p", "a", "--baud", "fast", "info"}, "--baud: 'fast' is not a number from 1 to 4000000");
    row("parity", {"-p", "a", "--parity", "mark", "info"}, "--parity: 'mark' is not none, odd or even");
    row("stop", {"-p", "a", "--stop", "1.5", "info"}, "--stop: '1.5' is not 1 or 2");
    row("timeout 0", {"-p", "a", "--timeout", "0", "info"}, "--timeout: '0' is not a number from 1 to 600000");
    row("retries", {"-p", "a", "--retries", "-1", "info"}, "--retries: '-1' is not a number from 0 to 100");
    row("empty port in a list", {"-p", "a,,b", "info"}, "-p: an empty port name");
    row("port twice", {"-p", "a", "--port", "b,a", "info"}, "port a is given twice");
    row("write without file", {"-p", "a", "write"}, "write needs a file");
    row("send without text", {"-p", "a", "send"}, "send needs the command text");
    row("send empty", {"-p", "a", "send", ""}, "send: the command text is empty");
    row("send beyond Latin-1", {"-p", "a", "send", "PPPPPP#€#"}, "send: '€' is not a character of the line (Latin-1)");
    row("extra word", {"-p", "a", "read", "x"}, "read: unexpected 'x'");
    row("-o with info", {"-p", "a", "-o", "f", "info"}, "-o is for read only");
    row("--no-verify with verify", {"-p", "a", "--no-verify", "verify", "f"}, "--no-verify is for write only");
    row("--identity with read", {"-p", "a", "--identity", "read"}, "--identity is for write only");
    // One serial number for every board would be wrong on all but one.
    row("--identity with several ports", {"-p", "a,b", "--identity", "write", "f"},
        "--identity with several ports would give every board the same serial number: write the identity to one "
        "board at a time, each with its own --serial NNNNNNNN");
    row("--identity and --serial with several ports", {"-p", "a", "-p", "b", "--identity", "--serial", "00000001", "write", "f"},
        "--identity with several ports would give every board the same serial number: write the identity to one "
        "board at a time, each with its own --serial NNNNNNNN");
    row("--serial without --identity", {"-p", "a", "--serial", "12345678", "write", "f"},
        "--serial goes with write --identity: it replaces the file's serial number");
    row("--serial with read", {"-p", "a", "--serial", "12345678", "read"},
        "--serial goes with write --identity: it replaces the file's serial number");
    // Each value breaks the eight-digit rule: seven digits, nine digits, a sign, a letter, and the
    // empty string. addRow names each row after its value.
    for (const char *serial : {"1234567", "123456789", "+1234567", "1234567a", ""}) {
        QTest::addRow("--serial '%s'", serial)
            << QStringList{"-p", "a", "--identity", "--serial", serial, "write", "f"}
            << QStringLiteral("--serial: '%1' is not 8 digits (a board's serial number, 00000000 to 99999999)").arg(serial);
    }
    // With several ports every read needs its own output file, so -o must carry {port}; standard
    // output is refused as well.
    row("several ports, one output", {"-p", "a,b", "read", "-o", "x.json"}, "read from several ports needs -o with {port} in the file name");
    row("several ports, standard output", {"-p", "a,b", "read"}, "read from several ports needs -o with {port} in the file name");
    row("flag with a value", {"-p", "a", "--json=1", "info"}, "--json takes no value");
    row("help with a value", {"--help=yes"}, "--help takes no value");
    row("version with a value", {"--version=2"}, "--version takes no value");
    row("version with one dash", {"-version"}, "unknown option -version");
    row("long option as the last word", {"info", "--port"}, "--port needs a value");
    row("-o as the last word", {"-p", "a", "read", "-o"}, "-o needs a value");
    row("--log as the last word", {"-p", "a", "info", "--log"}, "--log needs a value");
    row("--log with no name", {"-p", "a", "--log=", "info"}, "--log needs a file name");
    row("baud with a sign", {"-p", "a", "--baud", "+9600", "info"}, "--baud: '+9600' is not a number from 1 to 4000000");
    row("timeout over ten minutes", {"-p", "a", "--timeout", "600001", "info"},
        "--timeout: '600001' is not a number from 1 to 600000");
    // After "--" every word is a plain word, so "--json" counts as an extra word for info.
    row("nothing is an option after --", {"-p", "a", "--", "info", "--json"}, "info: unexpected '--json'");
    // Only the spellings vmuxctl documents are options.
    row("short name with two dashes", {"--p", "a", "info"}, "unknown option --p");
    row("long name with one dash", {"-p", "a", "-json", "info"}, "unknown option -json");
    row("short options run together", {"-p", "a", "-qh", "info"}, "unknown option -qh");
    row("short option with its value joined", {"-pa", "info"}, "unknown option -pa");
    row("short option with =", {"-p=a", "info"}, "unknown option -p=a");
    row("short flag with =", {"-p", "a", "-q=1", "info"}, "unknown option -q=1");
    row("unknown option with a value", {"-p", "a", "--bogus=3", "info"}, "unknown option --bogus=3");
    // The first mistake on the line is the one told.
    row("bad value before an unknown option", {"-p", "a", "--baud", "0", "--bogus", "info"},
        "--baud: '0' is not a number from 1 to 4000000");
    row("unknown option before a bad value", {"-p", "a", "--bogus", "--baud", "0", "info"}, "unknown option --bogus");
    row("help hides no mistake", {"--help", "--stop", "3"}, "--stop: '3' is not 1 or 2");
    row("version hides no mistake", {"--version", "--bogus"}, "unknown option --bogus");
}

void TestVmuxctl::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shape);
    const CtlArgsResult result = ParseCtlArgs(args);
    // The parser gives exactly one of two things, parsed arguments or an error message: never
    // both, never neither.
    QCOMPARE(result.args.has_value(), result.error.isEmpty());
    QCOMPARE(result.args ? Shape(*result.args) : result.error, shape);
}

void TestVmuxctl::usageNamesEveryCommandAndStatus()
{
    // The usage text must name every command and option form, and must list exit statuses 0 to 4,
    // each at the start of an indented line.
    const QString usage = CtlUsageText();
    for (const char *word : {"info", "read [-o FILE]", "write FILE", "verify FILE", "send TEXT", "--identity", "--serial NNNNNNNN",
                             "--no-verify", "--json", "--quiet", "--timeout MS", "--retries N", "{port}", "--version",
                             "--log FILE", "129, 130, 131, 143"})
        QVERIFY2(usage.contains(QLatin1String(word)), word);
    for (int status = 0; status <= 4; ++status)
        QVERIFY(usage.contains(QStringLiteral("\n  %1  ").arg(status)));
    // -h is honoured both before and after a command word.
    QVERIFY(ParseCtlArgs({"--help"}).args->help);
    QVERIFY(ParseCtlArgs({"-p", "a", "write", "-h"}).args->help);
}

// The program itself, for what needs no port: the usage on standard output
// with status 0, a mistake on standard error with status 2.
void TestVmuxctl::programCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Every mistake ends with this hint after the message, and standard output stays empty.
    const QString tryHelp = QStringLiteral("\nTry 'vmuxctl --help'.\n");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << CtlUsageText() << "";
    QTest::newRow("-h after a command") << QStringList{"-p", "a", "info", "-h"} << 0 << CtlUsageText() << "";
    // VMUX_VERSION_TEXT is a string literal, joined to "vmuxctl " by adjacent-literal
    // concatenation.
    const QString version = QStringLiteral("vmuxctl " VMUX_VERSION_TEXT "\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    // Nothing is opened: the port need not exist.
    QTest::newRow("--version after a command") << QStringList{"-p", "/nonexistent/tty", "read", "--version"} << 0
                                               << version << "";
    // When both flags are given, the usage wins over the version text.
    QTest::newRow("help before version") << QStringList{"--version", "-h"} << 0 << CtlUsageText() << "";
    QTest::newRow("nothing") << QStringList{} << 2 << ""
                             << "vmuxctl: no command given (info, read, write, verify, send or scan)" + tryHelp;
    QTest::newRow("options run together") << QStringList{"-qh"} << 2 << "" << "vmuxctl: unknown option -qh" + tryHelp;
    QTest::newRow("value missing") << QStringList{"info", "-p"} << 2 << "" << "vmuxctl: -p needs a value" + tryHelp;
}

void TestVmuxctl::programCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    // VMUX_CTL_PROGRAM is a string literal naming the built program, started here with the row's
    // arguments.
    program.start(QStringLiteral(VMUX_CTL_PROGRAM), args);
    // Sixty seconds before the test gives up. A crash fails the NormalExit check before the exit
    // code is compared.
    QVERIFY2(program.waitForFinished(60000), "vmuxctl did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // Both streams are compared whole, so an extra line or a missing final newline fails the row.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), out);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
}

void TestVmuxctl::portFileStems()
{
    // The stem is the last part of the path. Spaces and colons become underscores, and a name with
    // no usable last part falls back to "port".
    QCOMPARE(PortFileStem(QStringLiteral("/tmp/ttyVMUX0")), QStringLiteral("ttyVMUX0"));
    QCOMPARE(PortFileStem(QStringLiteral("COM3")), QStringLiteral("COM3"));
    QCOMPARE(PortFileStem(QStringLiteral("/dev/serial/by-id/usb-FTDI a:b")), QStringLiteral("usb-FTDI_a_b"));
    QCOMPARE(PortFileStem(QStringLiteral("/dev/..")), QStringLiteral("port"));
    QCOMPARE(PortFileStem(QStringLiteral("ttyS0/")), QStringLiteral("port"));

    // Ports whose names end alike are told apart by their whole names.
    QCOMPARE(PortFileStems({"/tmp/a/tty0", "/tmp/b/tty0", "COM3", "tty0x"}),
             (QStringList{"tmp_a_tty0", "tmp_b_tty0", "COM3", "tty0x"}));
    // "a b" and "a_b" both become "a_b". The empty list marks a clash that even whole names cannot
    // part, and the parser turns it into the error checked next.
    QCOMPARE(PortFileStems({"a b", "a_b"}), QStringList());
    QCOMPARE(ParseCtlArgs({"-p", "a b,a_b", "read", "-o", "{port}.json"}).error,
             QStringLiteral("-o: two ports would be saved to the same file; name them apart"));
}

void TestVmuxctl::judging_data()
{
    QTest::addColumn<QString>("query"); // "QX1", "COMR0k", "COMP0k"
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("fault"); // empty: taken

    // Eight fields in a fixed order. "MOD:1," takes six bytes and each following "XXX:nnn," takes
    // eight, so index 30 is where "BAC:" starts.
    const QByteArray whole = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";
    QTest::newRow("system whole") << "QX1" << whole << "";
    // Bytes before the first marker are passed over.
    QTest::newRow("system after noise") << "QX1" << QByteArray("\x7f#x" + whole) << "";
    // Index 30 falls between "BAB:120," and "BAC:", so the NUL sits between fields and the reply
    // is still taken.
    QTest::newRow("system NUL between fields") << "QX1" << QByteArray(whole).insert(30, '\0') << "";
    // left(indexOf(",ODM")) drops the last field together with its comma.
    QTest::newRow("system without ODM") << "QX1" << whole.left(whole.indexOf(",ODM")) << "no ODM: marker";
    // Keeps "OTM:01", the first two digits of 010; the markers after it are missing and are named
    // together.
    QTest::newRow("system cut in OTM") << "QX1" << whole.left(whole.indexOf("OTM:") + 6) << "no RTM:, ODM: marker";
    // chopped(1) drops the final "0" of "ODM:020", leaving a two-digit value.
    QTest::newRow("system cut in the last field") << "QX1" << whole.chopped(1) << "a value cut short";
    // indexOf("OTM:") + 5 falls after "OTM:0", inside the value, so here the NUL cuts a value
    // short.
    QTest::newRow("system NUL in a field") << "QX1" << QByteArray(whole).insert(whole.indexOf("OTM:") + 5, '\0')
                                           << "a value cut short";
    QTest::newRow("system bad digit") << "QX1" << QByteArray(whole).replace("MOD:1", "MOD:x")
                                      << "unreadable: 'x' is not a valid integer value";
    QTest::newRow("system mode 7") << "QX1" << QByteArray(whole).replace("MOD:1", "MOD:7")
                                   << "not a value a board holds: mode (item 7 is not in the list)";
    // One field can fail in two ways, and both are named in one message.
    QTest::newRow("system baud 8, stop 2") << "QX1" << QByteArray(whole).replace("BAZ:300", "BAZ:802")
                                           << "not a value a board holds: ports.master.baud (item 8 is not in the list), "
                                              "ports.master.stopBits (item 2 is not in the list)";
    QTest::newRow("system time-out not a number") << "QX1" << QByteArray(whole).replace("RTM:050", "RTM:0-5")
                                                  << "not a value a board holds: timeouts.pollingInterval (not 0 to 999)";
    // A reply with no markers at all names all eight as missing.
    QTest::newRow("system a plain answer") << "QX1" << QByteArray("OK") << "no MOD:, BAZ:, BAA:, BAB:, BAC:, OTM:, RTM:, ODM: marker";

    QTest::newRow("command whole") << "COMR03" << QByteArray("COMR03:1,08,0103000000044409") << "";
    QTest::newRow("command empty") << "COMR03" << QByteArray("COMR03:0,00,") << "";
    QTest::newRow("command cut short") << "COMR03" << QByteArray("COMR03:1,08,0103000000") << "a value cut short";
    // A count of "0" would read as no command at all.
    QTest::newRow("count cut by the end") << "COMR03" << QByteArray("COMR03:1,0") << "a value cut short";
    // The explicit length of 29 keeps the NUL and what follows it; built from the char pointer
    // alone, the array would stop at the NUL.
    QTest::newRow("count cut by a NUL") << "COMR03" << QByteArray("COMR03:1,0\0" "8,0103000000044409", 29)
                                        << "a value cut short";
    // A reply with the right marker shape but another slot number is told apart from a missing
    // marker.
    QTest::newRow("command of another slot") << "COMR03" << QByteArray("COMR04:1,08,0103000000044409") << "a reply for slot 4";
    QTest::newRow("command without marker") << "COMR03" << QByteArray("OK") << "no COMR03: marker";
    QTest::newRow("command marker cut by the end") << "COMR03" << QByteArray("COMR03") << "no COMR03: marker";
    QTest::newRow("command count not decimal") << "COMR03" << QByteArray("COMR03:1,0A,01")
                                               << "unreadable: '0A' is not a valid integer value";
    QTest::newRow("command enable 2") << "COMR03" << QByteArray("COMR03:2,01,01")
                                      << "not a value a board holds: slot 3 enable (item 2 is not in the list)";
    QTest::newRow("command not hex") << "COMR03" << QByteArray("COMR03:1,02,01G3")
                                     << "not a value a board holds: slot 3 command (not only hex digits)";

    QTest::newRow("header whole") << "COMP02" << QByteArray("COMP02:0a0308") << "";
    QTest::newRow("header cut short") << "COMP02" << QByteArray("COMP02:0103") << "a value cut short";
    QTest::newRow("header not hex") << "COMP02" << QByteArray("COMP02:01030G")
                                    << "not a value a board holds: slot 2 header (byte 3 is not two hex digits)";
    QTest::newRow("header of another slot") << "COMP02" << QByteArray("COMP09:010308") << "a reply for slot 9";
    // "COMP00" is not read as any slot's reply.
    QTest::newRow("header slot 0 is no marker") << "COMP02" << QByteArray("COMP00:010308") << "no COMP02: marker";
}

void TestVmuxctl::judging()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, reply);
    QFETCH(QString, fault);
    // The slot is the query's last character: "COMR03" gives 3. "QX1" gives 1, which
    // JudgeSystemParameters never receives. Only slots 1 to 9 fit in one character.
    const int slot = query.right(1).toInt();
    const ReadBackJudgement judgement = query == QLatin1String("QX1") ? JudgeSystemParameters(reply)
        : query.startsWith(QLatin1String("COMR")) ? JudgeMeterCommand(slot, reply)
                                                  : JudgeResponseHeader(slot, reply);
    QCOMPARE(judgement.fault, fault);
    // ok and an empty fault always go together.
    QCOMPARE(judgement.ok, fault.isEmpty());
}

void TestVmuxctl::readGivesTheWholeBoard()
{
    Board board;
    // A board that is not as it left the factory, so nothing read can come
    // from defaults.
    board.line.device.feed("TOWRAV#MOD:2#TOWRAV#BAC:621#TOWRAV#ODM:123#TOWRAV#COMW3:1,12A1B2C3D4E5F6#"
                           "TOWRAV#COMP07:FFEE0D#");
    const BoardOutcome outcome = board.Job().Read();
    QCOMPARE(ExitStatus(outcome), CtlDone);
    QVERIFY(outcome.config);
    const BoardConfig &c = *outcome.config;
    QCOMPARE(c.mode, 2);
    QCOMPARE(c.port(Port::C), (PortConfig{57600, 2, 2}));
    QCOMPARE(c.port(Port::B), (PortConfig{2400, 2, 1}));
    QCOMPARE(c.readTimeout, 123);
    // Only the read time-out was changed, so the mode 0 time-out still holds the factory 10 that
    // answerIsOnlyShownTheReadBackJudges also reads.
    QCOMPARE(c.mode0Timeout, 10);
    // slotList is zero-based: index 2 is slot 3 and index 6 is slot 7.
    QCOMPARE(c.slotList.size(), 9);
    QCOMPARE(c.slotList[2].command, QByteArray("A1B2C3D4E5F6"));
    QCOMPARE(c.slotList[2].enabled, true);
    QCOMPARE(c.slotList[1].enabled, false);
    QCOMPARE(c.slotList[6].header, (std::array<QByteArray, 3>{"FF", "EE", "0D"}));
    // A read leaves serial and inspector empty; identityOnlyWhenAsked shows that a board does not
    // tell its identity.
    QVERIFY(!c.identitySerial && !c.inspector);
    QCOMPARE(outcome.summary, QStringLiteral("read: mode; ports master, A, B, C; 3 time-outs; slots 1 to 9"));

    // Nineteen queries, nothing else, each reported once.
    QCOMPARE(board.line.sent.size(), 19);
    // Every command is a query: it starts with "PPPPPP#" and carries no colon, so no value was
    // written to the board.
    for (const QByteArray &command : board.line.sent)
        QVERIFY2(command.startsWith("PPPPPP#") && !command.contains(':'), command.constData());
    QCOMPARE(board.reports.size(), 19);
    // Nineteen is one system query plus a header query and a command query for each of nine slots.
    // With the header asked first, as in the write's read-backs, the seventh report is slot 3's
    // command.
    QCOMPARE(board.reports[6].step, 7);
    QCOMPARE(board.reports[6].steps, 19);
    QCOMPARE(board.reports[6].label, QStringLiteral("slot 3 meter read command"));
    QCOMPARE(board.reports[6].outcome, QStringLiteral("ok"));
}

void TestVmuxctl::writeThenVerify()
{
    Board board;
    // Port A gives all three settings and slot 2 gives its enable and an empty command, so nothing
    // needs reading before the write. Lower-case hex in the file goes out in upper case.
    const BoardConfig file = Config(R"({"format": "vellumar-mux", "version": 1, "mode": 0,
        "ports": {"master": {"baud": 115200, "parity": "odd", "stopBits": 2},
                  "A": {"baud": 1200, "parity": "even", "stopBits": 1}},
        "timeouts": {"mode0": 5, "pollingInterval": 999, "readTimeout": 1},
        "slots": [{"slot": 9, "enabled": true, "command": "0a0b", "header": ["aa", "0B", "cc"]},
                  {"slot": 2, "enabled": false, "command": ""}]})");
    const BoardOutcome written = board.Job().Write(file);
    QCOMPARE(ExitStatus(written), CtlDone);
    QCOMPARE(written.summary, QStringLiteral("written and verified: mode; ports master, A; 3 time-outs; slots 2, 9"));
    const vmuxsim::DeviceState &s = board.line.device.state();
    QCOMPARE(s.mode, 0);
    // Line settings are compared in the device's own form. Port B is not in the file and keeps its
    // factory settings.
    QCOMPARE(s.ports[vmuxsim::Master], (vmuxsim::LineSettings{7, 1, 1}));
    QCOMPARE(s.ports[vmuxsim::PortA], (vmuxsim::LineSettings{0, 2, 0}));
    QCOMPARE(s.ports[vmuxsim::PortB], vmuxsim::DeviceState::factory().ports[vmuxsim::PortB]);
    QCOMPARE(s.timeouts, (std::array<int, 3>{5, 999, 1}));
    QCOMPARE(s.meterSlots[8].payload, std::string("0A0B"));
    QCOMPARE(s.meterSlots[8].enable, 1);
    QCOMPARE(s.meterSlots[8].header, (std::array<std::string, 3>{"AA", "0B", "CC"}));
    QCOMPARE(s.meterSlots[1].payload, std::string());

    // Settings first, in file order, then only the read-backs the file needs.
    const QList<QByteArray> expected{
        "TOWRAV#MOD:0#", "TOWRAV#BAZ:711#", "TOWRAV#BAA:020#", "TOWRAV#OTM:005#", "TOWRAV#RTM:999#",
        "TOWRAV#ODM:001#", "TOWRAV#COMW9:1,040A0B#", "TOWRAV#COMP09:AA0BCC#", "TOWRAV#COMW2:0,00#",
        "PPPPPP#QX1#", "PPPPPP#COMR02#", "PPPPPP#COMP09#", "PPPPPP#COMR09#"};
    // Slot 2's header is not in the file, so it is not read back. Slot 9 gets both its header and
    // its command query.
    QCOMPARE(board.line.sent, expected);
    QCOMPARE(board.reports.last().step, expected.size());

    board.line.sent.clear();
    // Verify alone sends only the four read-backs seen at the end of the write above.
    QCOMPARE(ExitStatus(board.Job().Verify(file)), CtlDone);
    QCOMPARE(board.line.sent.size(), 4);

    // --no-verify writes and reads nothing back.
    board.line.sent.clear();
    JobSettings noVerify;
    noVerify.verify = false;
    const BoardOutcome unverified = board.Job(noVerify).Write(file);
    QCOMPARE(ExitStatus(unverified), CtlDone);
    QVERIFY(unverified.summary.startsWith(QLatin1String("written, not verified: ")));
    QVERIFY(std::none_of(board.line.sent.begin(), board.line.sent.end(),
                         [](const QByteArray &c) { return c.startsWith("PPPPPP#"); }));

    // The board changed behind the file's back.
    board.line.device.feed("TOWRAV#BAA:320#TOWRAV#COMP09:AA0BCD#");
    // Port A's baud and slot 9's third header byte now differ from the file. Each becomes one line
    // of details, and the summary counts them.
    const BoardOutcome verified = board.Job().Verify(file);
    QCOMPARE(ExitStatus(verified), CtlDiffers);
    QCOMPARE(verified.summary, QStringLiteral("2 differences"));
    QCOMPARE(verified.details, (QStringList{QStringLiteral("ports.A.baud: file 1200, board 9600"),
                                            QStringLiteral("slot 9 header: file AA 0B CC, board AA 0B CD")}));
}

void TestVmuxctl::partsOfAPortOrSlotAreCompletedFromTheBoard()
{
    Board board;
    // The board first gets a non-factory port B and slot 4, so values completed from the board can
    // be told apart from defaults.
    board.line.device.feed("TOWRAV#BAB:521#TOWRAV#COMW4:1,04ABCD#");
    const BoardConfig file = Config(R"({"format": "vellumar-mux", "version": 1,
        "ports": {"B": {"baud": 4800}},
        "slots": [{"slot": 4, "enabled": false}, {"slot": 5, "command": "01"}]})");
    // Port B gives only its baud and slot 4 only its enable, so the job reads the system
    // parameters and both slots' commands before writing, as the first three commands show.
    QCOMPARE(ExitStatus(board.Job().Write(file)), CtlDone);
    const vmuxsim::DeviceState &s = board.line.device.state();
    QCOMPARE(s.ports[vmuxsim::PortB], (vmuxsim::LineSettings{2, 2, 1}));
    QCOMPARE(s.meterSlots[3].enable, 0);
    QCOMPARE(s.meterSlots[3].payload, std::string("ABCD"));
    QCOMPARE(s.meterSlots[4].enable, 0); // slot 5 was closed and stays so
    QCOMPARE(s.meterSlots[4].payload, std::string("01"));
    // The completed writes carry what was read: port B's other settings stay as the board had
    // them, and slot 4 keeps its payload with enable now 0.
    QCOMPARE(board.line.sent.mid(0, 5), (QList<QByteArray>{"PPPPPP#QX1#", "PPPPPP#COMR04#", "PPPPPP#COMR05#",
                                                           "TOWRAV#BAB:221#", "TOWRAV#COMW4:0,04ABCD#"}));
    QCOMPARE(board.line.sent.at(5), QByteArray("TOWRAV#COMW5:0,0201#"));
}

void TestVmuxctl::answerIsOnlyShownTheReadBackJudges()
{
    const BoardConfig file = Config(R"({"format": "vellumar-mux", "version": 1, "mode": 2})");

    // Refused in words but taken: verified.
    Board saysNo;
    // Only the first command, the mode, is scripted. The device takes it, and the read-back that
    // follows is answered plainly.
    saysNo.line.script << MemoryLine::ObeyAndAnswer("ERR");
    const BoardOutcome taken = saysNo.Job().Write(file);
    QCOMPARE(ExitStatus(taken), CtlDone);
    // The answer appears in the step report but does not decide the outcome; the read-back of the
    // mode does.
    QCOMPARE(saysNo.reports.first().outcome, QStringLiteral("answered \"ERR\""));

    // "OK" but not taken: a difference.
    Board saysYes;
    // Reply never feeds the device, so the mode stays at its factory 1 and the read-back finds it.
    saysYes.line.script << MemoryLine::Reply("OK");
    const BoardOutcome notTaken = saysYes.Job().Write(file);
    QCOMPARE(ExitStatus(notTaken), CtlDiffers);
    QCOMPARE(notTaken.summary, QStringLiteral("written, but 1 difference on reading back"));
    QCOMPARE(notTaken.details, QStringList{QStringLiteral("mode: file 2, board 1")});

    // The device itself refuses a zero time-out: told as a difference.
    Board zero;
    // Nothing is scripted: the plain device gets the zero, and the read-back shows it kept 10.
    const BoardOutcome refused = zero.Job().Write(Config(R"({"format": "vellumar-mux", "version": 1, "timeouts": {"mode0": 0}})"));
    QCOMPARE(ExitStatus(refused), CtlDiffers);
    QCOMPARE(refused.details, QStringList{QStringLiteral("timeouts.mode0: file 0, board 10")});
}

void TestVmuxctl::retries_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<MemoryLine::Step>>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("outcomes"); // of the read-back step, in order

    using M = MemoryLine;
    const QString verified = QStringLiteral("matches the file: slot 3");
    // Only the first try is scripted. The plain device answers the second, and its slot 3 header
    // matches the file's 03 03 08.
    QTest::newRow("other slot, then right") << 2 << QList<M::Step>{M::Reply("COMP04:010308")} << int(CtlDone) << verified
                                            << QStringList{"retry: a reply for slot 4", "ok"};
    // retries = 2 allows three tries: two scripted silences, then the third try is left to the
    // plain device.
    QTest::newRow("nothing twice, then right") << 2 << QList<M::Step>{M::Nothing(), M::Nothing()} << int(CtlDone) << verified
                                               << QStringList{"retry: no reply", "retry: no reply", "ok"};
    QTest::newRow("nothing three times") << 2 << QList<M::Step>{M::Nothing(), M::Nothing(), M::Nothing()}
                                         << int(CtlNoAnswer) << "slot 3 response header: no reply after 3 tries"
                                         << QStringList{"retry: no reply", "retry: no reply", "failed: no reply"};
    // With no retries a single bad reply fails the step, and the summary says "1 try".
    QTest::newRow("no retries, cut short") << 0 << QList<M::Step>{M::Reply("COMP03:01")} << int(CtlNoAnswer)
                                           << "slot 3 response header: a value cut short after 1 try"
                                           << QStringList{"failed: a value cut short"};
    // A damaged reply is no reply, whatever it holds: it is asked again.
    QTest::newRow("damaged, then right") << 2 << QList<M::Step>{M::Damaged("COMP03:030308")} << int(CtlDone) << verified
                                         << QStringList{"retry: a damaged reply", "ok"};
    QTest::newRow("damaged three times") << 2 << QList<M::Step>{M::Damaged("COMP03:030308"), M::Nothing(), M::Damaged("COMP03:030308")}
                                         << int(CtlNoAnswer) << "slot 3 response header: a damaged reply after 3 tries"
                                         << QStringList{"retry: a damaged reply", "retry: no reply", "failed: a damaged reply"};
    // A lost line ends the job at once, although one retry was still left.
    QTest::newRow("lost") << 2 << QList<M::Step>{M::Reply("garbage"), M::Gone()} << int(CtlNoAnswer)
                          << "slot 3 response header: the line was lost (unplugged?)"
                          << QStringList{"retry: no COMP03: marker", "failed: the line was lost"};
    // A line that never goes quiet is not asked again.
    QTest::newRow("streaming") << 2 << QList<M::Step>{M::Streaming()} << int(CtlNoAnswer)
                               << "slot 3 response header: the line never went quiet (a device streaming?)"
                               << QStringList{"failed: the line never went quiet"};
    // The flag set during the first try lets that try finish. The retry is then reported as not
    // sent and never reaches the line.
    QTest::newRow("a signal while waiting: no retry") << 2 << QList<M::Step>{M::WithSignal(SIGINT, M::Nothing())}
                                                      << int(CtlInterrupted)
                                                      << "interrupted by SIGINT before slot 3 response header"
                                                      << QStringList{"retry: no reply", "not sent: SIGINT"};
}

void TestVmuxctl::retries()
{
    QFETCH(int, retries);
    QFETCH(QList<MemoryLine::Step>, script);
    QFETCH(int, status);
    QFETCH(QString, summary);
    QFETCH(QStringList, outcomes);

    Board board;
    // The script replaces whatever the line held. stopFlag is reset so that a signal left over
    // from an earlier row does not stop this one.
    board.line.script = script;
    stopFlag.store(0);
    JobSettings settings;
    settings.retries = retries;
    // The job reads the same atomic that the scripted steps store into.
    settings.stop = &stopFlag;
    BoardOutcome outcome = board.Job(settings).Verify(
        Config(R"({"format": "vellumar-mux", "version": 1, "slots": [{"slot": 3, "header": ["03", "03", "08"]}]})"));
    // Puts the outcome into the words vmuxctl prints before its summary is compared.
    InCommandLineWords(outcome);
    QCOMPARE(int(ExitStatus(outcome)), status);
    QCOMPARE(outcome.summary, summary);
    QStringList seen;
    for (const StepReport &report : board.reports)
        seen << report.outcome;
    QCOMPARE(seen, outcomes);
    // Steps reported as "not sent" never reached the line, so they are subtracted: the signal row
    // has two outcomes and one command sent.
    const auto notSent = std::count_if(outcomes.begin(), outcomes.end(),
                                       [](const QString &o) { return o.startsWith(QLatin1String("not sent")); });
    QCOMPARE(board.line.sent.size(), outcomes.size() - notSent);
}

void TestVmuxctl::identityOnlyWhenAsked()
{
    const BoardConfig file = Config(R"({"format": "vellumar-mux", "version": 1, "mode": 1,
        "identity": {"serial": 12345678, "inspector": "7"}})");

    Board without;
    const BoardOutcome left = without.Job().Write(file);
    QCOMPARE(ExitStatus(left), CtlDone);
    // Without --identity the board keeps its factory serial, and the details say why.
    QCOMPARE(without.line.device.state().boardSerial, std::string("00000000"));
    QVERIFY(std::none_of(without.line.sent.begin(), without.line.sent.end(),
                         [](const QByteArray &c) { return c.contains("PCBSN"); }));
    QCOMPARE(left.details, QStringList{QStringLiteral("identity: in the file but not written (give --identity to write it)")});

    Board with;
    JobSettings identity;
    identity.identity = true;
    const BoardOutcome written = with.Job(identity).Write(file);
    QCOMPARE(ExitStatus(written), CtlDone);
    // The inspector "7" goes out padded to three digits, under the same prefix the queries use.
    QVERIFY(with.line.sent.contains("PPPPPP#PCBSN:12345678,007#"));
    QCOMPARE(with.line.device.state().boardSerial, std::string("12345678"));
    QCOMPARE(with.line.device.state().inspector, std::string("007"));
    QCOMPARE(written.details, QStringList{QStringLiteral("identity: written; a board does not tell it, so it was not verified")});

    // Half an identity cannot be written: refused before anything is sent.
    Board half;
    // A serial without an inspector is refused as a usage mistake before any command is sent.
    const BoardOutcome refused = half.Job(identity).Write(
        Config(R"({"format": "vellumar-mux", "version": 1, "mode": 1, "identity": {"serial": 5}})"));
    QCOMPARE(ExitStatus(refused), CtlUsage);
    QVERIFY(half.line.sent.isEmpty());
}

void TestVmuxctl::differencesAreWorded()
{
    const BoardConfig file = Config(R"({"format": "vellumar-mux", "version": 1, "mode": 2,
        "ports": {"C": {"baud": 19200, "parity": "odd", "stopBits": 1}},
        "timeouts": {"readTimeout": 20},
        "slots": [{"slot": 1, "enabled": true, "command": "0103", "header": ["01", "03", "08"]}]})");
    // A copy of the file, edited into what a board might have answered.
    BoardConfig board = file;
    // An empty mode stands for a value that was not read, and it is worded "not read".
    board.mode.reset();
    board.port(Port::C)->baud = 38400;
    board.port(Port::C)->parity = 2;
    board.slotList[0].enabled = false;
    board.slotList[0].command = QByteArray();
    board.slotList[0].header = std::array<QByteArray, 3>{"02", "03", "08"};
    // The differences keep a fixed order: mode, then the port's fields, then the slot's enabled,
    // command and header.
    QCOMPARE(Differences(file, board), (QStringList{
        QStringLiteral("mode: file 2, board: not read"),
        QStringLiteral("ports.C.baud: file 19200, board 38400"),
        QStringLiteral("ports.C.parity: file odd, board even"),
        QStringLiteral("slot 1 enabled: file true, board false"),
        QStringLiteral("slot 1 command: file 0103, board (empty)"),
        QStringLiteral("slot 1 header: file 01 03 08, board 02 03 08"),
    }));
    QVERIFY(Differences(file, file).isEmpty());
    // What the file leaves out is not compared.
    QVERIFY(Differences(Config(R"({"format": "vellumar-mux", "version": 1})"), board).isEmpty());
}

void TestVmuxctl::infoAndSend()
{
    Board board;
    // Info is one query, and the plain device's reply comes back whole.
    const BoardOutcome info = board.Job().Info();
    QCOMPARE(ExitStatus(info), CtlDone);
    QCOMPARE(info.reply, QByteArray("VELLUMAR MUX V1.0 OK"));

    // A raw command goes out once, even when nothing answers.
    board.line.script << MemoryLine::Nothing();
    // A send goes out once and is not retried, so the line now holds two commands: the info query
    // and this one.
    const BoardOutcome silent = board.Job().Send("TOWRAV#MOD:2#");
    QCOMPARE(ExitStatus(silent), CtlNoAnswer);
    QCOMPARE(silent.summary, QStringLiteral("send: no reply after 1 try"));
    QCOMPARE(board.line.sent.last(), QByteArray("TOWRAV#MOD:2#"));
    QCOMPARE(board.line.sent.size(), 2);

    // A reply the line's loss cut off is no reply: never "answered", never asked again.
    board.line.script << MemoryLine::GoneDuring("VELLUMAR M");
    // The ten bytes that came are counted in the summary but not kept as the reply, and the query
    // is not sent again.
    const BoardOutcome cut = board.Job().Info();
    QCOMPARE(ExitStatus(cut), CtlNoAnswer);
    QCOMPARE(cut.summary, QStringLiteral("communication query: the line was lost during the reply (10 bytes came)"));
    QVERIFY(cut.lineLost);
    QVERIFY(cut.reply.isEmpty());
    QCOMPARE(board.line.sent.size(), 3);
}

// A write that stops before every setting was answered names what the
// board answered and what it never got, in the words of the file's summary;
// a write stopped before its first setting, or after its last, has nothing
// partly written to tell.
void TestVmuxctl::writeStoppedEarlySaysWhatWasSent_data()
{
    // Each row gives the file, whether the identity is written, the line's script, and what the
    // outcome must say.
    QTest::addColumn<BoardConfig>("file");
    QTest::addColumn<bool>("identity");
    QTest::addColumn<QList<MemoryLine::Step>>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("stopped"); // the failed step, when the summary says more; empty: the summary
    QTest::addColumn<QString>("note"); // empty: none
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("notSent");
    QTest::addColumn<int>("commands"); // that went out

    using M = MemoryLine;
    // The rows count 26 settings for this board: 1 mode + 4 ports + 3 time-outs + 9 slots with a
    // command and a header each.
    const BoardConfig whole = WholeBoard();
    const QStringList all{"mode", "ports master, A, B, C", "3 time-outs", "slots 1 to 9"};
    // At(6): five settings go through, then the sixth command, the mode 0 time-out after the mode
    // and four ports, finds the line gone. Six commands went out.
    QTest::newRow("line lost after the ports")
        << whole << false << M::At(6, {M::Gone()}) << int(CtlNoAnswer)
        << "the line was lost after 5 of 26 settings; the board may hold some new values and some old ones: "
           "write it again."
        << "mode 0 time-out: the line was lost (unplugged?)"
        << "the board may be partly written: sent mode, ports master, A, B, C; not sent: 3 time-outs, slots 1 to 9. "
           "Write it again."
        << QStringList{"mode", "ports master, A, B, C"} << QStringList{"3 time-outs", "slots 1 to 9"} << 6;
    // Slot 3's command was answered, its header not: the slot is in both lists.
    QTest::newRow("line lost during a setting's reply")
        << whole << false << M::At(6, {M::GoneDuring("O")}) << int(CtlNoAnswer)
        << "the line was lost after 5 of 26 settings; the board may hold some new values and some old ones: "
           "write it again."
        << "mode 0 time-out: the line was lost during the reply (1 byte came)"
        << "the board may be partly written: sent mode, ports master, A, B, C; not sent: 3 time-outs, slots 1 to 9. "
           "Write it again."
        << QStringList{"mode", "ports master, A, B, C"} << QStringList{"3 time-outs", "slots 1 to 9"} << 6;
    // The count behind At(14): 1 + 4 + 3 = 8 commands, slots 1 and 2 take 9 to 12, and slot 3's
    // command is 13. The fourteenth, its header, fails three times, for 16 commands.
    QTest::newRow("no reply to slot 3's header")
        << whole << false << M::At(14, {M::Nothing(), M::Nothing(), M::Nothing()}) << int(CtlNoAnswer)
        << "slot 3 response header: no reply after 3 tries" << QString()
        << "the board may be partly written: sent mode, ports master, A, B, C, 3 time-outs, slots 1 to 3; "
           "not sent: slots 3 to 9. Write it again."
        << QStringList{"mode", "ports master, A, B, C", "3 time-outs", "slots 1 to 3"} << QStringList{"slots 3 to 9"}
        << 16;
    // The very first command is lost: nothing was sent, every part is listed as not sent, and one
    // command is counted.
    QTest::newRow("line lost at the first setting")
        << whole << false << M::At(1, {M::Gone()}) << int(CtlNoAnswer)
        << "the line was lost after 0 of 26 settings; the board may hold some new values and some old ones: "
           "write it again."
        << "mode: the line was lost (unplugged?)"
        << "the board may be partly written: sent nothing; not sent: mode, ports master, A, B, C, 3 time-outs, "
           "slots 1 to 9. Write it again."
        << QStringList() << all << 1;
    // The seventh command is the second time-out, the polling interval. Streaming is not retried,
    // so seven commands went out.
    QTest::newRow("a streaming line at a time-out")
        << whole << false << M::At(7, {M::Streaming()}) << int(CtlNoAnswer)
        << "polling interval: the line never went quiet (a device streaming?)" << QString()
        << "the board may be partly written: sent mode, ports master, A, B, C, 1 time-out; not sent: 2 time-outs, "
           "slots 1 to 9. Write it again."
        << QStringList{"mode", "ports master, A, B, C", "1 time-out"} << QStringList{"2 time-outs", "slots 1 to 9"} << 7;
    // The exchange under way is finished; the next one never goes out.
    QTest::newRow("SIGTERM while the mode is set")
        << whole << false << M::At(1, {M::WithSignal(SIGTERM, M::Obey())}) << int(CtlTerminated)
        << "interrupted by SIGTERM before master port" << QString()
        << "the board may be partly written: sent mode; not sent: ports master, A, B, C, 3 time-outs, slots 1 to 9. "
           "Write it again."
        << QStringList{"mode"} << QStringList{"ports master, A, B, C", "3 time-outs", "slots 1 to 9"} << 1;
    // All 26 settings go out. The 27th command, the system-parameter read-back, is obeyed while
    // SIGINT is flagged, so the job stops before slot 1's header query, with no partly-written
    // note.
    QTest::newRow("SIGINT while reading back: all was sent")
        << whole << false << M::At(27, {M::WithSignal(SIGINT, M::Obey())}) << int(CtlInterrupted)
        << "interrupted by SIGINT before slot 1 response header" << QString() << QString() << all << QStringList() << 27;
    // A port given in part is completed from the board first: nothing had
    // gone out when that reading failed.
    QTest::newRow("unreadable before the first setting")
        << Config(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "ports": {"C": {"baud": 38400}}})") << false
        << QList<M::Step>{M::Reply("garbage"), M::Reply("garbage"), M::Reply("garbage")} << int(CtlNoAnswer)
        << "system parameters: no MOD:, BAZ:, BAA:, BAB:, BAC:, OTM:, RTM:, ODM: marker after 3 tries" << QString()
        << QString() << QStringList() << QStringList{"mode", "ports C"} << 3;
    // Mode and identity are the only two settings, and At(2) loses the line on the identity
    // command.
    QTest::newRow("the identity not sent")
        << Config(R"({"format": "vellumar-mux", "version": 1, "mode": 2, "identity": {"serial": 5, "inspector": "7"}})")
        << true << M::At(2, {M::Gone()}) << int(CtlNoAnswer)
        << "the line was lost after 1 of 2 settings; the board may hold some new values and some old ones: "
           "write it again."
        << "board identity: the line was lost (unplugged?)"
        << "the board may be partly written: sent mode; not sent: identity. Write it again." << QStringList{"mode"}
        << QStringList{"identity"} << 2;
}

void TestVmuxctl::writeStoppedEarlySaysWhatWasSent()
{
    QFETCH(BoardConfig, file);
    QFETCH(bool, identity);
    QFETCH(QList<MemoryLine::Step>, script);
    QFETCH(int, status);
    QFETCH(QString, summary);
    QFETCH(QString, stopped);
    QFETCH(QString, note);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, notSent);
    QFETCH(int, commands);

    Board board;
    // As in retries: a fresh script and a cleared stopFlag for every row.
    board.line.script = script;
    stopFlag.store(0);
    JobSettings settings;
    settings.identity = identity;
    settings.stop = &stopFlag;
    BoardOutcome outcome = board.Job(settings).Write(file);
    InCommandLineWords(outcome);
    QCOMPARE(int(ExitStatus(outcome)), status);
    QCOMPARE(outcome.summary, summary);
    // stopReason equals the summary unless the row names the failed step separately.
    QCOMPARE(outcome.stopReason, stopped.isEmpty() ? summary : stopped);
    QCOMPARE(outcome.details.filter(QStringLiteral("partly written")), note.isEmpty() ? QStringList() : QStringList{note});
    // Where the summary tells the board's state, the step that failed comes first among the details.
    if (!stopped.isEmpty())
        QCOMPARE(outcome.details, (QStringList{stopped, note}));
    // written is present even when nothing went out, so sent and notSent can be checked on every
    // row.
    QVERIFY(outcome.written);
    // ContentsParts yields the same part names the summary uses, such as "ports master, A, B, C".
    QCOMPARE(ContentsParts(outcome.written->sent), sent);
    QCOMPARE(ContentsParts(outcome.written->notSent), notSent);
    QCOMPARE(board.line.sent.size(), commands);
}

void TestVmuxctl::writePlanOrdersTheSettings()
{
    // Port A and slot 3 given in part are completed from the board first;
    // the settings go in the board's order, the identity last.
    const BoardConfig file = Config(R"({"format": "vellumar-mux", "version": 1, "mode": 1,
        "ports": {"C": {"baud": 9600, "parity": "none", "stopBits": 1}, "A": {"baud": 19200}},
        "timeouts": {"readTimeout": 30},
        "slots": [{"slot": 3, "enabled": true}, {"slot": 2, "header": ["01", "02", "03"]}],
        "identity": {"serial": 12345678, "inspector": "7"}})");
    using K = WriteStep::Kind;
    // One tuple per step. Fields that do not apply to a kind hold Master, Mode0 and 0, as the
    // expected list shows.
    const auto kinds = [](const WriteSchedule &plan) {
        QList<std::tuple<K, Port, Timeout, int>> out;
        for (const WriteStep &step : plan.steps)
            out << std::tuple{step.kind, step.port, step.timeout, step.slot};
        return out;
    };
    // Port A is partial, so the plan reads the system parameters first. Slot 3 lacks its command,
    // so that is read too; slot 2's header is whole and needs no reading.
    const WriteSchedule plan = PlanWrite(file, true, true);
    QVERIFY(plan.before.systemParameters);
    QCOMPARE(plan.before.commandSlots, QList<int>{3});
    // Port A goes before port C although the file names C first: the order is the board's, not the
    // file's.
    QCOMPARE(kinds(plan), (QList<std::tuple<K, Port, Timeout, int>>{
                              {K::Mode, Port::Master, Timeout::Mode0, 0},
                              {K::Port, Port::A, Timeout::Mode0, 0},
                              {K::Port, Port::C, Timeout::Mode0, 0},
                              {K::Timeout, Port::Master, Timeout::ReadTimeout, 0},
                              {K::SlotCommand, Port::Master, Timeout::Mode0, 3},
                              {K::SlotHeader, Port::Master, Timeout::Mode0, 2},
                              {K::Identity, Port::Master, Timeout::Mode0, 0},
                          }));
    QVERIFY(plan.identity);
    QVERIFY(plan.after.systemParameters);
    QCOMPARE(plan.after.commandSlots, QList<int>{3});
    QCOMPARE(plan.after.headerSlots, QList<int>{2});
    // Not asked for, the identity is no step; not verifying reads nothing back.
    const WriteSchedule bare = PlanWrite(file, false, false);
    // Only the identity step drops out when both flags are false.
    QCOMPARE(bare.steps.size(), plan.steps.size() - 1);
    QVERIFY(!bare.identity);
    QVERIFY(!bare.after.systemParameters && bare.after.commandSlots.isEmpty() && bare.after.headerSlots.isEmpty());
}

// Builds a main that runs TestVmuxctl without a GUI application. The .moc include supplies the
// meta-object code for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestVmuxctl)
#include "tst_vmuxctl.moc"
