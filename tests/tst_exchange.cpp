// The exchange on its own (kinds, the receive path, the tick, the waits it
// asks for) and in the real window over a pseudo-terminal.
#include "controls.h"
#include "exchange.h"
#include "ptypair.h"
#include "ptypanel.h"
#include "recorder.h"
#include "takereply.h"
#include "tcomm.h"
#include "tform1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// An exchange with no window and no port: what it writes, the waits it asks
// for and what it tells the window to echo and show are recorded.
struct Rig {
    QTimer timer;
    bool backlog = false; // a newer chunk is waiting behind the one in hand
    QList<QByteArray> written;
    QList<qint32> kindAtWrite;
    QList<int> waits;
    QList<QByteArray> echoed;
    QList<QByteArray> shown;
    int cleared = 0;
    Exchange exchange{[this](const QByteArray &bytes) {
                          written << bytes;
                          kindAtWrite << exchange.pendingReply();
                          return false; // as a closed link answers: never looked at
                      },
                      [this] { return backlog; }, &timer};

    Rig()
    {
        timer.setInterval(Exchange::ReceiveWaitMs);
        exchange.SetWait([this](int ms) { waits << ms; });
        QObject::connect(&exchange, &Exchange::CommandEchoed, [this](const QByteArray &t) { echoed << t; });
        QObject::connect(&exchange, &Exchange::ReplyCleared, [this] { ++cleared; });
        QObject::connect(&exchange, &Exchange::ReplyShown, [this](const QByteArray &t) { shown << t; });
    }

    void receive(const QByteArray &chunk) { exchange.ReceiveData(chunk.constData(), quint16(chunk.size())); }
};

// Hands a chunk to the window the way the link does.
void Deliver(TForm1 &form, const QByteArray &chunk)
{
    emit form.Comm1->OnReceiveData(form.Comm1, chunk.constData(), quint16(chunk.size()));
}

QString Memo(TForm1 &form)
{
    return Find<QPlainTextEdit>(form, "Memo8")->toPlainText();
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT

private slots:
    void startState();
    void chunkByReplyKind_data();
    void chunkByReplyKind();
    void runningCountdownIsNotRestarted();
    void chunkText_data();
    void chunkText();
    void settingReplyInTwoChunks();
    void chunkAfterTickIsDropped();
    void commandBeforeTickReplacesKind();
    void tickByKind_data();
    void tickByKind();
    void failedReading_data();
    void failedReading();
    void kindStorePlaces();
    void backlogIsTakenWithoutTheWait();
    void sendCommandWithLinkClosed();
    void sendAndReplyOverPty();
    void backlogOverPty();
    void splitReadBackOverPty();
};

void TestExchange::startState()
{
    TForm1 form;
    QList<int> waits;
    form.exchange().SetWait([&](int ms) { waits << ms; });
    QCOMPARE(form.exchange().pendingReply(), 0);
    QVERIFY(form.exchange().replyText().isEmpty());
    QVERIFY(!form.Timer2->isActive());
    QCOMPARE(form.Timer2->interval(), 300);
    QVERIFY(Find<QLineEdit>(form, "discomm")->text().isEmpty());
    QVERIFY(Memo(form).isEmpty());

    // Unsolicited data before any command: dropped at once, without the wait.
    Deliver(form, "HELLO");
    QVERIFY(Memo(form).isEmpty());
    QVERIFY(form.exchange().replyText().isEmpty());
    QVERIFY(waits.isEmpty());
    QVERIFY(!form.Timer2->isActive());
}

void TestExchange::chunkByReplyKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("timerRuns");
    QTest::newRow("0 drops at once") << 0 << false << false;
    QTest::newRow("100 shows, stops timer") << 100 << true << false;
    QTest::newRow("106 shows, stops timer") << 106 << true << false;
    QTest::newRow("201 shows, starts timer") << 201 << true << true;
    QTest::newRow("1501 shows, starts timer") << 1501 << true << true;
    QTest::newRow("1502 shows, starts timer") << 1502 << true << true;
}

