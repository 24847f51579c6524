// Why the Open button failed: the wording of each reason (a table over the
// observations), and the reasons the panel really finds for the ways a port
// can fail to open, shown as the error box's second paragraph under the
// unchanged message.

#include "controls.h"
#include "openreason.h"
#include "ptypair.h"
#include "realbox.h"
#include "recorder.h"
#include "tcomm.h"
#include "tform1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(OpenCause)
Q_DECLARE_METATYPE(NotSerialKind)

namespace {

// A lock file of the kind Qt writes, naming `pid`, where Qt would look for
// it; removed again at the end of the test.
class FakeLockFile {
public:
    // Walks SerialLockFolders() in order and keeps the first entry that is a writable directory,
    // joining it with SerialLockName(device). NewOnly makes the open fail if a file of that name
    // already exists. Either failure, or no usable folder leaving path_ empty, ends the whole test
    // run through qFatal rather than letting a test pass without its lock.
    FakeLockFile(const QString &device, qint64 pid)
    {
        for (const QString &folder : SerialLockFolders()) {
            const QFileInfo info(folder);
            if (info.isDir() && info.isWritable()) {
                path_ = folder + QLatin1Char('/') + SerialLockName(device);
                break;
            }
        }
        QFile file(path_);
        if (path_.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            qFatal("cannot write a lock file for %s", qPrintable(device));
        // The pid goes first, in decimal, followed by the further lines; the tests below rely on
        // the panel reading that first number back.
        file.write(QByteArray::number(pid) + "\nsleep\n\n");
    }
    // Removal runs on scope exit, so a lock made inside a block is gone before the code after that
    // block runs.
    ~FakeLockFile() { QFile::remove(path_); }

private:
    QString path_;
};

// Another process holding the port with flock, as tools that honour flock do.
class FlockHolder {
public:
    // The lock counts as taken only once the child prints its line. The loop also stops when the
    // process has ended, for example when no flock program can be started, so that case fails fast
    // instead of using the full 30 s.
    explicit FlockHolder(const QString &path)
    {
        // -o: only flock itself holds the lock, so it ends with flock; the
        // command lives until its standard input closes.
        process.start(QStringLiteral("flock"),
                      {QStringLiteral("--exclusive"), QStringLiteral("-o"), path, QStringLiteral("sh"),
                       QStringLiteral("-c"), QStringLiteral("echo locked; exec cat")});
        // The bound only limits the wait; the line says the lock is taken.
        const QDeadlineTimer deadline(30000);
        while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(100);
        // readLine consumes the line; held is true only for exactly "locked" after trimming. Any
        // other first line, or none, leaves it false, which the test checks before relying on the
        // lock.
        held = process.canReadLine() && process.readLine().trimmed() == "locked";
    }
    // Closing stdin ends cat, so sh exits and flock drops the lock. kill is the fallback if that
    // takes over 30 s, and the second wait collects the killed process.
    ~FlockHolder()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
    bool held = false;
};

// Types portName into the form's SPREALCOM box and clicks Button1, then reads the recorder's first
// error and first detail. value(0) yields an empty string when nothing was recorded, so a
// successful open gives empty text and detail rather than an out-of-range access.
QString OpenAndReadDetail(const QString &portName, MessageRecorder &recorder, TForm1 &form, QString *shown)
{
    Find<QComboBox>(form, "SPREALCOM")->setEditText(portName);
    Find<QPushButton>(form, "Button1")->click();
    *shown = recorder.errors().value(0);
    return recorder.errorDetails().value(0);
}

} // namespace

// The wording tests check OpenFailureReason directly from hand-built observations. The other tests
// drive the real form and the MessageRecorder, or the real message box, against temporary files,
// pseudo-terminals and other processes.
class TestOpenReasons : public QObject {
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void reasonsFound_data();
    void reasonsFound();
    void permissionDenied();
    void heldByAnotherProcess();
    void noDetailWhereOpenSucceeds();
    void realBoxShowsTheReason();
    void plainSinkStillWorks();
};

// Each row is one OpenObservation plus the exact sentence expected for it. baud is nonzero only in
// the baud-refused rows, the only ones whose text uses it, and systemText is filled only in the
// row that expects the system's own words.
void TestOpenReasons::wording_data()
{
    QTest::addColumn<OpenCause>("cause");
    QTest::addColumn<QString>("path");
    QTest::addColumn<NotSerialKind>("kind");
    QTest::addColumn<QString>("group");
    QTest::addColumn<qint64>("lockPid");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("baud");

    const QString usb = QStringLiteral("/dev/ttyUSB0");
    // Only shortens QTest::newRow so the rows fit; it returns the same QTestData reference.
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    row("missing") << OpenCause::Missing << usb << NotSerialKind::Device << "" << qint64(0) << ""
                   << "Tried /dev/ttyUSB0: No such device. Check the name, and that the adapter is plugged in." << qint64(0);
    row("regular file") << OpenCause::NotSerial << "/home/op/notes.txt" << NotSerialKind::File << "op"
                        << qint64(0) << "" << "Tried /home/op/notes.txt: not a serial port (a regular file)." << qint64(0);
    row("folder") << OpenCause::NotSerial << "/tmp" << NotSerialKind::Folder << "root" << qint64(0) << ""
                  << "Tried /tmp: not a serial port (a folder)." << qint64(0);
    row("no terminal") << OpenCause::NotSerial << "/dev/null" << NotSerialKind::Device << "root" << qint64(0)
                       << "" << "Tried /dev/null: not a serial port (a device that is no terminal)." << qint64(0);
    row("fifo") << OpenCause::NotSerial << "/tmp/pipe" << NotSerialKind::Special << "op" << qint64(0) << ""
                << "Tried /tmp/pipe: not a serial port (a special file that is no terminal)." << qint64(0);
    // The row the tests cannot reach for real when they run as root.
    row("permission, group") << OpenCause::PermissionDenied << usb << NotSerialKind::Device << "dialout"
                             << qint64(0) << ""
                             << "Tried /dev/ttyUSB0: Permission denied. To fix: add your user to the group "
                                "dialout, then log in again." << qint64(0);
    // A device owned by group root gets the general advice about read and write access, the same
    // text as when the group is unknown, rather than advice to join that group.
    row("permission, root's group") << OpenCause::PermissionDenied << usb << NotSerialKind::Device << "root"
                                    << qint64(0) << ""
                                    << "Tried /dev/ttyUSB0: Permission denied. To fix: have your user given "
                                       "read and write access to /dev/ttyUSB0." << qint64(0);
    row("permission, group unknown") << OpenCause::PermissionDenied << usb << NotSerialKind::Device << ""
                                     << qint64(0) << ""
                                     << "Tried /dev/ttyUSB0: Permission denied. To fix: have your user given "
                                        "read and write access to /dev/ttyUSB0." << qint64(0);
    row("in use, lock names a process") << OpenCause::InUse << usb << NotSerialKind::Device << "dialout"
                                        << qint64(4242) << ""
                                        << "Tried /dev/ttyUSB0: in use by another program (process 4242). "
                                           "Close it there, or pick another port." << qint64(0);
    // 1000 equals the selfPid that wording() puts in every observation, so this lock is read as
    // this process's own and the text says so, with no advice to close another program.
    row("in use, lock names us") << OpenCause::InUse << usb << NotSerialKind::Device << "dialout"
                                 << qint64(1000) << ""
                                 << "Tried /dev/ttyUSB0: already open in this program (process 1000)." << qint64(0);
    row("in use, no lock file") << OpenCause::InUse << usb << NotSerialKind::Device << "dialout" << qint64(0)
                                << "" << "Tried /dev/ttyUSB0: in use by another program. Close it there, or "
                                         "pick another port." << qint64(0);
    row("no name") << OpenCause::NoName << "" << NotSerialKind::Device << "" << qint64(0) << ""
                   << "No port name was given. Type one into \"COM Port:\", such as COM1 or /dev/ttyUSB0." << qint64(0);
    row("blank name") << OpenCause::NoName << "  " << NotSerialKind::Device << "" << qint64(0) << ""
                      << "No port name was given. Type one into \"COM Port:\", such as COM1 or /dev/ttyUSB0." << qint64(0);
    // ".." is not blank, so it gets its own quoted sentence, unlike the empty and whitespace-only
    // rows above.
    row("dot") << OpenCause::NoName << ".." << NotSerialKind::Device << "" << qint64(0) << ""
               << "Tried \"..\": that names no port. Type one such as COM1 or /dev/ttyUSB0." << qint64(0);
    row("timed out") << OpenCause::TimedOut << usb << NotSerialKind::Device << "" << qint64(0) << ""
                     << "Tried /dev/ttyUSB0: the system did not finish opening it in time." << qint64(0);
    row("baud refused") << OpenCause::BaudRefused << "/dev/pts/3" << NotSerialKind::Device << "tty" << qint64(0)
                        << "" << "Tried /dev/pts/3: the port refuses 1234567 bit/s." << qint64(1234567);
    // The rate is echoed exactly as given, sign included, without any check of its range.
    row("baud refused, below zero as typed") << OpenCause::BaudRefused << usb << NotSerialKind::Device << "dialout"
                                             << qint64(0) << "" << "Tried /dev/ttyUSB0: the port refuses -9600 bit/s."
                                             << qint64(-9600);
    row("other, system words") << OpenCause::Other << usb << NotSerialKind::Device << "" << qint64(0)
                               << "Input/output error"
                               << "Tried /dev/ttyUSB0: Input/output error." << qint64(0);
    row("other, nothing said") << OpenCause::Other << usb << NotSerialKind::Device << "" << qint64(0) << ""
                               << "Tried /dev/ttyUSB0: the system refused to open it." << qint64(0);
}

// selfPid is fixed at 1000 for every row; only the rows whose lockPid matches it produce the
// "already open in this program" wording.
void TestOpenReasons::wording()
{
    QFETCH(OpenCause, cause);
    QFETCH(QString, path);
    QFETCH(NotSerialKind, kind);
    QFETCH(QString, group);
    QFETCH(qint64, lockPid);
    QFETCH(QString, systemText);
    QFETCH(QString, expected);
    QFETCH(qint64, baud);
    OpenObservation o;
    o.cause = cause;
    o.path = path;
    o.kind = kind;
    o.group = group;
    o.lockPid = lockPid;
    o.selfPid = 1000;
    o.systemText = systemText;
    o.baud = baud;
    QCOMPARE(OpenFailureReason(o), expected);
}

// Each way of failing, set up for real and opened through the Open button:
// the box's text is the message it always was, the detail says why.
void TestOpenReasons::reasonsFound_data()
{
    // Each scenario is set up for real in reasonsFound(); the expected detail is filled in there
    // once the actual path and process id are known.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("detail"); // %1 is the path tried, %2 this process

    QTest::newRow("missing path") << "missing" << "Error opening serial port."
                                  << "Tried %1: No such device. Check the name, and that the adapter is "
                                     "plugged in.";
    QTest::newRow("dangling link") << "dangling" << "Error opening serial port."
                                   << "Tried %1: No such device. Check the name, and that the adapter is "
                                      "plugged in.";
    QTest::newRow("regular file") << "file" << "File handle is not a comm handle "
                                  << "Tried %1: not a serial port (a regular file).";
    QTest::newRow("folder") << "folder" << "File handle is not a comm handle "
                            << "Tried %1: not a serial port (a folder).";
    QTest::newRow("/dev/null") << "null" << "File handle is not a comm handle "
                               << "Tried %1: not a serial port (a device that is no terminal).";
    QTest::newRow("pseudo-terminal opened twice") << "twice" << "Error opening serial port."
                                                  << "Tried %1: already open in this program (process %2).";
    // The box's text is the usual one; only its detail names the rate.
    QTest::newRow("baud rate 0") << "rate 0" << "Error opening serial port."
                                 << "Tried %1: the port refuses 0 bit/s.";
    QTest::newRow("baud rate below zero") << "rate -115200" << "Error opening serial port."
                                          << "Tried %1: the port refuses -115200 bit/s.";
    QTest::newRow("empty name") << "empty" << "Error opening serial port."
                                << "No port name was given. Type one into \"COM Port:\", such as COM1 or "
                                   "/dev/ttyUSB0.";
}

// pty, dir and file are made for every row, used or not, so every scenario can pick its path from
// them and they stay alive until the check is done. A name left empty is the "empty" scenario.
void TestOpenReasons::reasonsFound()
{
    QFETCH(QString, scenario);
    QFETCH(QString, shown);
    QFETCH(QString, detail);

    PtyPair pty;
    QTemporaryDir dir;
    QTemporaryFile file;
    QVERIFY(file.open());
    TComm holder;
    QString name;
    if (scenario == "missing") {
        // The temporary directory is new, so this name is certain not to exist.
        name = dir.filePath("ttyNONE");
    } else if (scenario == "dangling") {
        name = dir.filePath("ttyLINK");
        // The link points at a name never created, so following it fails the same way as a missing
        // path.
        QVERIFY(QFile::link(dir.filePath("gone"), name));
    } else if (scenario == "file") {
        name = file.fileName();
    } else if (scenario == "folder") {
        name = dir.path();
    } else if (scenario == "null") {
        name = QStringLiteral("/dev/null");
    } else if (scenario.startsWith("rate ")) {
        name = pty.slavePath();
    } else if (scenario == "twice") {
        name = pty.slavePath();
        holder.setCommName(name);
        // This first open in the same process makes the form's later open of the same slave the
        // second one, which the panel reports as already open here.
        holder.Open();
        QVERIFY(holder.Opened());
    }

    MessageRecorder recorder;
    TForm1 form;
    if (scenario.startsWith("rate "))
        Find<QComboBox>(form, "ComboBox1")->setEditText(scenario.mid(5));
    QString text;
    const QString why = OpenAndReadDetail(name, recorder, form, &text);
    QCOMPARE(text, shown);
    // Placeholders are replaced only now, because the path comes from temporary objects and the
    // pid from this run.
    detail.replace(QLatin1String("%1"), name);
    detail.replace(QLatin1String("%2"), QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(why, detail);
    // Whatever the reason found, a failed open must leave the form's port closed.
    QVERIFY(!form.Comm1->Opened());
}

void TestOpenReasons::permissionDenied()
{
    PtyPair pty;
    // Mode 0 removes every permission bit from the slave's device node, so any user other than
    // root is refused.
    QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0) == 0);
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(pty.slavePath());
    Find<QPushButton>(form, "Button1")->click();
    // The effective uid decides the outcome, because root ignores the mode set above.
    if (::geteuid() == 0) {
        // Root passes every permission check, so a denied open cannot be set
        // up here: the "permission" rows of wording() cover the text, and
        // this checks that the mode really is no obstacle for root.
        QCOMPARE(recorder.errors(), QStringList());
        QVERIFY(form.Comm1->Opened());
        return;
    }
    QCOMPARE(recorder.errors(), QStringList {QStringLiteral("Error opening serial port.")});
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(pty.slavePath()).constData(), &info) == 0);
    // Only the prefix is compared: what follows "To fix:" depends on the group owning the pty node
    // on this system, either advice to join it or the general access advice.
    QVERIFY(recorder.errorDetails().value(0).startsWith(
        QStringLiteral("Tried %1: Permission denied. To fix: ").arg(pty.slavePath())));
}

