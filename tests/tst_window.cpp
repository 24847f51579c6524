// The window as the operator first meets it: every value control with its
// place, items and initial value, the captions, the start-up state, the
// fixed layout, the tab order, the lists' typing rule and Clear Buffer.
#include "controls.h"
#include "keyscript.h"
#include "slotbuttons.h"
#include "takereply.h"
#include "tform1.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

enum class Kind { List, Field, Check, Memo };

// Items shared by ComboBox1 and the four BOAD lists; "9600" sits at index 3, which is the starting
// index those rows of ValueTable expect.
const QStringList Bauds{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
// Index 0 is "None", 1 "Odd" and 2 "Even"; the ODDZ rows of typingIntoLists_data depend on these
// positions.
const QStringList Parities{"None", "Odd", "Even"};
// "2 Stop Bit" is at index 1, the index the ComboBox3 typing row expects once that text is typed.
const QStringList StopBits{"1 Stop Bit", "2 Stop Bit"};

// A value control's state in one line, for comparing before and after.
QString StateOf(const QWidget *w)
{
    // A list gives text, index and item count, e.g. "9600 [3] (8 items)". The index tells a typed
    // text that matches no item (-1) from a picked one, and the count shows whether typing added
    // an item.
    if (auto *list = qobject_cast<const QComboBox *>(w))
        return QString("%1 [%2] (%3 items)").arg(list->currentText()).arg(list->currentIndex()).arg(list->count());
    if (auto *field = qobject_cast<const QLineEdit *>(w))
        return field->text();
    if (auto *box = qobject_cast<const QCheckBox *>(w))
        return box->isChecked() ? "checked" : "clear";
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(w))
        return memo->toPlainText();
    // Any other widget type gets a default-constructed, null string, which ValueControls uses to
    // leave it out.
    return {};
}

// Every control that holds a value; the edit parts of the lists belong to
// their lists.
QList<QWidget *> ValueControls(const QWidget &form)
{
    QList<QWidget *> out;
    // findChildren searches the whole tree, so controls inside pages, groups and the scrolling
    // page are all found.
    for (QWidget *w : form.findChildren<QWidget *>()) {
        // An editable list's own QLineEdit has the list as its parent; without this test it would
        // be counted a second time under its own state.
        const bool listPart = qobject_cast<QComboBox *>(w->parentWidget()) != nullptr;
        // Unnamed widgets are dropped because every table and snapshot here is keyed by object
        // name.
        if (!listPart && !StateOf(w).isNull() && !w->objectName().isEmpty())
            out << w;
    }
    return out;
}

// The page or group a control sits in, or the window itself.
QString PlaceOf(const QWidget *w)
{
    // The search starts at the parent and the nearest match wins: a field in GroupBox5 on
    // TabSheet2 reports "GroupBox5", not the page.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QGroupBox *>(p))
            return p->objectName();
        // A QTabWidget holds its pages in an inner QStackedWidget, so a tab page is a widget whose
        // parent is a stack whose own parent is a tab widget.
        const QWidget *stack = p->parentWidget();
        if (stack && qobject_cast<const QStackedWidget *>(stack)
            && qobject_cast<const QTabWidget *>(stack->parentWidget()))
            return p->objectName();
        // Controls lying outside any group or page report the top-level window, named "TForm1" in
        // the tables.
        if (p->isWindow())
            return p->objectName();
    }
    // A widget with no parent chain reaching a window gets an empty place.
    return {};
}

// The name the tab order is written in: a tab bar stands for its page control.
QString FocusName(const QWidget *w)
{
    // QApplication::focusWidget() can return null when no widget has focus.
    if (!w)
        return "(none)";
    // Tab focus lands on the tab widget's inner QTabBar, so the bar is renamed after its parent
    // and the walk records "PageControl1".
    if (qobject_cast<const QTabBar *>(w) && w->parentWidget())
        return w->parentWidget()->objectName();
    return w->objectName();
}

} // namespace

// Every slot builds its own TForm1, so nothing typed or clicked in one test carries into the next.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void valueControls_data();
    void valueControls();
    void everyControlIsInATable();
    void captions_data();
    void captions();
    void startState();
    void resizingMovesNothing();
    void requiredSizes_data();
    void requiredSizes();
    void buttonHeights();
    void tabOrder();
    void look_data();
    void look();
    void typingIntoLists_data();
    void typingIntoLists();
    void clearBufferEmptiesOnlyTheReceiveBox();
};