void TestExchange::chunkByReplyKind()
{
    QFETCH(int, kind);
    QFETCH(bool, taken);
    QFETCH(bool, timerRuns);

    Rig rig;
    rig.exchange.StoreKind(kind);
    if (kind != 0 && !ReplyKind::IsReadBack(kind))
        rig.timer.start(); // so the stop is seen
    rig.receive("MOD:1");

    if (taken) {
        QCOMPARE(rig.waits, QList<int> {300});
        QCOMPARE(rig.exchange.replyText(), QByteArray("MOD:1"));
        QCOMPARE(rig.shown, QList<QByteArray> {"MOD:1"});
    } else {
        QVERIFY(rig.waits.isEmpty());
        QVERIFY(rig.exchange.replyText().isEmpty());
        QVERIFY(rig.shown.isEmpty());
    }
    QCOMPARE(rig.timer.isActive(), timerRuns);
    QCOMPARE(rig.exchange.pendingReply(), kind); // the receive path never changes it
}

void TestExchange::runningCountdownIsNotRestarted()
{
    Rig rig;
    rig.exchange.StoreKind(201);
    int starts = 0;
    connect(&rig.exchange, &Exchange::ParseTimerStarted, this, [&] { ++starts; });
    rig.receive("first");
    QVERIFY(rig.timer.isActive());
    QCOMPARE(starts, 1);
    // A second chunk before the tick keeps the countdown the first began.
    rig.receive("MOD:2");
    QVERIFY(rig.timer.isActive());
    QCOMPARE(starts, 1);
    QCOMPARE(rig.exchange.replyText(), QByteArray("MOD:2"));
    const auto back = rig.exchange.Tick();
    QVERIFY(back);
    QCOMPARE(back->reading.values.value(0).digit, 2); // the tick reads the latest chunk
}

void TestExchange::chunkText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArray>("replyText");
    QTest::addColumn<QString>("memo");

    QByteArray long300;
    for (int i = 0; i < 300; ++i)
        long300 += char('A' + i % 26);
    const QByteArray exact255 = long300.left(255);
    QTest::newRow("300 bytes keep 255") << 100 << long300 << long300.left(255) << QString::fromLatin1(long300.left(255));
    QTest::newRow("255 bytes kept whole") << 106 << exact255 << exact255 << QString::fromLatin1(exact255);
    QTest::newRow("one byte") << 100 << QByteArray("K") << QByteArray("K") << "K";
    QTest::newRow("2048 bytes keep 255") << 201 << long300.repeated(7).left(2048) << long300.left(255)
                                        << QString::fromLatin1(long300.left(255));
    QTest::newRow("NUL kept, shown up to it") << 201 << QByteArray("AB\0CD", 5) << QByteArray("AB\0CD", 5) << "AB";
    QTest::newRow("line ends kept") << 100 << QByteArray("OK\r\n") << QByteArray("OK\r\n") << "OK\n";
    QTest::newRow("high bytes as Latin-1") << 100 << QByteArray("\xE9\xFF") << QByteArray("\xE9\xFF")
                                          << QString::fromLatin1("\xE9\xFF");
}

// In the window: what the exchange keeps and what the receive box shows.
void TestExchange::chunkText()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, replyText);
    QFETCH(QString, memo);

    TForm1 form;
    TakeReply(form, kind, chunk);
    QCOMPARE(form.exchange().replyText(), replyText);
    QCOMPARE(Memo(form), memo);
}

void TestExchange::settingReplyInTwoChunks()
{
    TForm1 form;
    form.exchange().SetWait([](int) {});
    Find<QPushButton>(form, "Button6")->click();
    QCOMPARE(form.exchange().pendingReply(), 100);
    Deliver(form, "VELLUMAR ");
    QVERIFY(!form.Timer2->isActive());
    Deliver(form, "MUX OK");
    QVERIFY(!form.Timer2->isActive());
    QCOMPARE(Memo(form), QStringLiteral("MUX OK"));
    QCOMPARE(form.exchange().pendingReply(), 100); // kept until the next command
    Deliver(form, "later");
    QCOMPARE(Memo(form), QStringLiteral("later"));
}

