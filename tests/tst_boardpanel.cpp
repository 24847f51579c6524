// Read board, Write board and Verify board through the real window against
// the device simulator: what lands in the controls, what the board ends up
// holding, what the operator is told, and that a line fault or a cancel
// never leaves a wrong value or a half-working panel behind.
#include "boarddifferences.h"
#include "boardfile.h"
#include "boardjob.h"
#include "boardline.h"
#include "boardpress.h"
#include "configfields.h"
#include "controls.h"
#include "preload.h"
#include "recorder.h"
#include "simprogram.h"
#include "tcomm.h"
#include "tform1.h"
#include "trafficlog.h"
#include "wholeboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The panel on a simulator that holds `board`.
struct Rig {
    SimProgram sim;
    MessageRecorder recorder;
    TForm1 form;
    QTemporaryDir dir;

    explicit Rig(const std::optional<BoardConfig> &board = WholeBoard(), const QStringList &options = {})
        : sim(options)
    {
        if (sim.path.isEmpty())
            qFatal("the simulator did not start");
        if (board && !PreloadBoard(sim.link, *board))
            qFatal("the simulator did not take the board");
        if (!OpenLinkOn(form, sim.link))
            qFatal("the panel did not open the simulator's line");
    }

    QPushButton *button(const char *name) { return Find<QPushButton>(form, name); }
    QString status() { return Find<QLabel>(form, "StatusLine")->text(); }
    // Pressed as the operator does; a board run is waited for to its end.
    void press(const char *name)
    {
        if (!PressAndAwaitRun(form, button(name)))
            qFatal("%s: the run did not end", name);
    }

    // What the controls hold, through the panel's own Save: start-up values
    // stay out of it.
    BoardConfig shown()
    {
        const QString path = dir.filePath(QStringLiteral("shown.json"));
        if (!form.SaveTo(path))
            qFatal("the panel could not save");
        return *LoadBoardFile(path).config;
    }

    QStringList origins()
    {
        QStringList out;
        for (const QString &name : ReadBackControls())
            out << Find<QWidget>(form, name)->property("origin").toString();
        return out;
    }

    // The commands the run sent, as the traffic log holds them.
    QList<QByteArray> sent()
    {
        TrafficLogModel *model = form.trafficLog().model();
        model->flush();
        QList<QByteArray> out;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->entry(row).direction == TrafficEntry::Direction::Sent)
                out << model->entry(row).bytes;
        }
        return out;
    }
};

// Each field of `got` holds the value `board` holds.
bool NoWrongValue(const BoardConfig &got, const BoardConfig &board, QString *wrong)
{
    FieldValues truth;
    truth.Apply(FieldValuesOf(board));
    for (const FieldValue &value : FieldValuesOf(got)) {
        if (truth.Value(value.field) != value) {
            *wrong = FieldName(value.field) + QStringLiteral(" = ") + value.text + QString::number(value.digit);
            return false;
        }
    }
    return true;
}

} // namespace

class TestBoardPanel : public QObject {
    Q_OBJECT

private slots:
    void buttonsFollowTheLink();
    void readBoardFillsEveryControl();
    void writeThenVerifyOnASecondBoard();
    void refusedValueIsTheOneDifference();
    void freshPanelWritesNothing_data();
    void freshPanelWritesNothing();
    void valuesThePanelCannotGiveAreNamed();
    void noWrongValueUnderLineFaults_data();
    void noWrongValueUnderLineFaults();
    void lostLineIsToldAndClosesTheLink_data();
    void lostLineIsToldAndClosesTheLink();
    void lostLineWhileWaitingToReopenHoldsNothingUp();
    void runTakesTheLineAndGivesItBack_data();
    void runTakesTheLineAndGivesItBack();
    void cancelStopsAfterTheExchangeUnderWay();
    void closingTheWindowCancelsFirst();
    void replyStillDueIsNotTakenForTheRun();
    void hollowBoardIsNotVerified();
    void lateLineEndsShiftNoReply();
};