namespace {

// One expected value control: its object name, its kind, the place PlaceOf must report, its items
// in order and its starting text and index.
struct ValueRow {
    QString name;
    Kind kind;
    QString place;
    QStringList items;
    // For a check box this is its caption rather than a value; for lists it is the edit text.
    QString text;
    // Expected currentIndex of a list. It can be -1 while the text still matches an item, e.g.
    // ComboBox3 shows "1 Stop Bit" with no item selected. Fields, checks and memos ignore it.
    int index;
};

// Every control that holds a panel value, where it sits and how it starts.
QList<ValueRow> ValueTable()
{
    QList<ValueRow> rows;
    QStringList ports;
    // Twelve ports, COM1 to COM12, so the starting "COM4" is index 3.
    for (int i = 1; i <= 12; ++i)
        ports << QString("COM%1").arg(i);
    rows << ValueRow{"SPREALCOM", Kind::List, "GroupBox1", ports, "COM4", 3}
         << ValueRow{"ComboBox1", Kind::List, "GroupBox1", Bauds, "9600", 3}
         << ValueRow{"ComboBox2", Kind::List, "GroupBox1", Parities, "None", 0}
         << ValueRow{"ComboBox3", Kind::List, "GroupBox1", StopBits, "1 Stop Bit", -1}
         << ValueRow{"CheckBox1", Kind::Check, "TForm1", {}, "COM_RTS", -1}
         << ValueRow{"CheckBox2", Kind::Check, "TForm1", {}, "COM_DTR", -1}
         << ValueRow{"ComboBox7", Kind::List, "TabSheet6",
                     {"0) Multi-Master Single-Slave(Transparent Transmission Mode)",
                      "1) Multi-Master Single-Slave(Command Mode)", "2) Command Mode"},
                     "0) Multi-Master Single-Slave(Transparent Transmission Mode)", -1};
    // Four suffixes times three lists give twelve rows, BOADZ through STOPC.
    for (const char *port : {"Z", "A", "B", "C"}) {
        rows << ValueRow{QString("BOAD") + port, Kind::List, "TabSheet6", Bauds, "9600", 3}
             << ValueRow{QString("ODD") + port, Kind::List, "TabSheet6", Parities, "None", 0}
             << ValueRow{QString("STOP") + port, Kind::List, "TabSheet6", StopBits, "1 Stop Bit", -1};
    }
    for (const char *edit : {"Edit1", "Edit2", "Edit3"})
        rows << ValueRow{edit, Kind::Field, "TabSheet6", {}, "10", -1};
    // Slot k sits in GroupBox(k+4).
    for (int k = 1; k <= 9; ++k) {
        const QString group = QString("GroupBox%1").arg(k + 4);
        // The COMBY names join the slot and a digit from 1 to 3, so slot 1 yields COMBY11, COMBY12
        // and COMBY13.
        rows << ValueRow{QString("COMEN%1").arg(k), Kind::List, group, {"Close", "Open"}, "Open", -1}
             << ValueRow{QString("COMA%1").arg(k), Kind::Field, group, {}, "0103000000044409", -1}
             << ValueRow{QString("COMBY%1%2").arg(k).arg(1), Kind::Field, group, {}, "01", -1}
             << ValueRow{QString("COMBY%1%2").arg(k).arg(2), Kind::Field, group, {}, "03", -1}
             << ValueRow{QString("COMBY%1%2").arg(k).arg(3), Kind::Field, group, {}, "00", -1};
    }
    // Counting up: 7 first rows, 12 port rows, 3 edits, 45 slot rows and these 4 make 71 rows in
    // all. JIANZHI has 13 items, so "104" is index 12.
    rows << ValueRow{"PCBSN", Kind::Field, "GroupBox2", {}, "00000000", -1}
         << ValueRow{"JIANZHI", Kind::List, "GroupBox2",
                     {"001", "002", "003", "004", "005", "006", "007", "008", "009", "101", "102",
                      "103", "104"},
                     "001", 0}
         << ValueRow{"discomm", Kind::Field, "TForm1", {}, "", -1}
         << ValueRow{"Memo8", Kind::Memo, "TForm1", {}, "", -1};
    return rows;
}

// A caption expected on a page, group, button or label, with the place it must sit in; pages give
// "PageControl1" as their place.
struct CaptionRow {
    QString name;
    QString caption;
    QString place;
};

// Pages (in tab order), groups, every button, and the two labels whose
// text the operator relies on.
QList<CaptionRow> CaptionTable()
{
    // GroupBox2's row checks that its title is empty, not merely that it exists.
    QList<CaptionRow> rows{
        {"TabSheet6", "System Parameters", "PageControl1"},
        {"TabSheet2", "Multi-Master Single-Slave CAMD1-3", "PageControl1"},
        {"TabSheet7", "Multi-Master Single-Slave CAMD4-7", "PageControl1"},
        {"TabSheet8", "Multi-Master Single-Slave CAMD8-10", "PageControl1"},
        {"GroupBox1", "Master Serial Communication Interface", "TForm1"},
        {"GroupBox2", "", "TForm1"},
        {"Button1", "Open", "GroupBox1"},
        {"Button6", "Communication Query", "GroupBox1"},
        {"Button49", "Query", "TabSheet6"},
        {"Button53", "Set", "GroupBox2"},
        {"Button26", "Clear Buffer", "TForm1"},
        {"Label41", "VellumarSmart Multiplexer", "TForm1"},
        {"Label10", "Requires Restart to Take Effect", "TabSheet6"},
    };
    // These eight are the only "Set" buttons on TabSheet6, the count that buttonHeights checks.
    for (const char *set : {"Button24", "Button9", "Button8", "Button10", "Button48", "Button50",
                            "Button51", "Button52"})
        rows << CaptionRow{set, "Set", "TabSheet6"};
    // Slot groups: three a page, the lowest slot on top; in each, command
    // row Query and Set, then header row Query and Set.
    const char *pageOfSlot[] = {"TabSheet2", "TabSheet7", "TabSheet8"};
    // (k - 1) / 3 sends slots 1 to 3 to TabSheet2, 4 to 6 to TabSheet7 and 7 to 9 to TabSheet8.
    for (int k = 1; k <= 9; ++k) {
        const QString group = QString("GroupBox%1").arg(k + 4);
        rows << CaptionRow{group, QString("Meter Read Command #%1 Settings").arg(k), pageOfSlot[(k - 1) / 3]};
        // kSlotButtons is indexed from zero, so slot k reads entry k - 1; each slot adds four
        // button rows.
        const SlotButtons &slot = kSlotButtons[k - 1];
        rows << CaptionRow{slot.query, "Query", group} << CaptionRow{slot.set, "Set", group}
             << CaptionRow{slot.headerQuery, "Query", group} << CaptionRow{slot.headerSet, "Set", group};
    }
    return rows;
}

} // namespace