void TestExchange::chunkAfterTickIsDropped()
{
    Rig rig;
    rig.exchange.StoreKind(201);
    rig.receive("MOD:1");
    QVERIFY(rig.exchange.Tick());
    QCOMPARE(rig.exchange.pendingReply(), 0);
    rig.receive("stray");
    QCOMPARE(rig.waits, QList<int> {300}); // none for the dropped chunk
    QCOMPARE(rig.shown, QList<QByteArray> {"MOD:1"});
    QCOMPARE(rig.exchange.replyText(), QByteArray("MOD:1"));
    QVERIFY(!rig.timer.isActive());
}

void TestExchange::commandBeforeTickReplacesKind()
{
    Rig rig;
    rig.exchange.StoreKind(201);
    rig.receive("MOD:1");
    QVERIFY(rig.timer.isActive());
    rig.exchange.Send(100, "PPPPPP#VAR#");
    QVERIFY(!rig.exchange.Tick()); // read under the new kind: nothing
    QVERIFY(!rig.timer.isActive());
    QCOMPARE(rig.exchange.pendingReply(), 100);
}

void TestExchange::tickByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("firstField"); // empty: the tick reads nothing
    QTest::addColumn<int>("after");
    QTest::newRow("0") << 0 << QString() << 0;
    QTest::newRow("100") << 100 << QString() << 100;
    QTest::newRow("106") << 106 << QString() << 106;
    QTest::newRow("201") << 201 << "mode" << 0;
    QTest::newRow("1501") << 1501 << "slot 1 enable" << 0;
    QTest::newRow("1502") << 1502 << "slot 2 header byte 1" << 0;
}

void TestExchange::tickByKind()
{
    QFETCH(int, kind);
    QFETCH(QString, firstField);
    QFETCH(int, after);

    Rig rig;
    rig.exchange.StoreKind(kind);
    rig.receive("MOD:1,COMR01:1,01,AB,COMP02:0A0B0C");
    rig.timer.start();
    const auto back = rig.exchange.Tick();
    QVERIFY(!rig.timer.isActive());
    QCOMPARE(back.has_value(), !firstField.isEmpty());
    if (back) {
        QCOMPARE(back->kind, kind);
        QVERIFY(!back->reading.error);
        QCOMPARE(FieldName(back->reading.values.value(0).field), firstField);
    }
    QCOMPARE(rig.exchange.pendingReply(), after);
}

void TestExchange::failedReading_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("values"); // read before the bad field
    QTest::addColumn<int>("after");
    QTest::newRow("system parameters give up their kind") << 201 << QByteArray("BAZ:3") << 1 << 0;
    QTest::newRow("bad enable digit keeps 1501") << 1501 << QByteArray("COMR04:x,01,AB") << 0 << 1501;
    QTest::newRow("bad count keeps 1501") << 1501 << QByteArray("COMR04:1,1A,AB") << 1 << 1501;
}

void TestExchange::failedReading()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, reply);
    QFETCH(int, values);
    QFETCH(int, after);

    Rig rig;
    rig.exchange.StoreKind(kind);
    rig.receive(reply);
    const auto back = rig.exchange.Tick();
    QVERIFY(back);
    QVERIFY(back->reading.error);
    QCOMPARE(back->reading.values.size(), values);
    QCOMPARE(rig.exchange.pendingReply(), after);
    // A kept kind takes the next chunk and starts the timer again.
    rig.receive("COMR04:0,00,");
    QCOMPARE(rig.timer.isActive(), after != 0);
}

// The kind is in place before the write or only after it, as each command
// stores it; a kind stored before a failing step stays without a write.
void TestExchange::kindStorePlaces()
{
    Rig rig;
    rig.exchange.StoreKind(0);
    rig.exchange.Send(201, "PPPPPP#QX1#");
    rig.exchange.Send(1501, "PPPPPP#COMR03#", Exchange::KindStore::AfterWrite);
    QCOMPARE(rig.exchange.pendingReply(), 1501);
    rig.exchange.StoreKind(100);
    QCOMPARE(rig.written, (QList<QByteArray> {"PPPPPP#QX1#", "PPPPPP#COMR03#"}));
    QCOMPARE(rig.kindAtWrite, (QList<qint32> {201, 201}));
    QCOMPARE(rig.echoed, rig.written);
    QCOMPARE(rig.cleared, 2);
    QCOMPARE(rig.exchange.pendingReply(), 100);
}

