// The parse timer's tick in the real window: which controls a read-back reply
// changes, what it leaves alone, the reply kind afterwards and the message.
#include "controls.h"
#include "ptypair.h"
#include "recorder.h"
#include "replies.h"
#include "takereply.h"
#include "tcomm.h"
#include "tform1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Every control a reply may write, with its value as text: a list's selected
// index, a field's text.
using Values = QMap<QString, QString>;

// Takes the whole state a reply may touch as text. A control found as a combo box contributes its
// selected index, and any other name is looked up as a line edit and contributes its text.
// Comparing two snapshots therefore catches a change to any read-back control, not only the ones a
// row names.
Values Snapshot(const TForm1 &form)
{
    Values values;
    for (const QString &name : ReadBackControls()) {
        if (auto *list = form.findChild<QComboBox *>(name))
            values[name] = QString::number(list->currentIndex());
        else
            values[name] = Find<QLineEdit>(form, name)->text();
    }
    return values;
}

// Pairs "control", "value" as the table writes them.
Values Changes(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    Values values;
    for (const auto &[name, value] : pairs)
        values[QString::fromLatin1(name)] = QString::fromLatin1(value);
    return values;
}

// Takes the size explicitly so that embedded NUL bytes stay in the reply. Built from the pointer
// alone, the array would end at the first NUL.
QByteArray Bytes(const char *text, qsizetype size) { return QByteArray(text, size); }

// The error text the panel is expected to show when a field does not parse as an integer, with the
// offending text quoted.
QString Bad(const QString &shown) { return "'" + shown + "' is not a valid integer value."; }

// Short names for the three reply kinds so that the table rows stay on few lines.
constexpr qint32 Sys = ReplyKind::SystemParams;
constexpr qint32 Meter = ReplyKind::MeterCommand;
constexpr qint32 Header = ReplyKind::ResponseHeader;

} // namespace

// QtTest runs the private slots in the order they are declared. Each slot ending in _data supplies
// the rows for the slot of the same name without that suffix.
class TestReadBack : public QObject {
    Q_OBJECT

private slots:
    void tick_data();
    void tick();
    void digitBeyondListThenPortSetting();
    void failedMeterReadingReadsTheNextChunk();
    void overPseudoTerminal_data();
    void overPseudoTerminal();
};

