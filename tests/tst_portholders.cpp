// Another program holding the board's port without a lock file (a
// forgotten `cat`) takes the board's replies: vmuxctl refuses to start and
// names it, the panel opens as asked and names it, both on a real
// pseudo-terminal with a real `cat` on its other end.
#include "controls.h"
#include "ctlprogram.h"
#include "portholders.h"
#include "ptypair.h"
#include "recorder.h"
#include "tform1.h"

#include <QLabel>
#include <QProcess>
#include <QTest>

namespace {

// `cat` reading the device, until it is gone.
struct Cat {
    QProcess process;

    explicit Cat(const QString &path)
    {
        process.start(QStringLiteral("cat"), {path});
        process.waitForStarted(10000);
    }
    ~Cat()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    qint64 pid() const { return process.processId(); }
};

// The look-up sees `pid` holding `path` (cat opens the file a moment after
// it has started).
bool Seen(const QString &path, qint64 pid)
{
    return QTest::qWaitFor(
        [&] {
            for (const PortHolder &holder : OtherPortHolders(path)) {
                if (holder.pid == pid)
                    return true;
            }
            return false;
        },
        10000);
}

} // namespace

class TestPortHolders : public QObject {
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void vmuxctlRefusesAndNamesTheProgram();
    void panelOpensAndNamesTheProgram();
    void nobodyElseNoWord();
};

void TestPortHolders::wording_data()
{
    QTest::addColumn<QList<PortHolder>>("holders");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<PortHolder>{} << QString();
    QTest::newRow("one") << QList<PortHolder>{{QStringLiteral("cat"), 2546}}
                         << QStringLiteral("Tried /dev/ttyUSB0: cat (process 2546) also has it open and takes its bytes. Close it there.");
    QTest::newRow("two") << QList<PortHolder>{{QStringLiteral("cat"), 2546}, {QStringLiteral("minicom"), 77}}
                         << QStringLiteral("Tried /dev/ttyUSB0: cat (process 2546), minicom (process 77) also have it open "
                                           "and take its bytes. Close them there.");
}

void TestPortHolders::wording()
{
    QFETCH(QList<PortHolder>, holders);
    QFETCH(QString, text);
    QCOMPARE(PortHoldersText(QStringLiteral("/dev/ttyUSB0"), holders), text);
}

void TestPortHolders::vmuxctlRefusesAndNamesTheProgram()
{
    PtyPair pty;
    Cat cat(pty.slavePath());
    QVERIFY(Seen(pty.slavePath(), cat.pid()));
    const CtlRun run = RunVmuxctl({QStringLiteral("-p"), pty.slavePath(), QStringLiteral("info")});
    QCOMPARE(run.exit, 3);
    const QString told = QStringLiteral("Tried %1: cat (process %2) also has it open and takes its bytes. Close it there.")
                             .arg(pty.slavePath())
                             .arg(cat.pid());
    QVERIFY2(run.all().contains(told), qPrintable(run.all()));
    // Nothing was sent to the board.
    QCOMPARE(pty.readFor(100), QByteArray());
}

void TestPortHolders::panelOpensAndNamesTheProgram()
{
    PtyPair pty;
    Cat cat(pty.slavePath());
    QVERIFY(Seen(pty.slavePath(), cat.pid()));
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    QVERIFY(form.PortOpen);
    QCOMPARE(Find<QLabel>(form, "StatusLine")->text(),
             QStringLiteral("Tried %1: cat (process %2) also has it open and takes its bytes. Close it there.")
                 .arg(pty.slavePath())
                 .arg(cat.pid()));
    QCOMPARE(recorder.errors(), QStringList());
}

void TestPortHolders::nobodyElseNoWord()
{
    // This process holds its own end, and the one that started vmuxctl is
    // not another program either.
    PtyPair pty;
    QCOMPARE(OtherPortHolders(pty.slavePath()).size(), 0);
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    QVERIFY2(Find<QLabel>(form, "StatusLine")->text().startsWith(QStringLiteral("Open")),
             qPrintable(Find<QLabel>(form, "StatusLine")->text()));
    // A network name is never looked up.
    QCOMPARE(OtherPortHolders(QStringLiteral("socket://127.0.0.1:1")).size(), 0);
}

QTEST_MAIN(TestPortHolders)
#include "tst_portholders.moc"