void TestWindow::valueControls_data()
{
    QTest::addColumn<QString>("name");
    // Kind goes through the table as a plain int, so the enum needs no metatype declaration;
    // valueControls converts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    // Each row is named after its control, so a failure message names the control at fault.
    for (const ValueRow &r : ValueTable())
        QTest::newRow(qPrintable(r.name)) << r.name << int(r.kind) << r.place << r.items << r.text << r.index;
}

void TestWindow::valueControls()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, place);
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QFETCH(int, index);

    TForm1 form;
    QWidget *w = Find<QWidget>(form, name);
    QCOMPARE(PlaceOf(w), place);
    switch (Kind(kind)) {
    case Kind::List: {
        auto *list = qobject_cast<QComboBox *>(w);
        QVERIFY2(list, "not a drop-down list");
        // Lists are editable but NoInsert keeps typed text from ever becoming a new item.
        QVERIFY(list->isEditable());
        QCOMPARE(list->insertPolicy(), QComboBox::NoInsert);
        QStringList have;
        for (int i = 0; i < list->count(); ++i)
            have << list->itemText(i);
        QCOMPARE(have, items);
        QCOMPARE(list->currentText(), text);
        // The list's own line edit must show the same starting text as currentText.
        QCOMPARE(list->lineEdit()->text(), text);
        QCOMPARE(list->currentIndex(), index);
        QVERIFY(!list->lineEdit()->isReadOnly());
        break;
    }
    case Kind::Field: {
        auto *field = qobject_cast<QLineEdit *>(w);
        QVERIFY2(field, "not a single-line field");
        QCOMPARE(field->text(), text);
        QVERIFY(!field->isReadOnly());
        break;
    }
    case Kind::Check: {
        auto *box = qobject_cast<QCheckBox *>(w);
        QVERIFY2(box, "not a check box");
        QCOMPARE(box->text(), text);
        QVERIFY(!box->isChecked());
        break;
    }
    case Kind::Memo: {
        auto *memo = qobject_cast<QPlainTextEdit *>(w);
        QVERIFY2(memo, "not a multi-line box");
        QCOMPARE(memo->toPlainText(), text);
        QVERIFY(!memo->isReadOnly());
        // Both scroll bars of the receive box are always shown, even when it is empty.
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        break;
    }
    }
    QVERIFY(w->isEnabled());
}