// Held by another process: once through flock, once named in a lock file
// (the process it names is alive; the file is where Qt's would be).
void TestOpenReasons::heldByAnotherProcess()
{
    // Three phases in order: a flock held by another process, a lock file naming a live process,
    // and a lock file naming a dead one. Each inner block ends its holder before the next phase
    // starts.
    PtyPair pty;
    {
        FlockHolder other(pty.slavePath());
        QVERIFY2(other.held, "the flock program did not take the lock");
        MessageRecorder recorder;
        TForm1 form;
        QString text;
        QCOMPARE(OpenAndReadDetail(pty.slavePath(), recorder, form, &text),
                 QStringLiteral("Tried %1: in use by another program. Close it there, or pick another port.")
                     .arg(pty.slavePath()));
        QCOMPARE(text, QStringLiteral("Error opening serial port."));
    }
    // A long sleep gives a process that stays alive while the lock file names it; its pid is kept
    // for the stale case too.
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(sleeper.waitForStarted(30000));
    const qint64 sleeperPid = sleeper.processId();
    {
        FakeLockFile lock(pty.slavePath(), sleeperPid);
        MessageRecorder recorder;
        TForm1 form;
        QString text;
        QCOMPARE(OpenAndReadDetail(pty.slavePath(), recorder, form, &text),
                 QStringLiteral("Tried %1: in use by another program (process %2). Close it there, or pick "
                                "another port.")
                     .arg(pty.slavePath())
                     .arg(sleeperPid));
        QCOMPARE(text, QStringLiteral("Error opening serial port."));
    }
    // Waiting after the kill makes sure the pid is gone before the same number is written into the
    // stale lock file.
    sleeper.kill();
    sleeper.waitForFinished(5000);
    // A lock file whose process is gone holds nothing: the port opens.
    FakeLockFile stale(pty.slavePath(), sleeperPid);
    MessageRecorder recorder;
    TForm1 form;
    // The recorded details are joined into the failure message, so a refused open shows its
    // reason.
    QVERIFY2(OpenLinkOn(form, pty.slavePath()), qPrintable(recorder.errorDetails().join('|')));
    QCOMPARE(recorder.errors(), QStringList());
}

