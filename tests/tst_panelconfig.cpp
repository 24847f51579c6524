// Save... and Load... of the real window: what a board configuration file
// takes from the controls and what it leaves out (and says so), what a
// loaded file puts back, that a bad file changes nothing, and that loading
// never reaches the device.
#include "controls.h"
#include "ptypanel.h"
#include "recorder.h"
#include "specialfiles.h"
#include "tform1.h"
#include "trafficlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using Setup = std::function<void(TForm1 &)>;
using States = QMap<QString, QString>;

// Every control a board configuration covers, listed here on its own so that
// a control the panel's table misses shows up.
QStringList ConfigControls()
{
    QStringList names{"ComboBox7"};
    for (const QString port : {"Z", "A", "B", "C"})
        names << "BOAD" + port << "ODD" + port << "STOP" + port;
    names << "Edit1" << "Edit2" << "Edit3";
    for (int k = 1; k <= 9; ++k) {
        names << QString("COMEN%1").arg(k) << QString("COMA%1").arg(k);
        for (int j = 1; j <= 3; ++j)
            names << QString("COMBY%1%2").arg(k).arg(j);
    }
    return names << "PCBSN" << "JIANZHI";
}

// The link's own settings, which belong to this PC and to no file.
const QStringList LinkControls{"SPREALCOM", "ComboBox1", "ComboBox2", "ComboBox3", "CheckBox1", "CheckBox2"};

// What a control shows: a list's selected index and its shown text, a
// field's text, a box's check.
QString StateOf(const TForm1 &form, const QString &name)
{
    QWidget *w = Find<QWidget>(form, name);
    if (auto *list = qobject_cast<QComboBox *>(w))
        return QString("%1:%2").arg(list->currentIndex()).arg(list->currentText());
    if (auto *field = qobject_cast<QLineEdit *>(w))
        return field->text();
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return box->isChecked() ? "checked" : "clear";
    qFatal("no state for %s", qPrintable(name));
}

States StatesOf(const TForm1 &form, const QStringList &names)
{
    States out;
    for (const QString &name : names)
        out.insert(name, StateOf(form, name));
    return out;
}

QString Status(const TForm1 &form)
{
    return Find<QLabel>(form, "StatusLine")->text();
}

void Pick(TForm1 &form, const QString &list, int item)
{
    Find<QComboBox>(form, list)->setCurrentIndex(item);
}

void Fill(TForm1 &form, const QString &field, const QString &text)
{
    Find<QLineEdit>(form, field)->setText(text);
}

// As the operator picks and types: a value the panel never read, loaded or
// saw edited is left out of a file.
void Choose(TForm1 &form, const QString &list, int item)
{
    TypeItem(Find<QComboBox>(form, list), item);
}

void Type(TForm1 &form, const QString &field, const QString &text)
{
    TypeInto(Find<QLineEdit>(form, field), text);
}

// Every covered control set by the operator to a value a file can hold,
// none left as the window starts, written as a loaded file writes it back
// (upper case, three digit time-outs, eight digit serial).
void FillAll(TForm1 &form)
{
    Choose(form, "ComboBox7", 2);
    const int ports[4][3] = {{7, 2, 1}, {4, 1, 0}, {0, 0, 1}, {5, 2, 0}}; // baud, parity, stop bits
    const QStringList portNames{"Z", "A", "B", "C"};
    for (int p = 0; p < 4; ++p) {
        Choose(form, "BOAD" + portNames[p], ports[p][0]);
        Choose(form, "ODD" + portNames[p], ports[p][1]);
        Choose(form, "STOP" + portNames[p], ports[p][2]);
    }
    Type(form, "Edit1", "000");
    Type(form, "Edit2", "999");
    Type(form, "Edit3", "045");
    for (int k = 1; k <= 9; ++k) {
        Choose(form, QString("COMEN%1").arg(k), k % 2);
        // Slot 9's command is empty, which a file holds as it is.
        Type(form, QString("COMA%1").arg(k), k == 9 ? QString() : QString("%1").arg(k, 2, 10, QChar('0')) + "03ABCDEF00");
        // "6A" "6B" "6C" for slot 1 up to "EA" "EB" "EC" for slot 9.
        for (int j = 1; j <= 3; ++j)
            Type(form, QString("COMBY%1%2").arg(k).arg(j),
                 QString(QChar("0123456789ABCDEF"[k + 5])) + QChar('A' + j - 1));
    }
    Type(form, "PCBSN", "12345678");
    Choose(form, "JIANZHI", 11); // "103"
}