void TestBoardPanel::buttonsFollowTheLink()
{
    Rig rig(std::nullopt);
    for (const QString &name : BoardButtons)
        QVERIFY2(Find<QPushButton>(rig.form, name)->isEnabled(), qPrintable(name));

    // While a run goes on, only its own button (reading "Cancel") and the log
    // can be pressed; everything is as before once it has ended.
    QStringList enabledDuring;
    QString caption;
    bool seen = false;
    connect(Find<QProgressBar>(rig.form, "BoardProgress"), &QProgressBar::valueChanged, &rig.form, [&](int value) {
        if (value != 1 || seen)
            return;
        seen = true;
        caption = rig.button("VerifyBoardButton")->text();
        for (const QPushButton *b : rig.form.findChildren<QPushButton *>()) {
            if (b->isEnabled())
                enabledDuring << b->objectName();
        }
    });
    rig.press("VerifyBoardButton");
    QVERIFY(seen);
    QCOMPARE(caption, QStringLiteral("Cancel"));
    enabledDuring.sort();
    QCOMPARE(enabledDuring, (QStringList{"LogButton", "VerifyBoardButton"}));
    QCOMPARE(rig.button("VerifyBoardButton")->text(), QStringLiteral("Verify board"));
    for (const QPushButton *b : rig.form.findChildren<QPushButton *>())
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));

    rig.press("Button1"); // Close
    QVERIFY(!rig.form.PortOpen);
    for (const QString &name : BoardButtons)
        QVERIFY2(!Find<QPushButton>(rig.form, name)->isEnabled(), qPrintable(name));
}

void TestBoardPanel::readBoardFillsEveryControl()
{
    Rig rig;
    // The window keeps running its own timers during the run.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    rig.press("ReadBoardButton");
    QCOMPARE(rig.status(), QStringLiteral("Read board: system parameters and 9 slots read."));
    QVERIFY(ticks > 0);
    QCOMPARE(rig.sent().size(), 19);
    QCOMPARE(rig.sent().constLast(), QByteArray("PPPPPP#COMR09#"));
    QCOMPARE(Find<QLineEdit>(rig.form, "discomm")->text(), QStringLiteral("PPPPPP#COMR09#"));
    QCOMPARE(Find<QPlainTextEdit>(rig.form, "Memo8")->toPlainText(), QStringLiteral("COMR09:0,04,0A0B0C09"));

    // Every value the board tells is in its control, marked as read; Save
    // holds the board and leaves out only the identity, never read.
    QCOMPARE(rig.origins(), QStringList(ReadBackControls().size(), QStringLiteral("read")));
    QCOMPARE(rig.shown(), WholeBoard());
    QVERIFY(rig.status().contains(QLatin1String("left out: identity (never read from the board)")));

    // The specified exchange is as before: nothing pending, and a Query
    // reads back as always.
    QCOMPARE(rig.form.exchange().pendingReply(), 0);
    QVERIFY(!rig.form.Timer2->isActive());
    Find<QComboBox>(rig.form, "ComboBox7")->setCurrentIndex(0);
    rig.button("Button49")->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Read back the system parameters: 16 of 16 values."), 10000);
    QCOMPARE(Find<QComboBox>(rig.form, "ComboBox7")->currentIndex(), 2);
    QVERIFY(rig.recorder.shown.isEmpty());
}

void TestBoardPanel::writeThenVerifyOnASecondBoard()
{
    // Read from one board, write to another as it came from the factory.
    Rig source;
    source.press("ReadBoardButton");
    const QString file = source.dir.filePath(QStringLiteral("board.json"));
    QVERIFY(source.form.SaveTo(file));

    Rig target(std::nullopt);
    QVERIFY(target.form.LoadFrom(file));
    target.press("WriteBoardButton");
    QCOMPARE(target.status(), QStringLiteral("Wrote board and verified: no difference."));
    QCOMPARE(target.origins(), QStringList(ReadBackControls().size(), QStringLiteral("verified")));
    // Mode, four ports, three time-outs, then each slot's command and
    // header, then the read-back of all of it.
    const QList<QByteArray> sent = target.sent();
    QCOMPARE(sent.size(), 26 + 19);
    QCOMPARE(sent.first(), QByteArray("TOWRAV#MOD:2#"));

    target.press("VerifyBoardButton");
    QCOMPARE(target.status(), QStringLiteral("Verify board: no difference."));
    QVERIFY(!target.form.boardDifferences());

    // The board holds what the panel holds: a fresh read changes nothing.
    Find<QLineEdit>(target.form, "Edit1")->clear();
    target.press("ReadBoardButton");
    QCOMPARE(target.shown(), WholeBoard());
    QVERIFY(target.recorder.shown.isEmpty());
}