// A rate that is not an integer fails before any port is opened. errorDetails holds one empty
// string, meaning the box was shown with no second paragraph.
void TestOpenReasons::noDetailWhereOpenSucceeds()
{
    // Errors other than a failed open keep their single paragraph.
    MessageRecorder recorder;
    TForm1 form;
    Find<QComboBox>(form, "ComboBox1")->setEditText(QStringLiteral("fast"));
    Find<QPushButton>(form, "Button1")->click();
    QCOMPARE(recorder.errors(), QStringList {QStringLiteral("'fast' is not a valid integer value.")});
    QCOMPARE(recorder.errorDetails(), QStringList {QString()});
}

void TestOpenReasons::realBoxShowsTheReason()
{
    // No recorder: the real box, read and closed while it is up. The bound
    // only limits the wait for it.
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyNONE");
    TForm1 form;
    Find<QComboBox>(form, "SPREALCOM")->setEditText(missing);
    // The click runs inside ReadRealBox, which reports whether a box appeared and its main and
    // informative texts; the detail is expected as the informative text.
    const SeenBox box = ReadRealBox([&] { Find<QPushButton>(form, "Button1")->click(); });
    QVERIFY2(box.seen, "no message box was shown within 30 s");
    QCOMPARE(box.text, QStringLiteral("Error opening serial port."));
    QCOMPARE(box.informative, QStringLiteral("Tried %1: No such device. Check the name, and that the adapter is "
                                         "plugged in.")
                              .arg(missing));
}