QJsonObject JsonOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The values a file holds, by key path; a slot entry goes by its number
// ("slots.4.command"), a header as one value.
void CollectKeys(const QJsonValue &value, const QString &path, QStringList &out)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            CollectKeys(*it, path.isEmpty() ? it.key() : path + "." + it.key(), out);
    } else if (path == "slots") {
        for (const QJsonValue item : value.toArray())
            CollectKeys(item, "slots." + QString::number(item["slot"].toInt()), out);
    } else {
        out << path;
    }
}

QStringList KeysOf(const QString &path)
{
    QStringList keys;
    CollectKeys(JsonOf(path), QString(), keys);
    return keys;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The traffic log's notes, without their time stamps.
QStringList Notes(TForm1 &form)
{
    form.trafficLog().model()->flush();
    QStringList out;
    for (const QString &line : form.trafficLog().model()->lines())
        if (line.mid(14).startsWith("note"))
            out << line.mid(14 + 10); // "HH:mm:ss.zzz  note      "
    return out;
}

const QString Everything = "mode; ports master, A, B, C; 3 time-outs; slots 1 to 9; identity";

// What a file dialog asked, and how it was answered.
struct SeenDialog {
    bool seen = false;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString defaultSuffix;
    QStringList nameFilters;
    QString folder;
};

// Runs `press` and answers the file dialog it opens as the operator does:
// types the name of `file` into the dialog's name field, in its folder, and
// accepts; or cancels when `file` is empty. A dialog that never comes leaves
// `seen` false; whatever modal window is still up after 30 s (a dialog that
// did not take the answer, say) is closed, so that `press` returns.
SeenDialog AnswerFileDialog(const std::function<void()> &press, const QString &file)
{
    SeenDialog seen;
    const QDeadlineTimer deadline(30000);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (dialog && !seen.seen) {
            seen.seen = true;
            seen.mode = dialog->acceptMode();
            seen.defaultSuffix = dialog->defaultSuffix();
            seen.nameFilters = dialog->nameFilters();
            seen.folder = dialog->directory().absolutePath();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
            if (!name)
                return; // left to the deadline
            dialog->setDirectory(QFileInfo(file).absolutePath());
            name->setText(QFileInfo(file).fileName());
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as its Save/Open button does
            return;
        }
        if (modal && deadline.hasExpired())
            modal->close();
    });
    poll.start();
    press();
    poll.stop();
    return seen;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestPanelConfig : public QObject {
    Q_OBJECT

private slots:
    void roundTripPutsEveryControlBack();
    void saveLeavesOutWhatAFileCannotHold_data();
    void saveLeavesOutWhatAFileCannotHold();
    void saveOfAFreshWindowLeavesOutEverythingNeverRead();
    void saveFailureIsNotCalledSaved_data();
    void saveFailureIsNotCalledSaved();
    void saveOnAFullDiskKeepsTheOldFile();
    void loadRefusesWhatIsNoFile_data();
    void loadRefusesWhatIsNoFile();
    void loadRefusesABadFileWhole_data();
    void loadRefusesABadFileWhole();
    void loadChangesOnlyWhatTheFileHolds_data();
    void loadChangesOnlyWhatTheFileHolds();
    void loadSendsNothing();
    void buttonsAskForTheFile();
};

