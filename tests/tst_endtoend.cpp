// The whole road with the real window and the device simulator on a
// pseudo-terminal: button, command on the wire, device, reply, controls.
#include "controls.h"
#include "recorder.h"
#include "simprogram.h"
#include "tcomm.h"
#include "tform1.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The panel with its link open on the simulator's stable link.
struct Bench {
    SimProgram sim;
    MessageRecorder recorder;
    TForm1 form;

    explicit Bench(const QStringList &options = {}) : sim(options)
    {
        if (sim.path.isEmpty())
            qFatal("the simulator did not start");
        OpenLinkOn(form, sim.link);
    }

    QComboBox *list(const char *name) { return Find<QComboBox>(form, name); }
    QLineEdit *field(const char *name) { return Find<QLineEdit>(form, name); }
    QString memo() { return Find<QPlainTextEdit>(form, "Memo8")->toPlainText(); }

    // A setting: pressed, and its acknowledgement shown before going on, so
    // that no late "OK" can meet a later read-back.
    bool set(const char *button)
    {
        Find<QPlainTextEdit>(form, "Memo8")->clear();
        Find<QPushButton>(form, button)->click();
        return QTest::qWaitFor([this] { return memo() == QLatin1String("OK"); }, 5000);
    }

    // A query whose reply is read back: pressed, and the tick done.
    bool query(const char *button)
    {
        Find<QPushButton>(form, button)->click();
        return QTest::qWaitFor(
            [this] { return form.exchange().pendingReply() == 0 && !memo().isEmpty(); }, 5000);
    }

    QByteArray deviceState() { return sim.control("state"); }
};

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void systemParametersIntoEveryControl();
    void settingsThenQueryAgain();
    void slotThreeRoundTrip();
    void boardIdentityAndCommunicationQuery();
    void splitReplyOnlySecondPartRead();
    void droppedLine();
    void headerQueriesCloseTogetherNameTheSlotRead();
    void saveAfterPartialReadHoldsOnlyWhatWasRead();
};

void TestEndToEnd::systemParametersIntoEveryControl()
{
    Bench bench;
    QVERIFY(bench.form.PortOpen);
    QVERIFY(bench.query("Button49"));
    QCOMPARE(bench.memo(), QStringLiteral("MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020"));

    const struct {
        const char *list;
        int index;
    } lists[] = {
        {"ComboBox7", 1}, {"BOADZ", 3}, {"ODDZ", 0}, {"STOPZ", 0}, {"BOADA", 3}, {"ODDA", 0},
        {"STOPA", 0},     {"BOADB", 1}, {"ODDB", 2}, {"STOPB", 0}, {"BOADC", 4}, {"ODDC", 1},
        {"STOPC", 0},
    };
    for (const auto &expected : lists)
        QVERIFY2(bench.list(expected.list)->currentIndex() == expected.index, expected.list);
    QCOMPARE(bench.list("BOADC")->currentText(), QStringLiteral("19200"));
    QCOMPARE(bench.list("ODDB")->currentText(), QStringLiteral("Even"));
    QCOMPARE(bench.field("Edit1")->text(), QStringLiteral("010"));
    QCOMPARE(bench.field("Edit2")->text(), QStringLiteral("050"));
    QCOMPARE(bench.field("Edit3")->text(), QStringLiteral("020"));
    QVERIFY(bench.recorder.shown.isEmpty());
}

void TestEndToEnd::settingsThenQueryAgain()
{
    Bench bench;
    bench.list("ComboBox7")->setCurrentIndex(2);
    QVERIFY(bench.set("Button24"));
    bench.list("BOADA")->setCurrentIndex(7);
    bench.list("ODDA")->setCurrentIndex(2);
    bench.list("STOPA")->setCurrentIndex(1);
    QVERIFY(bench.set("Button8"));
    bench.field("Edit2")->setText(QStringLiteral("7"));
    QVERIFY(bench.set("Button51"));
    QVERIFY(bench.deviceState().startsWith("state MOD:2 BAZ:300 BAA:721 BAB:120 BAC:410 OTM:010 RTM:007 ODM:020 "));

    // The panel forgets, the device remembers.
    bench.list("ComboBox7")->setCurrentIndex(0);
    bench.list("BOADA")->setCurrentIndex(0);
    bench.list("ODDA")->setCurrentIndex(0);
    bench.list("STOPA")->setCurrentIndex(0);
    bench.field("Edit2")->setText(QStringLiteral("10"));
    QVERIFY(bench.query("Button49"));
    QCOMPARE(bench.list("ComboBox7")->currentIndex(), 2);
    QCOMPARE(bench.list("BOADA")->currentText(), QStringLiteral("115200"));
    QCOMPARE(bench.list("ODDA")->currentText(), QStringLiteral("Even"));
    QCOMPARE(bench.list("STOPA")->currentText(), QStringLiteral("2 Stop Bit"));
    QCOMPARE(bench.field("Edit2")->text(), QStringLiteral("007"));
    QVERIFY(bench.recorder.shown.isEmpty());
}