void TestBoardPanel::refusedValueIsTheOneDifference()
{
    Rig rig;
    rig.press("ReadBoardButton");
    // The board refuses a time-out of 0; everything else goes through.
    TypeInto(Find<QLineEdit>(rig.form, "Edit1"), QStringLiteral("0"));
    rig.press("WriteBoardButton");
    QCOMPARE(rig.status(), QStringLiteral("Wrote board, but reading back found 1 difference (listed in the differences window)."));
    BoardDifferences *window = rig.form.boardDifferences();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->rows(), QStringList{QStringLiteral("Mode 0 time-out: panel 000, board 015")});
    QCOMPARE(Find<QWidget>(rig.form, "Edit1")->property("origin").toString(), QStringLiteral("sent"));
    QCOMPARE(Find<QWidget>(rig.form, "Edit2")->property("origin").toString(), QStringLiteral("verified"));

    rig.press("VerifyBoardButton");
    QCOMPARE(rig.status(), QStringLiteral("Verify board: 1 difference."));
    QCOMPARE(window->rows(), QStringList{QStringLiteral("Mode 0 time-out: panel 000, board 015")});

    // A list changed away from the board's value, and verified without sending.
    Find<QComboBox>(rig.form, "BOADC")->setCurrentIndex(4); // 19200; the board holds 38400
    rig.press("VerifyBoardButton");
    QCOMPARE(rig.status(), QStringLiteral("Verify board: 2 differences."));
    QCOMPARE(window->rows(), (QStringList{QStringLiteral("Port C baud rate: panel 19200, board 38400"),
                                          QStringLiteral("Mode 0 time-out: panel 000, board 015")}));
}

void TestBoardPanel::freshPanelWritesNothing_data()
{
    QTest::addColumn<bool>("identity");
    QTest::newRow("settings") << false;
    QTest::newRow("settings and identity") << true;
}

void TestBoardPanel::freshPanelWritesNothing()
{
    // Every control still holds what the window starts with: none of it is
    // the board's or the operator's, so nothing goes to the board.
    QFETCH(bool, identity);
    Rig rig;
    const QByteArray before = rig.sim.control("state");
    Find<QCheckBox>(rig.form, "WriteIdentityBox")->setChecked(identity);
    rig.press("WriteBoardButton");
    QCOMPARE(rig.status(),
             QStringLiteral("Nothing to write: every value is a start-up value. Read the board or load a file first."));
    QCOMPARE(rig.sent(), QList<QByteArray>{});
    QCOMPARE(rig.sim.control("state"), before);
    QVERIFY(rig.recorder.shown.isEmpty());
    // The panel stays ready for the next press.
    QVERIFY(rig.button("WriteBoardButton")->isEnabled());
    QCOMPARE(rig.button("WriteBoardButton")->text(), QStringLiteral("Write board"));
    rig.press("ReadBoardButton");
    QCOMPARE(rig.shown(), WholeBoard());
}

void TestBoardPanel::valuesThePanelCannotGiveAreNamed()
{
    // A panel fresh from start-up where the operator typed a few values:
    // only those go out, each port and slot still whole, completed from what
    // the board holds; a typed value a board cannot hold is named with why,
    // and the start-up values once, as Save names them.
    Rig rig;
    TypeItem(Find<QComboBox>(rig.form, "BOADZ"), 3); // 9600
    TypeInto(Find<QComboBox>(rig.form, "STOPA")->lineEdit(), QStringLiteral("3 Stop Bits"));
    TypeInto(Find<QLineEdit>(rig.form, "Edit1"), QStringLiteral("20"));
    Find<QCheckBox>(rig.form, "WriteIdentityBox")->setChecked(true);
    TypeInto(Find<QLineEdit>(rig.form, "PCBSN"), QString());
    rig.press("WriteBoardButton");
    const QString status = rig.status();
    QVERIFY2(status.startsWith(QLatin1String("Wrote board and verified: no difference. Not sent: ")), qPrintable(status));
    for (const char *part : {"ports.A.stopBits (no item selected)", "serial (empty)"})
        QVERIFY2(status.contains(QLatin1String(part)), part);
    QCOMPARE(status.count(QLatin1String("(never read from the board)")), 1);
    QVERIFY(!status.contains(QLatin1String("identity was written")));

    // Two settings went out, no slot and no identity.
    QList<QByteArray> settings;
    for (const QByteArray &command : rig.sent()) {
        if (command.startsWith("TOWRAV#") || command.startsWith("PPPPPP#PCB"))
            settings << command;
    }
    QCOMPARE(settings.size(), 2);
    // Master: 9600 from the panel, odd parity and 2 stop bits from the board;
    // port A (nothing a board can hold) and the rest untouched.
    BoardConfig expected = WholeBoard();
    expected.port(Port::Master)->baud = 9600;
    expected.mode0Timeout = 20;
    Find<QLineEdit>(rig.form, "Edit1")->clear();
    rig.press("ReadBoardButton");
    QCOMPARE(rig.shown(), expected);
}

