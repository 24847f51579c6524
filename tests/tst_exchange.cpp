#include "controls.h"
#include "errors.h"
#include "ptypair.h"
#include "recorder.h"
#include "tcomm.h"
#include "tform1.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Hands a chunk to the window the way the link does.
qint64 Deliver(TForm1 &form, const QByteArray &chunk)
{
    QElapsedTimer clock;
    clock.start();
    emit form.Comm1->OnReceiveData(form.Comm1, chunk.constData(), quint16(chunk.size()));
    return clock.elapsed();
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
    void failedSlotReadingKeepsItsKind();
    void sendCommandWithLinkClosed();
    void sendAndReplyOverPty();
    void backlogIsTakenWithoutTheWait();
    void splitReadBackOverPty();
};

void TestExchange::startState()
{
    TForm1 form;
    QCOMPARE(form.exchange().PendingReply, 0);
    QVERIFY(form.exchange().ReplyText.isEmpty());
    QVERIFY(!form.Timer2->isActive());
    QCOMPARE(form.Timer2->interval(), 300);
    QVERIFY(Find<QLineEdit>(form, "discomm")->text().isEmpty());
    QVERIFY(Memo(form).isEmpty());

    // Unsolicited data before any command: dropped, and the window is not held.
    QVERIFY(Deliver(form, "HELLO") < 150);
    QVERIFY(Memo(form).isEmpty());
    QVERIFY(form.exchange().ReplyText.isEmpty());
    QTest::qWait(400);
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

    TForm1 form;
    Find<QPlainTextEdit>(form, "Memo8")->setPlainText("before");
    form.exchange().PendingReply = kind;
    form.Timer2->start(); // so a stop is seen
    const qint64 held = Deliver(form, "MOD:1");

    if (taken) {
        QVERIFY2(held >= 295, qPrintable(QString::number(held)));
        QCOMPARE(form.exchange().ReplyText, QByteArray("MOD:1"));
        QCOMPARE(Memo(form), QStringLiteral("MOD:1"));
    } else {
        QVERIFY2(held < 150, qPrintable(QString::number(held)));
        QVERIFY(form.exchange().ReplyText.isEmpty());
        QCOMPARE(Memo(form), QStringLiteral("before"));
    }
    if (kind != 0)
        QCOMPARE(form.Timer2->isActive(), timerRuns);
    QCOMPARE(form.exchange().PendingReply, kind); // the receive path never changes it
}

void TestExchange::runningCountdownIsNotRestarted()
{
    TForm1 form;
    form.exchange().PendingReply = 201;
    Deliver(form, "first");
    QVERIFY(form.Timer2->isActive());
    QVERIFY(form.Timer2->remainingTime() > 200);
    // The second chunk's 300 ms wait uses up the countdown; a restart would
    // give it 300 ms again.
    Deliver(form, "MOD:2");
    QVERIFY(form.Timer2->isActive());
    QVERIFY2(form.Timer2->remainingTime() < 100, qPrintable(QString::number(form.Timer2->remainingTime())));
    QTRY_COMPARE(form.exchange().PendingReply, 0); // the tick came
    QCOMPARE(Memo(form), QStringLiteral("MOD:2"));
    QCOMPARE(form.exchange().ReplyText, QByteArray("MOD:2"));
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

void TestExchange::chunkText()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, replyText);
    QFETCH(QString, memo);

    TForm1 form;
    form.exchange().PendingReply = kind;
    Deliver(form, chunk);
    QCOMPARE(form.exchange().ReplyText, replyText);
    QCOMPARE(Memo(form), memo);
}

void TestExchange::settingReplyInTwoChunks()
{
    TForm1 form;
    Find<QPushButton>(form, "Button6")->click();
    QCOMPARE(form.exchange().PendingReply, 100);
    QSignalSpy ticks(form.Timer2, &QTimer::timeout);
    Deliver(form, "VELLUMAR ");
    Deliver(form, "MUX OK");
    QCOMPARE(Memo(form), QStringLiteral("MUX OK"));
    QTest::qWait(400);
    QCOMPARE(ticks.count(), 0);
    QCOMPARE(form.exchange().PendingReply, 100); // kept until the next command
    Deliver(form, "later");
    QCOMPARE(Memo(form), QStringLiteral("later"));
}

void TestExchange::chunkAfterTickIsDropped()
{
    TForm1 form;
    form.exchange().PendingReply = 201;
    Deliver(form, "MOD:1");
    QTRY_COMPARE(form.exchange().PendingReply, 0);
    QVERIFY(Deliver(form, "stray") < 150);
    QCOMPARE(Memo(form), QStringLiteral("MOD:1"));
    QCOMPARE(form.exchange().ReplyText, QByteArray("MOD:1"));
}

void TestExchange::commandBeforeTickReplacesKind()
{
    TForm1 form;
    form.exchange().PendingReply = 201;
    Deliver(form, "MOD:1");
    QVERIFY(form.Timer2->isActive());
    Find<QPushButton>(form, "Button6")->click(); // a kind-100 command before the tick
    QTest::qWait(400);
    QVERIFY(!form.Timer2->isActive());
    QCOMPARE(form.exchange().PendingReply, 100);
}