void TestReadBack::tick_data()
{
    // The tick check requires every value in `changed` to differ from the starting snapshot. Rows
    // that expect a control to take its current value therefore set it to something else here
    // first.
    QTest::addColumn<Values>("before");  // values the operator left in place
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Values>("changed"); // every control that must change, and to what
    QTest::addColumn<qint32>("kindAfter");
    QTest::addColumn<QString>("shown");

    // An empty map: the row starts from the form's own values.
    const Values none;
    QTest::newRow("system parameters, worked example")
        << none << Sys
        << QByteArray("\r\nODM:005 RTM:020,OTM:010;BAC:310 BAB:300|BAA:321 BAZ:700 MOD:1\r\n")
        << Changes({{"ComboBox7", "1"}, {"BOADZ", "7"}, {"STOPZ", "0"}, {"ODDA", "2"}, {"STOPA", "1"},
                    {"STOPB", "0"}, {"ODDC", "1"}, {"STOPC", "0"}, {"Edit1", "010"},
                    {"Edit2", "020"}, {"Edit3", "005"}})
        << 0 << QString();
    QTest::newRow("meter command, worked example slot 3")
        << Changes({{"COMA3", "FFFF"}}) << Meter << QByteArray("COMR03:1,08,0103000000044409")
        << Changes({{"COMEN3", "1"}, {"COMA3", "0103000000044409"}}) << 0 << QString();
    QTest::newRow("response header, worked example slot 3")
        << Changes({{"COMBY31", "AA"}, {"COMBY32", "BB"}, {"COMBY33", "CC"}}) << Header
        << QByteArray("COMP03:010300") << Changes({{"COMBY31", "01"}, {"COMBY32", "03"}, {"COMBY33", "00"}})
        << 0 << QString();
    QTest::newRow("only MOD") << none << Sys << QByteArray("MOD:2") << Changes({{"ComboBox7", "2"}}) << 0
                              << QString();
    QTest::newRow("MOD twice, first counts")
        << none << Sys << QByteArray("MOD:2 MOD:1") << Changes({{"ComboBox7", "2"}}) << 0 << QString();
    QTest::newRow("baud digit beyond the list")
        << none << Sys << QByteArray("BAZ:900") << Changes({{"BOADZ", "-1"}, {"STOPZ", "0"}}) << 0
        << QString();
    QTest::newRow("MOD x stops everything after it")
        << none << Sys << QByteArray("MOD:x BAZ:721 OTM:123") << Values() << 0 << Bad("x");
    // BOADZ is first set to index 0 so that the expected 3 is a real change. Here the error is
    // still shown after the value was taken.
    QTest::newRow("BAZ 3 then the end")
        << Changes({{"BOADZ", "0"}}) << Sys << QByteArray("BAZ:3") << Changes({{"BOADZ", "3"}}) << 0
        << Bad("\\x00");
    QTest::newRow("OTM 12 then the end") << none << Sys << QByteArray("OTM:12") << Changes({{"Edit1", "12"}})
                                         << 0 << QString();
    QTest::newRow("OTM ABC") << none << Sys << QByteArray("OTM:ABC") << Changes({{"Edit1", "ABC"}}) << 0
                             << QString();
    // The literal is split after its last NUL so that "\0" followed by "2" is not read as the
    // single octal escape "\02". The byte count is 1 + 5 + 1 + 5 + 1 + 1 = 14.
    QTest::newRow("NUL: later keys found, text field ends")
        << none << Sys << Bytes("\0MOD:2\0OTM:1\0" "2", 14) << Changes({{"ComboBox7", "2"}, {"Edit1", "1"}})
        << 0 << QString();
    QTest::newRow("meter count 03, four characters left")
        << none << Meter << QByteArray("COMR01:1,03,ABCD") << Changes({{"COMEN1", "1"}, {"COMA1", "ABCD"}})
        << 0 << QString();
    QTest::newRow("meter count 00") << none << Meter << QByteArray("COMR02:0,00,ABCD")
                                    << Changes({{"COMEN2", "0"}, {"COMA2", ""}}) << 0 << QString();
    QTest::newRow("meter negative count") << none << Meter << QByteArray("COMR02:1,-3,ABCD")
                                          << Changes({{"COMEN2", "1"}, {"COMA2", ""}}) << 0 << QString();
    QTest::newRow("meter count 1A keeps the kind")
        << none << Meter << QByteArray("COMR04:1,1A,ABCD") << Changes({{"COMEN4", "1"}}) << Meter
        << Bad("1A");
    // The literal is split for the same reason as the NUL row above, giving 9 + 1 + 6 = 16 bytes.
    // COMEN4 already takes its digit before the count fails, and the kind is kept.
    QTest::newRow("meter count NUL first")
        << none << Meter << Bytes("COMR04:0,\0" "2,ABCD", 16) << Changes({{"COMEN4", "0"}}) << Meter
        << Bad("\\x002");
    QTest::newRow("invalid slot marker before a valid one")
        << none << Meter << QByteArray("COMR0A:1,01,AB COMR05:1,01,CD") << Values() << 0 << QString();
    QTest::newRow("slot 5 named after slot 3 was asked")
        << none << Meter << QByteArray("COMR05:0,01,AB") << Changes({{"COMEN5", "0"}, {"COMA5", "AB"}}) << 0
        << QString();
    // The query as the panel sends it has '#' after the slot, not ':', so no control changes.
    QTest::newRow("echoed query is no marker")
        << none << Meter << QByteArray("PPPPPP#COMR03#") << Values() << 0 << QString();
    QTest::newRow("enable digit 2")
        << Changes({{"COMEN6", "1"}}) << Meter << QByteArray("COMR06:2,01,AB")
        << Changes({{"COMEN6", "-1"}, {"COMA6", "AB"}}) << 0 << QString();
    QTest::newRow("header cut by the end") << none << Header << QByteArray("COMP02:AB1")
                                           << Changes({{"COMBY21", "AB"}, {"COMBY22", "1"}, {"COMBY23", ""}})
                                           << 0 << QString();
    QTest::newRow("empty reply, meter") << none << Meter << QByteArray() << Values() << 0 << QString();
    QTest::newRow("empty reply, header") << none << Header << QByteArray() << Values() << 0 << QString();
    // Each value reaches its own control: every port's three lists and the
    // three fields change, and each slot's replies change that slot's only.
    QTest::newRow("every system parameter to its own control")
        << none << Sys << QByteArray("MOD:2BAZ:011BAA:121BAB:211BAC:521OTM:001RTM:002ODM:003")
        << Changes({{"ComboBox7", "2"}, {"BOADZ", "0"}, {"ODDZ", "1"}, {"STOPZ", "1"},
                    {"BOADA", "1"}, {"ODDA", "2"}, {"STOPA", "1"}, {"BOADB", "2"}, {"ODDB", "1"},
                    {"STOPB", "1"}, {"BOADC", "5"}, {"ODDC", "2"}, {"STOPC", "1"}, {"Edit1", "001"},
                    {"Edit2", "002"}, {"Edit3", "003"}})
        << 0 << QString();
    // The slot digit is written into every value, so a value that lands on another slot's control
    // would show the wrong text. For example, k = 3 gives "COMR03:0,01,3F", which must set COMEN3
    // to index 0 and COMA3 to "3F". It also gives "COMP03:A3B3C3", which must fill COMBY31..33
    // with "A3", "B3" and "C3".
    for (int k = 1; k <= 9; ++k) {
        const QByteArray slot = QByteArray::number(k);
        const QString n = QString::number(k);
        QTest::newRow(("meter command to slot " + slot + "'s controls").constData())
            << none << Meter << QByteArray("COMR0" + slot + ":0,01," + slot + "F")
            << Values{{"COMEN" + n, "0"}, {"COMA" + n, n + "F"}} << 0 << QString();
        QTest::newRow(("response header to slot " + slot + "'s controls").constData())
            << none << Header << QByteArray("COMP0" + slot + ":A" + slot + "B" + slot + "C" + slot)
            << Values{{"COMBY" + n + "1", "A" + n}, {"COMBY" + n + "2", "B" + n}, {"COMBY" + n + "3", "C" + n}}
            << 0 << QString();
    }
    // Under these kinds a reply that carries all three markers changes no control and leaves the
    // kind as it was. Under Sys, "MOD:2" alone would select item 2 of ComboBox7.
    for (const qint32 kind : {0, 100, 106}) {
        const QByteArray name = "tick under kind " + QByteArray::number(kind);
        QTest::newRow(name.constData()) << none << kind << QByteArray("MOD:2 COMR01:1,01,AB COMP01:AABBCC")
                                        << Values() << kind << QString();
    }
}

