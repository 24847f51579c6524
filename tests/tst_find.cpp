// Find through the real window: simulators playing boards at different
// rates stand in for the ports present; the panel lists each board at its
// setting, and choosing one fills the link settings so that Open and a query
// then work. A Find can be cancelled, never touches the port the panel has
// open, and a window closed meanwhile waits for it.
#include "controls.h"
#include "foundboards.h"
#include "portlist.h"
#include "ptypair.h"
#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"
#include "trafficlog.h"
#include "trafficlogmodel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The ports the panel sees as present, for as long as this lives.
class PresentPortsAre {
public:
    explicit PresentPortsAre(const QStringList &paths)
    {
        old_ = PortList::SetScanner([paths] {
            QList<PresentPort> ports;
            for (const QString &path : paths)
                ports.append({path, path, QStringLiteral("simulated board"), {}, {}});
            return ports;
        });
    }
    ~PresentPortsAre() { PortList::SetScanner(old_); }

private:
    PortList::Scanner old_;
};

QString Status(const TForm1 &form)
{
    return Find<QLabel>(form, "StatusLine")->text();
}

bool FindEnds(const TForm1 &form)
{
    return QTest::qWaitFor([&] { return !form.Finding(); }, 120000);
}

// The traffic log's lines as its window shows them.
QStringList LogLines(TForm1 &form)
{
    form.trafficLog().model()->flush();
    return form.trafficLog().model()->lines();
}

} // namespace

class TestFind : public QObject {
    Q_OBJECT

private slots:
    void findsEveryBoardAndChoosingOneOpensIt();
    void eachBoardIsListedAsItIsFound();
    void skipsThePanelsOwnPortAndSaysWhatToCheck();
    void cancelStopsAfterTheTriesUnderWay();
    void closingWaitsForTheFind();
};

void TestFind::findsEveryBoardAndChoosingOneOpensIt()
{
    struct Board {
        quint32 baud;
        int stopBits;
    };
    const QList<Board> wanted{{9600, 1}, {19200, 2}, {115200, 1}, {38400, 2},
                              {57600, 1}, {4800, 2}, {2400, 1}, {1200, 2}};
    std::vector<std::unique_ptr<SimProgram>> sims;
    QStringList links;
    for (const Board &board : wanted) {
        sims.push_back(std::make_unique<SimProgram>(QStringList{QStringLiteral("--baud"), QString::number(board.baud),
                                                                QStringLiteral("--stop"), QString::number(board.stopBits)}));
        QVERIFY(!sims.back()->path.isEmpty());
        links << sims.back()->link;
    }
    const PresentPortsAre present(links);
    MessageRecorder recorder;
    TForm1 form;
    form.show();
    // Typed as well, under its device's own name: tried once all the same.
    Find<QComboBox>(form, "SPREALCOM")->setEditText(sims.at(3)->path);

    auto *find = Find<QPushButton>(form, "FindButton");
    QCOMPARE(find->text(), QStringLiteral("Find..."));
    QTest::mouseClick(find, Qt::LeftButton);
    QVERIFY(form.Finding());
    QCOMPARE(find->text(), QStringLiteral("Cancel"));
    QVERIFY(!Find<QPushButton>(form, "Button1")->isEnabled()); // nothing opens a port under the scan
    QVERIFY(FindEnds(form));
    QCOMPARE(find->text(), QStringLiteral("Find..."));
    QVERIFY(Find<QPushButton>(form, "Button1")->isEnabled());
    QVERIFY2(Status(form).startsWith(QStringLiteral("Found 8 boards on 8 ports in ")), qPrintable(Status(form)));
    QVERIFY(recorder.errors().isEmpty());

    FoundBoards *list = form.foundBoards();
    QVERIFY(list && list->isVisible());
    QStringList rows;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        rows << links.at(i) + QStringLiteral(": ") + QString::number(wanted.at(i).baud)
                    + QStringLiteral(" bit/s, no parity, ") + QString::number(wanted.at(i).stopBits)
                    + (wanted.at(i).stopBits == 1 ? QStringLiteral(" stop bit; mode 1") : QStringLiteral(" stop bits; mode 1"));
    }
    QCOMPARE(list->rows(), rows);
    QVERIFY(!LogLines(form).filter(QStringLiteral("Find: ") + rows.at(3)).isEmpty());

    // Chosen as the operator does: a click on its row, then Use.
    auto *view = Find<QListWidget>(*list, "FoundBoardsList");
    QVERIFY(QTest::qWaitForWindowExposed(list));
    const QRect row = view->visualItemRect(view->item(3));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseClick(Find<QPushButton>(*list, "UseFoundButton"), Qt::LeftButton);
    QCOMPARE(Find<QComboBox>(form, "SPREALCOM")->currentText(), links.at(3));
    QCOMPARE(Find<QComboBox>(form, "ComboBox1")->currentText(), QStringLiteral("38400"));
    QCOMPARE(Find<QComboBox>(form, "ComboBox1")->currentIndex(), 5);
    QCOMPARE(Find<QComboBox>(form, "ComboBox2")->currentIndex(), 0);
    QCOMPARE(Find<QComboBox>(form, "ComboBox3")->currentIndex(), 1);
    QCOMPARE(Status(form), QStringLiteral("Chose ") + links.at(3)
                               + QStringLiteral(" at 38400 bit/s, no parity, 2 stop bits. Press Open to use it."));
    QVERIFY(!form.PortOpen); // opened by the operator, not by the choice

    QTest::mouseClick(Find<QPushButton>(form, "Button1"), Qt::LeftButton);
    QVERIFY(form.PortOpen);
    QTest::mouseClick(Find<QPushButton>(form, "Button6"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Find<QPlainTextEdit>(form, "Memo8")->toPlainText().contains("VELLUMAR"); },
                            10000));
}