void TestEndToEnd::slotThreeRoundTrip()
{
    Bench bench;
    bench.list("COMEN3")->setCurrentIndex(1);
    bench.field("COMA3")->setText(QStringLiteral("0304000A0002B5E9"));
    QVERIFY(bench.set("Button20"));
    bench.field("COMBY31")->setText(QStringLiteral("03"));
    bench.field("COMBY32")->setText(QStringLiteral("04"));
    bench.field("COMBY33")->setText(QStringLiteral("04"));
    QVERIFY(bench.set("Button22"));

    bench.list("COMEN3")->setCurrentIndex(0);
    bench.field("COMA3")->clear();
    for (const char *name : {"COMBY31", "COMBY32", "COMBY33"})
        bench.field(name)->clear();
    QVERIFY(bench.query("Button19"));
    // The device counts bytes where the setting counted characters.
    QCOMPARE(bench.memo(), QStringLiteral("COMR03:1,08,0304000A0002B5E9"));
    QCOMPARE(bench.list("COMEN3")->currentText(), QStringLiteral("Open"));
    QCOMPARE(bench.field("COMA3")->text(), QStringLiteral("0304000A0002B5E9"));
    QVERIFY(bench.query("Button21"));
    QCOMPARE(bench.field("COMBY31")->text(), QStringLiteral("03"));
    QCOMPARE(bench.field("COMBY32")->text(), QStringLiteral("04"));
    QCOMPARE(bench.field("COMBY33")->text(), QStringLiteral("04"));
    // No other slot was touched.
    QCOMPARE(bench.field("COMA2")->text(), QStringLiteral("0103000000044409"));
    QVERIFY(bench.recorder.shown.isEmpty());
}

void TestEndToEnd::boardIdentityAndCommunicationQuery()
{
    Bench bench;
    bench.field("PCBSN")->setText(QStringLiteral("20261212"));
    bench.list("JIANZHI")->setCurrentIndex(10); // "102"
    QVERIFY(bench.set("Button53"));
    QVERIFY(bench.deviceState().endsWith("PCBSN:20261212,102"));

    Find<QPushButton>(bench.form, "Button6")->click();
    QTRY_COMPARE_WITH_TIMEOUT(bench.memo(), QStringLiteral("VELLUMAR MUX V1.0 OK"), 5000);
    QCOMPARE(bench.form.exchange().pendingReply(), ReplyKind::Plain);
    QVERIFY(bench.recorder.shown.isEmpty());
}

// The device pauses in the middle of its reply: the two parts arrive as two
// chunks, the second replaces the first before the tick, and only the keys
// in the second part are read.
void TestEndToEnd::splitReplyOnlySecondPartRead()
{
    Bench bench;
    QCOMPARE(bench.sim.control("split 38"), QByteArray("ok split 38"));
    bench.list("ComboBox7")->setCurrentIndex(0);
    bench.list("BOADC")->setCurrentIndex(0);
    bench.field("Edit1")->setText(QStringLiteral("999"));
    bench.field("Edit3")->setText(QStringLiteral("999"));

    QVERIFY(bench.query("Button49"));
    QCOMPARE(bench.memo(), QStringLiteral("OTM:010,RTM:050,ODM:020"));
    QCOMPARE(bench.field("Edit1")->text(), QStringLiteral("010"));
    QCOMPARE(bench.field("Edit3")->text(), QStringLiteral("020"));
    QCOMPARE(bench.list("ComboBox7")->currentIndex(), 0); // in the first part: not read
    QCOMPARE(bench.list("BOADC")->currentIndex(), 0);
    QVERIFY(bench.recorder.shown.isEmpty());
}