void TestPanelConfig::roundTripPutsEveryControlBack()
{
    QTemporaryDir dir;
    MessageRecorder recorder;
    TForm1 form;
    FillAll(form);
    // Hex typed in lower case is kept in upper case.
    Fill(form, "COMA3", "0a0b0c");
    Fill(form, "COMBY52", "ef");
    // Link settings away from their start: the file must not carry them.
    Pick(form, "ComboBox1", 2);
    Pick(form, "ComboBox2", 1);
    Find<QCheckBox>(form, "CheckBox1")->setChecked(true);
    States saved = StatesOf(form, ConfigControls());
    saved["COMA3"] = "0A0B0C";
    saved["COMBY52"] = "EF";
    const States link = StatesOf(form, LinkControls);

    const QString path = dir.filePath("board.json");
    QVERIFY(form.SaveTo(path));
    QCOMPARE(Status(form), "Saved " + path + ": " + Everything + ".");

    const QJsonObject file = JsonOf(path);
    QCOMPARE(file.keys(), QStringList({"format", "identity", "mode", "ports", "slots", "timeouts", "version"}));
    QCOMPARE(file["format"].toString(), QString("vellumar-mux"));
    QCOMPARE(file["mode"].toInt(), 2);
    const QJsonObject ports = file["ports"].toObject();
    QCOMPARE(ports.keys(), QStringList({"A", "B", "C", "master"}));
    QCOMPARE(ports["master"].toObject(), QJsonObject({{"baud", 115200}, {"parity", "even"}, {"stopBits", 2}}));
    QCOMPARE(ports["A"].toObject(), QJsonObject({{"baud", 19200}, {"parity", "odd"}, {"stopBits", 1}}));
    QCOMPARE(ports["B"].toObject(), QJsonObject({{"baud", 1200}, {"parity", "none"}, {"stopBits", 2}}));
    QCOMPARE(ports["C"].toObject(), QJsonObject({{"baud", 38400}, {"parity", "even"}, {"stopBits", 1}}));
    QCOMPARE(file["timeouts"].toObject(),
             QJsonObject({{"mode0", 0}, {"pollingInterval", 999}, {"readTimeout", 45}}));
    const QJsonArray slotList = file["slots"].toArray();
    QCOMPARE(slotList.size(), 9);
    QCOMPARE(slotList[0].toObject(), QJsonObject({{"slot", 1}, {"enabled", true}, {"command", "0103ABCDEF00"},
                                                  {"header", QJsonArray{"6A", "6B", "6C"}}}));
    QCOMPARE(slotList[1]["enabled"], QJsonValue(false));
    QCOMPARE(slotList[2]["command"], QJsonValue("0A0B0C"));
    QCOMPARE(slotList[4]["header"], QJsonValue(QJsonArray{"AA", "EF", "AC"}));
    QCOMPARE(slotList[8]["command"], QJsonValue(""));
    QCOMPARE(file["identity"].toObject(), QJsonObject({{"serial", 12345678}, {"inspector", "103"}}));

    // Every covered control away from what was saved, then the file back.
    for (const QString &name : ConfigControls()) {
        QWidget *w = Find<QWidget>(form, name);
        if (auto *list = qobject_cast<QComboBox *>(w))
            list->setCurrentIndex((list->currentIndex() + 1) % list->count());
        else
            static_cast<QLineEdit *>(w)->setText("7");
    }
    const States changed = StatesOf(form, ConfigControls());
    for (const QString &name : ConfigControls())
        QVERIFY2(changed[name] != saved[name], qPrintable(name));

    QVERIFY(form.LoadFrom(path));
    QCOMPARE(StatesOf(form, ConfigControls()), saved);
    QCOMPARE(StatesOf(form, LinkControls), link);
    QCOMPARE(Status(form), "Loaded " + path + ": " + Everything + "; nothing sent.");
    QVERIFY(recorder.shown.isEmpty());
    QCOMPARE(Notes(form), QStringList({"Saved " + path + ": " + Everything + ".",
                                       "Loaded " + path + ": " + Everything + "; nothing sent."}));
}

void TestPanelConfig::saveLeavesOutWhatAFileCannotHold_data()
{
    QTest::addColumn<Setup>("fault");
    QTest::addColumn<QString>("key");  // the one value missing from the file
    QTest::addColumn<QString>("note"); // how the status line names it

    QTest::newRow("list with no item selected")
        << Setup([](TForm1 &form) { Pick(form, "ODDA", -1); }) << "ports.A.parity"
        << "ports.A.parity (no item selected)";
    QTest::newRow("empty time-out") << Setup([](TForm1 &form) { Fill(form, "Edit2", ""); })
                                    << "timeouts.pollingInterval" << "timeouts.pollingInterval (empty)";
    QTest::newRow("time-out out of range") << Setup([](TForm1 &form) { Fill(form, "Edit3", "1000"); })
                                           << "timeouts.readTimeout" << "timeouts.readTimeout (not 0 to 999)";
    QTest::newRow("odd command") << Setup([](TForm1 &form) { Fill(form, "COMA4", "ABC"); }) << "slots.4.command"
                                 << "slot 4 command (odd number of hex digits)";
    QTest::newRow("command with a blank") << Setup([](TForm1 &form) { Fill(form, "COMA6", "01 02"); })
                                          << "slots.6.command" << "slot 6 command (not only hex digits)";
    QTest::newRow("bad header byte") << Setup([](TForm1 &form) { Fill(form, "COMBY52", "G1"); })
                                     << "slots.5.header" << "slot 5 header (byte 2 is not two hex digits)";
    QTest::newRow("serial too long") << Setup([](TForm1 &form) { Fill(form, "PCBSN", "123456789"); })
                                     << "identity.serial" << "identity.serial (not 0 to 99999999)";
    QTest::newRow("inspector typed, no number") << Setup([](TForm1 &form) {
        auto *list = Find<QComboBox>(form, "JIANZHI");
        list->setCurrentIndex(-1);
        list->setEditText("ab");
    }) << "identity.inspector" << "identity.inspector (not 0 to 999)";
}

