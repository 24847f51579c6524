// The lock files other serial programs keep for a port. A lock naming a live
// process refuses the open, whatever form it is written in and however old
// it is, and is left exactly as it was; a lock whose process has ended is
// taken over. The files are written where QSerialPort keeps its own, for
// pseudo-terminals, and a `sleep` stands for the other program.

#include "controls.h"
#include "openreason.h"
#include "ptypair.h"
#include "recorder.h"
#include "seriallock.h"
#include "tcomm.h"
#include "tform1.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

// The other program: its pid goes into the lock files.
class Holder {
public:
    Holder()
    {
        process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!process.waitForStarted(30000))
            qFatal("sleep did not start");
        pid = process.processId();
    }
    ~Holder() { end(); }
    // Its pid then names no process: the child is reaped before this returns.
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(30000);
    }
    QProcess process;
    qint64 pid = 0;
};

// The lock file each kind of program writes for `pid`.
QByteArray LockText(const QString &form, qint64 pid)
{
    const QByteArray padded = QByteArray::number(pid).rightJustified(10, ' ');
    if (form == QLatin1String("UUCP"))
        return padded + '\n';
    if (form == QLatin1String("minicom"))
        return padded + " minicom root\n";
    if (form == QLatin1String("Qt")) // QLockFile's: pid, program, host, machine and boot ids
        return QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n'
            + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
    if (form == QLatin1String("empty"))
        return {};
    return "locked\n"; // a file that names no process
}

std::optional<QByteArray> Contents(const QString &file)
{
    QFile reader(file);
    if (!reader.open(QIODevice::ReadOnly))
        return std::nullopt;
    return reader.readAll();
}

// A lock file placed for the test, removed again at its end, its time set
// `age` seconds back instead of waiting (an hour is past QLockFile's 30 s).
class PlacedLock {
public:
    PlacedLock(QString file, const QByteArray &text, int age) : file_(std::move(file))
    {
        QFile writer(file_);
        // Over a file a crashed run may have left for a reused terminal number.
        if (file_.isEmpty() || !writer.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the lock file %s", qPrintable(file_));
        writer.write(text);
        writer.close();
        if (age > 0) {
            const time_t then = std::time(nullptr) - age;
            const utimbuf times {then, then};
            if (::utime(QFile::encodeName(file_).constData(), &times) != 0)
                qFatal("cannot set the time of %s", qPrintable(file_));
        }
    }
    ~PlacedLock() { QFile::remove(file_); }
    PlacedLock(const PlacedLock &) = delete;
    PlacedLock &operator=(const PlacedLock &) = delete;

private:
    QString file_;
};

QString InUse(const QString &path, qint64 pid)
{
    if (pid == 0)
        return QStringLiteral("Tried %1: in use by another program. Close it there, or pick another port.").arg(path);
    return QStringLiteral("Tried %1: in use by another program (process %2). Close it there, or pick another "
                          "port.")
        .arg(path)
        .arg(pid);
}

} // namespace

class TestSerialLocks : public QObject {
    Q_OBJECT

private slots:
    void qtLocksWhereWeLook();
    void heldLockRefusesAndStays_data();
    void heldLockRefusesAndStays();
    void deadLockIsTakenOver_data();
    void deadLockIsTakenOver();
    void lockWrittenDuringTheOpenStays();
    void lockIsNamedAfterTheDevice();
    void noDescriptorToSpareIsNoLock();
};

// The tests write their locks where QtSerialLockFile says: that must be the
// file QSerialPort itself writes, in its own form, for the same path.
void TestSerialLocks::qtLocksWhereWeLook()
{
    PtyPair pty;
    const QString file = QtSerialLockFile(pty.slavePath());
    QVERIFY(file.endsWith(QLatin1Char('/') + SerialLockName(pty.slavePath())));
    QSerialPort port;
    port.setPortName(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    const std::optional<QByteArray> text = Contents(file);
    port.close();
    QVERIFY(text.has_value());
    QCOMPARE(PidInLockText(*text), QCoreApplication::applicationPid());
    QVERIFY(!QFile::exists(file));
}

void TestSerialLocks::heldLockRefusesAndStays_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("viaLink"); // the panel opens a link to the device the lock is for
    QTest::addColumn<bool>("namesHolder");

    for (const char *form : {"UUCP", "minicom", "Qt"}) {
        QTest::addRow("%s", form) << form << false << false << true;
        QTest::addRow("%s, older than 30 s", form) << form << true << false << true;
    }
    QTest::newRow("UUCP, opened by a link") << "UUCP" << false << true << true;
    // A writer may not have written its pid yet: nothing says the holder is gone.
    QTest::newRow("empty") << "empty" << false << false << false;
    QTest::newRow("no pid, older than 30 s") << "no pid" << true << false << false;
}

void TestSerialLocks::heldLockRefusesAndStays()
{
    QFETCH(QString, form);
    QFETCH(bool, old);
    QFETCH(bool, viaLink);
    QFETCH(bool, namesHolder);

    PtyPair pty;
    Holder other;
    QTemporaryDir dir;
    QString name = pty.slavePath();
    if (viaLink) {
        name = dir.filePath(QStringLiteral("ttyLINK"));
        QVERIFY(QFile::link(pty.slavePath(), name));
    }
    const QString file = QtSerialLockFile(pty.slavePath());
    const QByteArray text = LockText(form, other.pid);
    PlacedLock lock(file, text, old ? 3600 : 0);

    MessageRecorder recorder;
    TForm1 form1;
    QVERIFY(!OpenLinkOn(form1, name));
    QCOMPARE(recorder.errors(), QStringList {QStringLiteral("Error opening serial port.")});
    QCOMPARE(recorder.errorDetails(), QStringList {InUse(name, namesHolder ? other.pid : 0)});
    QVERIFY(!form1.Comm1->Opened());
    QCOMPARE(Contents(file), std::optional<QByteArray>(text));
    QVERIFY(!QFile::exists(file + QLatin1String(".rmlock")));
}