void TestBoardPanel::noWrongValueUnderLineFaults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("split replies") << QByteArray("split on");
    QTest::newRow("a NUL in each reply") << QByteArray("nul on");
    QTest::newRow("noise before each reply") << QByteArray("noise on");
    QTest::newRow("random faults") << QByteArray("random 40 7");
    QTest::newRow("silent") << QByteArray("silent on");
}

void TestBoardPanel::noWrongValueUnderLineFaults()
{
    QFETCH(QByteArray, fault);
    Rig rig;
    QVERIFY(rig.sim.control(fault).startsWith("ok"));
    rig.press("ReadBoardButton");

    const QString status = rig.status();
    QString wrong;
    QVERIFY2(NoWrongValue(rig.shown(), WholeBoard(), &wrong), qPrintable(wrong));
    // Each control was either read whole or left as it was.
    const QStringList origins = rig.origins();
    for (const QString &origin : origins)
        QVERIFY2(origin == QLatin1String("read") || origin == QLatin1String("start-up"), qPrintable(origin));
    if (origins.contains(QStringLiteral("start-up")))
        QVERIFY2(status.startsWith(QLatin1String("Read board stopped at ")) && status.endsWith(QLatin1String(" were not read.")),
                 qPrintable(status));
    else
        QCOMPARE(status, QStringLiteral("Read board: system parameters and 9 slots read."));
    QVERIFY(rig.recorder.shown.isEmpty());
    QCOMPARE(rig.form.exchange().pendingReply(), 0);
}

void TestBoardPanel::lostLineIsToldAndClosesTheLink_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QStringList>("told"); // parts of the status line, in order
    QTest::newRow("read") << QByteArray("ReadBoardButton")
                          << QStringList{"Read board stopped at ", ": the line was lost (unplugged?)); ", " were not read."};
    // Mode and two ports answered, then the line went: the board holds a
    // part of the panel's values.
    QTest::newRow("write") << QByteArray("WriteBoardButton")
                           << QStringList{"Write board stopped at ", ": the line was lost (unplugged?)); ",
                                          "the board may be partly written: sent mode, ports master, A; not sent: ports B, C, ",
                                          "Write it again."};
}

void TestBoardPanel::lostLineIsToldAndClosesTheLink()
{
    QFETCH(QByteArray, button);
    QFETCH(QStringList, told);
    Rig rig;
    // Not waiting for the port to come back: the loss is told with the box.
    Find<QCheckBox>(rig.form, "ReopenBox")->setChecked(false);
    rig.press("ReadBoardButton"); // every control holds the board's value
    QVERIFY(rig.sim.control("drop-after 3").startsWith("ok"));
    rig.press(button.constData());
    const QString status = rig.status();
    qsizetype at = 0;
    for (const QString &part : told) {
        at = status.indexOf(part, at);
        QVERIFY2(at >= 0, qPrintable(part + QStringLiteral(" in: ") + status));
    }
    QCOMPARE(rig.recorder.errors(), QStringList{QStringLiteral("Serial port connection lost.")});
    QVERIFY(!rig.form.PortOpen);
    QCOMPARE(rig.button("Button1")->text(), QStringLiteral("Open"));
    QVERIFY(rig.button("Button1")->isEnabled());
    for (const QString &name : BoardButtons)
        QVERIFY2(!Find<QPushButton>(rig.form, name)->isEnabled(), qPrintable(name));
    QString wrong;
    QVERIFY2(NoWrongValue(rig.shown(), WholeBoard(), &wrong), qPrintable(wrong));
}