void TestPanelConfig::saveLeavesOutWhatAFileCannotHold()
{
    QFETCH(Setup, fault);
    QFETCH(QString, key);
    QFETCH(QString, note);

    QTemporaryDir dir;
    MessageRecorder recorder;
    TForm1 form;
    FillAll(form);
    const QString whole = dir.filePath("whole.json");
    QVERIFY(form.SaveTo(whole));
    QStringList expected = KeysOf(whole);
    QVERIFY2(expected.removeAll(key) == 1, qPrintable(key));

    fault(form);
    const QString path = dir.filePath("board.json");
    QVERIFY(form.SaveTo(path));
    QCOMPARE(KeysOf(path), expected);
    const QString status = Status(form);
    QVERIFY2(status.startsWith("Saved " + path + ": "), qPrintable(status));
    QVERIFY2(status.endsWith("; left out: " + note + "."), qPrintable(status));
    QVERIFY(recorder.shown.isEmpty());
}

// A fresh window shows no board's values, only what it starts with (lists
// with an item shown but none selected among them): a file saved before
// anything is read, loaded or edited holds none of them, and says so once.
void TestPanelConfig::saveOfAFreshWindowLeavesOutEverythingNeverRead()
{
    QTemporaryDir dir;
    TForm1 form;
    const QString path = dir.filePath("board.json");
    QVERIFY(form.SaveTo(path));

    QCOMPARE(Status(form), "Saved " + path + ": nothing; left out: " + Everything + " (never read from the board).");
    QCOMPARE(Find<QLabel>(form, "StatusLine")->toolTip(), Status(form));
    QCOMPARE(JsonOf(path).keys(), QStringList({"format", "version"}));

    // A list picked and left unpicked again by the operator is no longer a
    // start-up value: it is named for having no item, the rest as never read.
    auto *mode = Find<QComboBox>(form, "ComboBox7");
    TypeItem(mode, 1);
    TypeInto(mode->lineEdit(), "none of them");
    QVERIFY(form.SaveTo(path));
    QCOMPARE(Status(form), "Saved " + path + ": nothing; left out: mode (no item selected), " + Everything.mid(6)
                               + " (never read from the board).");
}

void TestPanelConfig::saveFailureIsNotCalledSaved_data()
{
    QTest::addColumn<QString>("name");    // inside a fresh folder that holds a folder "taken"
    QTest::addColumn<QString>("make");    // what to put at the name first: "", "fifo", "device", "link to fifo"
    QTest::addColumn<QString>("message"); // %1 the path

    QTest::newRow("folder that does not exist")
        << "missing/board.json" << "" << "Could not save %1: No such file or directory; no file was made.";
    QTest::newRow("a folder in the way") << "taken" << "" << "Could not save %1: %1 is a directory, not a file; it is unchanged.";
    // Saved over, each would become a regular file.
    QTest::newRow("a FIFO") << "board.json" << "fifo" << "Could not save %1: %1 is a FIFO, not a file; it is unchanged.";
    QTest::newRow("a device node") << "board.json" << "device"
                                   << "Could not save %1: %1 is a character device, not a file; it is unchanged.";
    QTest::newRow("a link to a FIFO") << "board.json" << "link to fifo"
                                      << "Could not save %1: %1 is a FIFO, not a file; it is unchanged.";
}

