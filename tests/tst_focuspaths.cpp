// What the operator's mouse and keyboard do to the lists' selected items, read
// where it matters: in the command the list's Set button puts on the line.
// Only picking an item or editing a list's text may change its selection;
// the focus passing through a list, Enter, page switches and button clicks
// must not.
#include "controls.h"
#include "ptypair.h"
#include "recorder.h"
#include "tform1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace {

using Step = std::function<void(TForm1 &)>;
using Steps = QList<Step>;

QComboBox *List(TForm1 &form, const char *name)
{
    return Find<QComboBox>(form, name);
}

// Focus is where the operator's keys go; waits for it to settle there.
void ExpectFocusIn(QWidget *w)
{
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget()),
                             10000);
}

// A click into a list's text, as when the operator wants to read or edit it.
Step ClickInto(const char *list)
{
    return [=](TForm1 &form) {
        QComboBox *box = List(form, list);
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton, {}, box->lineEdit()->rect().center());
        ExpectFocusIn(box);
    };
}

Step ClickIntoField(const char *field)
{
    return [=](TForm1 &form) {
        QLineEdit *edit = Find<QLineEdit>(form, field);
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        ExpectFocusIn(edit);
    };
}

Step Click(const char *button)
{
    return [=](TForm1 &form) {
        QPushButton *b = Find<QPushButton>(form, button);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };
}

// A key on whatever holds the focus.
Step Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [=](TForm1 &) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    };
}

Step Type(const QString &text)
{
    return [=](TForm1 &) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClicks(target, text);
    };
}

// The mouse rests on the window's corner, over no list or popup, so what
// the keyboard does in a popup is not mixed with what hovering does.
Step MouseAway()
{
    return [=](TForm1 &form) { QTest::mouseMove(&form, QPoint(2, 2)); };
}

// The page's tab clicked on the page control's tab bar.
Step ShowPage(const char *page)
{
    return [=](TForm1 &form) {
        auto *pages = Find<QTabWidget>(form, "PageControl1");
        auto *bar = pages->findChild<QTabBar *>();
        QVERIFY(bar);
        const int index = pages->indexOf(Find<QWidget>(form, page));
        QVERIFY(index >= 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), index, 10000);
    };
}

// Notches of the mouse wheel turned down (towards the later items) over the
// closed list.
Step Wheel(const char *list, int notches)
{
    return [=](TForm1 &form) {
        QComboBox *box = List(form, list);
        const QPointF at = QPointF(box->rect().center());
        for (int i = 0; i < notches; ++i) {
            QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
        }
    };
}

// The list's drop-down arrow clicked: its popup opens.
Step OpenByArrow(const char *list)
{
    return [=](TForm1 &form) {
        QComboBox *box = List(form, list);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QRect arrow =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
        QTRY_VERIFY_WITH_TIMEOUT(box->view()->isVisible(), 10000);
    };
}

// An item of the open popup clicked. The popup ignores a release that comes
// too soon after it opened (a press-drag-release pick), so the click is
// repeated until the popup takes it and closes.
Step PickInPopup(const char *list, int item)
{
    return [=](TForm1 &form) {
        QComboBox *box = List(form, list);
        QAbstractItemView *view = box->view();
        QVERIFY(view->isVisible());
        const QPoint at = view->visualRect(view->model()->index(item, box->modelColumn())).center();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (view->isVisible())
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                return !view->isVisible();
            }(),
            10000);
    };
}

// The commands of the Set buttons this table presses, as each list's
// selection makes them.
const QByteArray MasterUnselected = "TOWRAV#BAZ:30-1#";
const QByteArray ModeUnselected = "TOWRAV#MOD:-1#";
const QByteArray Slot1Unselected = "TOWRAV#COMW1:-1,160103000000044409#";

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestFocusPaths : public QObject {
    Q_OBJECT

private slots:
    void operatorActions_data();
    void operatorActions();
};