// The adapter is pulled out: the panel says so once and offers "Open" again.
void TestEndToEnd::droppedLine()
{
    Bench bench;
    QVERIFY(bench.query("Button49"));
    QCOMPARE(bench.sim.control("drop"), QByteArray("ok drop"));
    QTRY_COMPARE_WITH_TIMEOUT(bench.recorder.errors(), QStringList {"Serial port connection lost."}, 5000);
    QCOMPARE(Find<QPushButton>(bench.form, "Button1")->text(), QStringLiteral("Open"));
    QVERIFY(!bench.form.PortOpen);

    // Plugged in again: the same name opens the new line and the device
    // answers with the settings it kept.
    QVERIFY(!bench.sim.control("plug").isEmpty());
    Find<QPushButton>(bench.form, "Button1")->click();
    QVERIFY(bench.form.PortOpen);
    bench.field("Edit1")->clear();
    QVERIFY(bench.query("Button49"));
    QCOMPARE(bench.field("Edit1")->text(), QStringLiteral("010"));
    QCOMPARE(bench.recorder.errors().size(), 1);
}

// Two header queries pressed 50 ms apart against a device that answers
// after 300 ms: whichever reply the tick reads, the status line names the
// slot that reply names, and that is the slot whose controls changed.
void TestEndToEnd::headerQueriesCloseTogetherNameTheSlotRead()
{
    Bench bench({QStringLiteral("--delay-ms"), QStringLiteral("300")});
    QVERIFY(bench.form.PortOpen);
    auto *status = Find<QLabel>(bench.form, "StatusLine");
    Find<QPushButton>(bench.form, "Button13")->click(); // slot 1's response header
    QTest::qWait(50);
    Find<QPushButton>(bench.form, "Button17")->click(); // slot 2's
    QVERIFY(QTest::qWaitFor([&] { return status->text().contains(QLatin1String("Read back slot")); }, 10000));
    QTest::qWait(1000); // a reply after the tick is dropped and changes nothing
    QCOMPARE(bench.form.exchange().pendingReply(), 0);

    // The factory headers are "0k 03 08"; the panel starts at "01 03 00".
    QList<int> changed;
    for (const int k : {1, 2}) {
        if (bench.field(qPrintable((QStringLiteral("COMBY%1").arg(k) + u'3')))->text() == QLatin1String("08"))
            changed << k;
    }
    QCOMPARE(changed.size(), 1);
    const int k = changed.constFirst();
    QCOMPARE(bench.field(qPrintable((QStringLiteral("COMBY%1").arg(k) + u'1')))->text(), QStringLiteral("0%1").arg(k));
    QVERIFY2(status->text().endsWith(QStringLiteral("Read back slot %1's response header: 3 of 3 values.").arg(k)),
             qPrintable(status->text()));
}

// Only the system parameters and slot 1's command read from the device: the
// file holds exactly those, and the values the window merely started with
// are left out and named.
void TestEndToEnd::saveAfterPartialReadHoldsOnlyWhatWasRead()
{
    Bench bench;
    QVERIFY(bench.query("Button49"));
    QVERIFY(bench.query("Button11"));
    QCOMPARE(bench.memo(), QStringLiteral("COMR01:1,08,0103000000044409"));

    QTemporaryDir dir;
    const QString path = dir.filePath("board.json");
    QVERIFY(bench.form.SaveTo(path));
    QCOMPARE(Find<QLabel>(bench.form, "StatusLine")->text(),
             "Saved " + path + ": mode; ports master, A, B, C; 3 time-outs; slot 1; "
             "left out: slot 1 header; slots 2 to 9; identity (never read from the board).");

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    const auto port = [](int baud, const char *parity) {
        return QJsonObject{{"baud", baud}, {"parity", parity}, {"stopBits", 1}};
    };
    const QJsonObject expected{
        {"format", "vellumar-mux"},
        {"version", 1},
        {"mode", 1},
        {"ports", QJsonObject{{"master", port(9600, "none")}, {"A", port(9600, "none")},
                              {"B", port(2400, "even")}, {"C", port(19200, "odd")}}},
        {"timeouts", QJsonObject{{"mode0", 10}, {"pollingInterval", 50}, {"readTimeout", 20}}},
        {"slots", QJsonArray{QJsonObject{{"slot", 1}, {"enabled", true}, {"command", "0103000000044409"}}}},
    };
    QCOMPARE(saved, expected);
    QVERIFY(bench.recorder.shown.isEmpty());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