void TestPanelConfig::saveFailureIsNotCalledSaved()
{
    QFETCH(QString, name);
    QFETCH(QString, make);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    const QString path = dir.filePath(name);
    QString why;
    if (make == "fifo")
        why = SpecialFiles::MakeFifo(path);
    else if (make == "device")
        why = SpecialFiles::MakeNullDevice(path);
    else if (make == "link to fifo")
        why = SpecialFiles::MakeFifo(dir.filePath("fifo")) + (QFile::link(dir.filePath("fifo"), path) ? "" : "no link");
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
    const QFileInfo thingBefore(path);
    MessageRecorder recorder;
    TForm1 form;
    FillAll(form);

    QVERIFY(!form.SaveTo(path));
    const QString status = Status(form);
    QCOMPARE(status, message.arg(path));
    QCOMPARE(recorder.errors(), QStringList{status});
    QCOMPARE(Notes(form), QStringList{status});
    // Nothing put in its place, no half-written file or temporary left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden), before);
    const QFileInfo thingAfter(path);
    QCOMPARE(thingAfter.isFile(), thingBefore.isFile());
    QCOMPARE(thingAfter.isSymLink(), thingBefore.isSymLink());
    QVERIFY(QDir(dir.filePath("taken")).isEmpty());
}

// A full disk: the old file stays byte for byte, and the window says so
// rather than "Saved".
void TestPanelConfig::saveOnAFullDiskKeepsTheOldFile()
{
    FullDisk disk;
    if (!disk.unavailable().isEmpty())
        QSKIP(qPrintable(disk.unavailable()));
    const QString path = disk.filePath("board.json");
    const QByteArray old = R"({"format": "vellumar-mux", "version": 1, "mode": 2})";
    WriteFile(path, old);
    QVERIFY(disk.fill());
    MessageRecorder recorder;
    TForm1 form;
    FillAll(form);

    QVERIFY(!form.SaveTo(path));
    const QString message = "Could not save " + path + ": No space left on device; the old file is unchanged.";
    QCOMPARE(Status(form), message);
    QCOMPARE(recorder.errors(), QStringList{message});
    QCOMPARE(ReadAll(path), old);
}

void TestPanelConfig::loadRefusesABadFileWhole_data()
{
    QTest::addColumn<QByteArray>("text"); // null: no file at all
    QTest::addColumn<QString>("error");   // a trailing "*": only its start is fixed

    const QByteArray head = R"({"format": "vellumar-mux", "version": 1, )";
    QTest::newRow("not JSON") << QByteArray(R"({"format": "vellumar-mux", "mode": 0)") << "line 1, column 37: expected ',' or '}' before the end of the file";
    QTest::newRow("unknown key") << head + R"("mode": 0, "colour": "red"})" << "colour: unknown key";
    QTest::newRow("odd command after good values")
        << head + R"("mode": 0, "ports": {"A": {"baud": 1200}},
                    "slots": [{"slot": 1, "command": "ABC"}, {"slot": 2, "enabled": false}]})"
        << "slots[0].command: odd number of hex digits";
    QTest::newRow("header byte of three digits")
        << head + R"("identity": {"serial": 1}, "slots": [{"slot": 3, "header": ["01", "02", "003"]}]})"
        << "slots[0].header[2]: must be two hex digits";
    // Valid apart from its size.
    QTest::newRow("larger than 1 MiB") << head + R"("mode": 0)" + QByteArray(1024 * 1024, ' ') + "}"
                                       << "(file): larger than 1 MiB, which no board configuration is";
    QTest::newRow("no such file") << QByteArray() << "No such file or directory";
}

void TestPanelConfig::loadRefusesABadFileWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = dir.filePath("board.json");
    if (!text.isNull())
        WriteFile(path, text);
    MessageRecorder recorder;
    TForm1 form;
    FillAll(form);
    const States before = StatesOf(form, ConfigControls());

    QVERIFY(!form.LoadFrom(path));
    QCOMPARE(StatesOf(form, ConfigControls()), before);

    const QString status = Status(form);
    const QString prefix = "Could not load " + path + ": ";
    const QString suffix = "; no control was changed.";
    QVERIFY2(status.startsWith(prefix) && status.endsWith(suffix), qPrintable(status));
    const QString shown = status.mid(prefix.size(), status.size() - prefix.size() - suffix.size());
    if (error.endsWith('*'))
        QVERIFY2(shown.startsWith(error.chopped(1)) && shown.size() > error.size(), qPrintable(shown));
    else
        QCOMPARE(shown, error);
    QCOMPARE(recorder.errors(), QStringList{prefix + shown + "."});
    QCOMPARE(recorder.errorDetails(), QStringList{"No control was changed."});
    QCOMPARE(Notes(form), QStringList{status});
}

