// A board at another line setting answers bytes that are no text: the
// judgement of such a reply, and what the window and vmuxctl say of it,
// with the simulator playing a board at 19200 bit/s.
#include "controls.h"
#include "ctlprogram.h"
#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"
#include "unreadable.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString Cause = QStringLiteral(": the board may use another baud rate, parity or stop bits. ");

// "The reply is not readable text (N of N bytes)...", every byte unreadable
// as the simulator sends them, ending by naming `finder`.
bool SaysUnreadable(const QString &text, const QString &finder)
{
    static const QRegularExpression counted(QStringLiteral("The reply is not readable text \\((\\d+) of (\\d+) bytes\\)"));
    const QRegularExpressionMatch match = counted.match(text);
    return match.hasMatch() && match.captured(1) == match.captured(2) && match.captured(1).toInt() > 0
        && text.contains(Cause + finder + QStringLiteral(" tries them all."));
}

} // namespace

class TestLikelyCause : public QObject {
    Q_OBJECT

private slots:
    void judgement_data();
    void judgement();
    void windowSaysTheLikelyCause_data();
    void windowSaysTheLikelyCause();
    void vmuxctlSaysTheLikelyCause_data();
    void vmuxctlSaysTheLikelyCause();
};

void TestLikelyCause::judgement_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QString>("said");

    const QString tail = Cause + QStringLiteral("Find... tries them all.");
    QTest::newRow("empty") << QByteArray() << 0 << QString();
    QTest::newRow("an answer") << QByteArray("VELLUMAR MUX V1.0 OK") << 0 << QString();
    QTest::newRow("line ends are text") << QByteArray("\r\nOK\r\n") << 0 << QString();
    QTest::newRow("one stray byte") << QByteArray("O\xFFK") << 1 << QString();
    QTest::newRow("half is not most") << QByteArray("OK\x80\x81") << 2 << QString();
    QTest::newRow("just more than half") << QByteArray("OK\x80\x81\x82") << 3
                                         << QStringLiteral("The reply is not readable text (3 of 5 bytes)") + tail;
    QTest::newRow("control characters and NUL") << QByteArray("\x01\x02\x00\x1B\t", 5) << 5
                                                << QStringLiteral("The reply is not readable text (5 of 5 bytes)") + tail;
    QTest::newRow("DEL and the high half") << QByteArray("\x7F\xA0\xFE") << 3
                                           << QStringLiteral("The reply is not readable text (3 of 3 bytes)") + tail;
}

void TestLikelyCause::judgement()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, unreadable);
    QFETCH(QString, said);

    QCOMPARE(UnreadableBytes(reply), unreadable);
    QCOMPARE(MostlyUnreadable(reply), !said.isEmpty());
    QCOMPARE(UnreadableReplyText(reply, QStringLiteral("Find...")).value_or(QString()), said);
}

// The panel opens at 9600 bit/s; the board plays 19200 unless the row
// opens at its rate.
void TestLikelyCause::windowSaysTheLikelyCause_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("statusStart"); // empty: the likely cause alone

    QTest::newRow("communication query") << "Button6" << "9600" << QString();
    QTest::newRow("system parameters query") << "Button49" << "9600" << QString();
    QTest::newRow("slot 1 header query") << "Button13" << "9600" << QString();
    QTest::newRow("a setting") << "Button24" << "9600" << QString();
    QTest::newRow("read board") << "ReadBoardButton" << "9600"
                                << "Read board stopped at 1 of 19 (system parameters: The reply is not readable text";
    QTest::newRow("at the board's rate") << "Button49" << "19200" << "Read back the system parameters: 16 of 16 values.";
}

void TestLikelyCause::windowSaysTheLikelyCause()
{
    QFETCH(QString, button);
    QFETCH(QString, baud);
    QFETCH(QString, statusStart);

    SimProgram sim({"--baud", "19200"});
    QVERIFY(!sim.path.isEmpty());
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "ComboBox1")->setEditText(baud);
    QVERIFY(OpenLinkOn(form, sim.link));
    auto *status = Find<QLabel>(form, "StatusLine");
    QTest::mouseClick(Find<QPushButton>(form, button), Qt::LeftButton);
    if (statusStart.startsWith(QStringLiteral("Read back"))) {
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), statusStart, 10000);
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(SaysUnreadable(status->text(), QStringLiteral("Find...")), qPrintable(status->text()),
                              30000);
    QVERIFY2(status->text().startsWith(statusStart), qPrintable(status->text()));
    // Whatever comes after the reply (a read-back's tick) leaves it said.
    QTest::qWait(600);
    QVERIFY2(SaysUnreadable(status->text(), QStringLiteral("Find...")), qPrintable(status->text()));
}

void TestLikelyCause::vmuxctlSaysTheLikelyCause_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // on standard error, before the likely cause; empty: nothing said

    QTest::newRow("info") << QStringList{"info"} << 4 << "communication query: ";
    QTest::newRow("read") << QStringList{"read"} << 4 << "system parameters: ";
    QTest::newRow("send") << QStringList{"send", "PPPPPP#QX1#"} << 4 << "send: ";
    QTest::newRow("info at the board's rate") << QStringList{"--baud", "19200", "info"} << 0 << QString();
}

void TestLikelyCause::vmuxctlSaysTheLikelyCause()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, said);

    SimProgram sim({"--baud", "19200"});
    QVERIFY(!sim.path.isEmpty());
    const CtlRun run = RunVmuxctl(QStringList{"-p", sim.link, "--retries", "0"} + arguments);
    QVERIFY2(run.exit == exit, Shown(run));
    const QString err = QString::fromUtf8(run.err);
    if (said.isEmpty()) {
        QCOMPARE(run.out, QByteArray("VELLUMAR MUX V1.0 OK\n"));
        QVERIFY2(!err.contains(QStringLiteral("not readable")), Shown(run));
        return;
    }
    // Nothing unreadable is printed as if it were the board's answer.
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(err.contains(sim.link + QStringLiteral(": ") + said + QStringLiteral("The reply is not readable text")),
             Shown(run));
    QVERIFY2(SaysUnreadable(err, QStringLiteral("vmuxctl scan")), Shown(run));
}

QTEST_MAIN(TestLikelyCause)
#include "tst_likelycause.moc"