void TestFocusPaths::operatorActions_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("sent");

    // Passing through never selects.
    QTest::newRow("STOPZ clicked, then master Set")
        << Steps{ClickInto("STOPZ"), Click("Button9")} << MasterUnselected;
    QTest::newRow("ComboBox7 clicked, then mode Set")
        << Steps{ClickInto("ComboBox7"), Click("Button24")} << ModeUnselected;
    QTest::newRow("master Set, slot page by its tab, slot 1 Set")
        << Steps{Click("Button9"), ShowPage("TabSheet2"), Click("Button12")}
        << MasterUnselected + Slot1Unselected;
    QTest::newRow("Tab through STOPZ")
        << Steps{ClickInto("ODDZ"), Key(Qt::Key_Tab), Key(Qt::Key_Tab), Click("Button9")} << MasterUnselected;
    QTest::newRow("Shift+Tab back through COMEN1")
        << Steps{ShowPage("TabSheet2"), ClickIntoField("COMA1"), Key(Qt::Key_Tab, Qt::ShiftModifier),
                 Key(Qt::Key_Tab, Qt::ShiftModifier), Click("Button12")}
        << Slot1Unselected;
    QTest::newRow("Tab into ComboBox7, Set by Space")
        << Steps{ClickInto("ComboBox3"), Key(Qt::Key_Tab), Key(Qt::Key_Tab), Key(Qt::Key_Tab),
                 Key(Qt::Key_Space)}
        << ModeUnselected;
    QTest::newRow("Enter on STOPZ's unchanged text")
        << Steps{ClickInto("STOPZ"), Key(Qt::Key_Return), Click("Button9")} << MasterUnselected;
    QTest::newRow("Enter on COMEN1's unchanged text")
        << Steps{ShowPage("TabSheet2"), ClickInto("COMEN1"), Key(Qt::Key_Enter), Click("Button12")}
        << Slot1Unselected;
    QTest::newRow("STOPB text typed other, Enter")
        << Steps{ClickInto("STOPB"), Key(Qt::Key_A, Qt::ControlModifier), Type("2 stop bit"),
                 Key(Qt::Key_Return), Click("Button10")}
        << QByteArray("TOWRAV#BAB:30-1#");

    // Picking and editing do select.
    QTest::newRow("wheel down on closed STOPZ")
        << Steps{Wheel("STOPZ", 1), Click("Button9")} << QByteArray("TOWRAV#BAZ:300#");
    QTest::newRow("wheel down twice on closed COMEN1")
        << Steps{ShowPage("TabSheet2"), Wheel("COMEN1", 2), Click("Button12")}
        << QByteArray("TOWRAV#COMW1:1,160103000000044409#");
    QTest::newRow("Down on closed STOPA")
        << Steps{ClickInto("STOPA"), Key(Qt::Key_Down), Click("Button8")} << QByteArray("TOWRAV#BAA:300#");
    QTest::newRow("Down, Down on closed STOPC")
        << Steps{ClickInto("STOPC"), Key(Qt::Key_Down), Key(Qt::Key_Down), Click("Button48")}
        << QByteArray("TOWRAV#BAC:301#");
    QTest::newRow("popup opened by its arrow, item clicked")
        << Steps{OpenByArrow("ComboBox7"), PickInPopup("ComboBox7", 2), Click("Button24")}
        << QByteArray("TOWRAV#MOD:2#");
    // The popup opens with its first item highlighted; Down moves on to
    // the second, Enter picks it.
    QTest::newRow("popup opened by F4, Down, Enter")
        << Steps{ClickInto("ComboBox7"), MouseAway(), Key(Qt::Key_F4), Key(Qt::Key_Down), Key(Qt::Key_Return),
                 Click("Button24")}
        << QByteArray("TOWRAV#MOD:1#");
    QTest::newRow("popup opened by F4, Escape")
        << Steps{ClickInto("ComboBox7"), Key(Qt::Key_F4), Key(Qt::Key_Escape), Click("Button24")}
        << ModeUnselected;
    QTest::newRow("STOPZ item text typed")
        << Steps{ClickInto("STOPZ"), Key(Qt::Key_A, Qt::ControlModifier), Type("2 Stop Bit"), Click("Button9")}
        << QByteArray("TOWRAV#BAZ:301#");
    QTest::newRow("COMEN1 item text typed, Tab out")
        << Steps{ShowPage("TabSheet2"), ClickInto("COMEN1"), Key(Qt::Key_A, Qt::ControlModifier),
                 Type("Close"), Key(Qt::Key_Tab), Click("Button12")}
        << QByteArray("TOWRAV#COMW1:0,160103000000044409#");
    QTest::newRow("picked item typed away")
        << Steps{Wheel("STOPZ", 1), ClickInto("STOPZ"), Key(Qt::Key_End), Key(Qt::Key_Backspace),
                 Click("Button9")}
        << MasterUnselected;

    // A list read by its text keeps what was typed, whatever the focus does.
    QTest::newRow("inspector code typed, Enter, Tab out")
        << Steps{ClickInto("JIANZHI"), Key(Qt::Key_A, Qt::ControlModifier), Type("010"), Key(Qt::Key_Return),
                 Key(Qt::Key_Tab), Click("Button53")}
        << QByteArray("PPPPPP#PCBSN:00000000,010#");
}

void TestFocusPaths::operatorActions()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, sent);

    PtyPair pty;
    MessageRecorder recorder;
    TForm1 form;
    QVERIFY(OpenLinkOn(form, pty.slavePath()));
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));

    for (const Step &step : steps) {
        step(form);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(pty.readExactly(sent.size(), 10000), sent);
    QCOMPARE(recorder.errors(), QStringList());
}

QTEST_MAIN(TestFocusPaths)
#include "tst_focuspaths.moc"