void TestWindow::everyControlIsInATable()
{
    // A control added to the form without a row, or a row whose control
    // went missing, shows here.
    TForm1 form;
    QStringList have, want;
    for (const QWidget *w : ValueControls(form)) {
        // Names in AddedControls have no table row and are left out of both comparisons.
        if (!AddedControls.contains(w->objectName()))
            have << w->objectName();
    }
    for (const ValueRow &r : ValueTable())
        want << r.name;
    // Sorting both sides makes the comparison independent of findChildren's order.
    have.sort();
    want.sort();
    QCOMPARE(have, want);

    have.clear();
    want.clear();
    for (const QPushButton *b : form.findChildren<QPushButton *>())
        if (!AddedControls.contains(b->objectName()))
            have << b->objectName();
    // Only rows named "Button..." are buttons; the pages, groups and labels in CaptionTable are
    // filtered out here.
    for (const CaptionRow &r : CaptionTable())
        if (r.name.startsWith("Button"))
            want << r.name;
    have.sort();
    want.sort();
    QCOMPARE(have, want);
    // 49 is the five single buttons plus the eight TabSheet6 "Set" buttons plus nine slots with
    // four buttons each.
    QCOMPARE(have.size(), 49);
}

void TestWindow::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("place");
    for (const CaptionRow &r : CaptionTable())
        QTest::newRow(qPrintable(r.name)) << r.name << r.caption << r.place;
}

void TestWindow::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, place);

    TForm1 form;
    // The window title is checked on every row, not only once.
    QCOMPARE(form.windowTitle(), QString("Vellumar"));
    QWidget *w = Find<QWidget>(form, name);
    // A page has no caption of its own: its caption is the tab text, checked by its tab position
    // instead of by PlaceOf.
    if (place == "PageControl1") {
        auto *pages = Find<QTabWidget>(form, "PageControl1");
        static const QStringList order{"TabSheet6", "TabSheet2", "TabSheet7", "TabSheet8"};
        const int tab = pages->indexOf(w);
        // A page's tab index must equal its position in the order list, e.g. TabSheet7 must be tab
        // 2.
        QCOMPARE(tab, order.indexOf(name));
        QCOMPARE(pages->tabText(tab), caption);
        QCOMPARE(pages->tabPosition(), QTabWidget::North);
        QCOMPARE(pages->count(), 4);
        return;
    }
    QCOMPARE(PlaceOf(w), place);
    // The caption is read from whichever property the widget type shows; any other type fails the
    // row.
    if (auto *group = qobject_cast<QGroupBox *>(w))
        QCOMPARE(group->title(), caption);
    else if (auto *button = qobject_cast<QPushButton *>(w))
        QCOMPARE(button->text(), caption);
    else if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), caption);
    else
        QFAIL("neither group, button nor label");

}