void TestBoardPanel::lostLineWhileWaitingToReopenHoldsNothingUp()
{
    // The board comes back a second after it went.
    Rig rig(WholeBoard(), {QStringLiteral("--replug-ms"), QStringLiteral("1000")});
    QVERIFY(Find<QCheckBox>(rig.form, "ReopenBox")->isChecked());
    rig.press("ReadBoardButton");
    QVERIFY(rig.sim.control("drop-after 3").startsWith("ok"));
    rig.press("WriteBoardButton");

    // No box holds the technician up: the loss is on the status line, in
    // the log and in the progress area, and the wait has begun.
    QCOMPARE(rig.recorder.errors(), QStringList());
    QVERIFY2(rig.status().contains(QStringLiteral(": the line was lost (unplugged?)); the board may be partly written: sent mode, ports master, A; not sent: ")),
             qPrintable(rig.status()));
    auto *progress = Find<QProgressBar>(rig.form, "BoardProgress");
    const QString note = QStringLiteral("Write board: partly written; write it again");
    QCOMPARE(progress->format(), note);
    QVERIFY2(progress->toolTip().startsWith(QStringLiteral("the board may be partly written: sent mode, ports master, A; not sent: ")),
             qPrintable(progress->toolTip()));
    rig.form.trafficLog().model()->flush();
    QVERIFY(!rig.form.trafficLog().model()->lines().filter(QStringLiteral("Serial port connection lost")).isEmpty());
    QVERIFY(rig.form.WaitingToReopen());

    // Reopened: the status line moves on, the note stays until put away.
    QTRY_VERIFY_WITH_TIMEOUT(rig.form.PortOpen, 15000);
    QVERIFY2(rig.status().startsWith(QStringLiteral("Reopened ")), qPrintable(rig.status()));
    QCOMPARE(progress->format(), note);
    QTest::mouseClick(progress, Qt::LeftButton);
    QCOMPARE(progress->format(), QString());
    QCOMPARE(progress->toolTip(), QString());
    QCOMPARE(rig.recorder.errors(), QStringList());
}

void TestBoardPanel::runTakesTheLineAndGivesItBack_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("done") << QByteArray("done");
    QTest::newRow("cancelled") << QByteArray("cancelled");
    QTest::newRow("lost") << QByteArray("lost");
}

void TestBoardPanel::runTakesTheLineAndGivesItBack()
{
    QFETCH(QByteArray, end);
    // The device thinks a while, so the run lasts.
    Rig rig(WholeBoard(), {QStringLiteral("--delay-ms"), QStringLiteral("50")});
    Find<QCheckBox>(rig.form, "ReopenBox")->setChecked(false);
    const quint32 cut = rig.form.Comm1->ReadIntervalTimeout();
    if (end == "lost")
        QVERIFY(rig.sim.control("drop-after 3").startsWith("ok"));
    int ticks = 0; // the window's own timers, while the run goes on
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &rig.form, [&] { ticks += int(rig.form.BoardRunning()); });
    tick.start();

    QTest::mouseClick(rig.button("ReadBoardButton"), Qt::LeftButton);
    // The click has returned and the run goes on, on the window's own event
    // loop; the exchange of the specified buttons stands aside meanwhile.
    QVERIFY(rig.form.BoardRunning());
    QVERIFY(rig.form.exchange().StandingAside());
    // The window's timers run meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(ticks > 0, 10000);
    if (end == "cancelled")
        rig.button("ReadBoardButton")->click(); // reads "Cancel"
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form.BoardRunning(), 60000);

    // However it ended, the line is given back with its chunk cut, and the
    // exchange hears it again.
    QCOMPARE(rig.form.Comm1->ReadIntervalTimeout(), cut);
    QVERIFY(!rig.form.exchange().StandingAside());
    if (end == "done") {
        QCOMPARE(rig.status(), QStringLiteral("Read board: system parameters and 9 slots read."));
        rig.button("Button49")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Read back the system parameters: 16 of 16 values."), 10000);
    } else if (end == "cancelled") {
        QVERIFY2(rig.status().startsWith(QStringLiteral("Read board cancelled after ")), qPrintable(rig.status()));
    } else {
        QVERIFY(!rig.form.PortOpen);
        QCOMPARE(rig.recorder.errors(), QStringList{QStringLiteral("Serial port connection lost.")});
    }
}

void TestBoardPanel::cancelStopsAfterTheExchangeUnderWay()
{
    // The device thinks a while, so the press lands while a reply is awaited.
    Rig rig(WholeBoard(), {QStringLiteral("--delay-ms"), QStringLiteral("150")});
    int commands = 0;
    connect(Find<QLineEdit>(rig.form, "discomm"), &QLineEdit::textChanged, &rig.form, [&] {
        if (++commands == 2)
            rig.button("ReadBoardButton")->click(); // reads "Cancel"
    });
    rig.press("ReadBoardButton");

    // The second command (slot 1's header) was under way: it went out, its
    // reply was taken, and nothing followed it.
    QCOMPARE(rig.sent().size(), 2);
    QCOMPARE(rig.status(), QStringLiteral("Read board cancelled after 2 of 19; slot 1 enable; slot 1 command; slots 2 to 9 were not read."));
    QCOMPARE(Find<QWidget>(rig.form, "COMBY11")->property("origin").toString(), QStringLiteral("read"));
    QCOMPARE(Find<QWidget>(rig.form, "COMA1")->property("origin").toString(), QStringLiteral("start-up"));
    QCOMPARE(rig.button("ReadBoardButton")->text(), QStringLiteral("Read board"));
    QVERIFY(rig.button("ReadBoardButton")->isEnabled());
    QVERIFY(rig.button("Button49")->isEnabled());
}

