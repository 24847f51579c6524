// A board set up in the panel reaches other boards through a file and
// vmuxctl, and comes back: the panel saves, vmuxctl writes the file to the
// simulator and reads the board into a new file, and a fresh panel loads it.
#include "controls.h"
#include "ctlprogram.h"
#include "replies.h"
#include "simprogram.h"
#include "tform1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What a control shows, in the form the device keeps it: a list's index, a
// field's text as a number where the device keeps a number.
QString Shown(const TForm1 &form, const QString &control)
{
    if (auto *list = form.findChild<QComboBox *>(control))
        return QString::number(list->currentIndex());
    const QString text = Find<QLineEdit>(form, control)->text();
    return control.startsWith(QLatin1String("Edit")) ? QString::number(text.toInt()) : text;
}

} // namespace

class TestConfigRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void panelToBoardsAndBack();
};

void TestConfigRoundTrip::panelToBoardsAndBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("panel.json"));
    const QString read = dir.filePath(QStringLiteral("board.json"));

    // Every value the device keeps set away from the simulator's factory
    // state, each control to something of its own, picked and typed as the
    // operator does (a value never touched would stay out of the file).
    TForm1 panel;
    const QStringList targets = ReadBackControls();
    int n = 0;
    for (const QString &target : targets) {
        ++n;
        if (auto *list = panel.findChild<QComboBox *>(target)) {
            TypeItem(list, (n * 5 + 1) % list->count());
        } else if (target.startsWith(QLatin1String("Edit"))) {
            TypeInto(Find<QLineEdit>(panel, target), QString::number(100 + n * 7));
        } else if (target.startsWith(QLatin1String("COMA"))) {
            TypeInto(Find<QLineEdit>(panel, target), QStringLiteral("%1C0FE").arg(n, 2, 16, QLatin1Char('0')).toUpper());
        } else {
            TypeInto(Find<QLineEdit>(panel, target), QStringLiteral("%1").arg(n % 256, 2, 16, QLatin1Char('0')).toUpper());
        }
    }
    QVERIFY(panel.SaveTo(saved));

    SimProgram sim({QStringLiteral("--quiet")});
    QVERIFY(!sim.path.isEmpty());
    const QByteArray factory = sim.control("state");

    const CtlRun write = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("write"), saved});
    QVERIFY2(write.exit == 0, write.out + write.err);
    QVERIFY(write.out.contains("written and verified"));
    QVERIFY(sim.control("state") != factory);

    const CtlRun readBack = RunVmuxctl({QStringLiteral("-p"), sim.link, QStringLiteral("read"), QStringLiteral("-o"), read});
    QVERIFY2(readBack.exit == 0, readBack.out + readBack.err);

    TForm1 fresh;
    QVERIFY(fresh.LoadFrom(read));
    for (const QString &target : targets)
        QCOMPARE(Shown(fresh, target) + u' ' + target, Shown(panel, target) + u' ' + target);
}

QTEST_MAIN(TestConfigRoundTrip)
#include "tst_configroundtrip.moc"