void TestWindow::startState()
{
    TForm1 form;
    QTimer *timer = Find<QTimer>(form, "Timer2");
    // The spy is attached before the window is shown, so a tick fired during start-up is counted
    // too.
    QSignalSpy ticks(timer, &QTimer::timeout);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    auto *pages = Find<QTabWidget>(form, "PageControl1");
    QCOMPARE(pages->currentWidget()->objectName(), QString("TabSheet6"));
    QVERIFY(pages->currentWidget()->isVisible());
    auto *open = Find<QPushButton>(form, "Button1");
    QCOMPARE(open->text(), QString("Open"));
    QVERIFY(open->isEnabled());
    QVERIFY(Find<QPushButton>(form, "Button6")->isEnabled());
    // No reply is pending at start and no reply text is held.
    QCOMPARE(form.exchange().pendingReply(), 0);
    QVERIFY(form.exchange().replyText().isEmpty());
    QVERIFY(!form.PortOpen);
    QVERIFY(Find<QLineEdit>(form, "discomm")->text().isEmpty());
    QVERIFY(Find<QPlainTextEdit>(form, "Memo8")->toPlainText().isEmpty());
    QVERIFY(!Find<QCheckBox>(form, "CheckBox1")->isChecked());
    QVERIFY(!Find<QCheckBox>(form, "CheckBox2")->isChecked());
    // Nothing is disabled or hidden on the shown page or around it, but the
    // whole-board buttons, which wait for an open link.
    for (const QWidget *w : form.findChildren<QWidget *>())
        QVERIFY2(w->isEnabled() != BoardButtons.contains(w->objectName()), qPrintable(w->objectName()));

    // The parse timer waits for a read-back reply: it is stopped and stays quiet.
    QCOMPARE(timer->interval(), 300);
    // The timer must be stopped rather than merely slow: 800 ms covers two full 300 ms intervals,
    // so a running timer would have ticked.
    QVERIFY(!timer->isActive());
    QTest::qWait(800);
    QCOMPARE(ticks.count(), 0);
    // The receive box is checked again after the wait, so nothing was written into it meanwhile.
    QVERIFY(Find<QPlainTextEdit>(form, "Memo8")->toPlainText().isEmpty());

    // Outer size and place: without a window manager the frame is empty.
    QCOMPARE(form.frameGeometry(), QRect(491, 237, 767, 614));
}

void TestWindow::resizingMovesNothing()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The controls lie on a page of fixed size that scrolls when the window
    // is smaller: the page and the controls on it are placed by no layout,
    // and only the scroll area around them follows the window's size.
    auto *page = Find<QWidget>(form, "PanelPage");
    // Children of a widget without a layout keep their geometry when the window resizes.
    QVERIFY2(page->layout() == nullptr, "a layout would move the controls");
    const QSize pageSize = page->size();

    // Geometry is stored relative to each widget's parent, so only movement inside the page is
    // caught.
    QMap<QWidget *, QRect> before;
    for (QWidget *w : page->findChildren<QWidget *>())
        before.insert(w, w->geometry());
    // More than 200 recorded widgets guards against a wrong or empty page passing with nothing to
    // compare.
    QVERIFY(before.size() > 200);

    // One size larger, one smaller and then the starting 767x614, so growing and shrinking are
    // both covered.
    for (const QSize size : {QSize(1200, 900), QSize(420, 300), QSize(767, 614)}) {
        form.resize(size);
        // QTRY_COMPARE waits until the resize takes effect; the short wait after it lets pending
        // events run before geometries are read.
        QTRY_COMPARE(form.size(), size);
        QTest::qWait(20);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(it.key()->geometry() == it.value(),
                     qPrintable(QString("%1 (%2) moved at window size %3x%4")
                                    .arg(it.key()->objectName(), it.key()->metaObject()->className())
                                    .arg(size.width())
                                    .arg(size.height())));
        // The page keeps its size whatever the window's size.
        QCOMPARE(page->size(), pageSize);
        // Not scrolled: the page's top left is the window's.
        QCOMPARE(page->mapTo(&form, QPoint(0, 0)), QPoint(0, 0));
    }
}

void TestWindow::requiredSizes_data()
{
    QTest::addColumn<QString>("name");
    // A negative width or height means that dimension is not checked.
    QTest::addColumn<QSize>("size");

    QTest::newRow("Image1") << "Image1" << QSize(105, 41);
    QTest::newRow("Label41") << "Label41" << QSize(326, 33);
    QTest::newRow("Memo8") << "Memo8" << QSize(585, 49);
    // As wide as the receive box; its height is the field's own.
    QTest::newRow("discomm") << "discomm" << QSize(585, -1);
    // Only the height of Button49 is fixed; buttonHeights requires every other button to be
    // shorter than it.
    QTest::newRow("Button49") << "Button49" << QSize(-1, 33);
}