// Load... never waits on a FIFO nobody writes to (the window would freeze);
// it names what the file is instead.
void TestPanelConfig::loadRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("what");

    QTest::newRow("a FIFO with no writer") << "fifo" << "a FIFO";
    QTest::newRow("a folder") << "folder" << "a directory";
}

void TestPanelConfig::loadRefusesWhatIsNoFile()
{
    QFETCH(QString, make);
    QFETCH(QString, what);

    QTemporaryDir dir;
    const QString path = dir.filePath("board.json");
    if (make == "fifo")
        QCOMPARE(SpecialFiles::MakeFifo(path), QString());
    else
        QVERIFY(QDir(dir.path()).mkdir("board.json"));
    MessageRecorder recorder;
    TForm1 form;
    FillAll(form);
    const States before = StatesOf(form, ConfigControls());

    const FifoHangGuard guard(path);
    QVERIFY(!form.LoadFrom(path));
    QVERIFY2(!guard.fired(), "Load... waited on the FIFO");
    QCOMPARE(Status(form), "Could not load " + path + ": " + path + " is " + what + ", not a file; no control was changed.");
    QCOMPARE(recorder.errors().size(), 1);
    QCOMPARE(StatesOf(form, ConfigControls()), before);
}

void TestPanelConfig::loadChangesOnlyWhatTheFileHolds_data()
{
    QTest::addColumn<QByteArray>("values"); // the file's members after format and version
    QTest::addColumn<States>("changes");    // the controls it changes, as they then show
    QTest::addColumn<QString>("contents");

    QTest::newRow("only slots")
        << QByteArray(R"("slots": [{"slot": 2, "command": "a1b2", "header": ["0a", "0B", "0c"]},
                                  {"slot": 7, "enabled": false}])")
        << States{{"COMA2", "A1B2"}, {"COMBY21", "0A"}, {"COMBY22", "0B"}, {"COMBY23", "0C"}, {"COMEN7", "0:Close"}}
        << "slots 2, 7";
    // The window starts with these lists showing an item but none selected:
    // the file selects it.
    QTest::newRow("the item a list already shows")
        << QByteArray(R"("mode": 0, "ports": {"master": {"stopBits": 1}}, "slots": [{"slot": 3, "enabled": true}])")
        << States{{"ComboBox7", "0:0) Multi-Master Single-Slave(Transparent Transmission Mode)"},
                  {"STOPZ", "0:1 Stop Bit"},
                  {"COMEN3", "1:Open"}}
        << "mode; ports master; slot 3";
    QTest::newRow("inspector that is an item") << QByteArray(R"("identity": {"inspector": "104"})")
                                               << States{{"JIANZHI", "12:104"}} << "identity";
    QTest::newRow("inspector written short") << QByteArray(R"("identity": {"inspector": "7"})")
                                             << States{{"JIANZHI", "6:007"}} << "identity";
    QTest::newRow("inspector that is no item") << QByteArray(R"("identity": {"inspector": "555"})")
                                               << States{{"JIANZHI", "-1:555"}} << "identity";
    QTest::newRow("one port value and a time-out")
        << QByteArray(R"("ports": {"B": {"parity": "odd"}}, "timeouts": {"readTimeout": 5})")
        << States{{"ODDB", "1:Odd"}, {"Edit3", "005"}} << "ports B; 1 time-out";
    QTest::newRow("format and version alone") << QByteArray() << States{} << "nothing";
}

