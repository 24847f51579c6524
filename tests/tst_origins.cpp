// Where each board value in the real window came from: which origin, tint
// and tooltip each kind of event gives its controls over a pseudo-terminal,
// and that a command that never went out, or a reply that did not write a
// value, leaves that value's origin alone.
#include "commands.h"
#include "controls.h"
#include "ptypanel.h"
#include "tform1.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

using Events = std::function<void(PtyPanel &)>;
// {control, origin, the tooltip's start}
using Expected = QList<QStringList>;

// The reply the tests write as the device to the system-parameters query; each row that reads back
// compares its controls against what this reply writes.
const QByteArray Factory = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";

// A query pressed and answered by the test as the device; true once the
// read-back is applied.
bool ReadBack(PtyPanel &panel, const QString &button, const QByteArray &query, const QByteArray &reply)
{
    // The press sends the query, and received takes exactly as many bytes as the expected query; a
    // wrong or missing command returns false before any reply is written.
    panel.press(button);
    if (panel.received(query.size()) != query)
        return false;
    // The device's answer goes out only after the query has been seen on the line, so the exchange
    // has a pending query to match it to.
    panel.pty.write(reply);
    // Waits up to 5 s for two things: the exchange to have no reply pending, and the memo to show
    // exactly this reply. A timeout returns false, which the caller's QVERIFY turns into a
    // failure.
    return QTest::qWaitFor([&] { return panel.form->exchange().pendingReply() == 0 && panel.memo() == reply; }, 5000);
}

// A Set pressed and acknowledged; true when `command` went out.
bool Set(PtyPanel &panel, const QString &button, const QByteArray &command)
{
    panel.press(button);
    if (panel.received(command.size()) != command)
        return false;
    // The acknowledgement is written as the device; Set counts as done once the memo shows it
    // within 5 s.
    panel.pty.write("OK");
    return QTest::qWaitFor([&] { return panel.memo() == QLatin1String("OK"); }, 5000);
}

// Looks up a line edit on the panel's window by object name; rows use it to type into fields.
QLineEdit *Field(PtyPanel &panel, const char *name) { return Find<QLineEdit>(*panel.form, name); }

void LoadFile(PtyPanel &panel, const QByteArray &members)
{
    // Static, so the folder outlives each call and the loaded file stays on disk. Every call
    // rewrites the same part.json, which is the name the loaded tooltips expect.
    static QTemporaryDir dir;
    const QString path = dir.filePath("part.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    // Callers pass only the members after the fixed format and version. For example, `"mode": 2`
    // becomes {"format": "vellumar-mux", "version": 1, "mode": 2}.
    file.write(R"({"format": "vellumar-mux", "version": 1, )" + members + "}");
    file.close();
    // A file that does not load ends the whole run, because every later check in the row relies on
    // the loaded values.
    if (!panel.form->LoadFrom(path))
        qFatal("the file did not load");
}

} // namespace

// Lets eachEventGivesItsOrigin map an expected origin name back to its enum through Origins::Name.
// Only names of these six can be matched.
constexpr Origins::Origin AllOrigins[] = {Origins::Origin::StartUp, Origins::Origin::Read,
                                          Origins::Origin::Loaded,  Origins::Origin::Edited,
                                          Origins::Origin::Sent,    Origins::Origin::Verified};

// Registers the event script type so it can be a QTest data column.
Q_DECLARE_METATYPE(Events)

class TestOrigins : public QObject {
    Q_OBJECT

private slots:
    void eachEventGivesItsOrigin_data();
    void eachEventGivesItsOrigin();
    void tintsAreToldApart();
};