void TestWindow::requiredSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QWidget *w = Find<QWidget>(form, name);
    if (size.width() >= 0)
        QCOMPARE(w->width(), size.width());
    if (size.height() >= 0)
        QCOMPARE(w->height(), size.height());
    // Image1 is a label that must hold a picture scaled to its 105x41 box.
    if (name == "Image1") {
        auto *picture = qobject_cast<const QLabel *>(w);
        QVERIFY(picture && !picture->pixmap().isNull());
        QVERIFY(picture->hasScaledContents());
    }
}

void TestWindow::buttonHeights()
{
    TForm1 form;
    // The recursive search on TabSheet6 sees only that page, so the slot groups' "Set" buttons on
    // other pages are not counted.
    const QWidget *page = Find<QWidget>(form, "TabSheet6");
    const int query = Find<QPushButton>(form, "Button49")->height();
    int sets = 0;
    for (const QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->text() != "Set")
            continue;
        ++sets;
        // The page's "Set" buttons may be 20 or 21 pixels high.
        QVERIFY2(b->height() == 20 || b->height() == 21, qPrintable(b->objectName()));
    }
    QCOMPARE(sets, 8);
    // Button49 is strictly the tallest button in the whole window.
    for (const QPushButton *b : form.findChildren<QPushButton *>())
        if (b->objectName() != "Button49")
            QVERIFY2(b->height() < query, qPrintable(b->objectName()));
}

void TestWindow::tabOrder()
{
    TForm1 form;
    form.show();
    // The window must be active, not just exposed, for keyboard focus and Tab keys to reach it.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *memo = Find<QPlainTextEdit>(form, "Memo8");
    // The receive box holds focus first, so the walk starts and ends there.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(memo));

    // Walk the window with Tab until it comes back to the receive box.
    QStringList visited{FocusName(QApplication::focusWidget())};
    // At most 200 steps, so a cycle that never returns to Memo8 cannot hang the test.
    for (int step = 0; step < 200; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = FocusName(QApplication::focusWidget());
        // Memo8 is already the first entry of visited, so it is not added again when the walk
        // returns.
        if (name == "Memo8")
            break;
        visited << name;
    }

    // Outside the shown page the order is fixed; the page's own controls
    // come in one run right after the page control.
    QStringList outside, onPage;
    const QWidget *page = Find<QWidget>(form, "TabSheet6");
    for (const QString &name : visited) {
        const QWidget *w = Find<QWidget>(form, name);
        (page->isAncestorOf(w) ? onPage : outside) << name;
    }
    // The fixed order outside TabSheet6, starting from the receive box.
    const QStringList expected{"Memo8",     "discomm",   "Button26",  "CheckBox1",
                               "CheckBox2", "Button1",   "Button6",   "SPREALCOM",
                               "ComboBox1", "ComboBox2", "ComboBox3", "PageControl1",
                               "PCBSN",     "JIANZHI",   "Button53"};
    QStringList added;
    // Added controls that are enabled and take Tab focus must follow the fixed order, in the order
    // AddedControls lists them.
    for (const QString &name : AddedControls)
        if (const QWidget *w = Find<QWidget>(form, name); w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            added << name;
    QCOMPARE(outside, expected + added);
    // The page's controls must form one unbroken run right after the tab bar, which reports as
    // "PageControl1".
    const qsizetype firstOnPage = visited.indexOf("PageControl1") + 1;
    QCOMPARE(visited.mid(firstOnPage, onPage.size()), onPage);
    // Every control of the page that can hold focus is reached.
    int focusable = 0;
    // Only direct children of the page are counted, so a list's inner line edit, a child of the
    // list, is not counted twice.
    for (const QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->focusPolicy() & Qt::TabFocus)
            ++focusable;
    QCOMPARE(onPage.size(), focusable);
}

void TestWindow::look_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    // A default-constructed QColor is invalid, which is what `none` below relies on.
    QTest::addColumn<QColor>("background"); // invalid: not checked
    QTest::addColumn<QColor>("text");       // invalid: the window's own

    const QColor silver(192, 192, 192), red(255, 0, 0), none;
    // The form is silver and its fonts are set in pixels, 11 for most controls.
    QTest::newRow("window") << "TForm1" << "MS Sans Serif" << 11 << false << silver << none;
    QTest::newRow("a button") << "Button49" << "MS Sans Serif" << 11 << false << none << none;
    QTest::newRow("a slot field") << "COMA7" << "MS Sans Serif" << 11 << false << none << none;
    QTest::newRow("title") << "Label41" << "Segoe UI" << 21 << true << silver << QColor(Qt::black);
    QTest::newRow("restart note") << "Label10" << "MS Sans Serif" << 11 << false << red << none;
    QTest::newRow("board identity") << "GroupBox2" << "Arial" << 11 << false << none << QColor(Qt::black);
    QTest::newRow("inspector list") << "JIANZHI" << "Arial" << 11 << false << none << none;
}