void TestSerialLocks::deadLockIsTakenOver_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("age");
    for (const char *form : {"UUCP", "minicom", "Qt"})
        QTest::addRow("%s", form) << form << 0;
    // Its writer died between creating it and writing its pid (a younger
    // one still holds: see "empty" above).
    QTest::newRow("empty, older than a few seconds") << "empty" << EmptySerialLockStaleSeconds + 5;
}

void TestSerialLocks::deadLockIsTakenOver()
{
    QFETCH(QString, form);
    QFETCH(int, age);

    PtyPair pty;
    Holder gone;
    gone.end();
    const QString file = QtSerialLockFile(pty.slavePath());
    PlacedLock lock(file, LockText(form, gone.pid), age);

    MessageRecorder recorder;
    TForm1 form1;
    QVERIFY2(OpenLinkOn(form1, pty.slavePath()), qPrintable(recorder.errorDetails().join('|')));
    QCOMPARE(recorder.errors(), QStringList());
    // The file is ours now, and goes with the close.
    QCOMPARE(PidInLockText(Contents(file).value_or(QByteArray())), QCoreApplication::applicationPid());
    form1.Comm1->Write("ping", 4);
    QCOMPARE(pty.readExactly(4, 3000), QByteArray("ping"));
    form1.Comm1->Close();
    QVERIFY(!QFile::exists(file));
}

// A lock another program writes after the look for one and before
// QSerialPort's open: QLockFile would take a UUCP lock for stale at once
// (it names no program, so none matches the holder's name); under the guard
// the open fails instead, and the reason names the holder.
void TestSerialLocks::lockWrittenDuringTheOpenStays()
{
    PtyPair pty;
    Holder other;
    const QString file = QtSerialLockFile(pty.slavePath());
    {
        const SerialLockRemovalGuard guard(pty.slavePath());
        QVERIFY(guard.held());
        const QByteArray text = LockText(QStringLiteral("UUCP"), other.pid);
        PlacedLock lock(file, text, 0);
        QSerialPort port;
        port.setPortName(pty.slavePath());
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QCOMPARE(Contents(file), std::optional<QByteArray>(text));
        const OpenObservation seen = ObserveOpenFailure(pty.slavePath(), port.error(), port.errorString());
        QCOMPARE(OpenFailureReason(seen), InUse(pty.slavePath(), other.pid));
    }
    QVERIFY(!QFile::exists(file + QLatin1String(".rmlock")));
}

// A port opened by a link is locked under the device's name, as a program
// opening the device itself looks for it: one device, one lock, whatever
// each program calls it.
void TestSerialLocks::lockIsNamedAfterTheDevice()
{
    PtyPair pty;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLINK"));
    QVERIFY(QFile::link(pty.slavePath(), link));
    const QString deviceLock = QtSerialLockFile(pty.slavePath());
    QVERIFY(deviceLock.endsWith(QLatin1Char('/') + SerialLockName(pty.slavePath())));
    const QString linkLock = QFileInfo(deviceLock).path() + QLatin1Char('/') + SerialLockName(link);

    MessageRecorder recorder;
    TForm1 form1;
    QVERIFY2(OpenLinkOn(form1, link), qPrintable(recorder.errorDetails().join('|')));
    QCOMPARE(PidInLockText(Contents(deviceLock).value_or(QByteArray())), QCoreApplication::applicationPid());
    QVERIFY(!QFile::exists(linkLock));

    // The device's own name finds the lock, and who holds it.
    TForm1 second;
    QVERIFY(!OpenLinkOn(second, pty.slavePath()));
    QCOMPARE(recorder.errorDetails(),
             QStringList{QStringLiteral("Tried %1: already open in this program (process %2).")
                             .arg(pty.slavePath())
                             .arg(QCoreApplication::applicationPid())});

    form1.Comm1->Close();
    QVERIFY(!QFile::exists(deviceLock));
    QVERIFY(!QFile::exists(linkLock));
}

// A process out of file descriptors cannot read a lock file, nor open the
// port: that is its own failure, told as such, never "in use by another
// program" for a lock that is not there.
void TestSerialLocks::noDescriptorToSpareIsNoLock()
{
    PtyPair pty;
    const QString file = QtSerialLockFile(pty.slavePath());
    QVERIFY(!QFile::exists(file));

    // Every descriptor under a lowered limit taken, the test's own included.
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd = ::dup(pty.masterFd()); fd >= 0; fd = ::dup(pty.masterFd()))
        taken.push_back(fd);
    const int dupError = errno;
    const SerialLockHolder holder = FindSerialLockHolder(pty.slavePath(), true);
    QSerialPort port;
    SerialLockHolder found;
    const bool opened = OpenSerialPort(port, pty.slavePath(), QIODevice::ReadWrite, &found);
    const OpenObservation seen = ObserveOpenFailure(pty.slavePath(), port.error(), port.errorString());
    port.close();
    for (const int fd : taken)
        ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    QCOMPARE(dupError, EMFILE);
    QVERIFY(!holder.held());
    QVERIFY(!opened);
    QVERIFY(!found.held());
    QCOMPARE(OpenFailureReason(seen), QStringLiteral("Tried %1: Too many open files.").arg(pty.slavePath()));
    QVERIFY(!QFile::exists(file));
}

QTEST_MAIN(TestSerialLocks)
#include "tst_seriallocks.moc"