// Each row pairs a script of events with the controls to check. An entry holds the control's name,
// its origin name and the start of its tooltip. Entries built with `untouched` check that the
// events left the control at start-up.
void TestOrigins::eachEventGivesItsOrigin_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<Expected>("expected");

    const QStringList untouched{"start-up", "Start-up value: never read from the board."};
    // Puts a control name in front of an origin-and-tooltip pair. For example, at("Edit1",
    // untouched) gives {"Edit1", "start-up", "Start-up value: never read from the board."}.
    const auto at = [](const char *control, const QStringList &originAndTip) {
        return QStringList{control} + originAndTip;
    };

    QTest::newRow("nothing happened")
        << Events([](PtyPanel &) {})
        << Expected{at("ComboBox7", untouched), at("Edit1", untouched), at("COMBY93", untouched),
                    at("PCBSN", untouched), at("JIANZHI", untouched)};
    QTest::newRow("system parameters read back")
        << Events([](PtyPanel &p) { QVERIFY(ReadBack(p, "Button49", SystemParametersQuery(), Factory)); })
        << Expected{{"ComboBox7", "read", "Read from the board at "}, {"STOPC", "read", "Read from the board at "},
                    {"Edit3", "read", "Read from the board at "}, at("COMEN1", untouched), at("PCBSN", untouched)};
    QTest::newRow("file loaded")
        << Events([](PtyPanel &p) {
               LoadFile(p, R"("mode": 2, "slots": [{"slot": 2, "command": "AB12"}])");
           })
        << Expected{{"ComboBox7", "loaded", "Loaded from part.json."}, {"COMA2", "loaded", "Loaded from part.json."},
                    at("COMEN2", untouched), at("COMBY21", untouched), at("BOADZ", untouched)};
    QTest::newRow("typed into a field, and after a read")
        << Events([](PtyPanel &p) {
               // Order matters here. PCBSN is edited before the read and stays edited, because the
               // reply does not write it. Edit2 is edited after the read, so its tooltip names the
               // earlier read.
               TypeInto(Field(p, "PCBSN"), "42");
               QVERIFY(ReadBack(p, "Button49", SystemParametersQuery(), Factory));
               TypeInto(Field(p, "Edit2"), "77");
           })
        << Expected{{"PCBSN", "edited", "Edited."}, {"Edit2", "edited", "Edited since it was read."},
                    {"Edit1", "read", "Read from the board at "}};
    QTest::newRow("picked with the keyboard, typed into a list")
        << Events([](PtyPanel &p) {
               // A keyboard pick and text typed into an editable list both count as edits; the
               // neighbouring ODDB stays at start-up.
               QTest::keyClick(Find<QComboBox>(*p.form, "ODDA"), Qt::Key_Down);
               TypeInto(Find<QComboBox>(*p.form, "JIANZHI")->lineEdit(), "555");
           })
        << Expected{{"ODDA", "edited", "Edited."}, {"JIANZHI", "edited", "Edited."}, at("ODDB", untouched)};
    QTest::newRow("Set on the open link: only what it carries")
        << Events([](PtyPanel &p) {
               // Only what a Set's command carries becomes sent: Button50 carries Edit1, and
               // Button8 carries port A's three lists. Edit2 and port B stay as they were.
               TypeInto(Field(p, "Edit1"), "15");
               QVERIFY(Set(p, "Button50", TimeoutSetting(Timeout::Mode0, 15)));
               // Reads each list's current index, so the expected port command matches exactly
               // what the panel sends.
               auto list = [&](const char *name) { return Find<QComboBox>(*p.form, name)->currentIndex(); };
               QVERIFY(Set(p, "Button8", PortSetting(Port::A, list("BOADA"), list("ODDA"), list("STOPA"))));
           })
        << Expected{{"Edit1", "sent", "Sent at "}, {"BOADA", "sent", "Sent at "}, {"ODDA", "sent", "Sent at "},
                    {"STOPA", "sent", "Sent at "}, at("Edit2", untouched), at("BOADB", untouched)};
    QTest::newRow("Set with the link closed changes nothing")
        << Events([](PtyPanel &p) {
               TypeInto(Field(p, "Edit1"), "15");
               // Once the link is closed, the presses below put nothing on the line. Edit1 keeps
               // its edited origin, and port A's lists stay at start-up.
               p.press("Button1"); // Close
               QVERIFY(!p.form->PortOpen);
               p.press("Button50");
               p.press("Button8");
           })
        << Expected{{"Edit1", "edited", "Edited."}, at("BOADA", untouched), at("STOPA", untouched)};
    QTest::newRow("read back equal after a Set")
        << Events([](PtyPanel &p) {
               // The Set's value matches the read-back, so Edit1 becomes verified, while Edit2,
               // which the Set did not carry, is only read.
               TypeInto(Field(p, "Edit1"), "10"); // the board answers 010
               QVERIFY(Set(p, "Button50", TimeoutSetting(Timeout::Mode0, 10)));
               QVERIFY(ReadBack(p, "Button49", SystemParametersQuery(), Factory));
           })
        << Expected{{"Edit1", "verified", "Read back equal after sending at "},
                    {"Edit2", "read", "Read from the board at "}};
    QTest::newRow("read back different after a Set")
        << Events([](PtyPanel &p) {
               // Here 11 was sent but the board answers 010, so the read-back gives read rather
               // than verified.
               TypeInto(Field(p, "Edit1"), "11");
               QVERIFY(Set(p, "Button50", TimeoutSetting(Timeout::Mode0, 11)));
               QVERIFY(ReadBack(p, "Button49", SystemParametersQuery(), Factory));
           })
        << Expected{{"Edit1", "read", "Read from the board at "}};
    QTest::newRow("a slot's command read leaves its loaded header and enable a sent one")
        << Events([](PtyPanel &p) {
               // Loading marks slot 3 loaded, and the Set then marks its header sent. The command
               // read then makes enable and command read, while header bytes 1 and 3 stay sent.
               LoadFile(p, R"("slots": [{"slot": 3, "enabled": true, "command": "01", "header": ["01", "02", "03"]}])");
               QVERIFY(Set(p, "Button22", ResponseHeaderSetting(3, "01", "02", "03")));
               QVERIFY(ReadBack(p, "Button19", MeterCommandQuery(3), "COMR03:1,02,BEEF"));
           })
        << Expected{{"COMEN3", "read", "Read from the board at "}, {"COMA3", "read", "Read from the board at "},
                    {"COMBY31", "sent", "Sent at "}, {"COMBY33", "sent", "Sent at "}, at("COMEN4", untouched)};
    // Only the last part of a reply split by a pause is read: the first
    // part's values are not taken as read.
    QTest::newRow("split read-back")
        << Events([](PtyPanel &p) {
               // Loading the master baud first gives BOADZ a loaded origin, which the ignored
               // first part of the reply must not overwrite.
               LoadFile(p, R"("ports": {"master": {"baud": 1200}})");
               p.press("Button49");
               QCOMPARE(p.received(11), SystemParametersQuery());
               // The reply arrives in two writes with a pause between them while the exchange is
               // busy. Only the second part is applied, so mode becomes read and BOADZ keeps
               // loaded.
               QVERIFY(p.sendWhileBusy({"MOD:1,BAZ:7", "21,MOD:2"}));
               QVERIFY(QTest::qWaitFor([&] { return p.form->exchange().pendingReply() == 0; }, 5000));
           })
        << Expected{{"ComboBox7", "read", "Read from the board at "}, {"BOADZ", "loaded", "Loaded from part.json."},
                    at("ODDZ", untouched)};
}