void TestPanelConfig::loadChangesOnlyWhatTheFileHolds()
{
    QFETCH(QByteArray, values);
    QFETCH(States, changes);
    QFETCH(QString, contents);

    QTemporaryDir dir;
    const QString path = dir.filePath("part.json");
    WriteFile(path, R"({"format": "vellumar-mux", "version": 1)" + (values.isEmpty() ? "" : ", " + values) + "}");
    MessageRecorder recorder;
    TForm1 form;
    States expected = StatesOf(form, ConfigControls() + LinkControls);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        QVERIFY2(expected[it.key()] != *it, qPrintable(it.key()));
        expected[it.key()] = *it;
    }

    QVERIFY(form.LoadFrom(path));
    QCOMPARE(StatesOf(form, ConfigControls() + LinkControls), expected);
    QCOMPARE(Status(form), "Loaded " + path + ": " + contents + "; nothing sent.");
    QVERIFY(recorder.shown.isEmpty());
}

// On an open link, loading a whole file puts no byte on the line and starts
// no exchange.
void TestPanelConfig::loadSendsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("board.json");
    TForm1 source;
    FillAll(source);
    QVERIFY(source.SaveTo(path));

    PtyPanel panel;
    TForm1 &form = *panel.form;
    form.exchange().SetWait([](int) {});
    QSignalSpy sent(&form.exchange(), &Exchange::CommandSent);
    QSignalSpy echoed(&form.exchange(), &Exchange::CommandEchoed);
    const qint32 pending = form.exchange().pendingReply();

    QVERIFY(form.LoadFrom(path));
    QCOMPARE(StatesOf(form, ConfigControls()), StatesOf(source, ConfigControls()));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(echoed.count(), 0);
    QCOMPARE(form.exchange().pendingReply(), pending);
    QVERIFY(!form.NoReplyTimer->isActive());
    QVERIFY(panel.echo().isEmpty());
    QCOMPARE(panel.received(0), QByteArray());
    QCOMPARE(Status(form), "Loaded " + path + ": " + Everything + "; nothing sent.");
    QVERIFY(panel.recorder.shown.isEmpty());

    // The device end hears the panel: the next press arrives whole.
    panel.press("Button6");
    QCOMPARE(panel.received(11), QByteArray("PPPPPP#VAR#"));
    QCOMPARE(sent.count(), 1);
}

// The buttons ask for a name (a cancel does nothing), then save or load it.
void TestPanelConfig::buttonsAskForTheFile()
{
    QTemporaryDir dir;
    MessageRecorder recorder;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FillAll(form);
    const States filled = StatesOf(form, ConfigControls());
    const QString status = Status(form);
    auto *save = Find<QPushButton>(form, "SaveButton");
    auto *load = Find<QPushButton>(form, "LoadButton");
    QCOMPARE(save->text(), QString("Save..."));
    QCOMPARE(load->text(), QString("Load..."));

    SeenDialog seen = AnswerFileDialog([&] { save->click(); }, QString());
    QVERIFY(seen.seen);
    QCOMPARE(seen.mode, QFileDialog::AcceptSave);
    QCOMPARE(seen.defaultSuffix, QString("json"));
    QCOMPARE(seen.nameFilters.value(0), QString("Board configuration (*.json)"));
    QCOMPARE(Status(form), status);
    QVERIFY(QDir(dir.path()).isEmpty());

    // The suffix is added to a name given without one.
    seen = AnswerFileDialog([&] { save->click(); }, dir.filePath("board"));
    QVERIFY(seen.seen);
    const QString path = dir.filePath("board.json");
    QVERIFY(QFile::exists(path));
    QCOMPARE(Status(form), "Saved " + path + ": " + Everything + ".");

    Pick(form, "ComboBox7", 0);
    Fill(form, "COMA1", "FF");
    seen = AnswerFileDialog([&] { load->click(); }, QString());
    QVERIFY(seen.seen);
    QCOMPARE(seen.mode, QFileDialog::AcceptOpen);
    QCOMPARE(seen.nameFilters.value(0), QString("Board configuration (*.json)"));
    // It opens where the last file went.
    QCOMPARE(seen.folder, QDir(dir.path()).absolutePath());
    QCOMPARE(StateOf(form, "COMA1"), QString("FF"));

    seen = AnswerFileDialog([&] { load->click(); }, path);
    QVERIFY(seen.seen);
    QCOMPARE(StatesOf(form, ConfigControls()), filled);
    QCOMPARE(Status(form), "Loaded " + path + ": " + Everything + "; nothing sent.");
    QVERIFY(recorder.shown.isEmpty());
}

QTEST_MAIN(TestPanelConfig)
#include "tst_panelconfig.moc"