void TestFind::eachBoardIsListedAsItIsFound()
{
    // A board answers at once; a silent port is tried at every setting.
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    PtyPair silent;
    const PresentPortsAre present({silent.slavePath(), sim.link});
    MessageRecorder recorder;
    TForm1 form;
    form.show();
    QTest::mouseClick(Find<QPushButton>(form, "FindButton"), Qt::LeftButton);

    // Listed, and ready to be used, while the silent port is still tried.
    QTRY_VERIFY_WITH_TIMEOUT(form.foundBoards() && form.foundBoards()->isVisible(), 60000);
    QVERIFY(form.Finding());
    FoundBoards *list = form.foundBoards();
    QCOMPARE(list->boards().size(), 1);
    QCOMPARE(list->boards().at(0).name, sim.link);
    auto *use = Find<QPushButton>(*list, "UseFoundButton");
    QVERIFY(use->isEnabled());
    QTest::mouseClick(use, Qt::LeftButton);
    QCOMPARE(Find<QComboBox>(form, "SPREALCOM")->currentText(), sim.link);

    // At the end, the board first and the ports with none after it (the
    // silent one and the port name the panel starts with); the board chosen
    // stays chosen.
    QVERIFY(FindEnds(form));
    const QStringList rows = list->rows();
    QVERIFY2(rows.at(0).startsWith(sim.link + QStringLiteral(": 9600 bit/s")), qPrintable(rows.join('\n')));
    QCOMPARE(rows.mid(1).filter(silent.slavePath()).size(), 1);
    QCOMPARE(list->boards().size(), 1);
    QCOMPARE(Find<QListWidget>(*list, "FoundBoardsList")->currentRow(), 0);
    QVERIFY(recorder.errors().isEmpty());
}

void TestFind::skipsThePanelsOwnPortAndSaysWhatToCheck()
{
    SimProgram sim;
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("ttyUSB3"));
    const PresentPortsAre present({sim.link, gone});
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, sim.link));
    QTest::mouseClick(Find<QPushButton>(form, "FindButton"), Qt::LeftButton);
    QVERIFY(FindEnds(form));
    QCOMPARE(Status(form),
             QStringLiteral("No board found on 2 ports (tried 8 baud rates): check the cable and the board's power."));
    const QStringList rows = form.foundBoards()->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), sim.link + QStringLiteral(": open in this panel, skipped; close it to include it"));
    QVERIFY2(rows.at(1).startsWith(gone + QStringLiteral(": not opened. Tried ") + gone + QStringLiteral(": No such device.")),
             qPrintable(rows.at(1)));
    QVERIFY(form.foundBoards()->boards().isEmpty());
    // The panel's own line is as it was.
    QVERIFY(form.PortOpen);
    QTest::mouseClick(Find<QPushButton>(form, "Button6"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Find<QPlainTextEdit>(form, "Memo8")->toPlainText().contains("VELLUMAR"); },
                            10000));
    QVERIFY(recorder.errors().isEmpty());
}

void TestFind::cancelStopsAfterTheTriesUnderWay()
{
    PtyPair silent;
    const PresentPortsAre present({silent.slavePath()});
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(silent.slavePath());
    auto *find = Find<QPushButton>(form, "FindButton");
    QTest::mouseClick(find, Qt::LeftButton);
    QVERIFY(form.Finding());
    auto *progress = Find<QProgressBar>(form, "BoardProgress");
    QVERIFY(QTest::qWaitFor([&] { return progress->value() >= 1; }, 30000));
    QVERIFY2(progress->text().startsWith(QStringLiteral("Find: 0 of 1 port done")), qPrintable(progress->text()));
    QTest::mouseClick(find, Qt::LeftButton); // reads "Cancel"
    QVERIFY(!find->isEnabled());
    QVERIFY(FindEnds(form));
    QVERIFY2(Status(form).startsWith(QStringLiteral("Find cancelled after ")), qPrintable(Status(form)));
    QVERIFY2(Status(form).endsWith(QStringLiteral(" s: 0 boards found on 1 port so far.")), qPrintable(Status(form)));
    QCOMPARE(find->text(), QStringLiteral("Find..."));
    QVERIFY(find->isEnabled());
    QVERIFY(form.foundBoards()->rows().constFirst().contains(QStringLiteral(": stopped after ")));
}

void TestFind::closingWaitsForTheFind()
{
    PtyPair silent;
    const PresentPortsAre present({silent.slavePath()});
    TForm1 form;
    form.show();
    Find<QComboBox>(form, "SPREALCOM")->setEditText(silent.slavePath());
    QTest::mouseClick(Find<QPushButton>(form, "FindButton"), Qt::LeftButton);
    QVERIFY(form.Finding());
    QVERIFY(!form.close()); // asked to stop; the window goes once it has
    QVERIFY(form.isVisible());
    QVERIFY(QTest::qWaitFor([&] { return !form.isVisible(); }, 30000));
    QVERIFY(!form.Finding());
    QVERIFY(!form.foundBoards()); // no list for a window that went
}

QTEST_MAIN(TestFind)
#include "tst_find.moc"