void TestWindow::look()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(QColor, background);
    QFETCH(QColor, text);

    TForm1 form;
    // The "TForm1" row checks the form itself rather than a child found by name.
    const QWidget *w = name == "TForm1" ? &form : Find<QWidget>(form, name);
    // Where the family is missing the system's sans stands in; the family
    // asked for comes first.
    QCOMPARE(w->font().families().value(0), family);
    // QFont::pixelSize() is -1 for a font sized in points, so this also proves the size was set in
    // pixels.
    QCOMPARE(w->font().pixelSize(), pixels);
    QCOMPARE(w->font().bold(), bold);
    if (background.isValid()) {
        QCOMPARE(w->palette().color(QPalette::Window), background);
        // A palette's Window colour is only painted when the widget fills its background.
        QVERIFY(w->autoFillBackground());
    }
    // An invalid expected text colour means the widget must keep the form's own WindowText colour.
    const QColor windowText = text.isValid() ? text : form.palette().color(QPalette::WindowText);
    QCOMPARE(w->palette().color(QPalette::WindowText), windowText);
    // The window icon is checked on each row.
    QVERIFY(!form.windowIcon().isNull());
}

void TestWindow::typingIntoLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    // The list's whole text is selected first, so the keys replace it.
    QTest::newRow("item text selects") << "ODDZ" << "Odd" << 1 << "Odd";
    // Matching is case-sensitive: "odd" selects no item even though "Odd" exists.
    QTest::newRow("case matters") << "ODDZ" << "odd" << -1 << "odd";
    // Enter does not add the typed text as an item, and it does not pick an item that differs only
    // in case.
    QTest::newRow("case matters on Enter") << "ODDZ" << "odd{Enter}" << -1 << "odd";
    // Nothing is completed: "Ev" stays as typed instead of growing into "Even".
    QTest::newRow("no completion") << "ODDZ" << "Ev" << -1 << "Ev";
    QTest::newRow("typing on past an item") << "ODDZ" << "Oddx" << -1 << "Oddx";
    // Erasing the extra character brings the text back to "Odd", which selects index 1 again.
    QTest::newRow("backspace back to an item") << "ODDZ" << "Oddx{BS}" << 1 << "Odd";
    QTest::newRow("Enter on an item") << "ODDZ" << "Even{Enter}" << 2 << "Even";
    // BOADC starts at "9600"; the text is selected, so one backspace clears it all.
    QTest::newRow("emptied") << "BOADC" << "{BS}" << -1 << "";
    // ComboBox3 starts with no item selected; typing "2 Stop Bit" picks index 1.
    QTest::newRow("unselected list picks") << "ComboBox3" << "2 Stop Bit" << 1 << "2 Stop Bit";
    QTest::newRow("stop bits lower case") << "STOPA" << "1 stop bit" << -1 << "1 stop bit";
    // "COM1" selects index 0 even though COM10 to COM12 also begin with it.
    QTest::newRow("shortest of COM1, COM10..12") << "SPREALCOM" << "COM1" << 0 << "COM1";
    // COM13 matches no item; after Enter the index stays -1 and the item count is unchanged.
    QTest::newRow("port beyond the list") << "SPREALCOM" << "COM13{Enter}" << -1 << "COM13";
    QTest::newRow("baud beyond the list") << "ComboBox1" << "250000{Enter}" << -1 << "250000";
    QTest::newRow("baud retyped") << "ComboBox1" << "9600" << 3 << "9600";
    QTest::newRow("inspector code") << "JIANZHI" << "104" << 12 << "104";
    QTest::newRow("inspector code typed") << "JIANZHI" << "010{Enter}" << -1 << "010";
    QTest::newRow("slot enable lower case") << "COMEN5" << "open{Enter}" << -1 << "open";
    QTest::newRow("slot enable picked by typing") << "COMEN5" << "Close" << 0 << "Close";
    QTest::newRow("operation mode") << "ComboBox7" << "2) Command Mode" << 2 << "2) Command Mode";
    QTest::newRow("operation mode shortened") << "ComboBox7" << "2) Command Mod{Enter}" << -1
                                              << "2) Command Mod";
}