// A sink of the older kind, without the detail, still gets every box.
void TestOpenReasons::plainSinkStillWorks()
{
    // SetSink returns the sink it replaces. This one keeps only the message text, ignoring the
    // kind and any detail.
    QList<QString> texts;
    const Dialogs::Sink before = Dialogs::SetSink([&](Dialogs::Kind, const QString &text) { texts << text; });
    QVERIFY(!before); // nothing was installed before
    // The detail "why" never reaches the plain sink; only the message arrives, with a full stop
    // added.
    Guarded([] { throw ECommsError(QStringLiteral("Error opening serial port"), QStringLiteral("why")); });
    {
        // The recorder takes over while it lives, so "inner" and its detail go to it and not to
        // texts. After this block the plain sink receives boxes again.
        MessageRecorder recorder; // over the plain sink, and back to it afterwards
        Guarded([] { throw ECommsError(QStringLiteral("inner"), QStringLiteral("because")); });
        QCOMPARE(recorder.errorDetails(), QStringList {QStringLiteral("because")});
    }
    Guarded([] { throw ECommsError(QStringLiteral("after")); });
    // Clearing the sink leaves no sink installed for whatever runs after this test.
    Dialogs::SetSink({});
    // Two entries only: the inner box went to the recorder, and each message gained a trailing
    // full stop.
    QCOMPARE(texts, (QList<QString> {QStringLiteral("Error opening serial port."), QStringLiteral("after.")}));
}

// QTEST_MAIN creates the QApplication that the form and the message boxes need, then runs every
// private slot in order.
QTEST_MAIN(TestOpenReasons)
#include "tst_openreasons.moc"