void TestReadBack::tick()
{
    QFETCH(Values, before);
    QFETCH(qint32, kind);
    QFETCH(QByteArray, reply);
    QFETCH(Values, changed);
    QFETCH(qint32, kindAfter);
    QFETCH(QString, shown);

    MessageRecorder recorder;
    TForm1 form;
    // A name that is a list gets the value as an index; any other name is a field and gets the
    // value as text.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (auto *list = form.findChild<QComboBox *>(it.key()))
            list->setCurrentIndex(it.value().toInt());
        else
            Find<QLineEdit>(form, it.key())->setText(it.value());
    }
    Values expected = Snapshot(form);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // Stops a row from listing a change that would pass even if the tick did nothing.
        QVERIFY2(expected[it.key()] != it.value(), qPrintable(it.key() + " would not change"));
        expected[it.key()] = it.value();
    }

    TakeReply(form, kind, reply);
    // The timer is started before the tick is called by hand, so the isActive check below shows
    // that the tick stops it. The test does not wait for it to fire.
    form.Timer2->start();
    form.Timer2Timer();

    // Compares every read-back control, so a write to a control the row does not list also fails.
    QCOMPARE(Snapshot(form), expected);
    QCOMPARE(form.exchange().pendingReply(), kindAfter);
    // The row's message must be the only error shown. An empty `shown` means no error at all.
    QCOMPARE(recorder.errors(), shown.isEmpty() ? QStringList() : QStringList {shown});
    QVERIFY(recorder.messages().isEmpty());
    QVERIFY(!form.Timer2->isActive());
}

// A baud digit beyond the list leaves it unselected, and the next port setting
// carries -1 for it; selecting the same item twice changes nothing.
void TestReadBack::digitBeyondListThenPortSetting()
{
    MessageRecorder recorder;
    TForm1 form;
    auto *baud = Find<QComboBox>(form, "BOADZ");
    int changes = 0;
    // Counts index changes, to tell whether a read-back re-selects an item that is already
    // selected.
    connect(baud, &QComboBox::currentIndexChanged, this, [&] { ++changes; });

    // Item 3 is the start-up selection, so taking a digit of 3 emits nothing.
    TakeReply(form, ReplyKind::SystemParams, "BAZ:310");
    form.Timer2Timer();
    QCOMPARE(changes, 0); // item 3 was selected already
    TakeReply(form, ReplyKind::SystemParams, "BAZ:900");
    form.Timer2Timer();
    QCOMPARE(baud->currentIndex(), -1);
    QCOMPARE(changes, 1);

    Find<QPushButton>(form, "Button9")->click();
    // The port setting is built from the list's current index, so the unselected -1 goes into the
    // text.
    QCOMPARE(Find<QLineEdit>(form, "discomm")->text(), QStringLiteral("TOWRAV#BAZ:-100#"));
    QVERIFY(recorder.shown.isEmpty());
}