void TestWindow::typingIntoLists()
{
    QFETCH(QString, list);
    QFETCH(QString, keys);
    QFETCH(int, index);
    QFETCH(QString, text);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *combo = Find<QComboBox>(form, list);
    // The item count is kept to prove that no typing or focus change adds an item.
    const int items = combo->count();
    combo->setFocus();
    // Selecting the whole text first makes the typed keys replace the starting value.
    combo->lineEdit()->selectAll();
    TypeScript(combo, keys);

    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), text);
    QCOMPARE(combo->count(), items);
    // The caret stays where the typing left it.
    QCOMPARE(combo->lineEdit()->cursorPosition(), text.size());
    // Leaving the list keeps what was typed.
    Find<QLineEdit>(form, "PCBSN")->setFocus();
    // Moving focus to PCBSN must not change the index, the text or the item count.
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), text);
    QCOMPARE(combo->count(), items);
}

void TestWindow::clearBufferEmptiesOnlyTheReceiveBox()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A window in use: a command sent, a reply shown, settings changed.
    TakeReply(form, 201, "MOD:1");
    form.Timer2->stop(); // no tick may read the reply while the button is pressed
    Find<QLineEdit>(form, "discomm")->setText("PPPPPP#QX1#");
    Find<QPlainTextEdit>(form, "Memo8")->setPlainText("MOD:1 BAZ:301");
    // Changes to a list, a field, a check box, the port list and the shown page give the snapshot
    // values that differ from the start-up ones.
    Find<QComboBox>(form, "ODDZ")->setCurrentIndex(2);
    Find<QLineEdit>(form, "Edit1")->setText("55");
    Find<QCheckBox>(form, "CheckBox1")->setChecked(true);
    Find<QComboBox>(form, "SPREALCOM")->setEditText("COM13");
    auto *pages = Find<QTabWidget>(form, "PageControl1");
    pages->setCurrentIndex(1);

    // A snapshot of every value control, keyed by object name, taken before the click.
    QMap<QString, QString> before;
    for (const QWidget *w : ValueControls(form))
        before.insert(w->objectName(), StateOf(w));
    // The timer's state is recorded after it was stopped above; the click must leave it as it was.
    const bool timerWas = form.Timer2->isActive();

    auto *clear = Find<QPushButton>(form, "Button26");
    QTest::mouseClick(clear, Qt::LeftButton);

    QVERIFY(Find<QPlainTextEdit>(form, "Memo8")->toPlainText().isEmpty());
    // Memo8 is the only control whose value may change; it must now be empty.
    before["Memo8"] = QString();
    for (const QWidget *w : ValueControls(form))
        QCOMPARE(StateOf(w), before.value(w->objectName()));
    QCOMPARE(form.exchange().pendingReply(), 201);
    QCOMPARE(form.exchange().replyText(), QByteArray("MOD:1"));
    QCOMPARE(form.Timer2->isActive(), timerWas);
    // Clearing keeps the second page shown.
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(clear->text(), QString("Clear Buffer"));
    // Button1 still reads "Open": clearing the receive box does not touch the port.
    QCOMPARE(Find<QPushButton>(form, "Button1")->text(), QString("Open"));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