void TestBoardPanel::closingTheWindowCancelsFirst()
{
    Rig rig;
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    int commands = 0;
    connect(Find<QLineEdit>(rig.form, "discomm"), &QLineEdit::textChanged, &rig.form, [&] {
        if (++commands == 2)
            rig.form.close();
    });
    rig.press("ReadBoardButton");
    QCOMPARE(rig.sent().size(), 2);
    QVERIFY(!rig.form.isVisible());
    QVERIFY(!rig.form.BoardRunning());
}

void TestBoardPanel::replyStillDueIsNotTakenForTheRun()
{
    // The specified Query's reply is still on its way when Read board is
    // pressed: the run waits for the line to go quiet, so that reply is not
    // taken for its own first command.
    Rig rig(WholeBoard(), {QStringLiteral("--delay-ms"), QStringLiteral("300")});
    rig.button("Button13")->click(); // slot 1 header Query
    rig.press("ReadBoardButton");
    QCOMPARE(rig.status(), QStringLiteral("Read board: system parameters and 9 slots read."));
    // Taken for the run's first command, it would have cost a retry.
    QCOMPARE(rig.sent().size(), 1 + 19);
    QCOMPARE(rig.shown(), WholeBoard());
    QCOMPARE(rig.form.exchange().pendingReply(), 0);
}

void TestBoardPanel::hollowBoardIsNotVerified()
{
    // A board that answers each setting OK, takes nothing, and 40 ms later
    // claims the value in its query's layout; its replies take 100 ms, so
    // the claim of the last setting comes before the reply to a query asked
    // at once. The panel sends its time-outs and ports only: the mode and
    // every slot are left without a value it can give.
    Rig rig;
    rig.press("ReadBoardButton");
    for (const char *control : {"delay 100", "hollow-ok 40"})
        QVERIFY(rig.sim.control(control).startsWith("ok"));
    Find<QComboBox>(rig.form, "ComboBox7")->setCurrentIndex(-1);
    for (int k = 1; k <= 9; ++k) {
        Find<QComboBox>(rig.form, qPrintable(QStringLiteral("COMEN%1").arg(k)))->setCurrentIndex(-1);
        Find<QLineEdit>(rig.form, qPrintable(QStringLiteral("COMA%1").arg(k)))->setText(QStringLiteral("0"));
        Find<QLineEdit>(rig.form, qPrintable(QStringLiteral("COMBY%1").arg(k) + QLatin1Char('1')))->clear();
    }
    TypeInto(Find<QLineEdit>(rig.form, "Edit3"), QStringLiteral("40"));
    rig.press("WriteBoardButton");

    const QString status = rig.status();
    QVERIFY2(status.startsWith(QLatin1String("Wrote board, but reading back found 1 difference (listed in the "
                                             "differences window). Not sent: ")),
             qPrintable(status));
    QVERIFY(rig.form.boardDifferences());
    const QStringList rows = rig.form.boardDifferences()->rows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows.constFirst().endsWith(QLatin1String(": panel 040, board 030")), qPrintable(rows.constFirst()));
    QCOMPARE(Find<QWidget>(rig.form, "Edit3")->property("origin").toString(), QStringLiteral("sent"));
    QVERIFY(rig.sim.control("state").contains(" ODM:030 "));
}

void TestBoardPanel::lateLineEndsShiftNoReply()
{
    // Each reply after 150 ms, its CR LF 16 ms after it.
    Rig rig;
    for (const char *control : {"delay 150", "line-end 16"})
        QVERIFY(rig.sim.control(control).startsWith("ok"));
    rig.press("ReadBoardButton");
    QCOMPARE(rig.status(), QStringLiteral("Read board: system parameters and 9 slots read."));
    QCOMPARE(rig.sent().size(), 19);
    QCOMPARE(rig.shown(), WholeBoard());
}

QTEST_MAIN(TestBoardPanel)
#include "tst_boardpanel.moc"