// Chunks that piled up while the window was busy: each but the newest would
// be replaced at once, so only the newest gets the wait and is shown.
void TestExchange::backlogIsTakenWithoutTheWait()
{
    Rig rig;
    rig.exchange.StoreKind(100);
    QList<QByteArray> taken;
    for (int i = 1; i <= 5; ++i) {
        rig.backlog = i < 5;
        rig.receive("chunk " + QByteArray::number(i));
        taken << rig.exchange.replyText();
    }
    QCOMPARE(taken, (QList<QByteArray> {"chunk 1", "chunk 2", "chunk 3", "chunk 4", "chunk 5"}));
    QCOMPARE(rig.waits, QList<int> {300});
    QCOMPARE(rig.shown, QList<QByteArray> {"chunk 5"});
}

void TestExchange::sendCommandWithLinkClosed()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(pty.slavePath()); // named, never opened
    Find<QPlainTextEdit>(form, "Memo8")->setPlainText("old reply");
    Find<QPushButton>(form, "Button6")->click();
    QCOMPARE(Find<QLineEdit>(form, "discomm")->text(), QStringLiteral("PPPPPP#VAR#"));
    QVERIFY(Memo(form).isEmpty());
    QCOMPARE(form.exchange().pendingReply(), 100);
    QCOMPARE(pty.readFor(200), QByteArray());
    QVERIFY(recorder.shown.isEmpty());
}

void TestExchange::sendAndReplyOverPty()
{
    PtyPanel panel;
    panel.press("Button6");
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#VAR#"));
    panel.pty.write("VELLUMAR MUX OK");
    QTRY_COMPARE_WITH_TIMEOUT(panel.memo(), QStringLiteral("VELLUMAR MUX OK"), 5000);
    QCOMPARE(panel.form->exchange().replyText(), QByteArray("VELLUMAR MUX OK"));
    QVERIFY(panel.recorder.shown.isEmpty());
}

// The same backlog from a real link: the window was busy while the device
// sent three chunks.
void TestExchange::backlogOverPty()
{
    PtyPanel panel;
    TForm1 &form = *panel.form;
    QList<int> waits;
    form.exchange().SetWait([&](int ms) { waits << ms; });
    panel.press("Button6"); // kind 100: every chunk is taken
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#VAR#"));

    QStringList shown;
    QList<QByteArray> taken;
    connect(form.Comm1, &TComm::OnReceiveData, this, [&] {
        shown << panel.memo();
        taken << form.exchange().replyText();
    });
    QVERIFY(panel.sendWhileBusy({"chunk 1", "chunk 2", "chunk 3"}));

    QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 3, 5000);
    QCOMPARE(taken, (QList<QByteArray> {"chunk 1", "chunk 2", "chunk 3"}));
    QCOMPARE(shown, (QStringList {"", "", "chunk 3"}));
    QCOMPARE(waits, QList<int> {300});
}

// A read-back reply split by a pause: both parts are taken, the second
// replaces the first before the tick, and only the second is read.
void TestExchange::splitReadBackOverPty()
{
    PtyPanel panel;
    TForm1 &form = *panel.form;
    panel.press("Button49");
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#QX1#"));
    QVERIFY(panel.sendWhileBusy({"MOD:1,BAZ:7", "21,MOD:2"}));
    QTRY_COMPARE_WITH_TIMEOUT(form.exchange().pendingReply(), 0, 5000);
    QCOMPARE(panel.memo(), QStringLiteral("21,MOD:2"));
    QCOMPARE(Find<QComboBox>(form, "ComboBox7")->currentIndex(), 2);
    QCOMPARE(Find<QComboBox>(form, "BOADZ")->currentIndex(), 3); // the first part is never read
    QVERIFY(panel.recorder.shown.isEmpty());
}

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