void TestExchange::tickByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("kindSeenByReader");
    QTest::addColumn<int>("after");
    QTest::newRow("0") << 0 << false << -1 << 0;
    QTest::newRow("100") << 100 << false << -1 << 100;
    QTest::newRow("106") << 106 << false << -1 << 106;
    QTest::newRow("201 resets before reading") << 201 << true << 0 << 0;
    QTest::newRow("1501 resets after reading") << 1501 << true << 1501 << 0;
    QTest::newRow("1502 resets after reading") << 1502 << true << 1502 << 0;
}

void TestExchange::tickByKind()
{
    QFETCH(int, kind);
    QFETCH(bool, read);
    QFETCH(int, kindSeenByReader);
    QFETCH(int, after);

    TForm1 form;
    Exchange &exchange = form.exchange();
    exchange.PendingReply = kind;
    exchange.ReplyText = "COMR01:1,01,AB";
    form.Timer2->start();
    bool called = false;
    int seen = -1;
    exchange.Tick([&](qint32 k, const QByteArray &text) {
        called = true;
        seen = exchange.PendingReply;
        QCOMPARE(k, kind);
        QCOMPARE(text, QByteArray("COMR01:1,01,AB"));
    });
    QVERIFY(!form.Timer2->isActive());
    QCOMPARE(called, read);
    QCOMPARE(seen, kindSeenByReader);
    QCOMPARE(exchange.PendingReply, after);
}

void TestExchange::failedSlotReadingKeepsItsKind()
{
    TForm1 form;
    Exchange &exchange = form.exchange();
    for (int kind : {1501, 201}) {
        exchange.PendingReply = kind;
        QVERIFY_THROWS_EXCEPTION(EConvertError, exchange.Tick([](qint32, const QByteArray &) {
            throw EConvertError(QStringLiteral("'A' is not a valid integer value"));
        }));
        QCOMPARE(exchange.PendingReply, kind == 1501 ? 1501 : 0);
    }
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
    QCOMPARE(form.exchange().PendingReply, 100);
    QCOMPARE(pty.readFor(200), QByteArray());
    QVERIFY(recorder.shown.isEmpty());
}

void TestExchange::sendAndReplyOverPty()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));

    Find<QPushButton>(form, "Button6")->click();
    QCOMPARE(pty.readExactly(11, 3000), QByteArray("PPPPPP#VAR#"));
    pty.write("VELLUMAR MUX OK");
    QTRY_COMPARE(Memo(form), QStringLiteral("VELLUMAR MUX OK"));
    QCOMPARE(form.exchange().ReplyText, QByteArray("VELLUMAR MUX OK"));
    QVERIFY(recorder.shown.isEmpty());
}

// Chunks that piled up while the window was busy: each but the newest would
// be replaced at once, so only the newest gets the wait.
void TestExchange::backlogIsTakenWithoutTheWait()
{
    PtyPair pty;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    Find<QPushButton>(form, "Button6")->click(); // kind 100: every chunk is shown
    QCOMPARE(pty.readExactly(11, 3000), QByteArray("PPPPPP#VAR#"));

    QElapsedTimer clock;
    QList<qint64> handled; // when each chunk's handling ended
    QStringList shown;
    QList<QByteArray> taken;
    connect(form.Comm1, &TComm::OnReceiveData, this, [&] {
        handled << clock.elapsed();
        shown << Memo(form);
        taken << form.exchange().ReplyText;
    });

    // The window does not run its loop while the device sends five chunks,
    // each ended by a pause the link notices in its own thread.
    for (int i = 1; i <= 5; ++i) {
        pty.write("chunk " + QByteArray::number(i));
        QThread::msleep(160);
    }
    QThread::msleep(200);
    QCOMPARE(form.Comm1->ChunksWaiting(), 5);

    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 5, 5000);
    QCOMPARE(taken, (QList<QByteArray> {"chunk 1", "chunk 2", "chunk 3", "chunk 4", "chunk 5"}));
    // A chunk replaced at once is not drawn; the newest one is.
    QCOMPARE(shown, (QStringList {"", "", "", "", "chunk 5"}));
    // With the wait on every chunk the first four alone would take 1.2 s.
    QVERIFY2(handled[3] < 900, qPrintable(QString::number(handled[3])));
    QVERIFY2(handled[4] - handled[3] >= 295, qPrintable(QString::number(handled[4] - handled[3])));
}

// A read-back reply split by a pause: both parts are taken, the second
// replaces the first before the tick, and only the second is read.
void TestExchange::splitReadBackOverPty()
{
    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    QSignalSpy ticks(form.Timer2, &QTimer::timeout);

    Find<QPushButton>(form, "Button49")->click();
    QCOMPARE(pty.readExactly(11, 3000), QByteArray("PPPPPP#QX1#"));
    pty.write("MOD:1,BAZ:7");
    QThread::msleep(150);
    pty.write("21,MOD:2");
    QTRY_COMPARE_WITH_TIMEOUT(form.exchange().PendingReply, 0, 5000);
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(Memo(form), QStringLiteral("21,MOD:2"));
    QCOMPARE(Find<QComboBox>(form, "ComboBox7")->currentIndex(), 2);
    QCOMPARE(Find<QComboBox>(form, "BOADZ")->currentIndex(), 3); // the first part is never read
    QVERIFY(recorder.shown.isEmpty());
}

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