void TestOrigins::eachEventGivesItsOrigin()
{
    QFETCH(Events, events);
    QFETCH(Expected, expected);

    // A new panel for every row, so origins from one row never carry into the next.
    PtyPanel panel;
    // An untouched second window supplies each control's start-up palette for the tint comparison.
    const TForm1 fresh;
    events(panel);
    // A QVERIFY inside the event script returns only from that lambda, so the failure is checked
    // here to skip the comparisons.
    if (QTest::currentTestFailed())
        return;
    for (const QStringList &e : expected) {
        const QString &name = e[0];
        const QWidget *control = Find<QWidget>(*panel.form, name);
        // The name is appended to both sides, so a mismatch message says which control failed.
        QCOMPARE(control->property("origin").toString() + " " + name, e[1] + " " + name);
        // Only the start of the tooltip is compared, because read and sent tooltips go on past the
        // expected prefix.
        QVERIFY2(control->toolTip().startsWith(e[2]), qPrintable(name + ": " + control->toolTip()));
        // A tint for any origin but start-up, which keeps the window's look.
        const QColor before = Find<QWidget>(fresh, name)->palette().color(QPalette::Base);
        // The base colour equals the start-up one exactly when the expected origin is start-up.
        QCOMPARE(control->palette().color(QPalette::Base) == before, e[1] == "start-up");
        if (e[1] != "start-up") {
            // Finds the enum value whose name matches the expected origin, so its exact tint can
            // be compared.
            const auto origin = std::find_if(std::begin(AllOrigins), std::end(AllOrigins),
                                             [&](Origins::Origin o) { return Origins::Name(o) == e[1]; });
            QCOMPARE(control->palette().color(QPalette::Base), Origins::Tint(*origin));
        }
    }
}

