// An operator who pastes a megabyte into a payload or header field: the
// command goes out whole, in order, and nothing of it is kept once it is
// sent. How late the window answers meanwhile is measured by bench_paste.
#include "controls.h"
#include "memory.h"
#include "ptypair.h"
#include "recorder.h"
#include "tcomm.h"
#include "tform1.h"

#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestHostileInput : public QObject {
    Q_OBJECT

private slots:
    void megabytePaste_data();
    void megabytePaste();
};

void TestHostileInput::megabytePaste_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("head"); // the command up to the pasted text
    QTest::addColumn<QByteArray>("tail"); // and after it

    QTest::newRow("payload, slot 2") << "COMA2" << "Button16" << QByteArray("TOWRAV#COMW2:-1,1048576") << QByteArray("#");
    QTest::newRow("header, slot 6") << "COMBY62" << "Button35" << QByteArray("TOWRAV#COMP06:01") << QByteArray("08#");
}

void TestHostileInput::megabytePaste()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);

    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    Find<QLineEdit>(form, "COMBY63")->setText(QStringLiteral("08"));

    const int size = 1 << 20;
    QByteArray pasted(size, 'A');
    for (int i = 0; i < size; i += 7)
        pasted[i] = "0123456789ABCDEF"[(i / 7) % 16];

    QLineEdit *edit = Find<QLineEdit>(form, field);
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(pasted));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text().size(), size); // not cut, not filtered
    QGuiApplication::clipboard()->clear();

    const QByteArray expected = head + pasted + tail;
    QLineEdit *echo = Find<QLineEdit>(form, "discomm");
    echo->clear();
    const qint64 heapBefore = Memory::HeapInUse();
    // Three sends: whatever one send holds (the queued copy, the port's
    // buffer) must be let go, or the three would pile up.
    for (int send = 1; send <= 3; ++send) {
        Find<QPushButton>(form, button)->click();

        // The device reads while the window goes on running its loop. The
        // deadline only bounds the wait for a command that never completes.
        QByteArray received;
        const QDeadlineTimer reading(120000);
        while (received.size() < expected.size() && !reading.hasExpired()) {
            received += pty.readFor(20);
            QCoreApplication::processEvents();
        }
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QCOMPARE(echo->text().size(), expected.size());
    }
    QVERIFY(recorder.shown.isEmpty());

    // Once the echo is emptied, the heap comes back to where it stood.
    if (Memory::HeapIsMeasurable()) {
        // setText, not clear(): clear() is an edit the field keeps for undo.
        echo->setText(QString());
        // Deferred deletions may need a few turns of the loop; the deadline
        // only bounds the wait.
        const QDeadlineTimer settle(30000);
        while (Memory::HeapInUse() - heapBefore >= size / 4 && !settle.hasExpired())
            QTest::qWait(50);
        qInfo("heap in use: before %lld, after three sends %lld", heapBefore, Memory::HeapInUse());
        QVERIFY2(Memory::HeapInUse() - heapBefore < size / 4,
                 qPrintable(QStringLiteral("kept %1 bytes").arg(Memory::HeapInUse() - heapBefore)));
    }
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