// A meter read command reply that fails keeps its kind, so the next chunk is
// taken, shown, starts the timer and is read as a meter read command reply.
void TestReadBack::failedMeterReadingReadsTheNextChunk()
{
    MessageRecorder recorder;
    TForm1 form;
    // Sets the pending kind directly, as if a meter read command query had just been sent.
    form.exchange().StoreKind(ReplyKind::MeterCommand);
    const QByteArray bad = "COMR07:1,?1,AB";
    // Delivers the chunk as the port's receive handler would. The tick then runs from the event
    // loop, hence the wait of up to three seconds below.
    emit form.Comm1->OnReceiveData(form.Comm1, bad.constData(), quint16(bad.size()));
    QVERIFY(form.Timer2->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors().isEmpty(), 3000);
    QCOMPARE(recorder.errors(), QStringList {Bad("?1")});
    QCOMPARE(form.exchange().pendingReply(), ReplyKind::MeterCommand);
    // The enable digit comes before the failing count, so COMEN7 has already changed when the
    // error stops the parse.
    QCOMPARE(Find<QComboBox>(form, "COMEN7")->currentIndex(), 1);

    const QByteArray good = "COMR07:0,02,BEEF";
    emit form.Comm1->OnReceiveData(form.Comm1, good.constData(), quint16(good.size()));
    // Memo8 holds only the second chunk's text, so each received chunk replaces what it showed.
    QCOMPARE(Find<QPlainTextEdit>(form, "Memo8")->toPlainText(), QString::fromLatin1(good));
    QTRY_COMPARE_WITH_TIMEOUT(form.exchange().pendingReply(), 0, 3000);
    QCOMPARE(Find<QComboBox>(form, "COMEN7")->currentIndex(), 0);
    QCOMPARE(Find<QLineEdit>(form, "COMA7")->text(), QStringLiteral("BEEF"));
    // The good chunk adds no error; the one recorded is still the first chunk's.
    QCOMPARE(recorder.errors().size(), 1);
}

void TestReadBack::overPseudoTerminal_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Values>("changed");

    // Each row gives the button to click, the bytes the panel must write to the port, the device's
    // answer and the controls that answer changes.
    QTest::newRow("system parameters")
        << "Button49" << QByteArray("PPPPPP#QX1#")
        << QByteArray("MOD:2,BAZ:721,BAA:010,BAB:200,BAC:611,OTM:015,RTM:030,ODM:045")
        << Changes({{"ComboBox7", "2"}, {"BOADZ", "7"}, {"ODDZ", "2"}, {"STOPZ", "1"}, {"BOADA", "0"},
                    {"ODDA", "1"}, {"STOPA", "0"}, {"BOADB", "2"}, {"STOPB", "0"}, {"BOADC", "6"},
                    {"ODDC", "1"}, {"STOPC", "1"}, {"Edit1", "015"}, {"Edit2", "030"}, {"Edit3", "045"}});
    QTest::newRow("meter read command, slot 3")
        << "Button19" << QByteArray("PPPPPP#COMR03#") << QByteArray("COMR03:1,02,BEEF")
        << Changes({{"COMEN3", "1"}, {"COMA3", "BEEF"}});
    QTest::newRow("response header, slot 8")
        << "Button42" << QByteArray("PPPPPP#COMP08#") << QByteArray("COMP08:112233")
        << Changes({{"COMBY81", "11"}, {"COMBY82", "22"}, {"COMBY83", "33"}});
}

// The whole road: the button, the query on the wire, the device's reply, the
// controls after the tick.
void TestReadBack::overPseudoTerminal()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(Values, changed);

    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    // The baseline is taken after the port is open. Unlike the tick check, a listed value here may
    // equal its starting value.
    Values expected = Snapshot(form);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected[it.key()] = it.value();

    Find<QPushButton>(form, button)->click();
    // Reads exactly the query's length within three seconds, so extra bytes written after the
    // query are not compared.
    QCOMPARE(pty.readExactly(query.size(), 3000), query);
    pty.write(reply);
    // The pending kind returns to 0 only after the timer's tick has parsed the reply, so this wait
    // orders the checks below after the parse.
    QTRY_COMPARE_WITH_TIMEOUT(form.exchange().pendingReply(), 0, 5000);
    QCOMPARE(Snapshot(form), expected);
    QCOMPARE(Find<QPlainTextEdit>(form, "Memo8")->toPlainText(), QString::fromLatin1(reply));
    QVERIFY(recorder.shown.isEmpty());
}

// Builds main: it creates the application object that the widget-based form needs and runs every
// test slot of TestReadBack.
QTEST_MAIN(TestReadBack)
#include "tst_readback.moc"