namespace {

// CIE 1976 L*a*b* of an sRGB colour (D65).
std::array<double, 3> Lab(const QColor &colour)
{
    // Undoes sRGB gamma for each channel: linear at or below 0.04045, a 2.4 power above.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double r = linear(colour.redF()), g = linear(colour.greenF()), b = linear(colour.blueF());
    // Linear RGB to XYZ. X and Z are divided by the D65 white point, so white gives 1, 1, 1.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // Cube root above 216/24389, which is (6/29)^3, and a straight segment below it, which keeps
    // L* continuous near black.
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    // White gives f = 1 on all three axes, so L* = 100 and a* = b* = 0.
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Distance(const QColor &a, const QColor &b)
{
    const auto p = Lab(a), q = Lab(b);
    // Straight-line distance in Lab, which is the CIE76 colour difference.
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

} // namespace

// Every origin's look, the start-up one included, differs from every other
// by far more than a just noticeable difference (about 2.3): told apart at a
// glance, read and loaded especially.
void TestOrigins::tintsAreToldApart()
{
    // Edit1 of a fresh window stands for the start-up look of every control.
    const TForm1 form;
    using O = Origins::Origin;
    const QList<std::pair<O, QColor>> looks{
        {O::StartUp, Find<QWidget>(form, "Edit1")->palette().color(QPalette::Base)},
        {O::Read, Origins::Tint(O::Read)},
        {O::Loaded, Origins::Tint(O::Loaded)},
        {O::Edited, Origins::Tint(O::Edited)},
        {O::Sent, Origins::Tint(O::Sent)},
        {O::Verified, Origins::Tint(O::Verified)},
    };
    // Each pair is compared once, with j starting at i + 1: six looks give fifteen pairs.
    for (qsizetype i = 0; i < looks.size(); ++i) {
        QVERIFY(looks[i].second.isValid());
        // Light enough for black text.
        QVERIFY2(Lab(looks[i].second)[0] > 80, qPrintable(Origins::Name(looks[i].first)));
        for (qsizetype j = i + 1; j < looks.size(); ++j) {
            const double distance = Distance(looks[i].second, looks[j].second);
            // Requires a difference above 20, nearly nine times the just noticeable 2.3.
            QVERIFY2(distance > 20, qPrintable(QString("%1 and %2 differ by %3")
                                                   .arg(Origins::Name(looks[i].first), Origins::Name(looks[j].first))
                                                   .arg(distance)));
        }
    }
}

// Supplies main and creates the application object that the widgets need.
QTEST_MAIN(TestOrigins)
#include "tst_origins.moc"
