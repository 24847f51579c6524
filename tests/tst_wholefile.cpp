// Files read and saved whole (config/wholefile): only a regular file is read
// or saved over, whatever a name or its links lead to; nothing waits on a
// FIFO; a full disk leaves the old file byte for byte and says so.
#include "specialfiles.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// What a test puts at the name it reads or saves.
enum class Thing {
    Nothing,
    File,          // a regular file holding Old
    Fifo,
    Device,        // a character device node like /dev/null
    Socket,
    Directory,
    LinkToFile,    // a symbolic link to a regular file holding Old
    LinkToFifo,
    LinkToDevice,
};

const QByteArray Old = "the old file\n";

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Puts `thing` at `path` (its link target, if any, beside it as
// "target"). Empty when made, otherwise why not.
QString Make(Thing thing, const QString &path)
{
    const QString target = QFileInfo(path).absolutePath() + QStringLiteral("/target");
    auto link = [&](const QString &made) {
        if (!made.isEmpty())
            return made;
        return SpecialFiles::MakeSymLink(target, path);
    };
    switch (thing) {
    case Thing::Nothing: return QString();
    case Thing::File: return WriteFile(path, Old) ? QString() : QStringLiteral("could not write");
    case Thing::Fifo: return SpecialFiles::MakeFifo(path);
    case Thing::Device: return SpecialFiles::MakeNullDevice(path);
    case Thing::Socket: return SpecialFiles::MakeSocket(path);
    case Thing::Directory: return QDir().mkdir(path) ? QString() : QStringLiteral("could not mkdir");
    case Thing::LinkToFile: return link(WriteFile(target, Old) ? QString() : QStringLiteral("could not write"));
    case Thing::LinkToFifo: return link(SpecialFiles::MakeFifo(target));
    case Thing::LinkToDevice: return link(SpecialFiles::MakeNullDevice(target));
    }
    return QStringLiteral("unknown thing");
}

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(Thing)

class TestWholeFile : public QObject {
    Q_OBJECT

private slots:
    void readTakesARegularFile_data();
    void readTakesARegularFile();
    void readRefusesWhatIsNoFile_data();
    void readRefusesWhatIsNoFile();
    void saveRefusesWhatIsNoFile_data();
    void saveRefusesWhatIsNoFile();
    void saveReplacesAFileOnlyWhole_data();
    void saveReplacesAFileOnlyWhole();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
};

void TestWholeFile::readTakesARegularFile_data()
{
    QTest::addColumn<Thing>("thing");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("whole") << Thing::File << qint64(100) << Old << "";
    QTest::newRow("cut at the limit") << Thing::File << qint64(4) << Old.left(4) << "";
    QTest::newRow("through a link") << Thing::LinkToFile << qint64(100) << Old << "";
    QTest::newRow("no such file") << Thing::Nothing << qint64(100) << QByteArray() << SpecialFiles::NoSuchFileText();
}

void TestWholeFile::readTakesARegularFile()
{
    QFETCH(Thing, thing);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.json"));
    const QString made = Make(thing, path);
    // Only a link may be beyond the system (see SpecialFiles::MakeSymLink).
    if (!made.isEmpty() && thing == Thing::LinkToFile)
        QSKIP(qPrintable(made));
    QCOMPARE(made, QString());
    const WholeRead read = ReadWholeFile(path, limit);
    QCOMPARE(read.error, error);
    QCOMPARE(read.bytes, bytes);
}

void TestWholeFile::readRefusesWhatIsNoFile_data()
{
    QTest::addColumn<Thing>("thing");
    QTest::addColumn<QString>("what");

    QTest::newRow("FIFO with no writer") << Thing::Fifo << "a FIFO";
    QTest::newRow("link to a FIFO") << Thing::LinkToFifo << "a FIFO";
    QTest::newRow("directory") << Thing::Directory << "a directory";
    QTest::newRow("character device") << Thing::Device << "a character device";
    QTest::newRow("link to a character device") << Thing::LinkToDevice << "a character device";
    QTest::newRow("socket") << Thing::Socket << "a socket";
}

void TestWholeFile::readRefusesWhatIsNoFile()
{
    QFETCH(Thing, thing);
    QFETCH(QString, what);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.json"));
    if (const QString why = Make(thing, path); !why.isEmpty())
        QSKIP(qPrintable(why));
    std::optional<FifoHangGuard> guard;
    if (thing == Thing::Fifo || thing == Thing::LinkToFifo)
        guard.emplace(thing == Thing::Fifo ? path : dir.filePath(QStringLiteral("target")));
    const WholeRead read = ReadWholeFile(path, 100);
    QVERIFY2(!guard || !guard->fired(), "the read waited on the FIFO");
    QCOMPARE(read.error, QDir::toNativeSeparators(path) + QStringLiteral(" is ") + what + QStringLiteral(", not a file"));
    QCOMPARE(read.bytes, QByteArray());
}

void TestWholeFile::saveRefusesWhatIsNoFile_data()
{
    QTest::addColumn<Thing>("thing");
    QTest::addColumn<QString>("what");

    QTest::newRow("FIFO") << Thing::Fifo << "a FIFO";
    QTest::newRow("link to a FIFO") << Thing::LinkToFifo << "a FIFO";
    QTest::newRow("character device") << Thing::Device << "a character device";
    QTest::newRow("link to a character device") << Thing::LinkToDevice << "a character device";
    QTest::newRow("socket") << Thing::Socket << "a socket";
    QTest::newRow("directory") << Thing::Directory << "a directory";
}

// Renaming over any of these would put a regular file in its place.
void TestWholeFile::saveRefusesWhatIsNoFile()
{
    QFETCH(Thing, thing);
    QFETCH(QString, what);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x"));
    if (const QString why = Make(thing, path); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString target = dir.filePath(QStringLiteral("target"));
    const auto before = SpecialFiles::Identity(path);
    const auto targetBefore = SpecialFiles::Identity(target);
    const QStringList entries = Entries(dir.path());

    QCOMPARE(SaveWholeFile(path, QByteArray("new\n")),
             QStringLiteral("Could not save %1: %1 is %2, not a file; it is unchanged.")
                 .arg(QDir::toNativeSeparators(path), what));
    QCOMPARE(SpecialFiles::Identity(path), before);
    QCOMPARE(SpecialFiles::Identity(target), targetBefore);
    QCOMPARE(Entries(dir.path()), entries);
}

void TestWholeFile::saveReplacesAFileOnlyWhole_data()
{
    QTest::addColumn<Thing>("thing");
    QTest::addColumn<QString>("name");    // inside a fresh folder
    QTest::addColumn<QString>("failure"); // "%1" the path; empty when saved

    QTest::newRow("new name") << Thing::Nothing << "x" << "";
    QTest::newRow("over a file") << Thing::File << "x" << "";
    QTest::newRow("through a link, which stays") << Thing::LinkToFile << "x" << "";
    QTest::newRow("folder that does not exist")
        << Thing::Nothing << "missing/x" << "Could not save %1: " + SpecialFiles::NoSuchFolderText() + "; no file was made.";
}

void TestWholeFile::saveReplacesAFileOnlyWhole()
{
    QFETCH(Thing, thing);
    QFETCH(QString, name);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString made = Make(thing, path);
    // Only a link may be beyond the system (see SpecialFiles::MakeSymLink).
    if (!made.isEmpty() && thing == Thing::LinkToFile)
        QSKIP(qPrintable(made));
    QCOMPARE(made, QString());
    const auto before = SpecialFiles::Identity(path);
    QStringList entries = Entries(dir.path());

    // In pieces, as the traffic log hands them over.
    const QByteArrayList pieces{"first line\n", QByteArray(100000, 'x'), "\nlast line\n"};
    qsizetype next = 0;
    const QString result = SaveWholeFile(path, [&](QByteArray &piece) {
        if (next == pieces.size())
            return false;
        piece = pieces.at(next++);
        return true;
    });
    QCOMPARE(result, failure.isEmpty() ? QString() : failure.arg(QDir::toNativeSeparators(path)));
    if (!failure.isEmpty()) {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QCOMPARE(ReadAll(path), pieces.join());
        if (thing == Thing::LinkToFile) {
            QCOMPARE(SpecialFiles::Identity(path), before);
            QCOMPARE(ReadAll(dir.filePath(QStringLiteral("target"))), pieces.join());
        }
        if (thing == Thing::Nothing)
            entries << name;
    }
    // No temporary left beside it.
    QCOMPARE(Entries(dir.path()), entries);
}

void TestWholeFile::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("old");  // a file there before
    QTest::addColumn<bool>("fill"); // the disk filled before the save (else the save itself fills it)

    // Filled: the few bytes fit the write buffer and only the flush fails.
    // Not filled: 1 MiB on a disk of 256 KiB, so a write itself fails.
    QTest::newRow("flush fails, old file") << true << true;
    QTest::newRow("write fails, old file") << true << false;
    QTest::newRow("flush fails, new name") << false << true;
}

void TestWholeFile::fullDiskKeepsTheOldFile()
{
    QFETCH(bool, old);
    QFETCH(bool, fill);

    FullDisk disk;
    if (!disk.unavailable().isEmpty())
        QSKIP(qPrintable(disk.unavailable()));
    const QString path = disk.filePath(QStringLiteral("board.json"));
    if (old)
        QVERIFY(WriteFile(path, Old));
    if (fill)
        QVERIFY(disk.fill());
    const QStringList entries = Entries(disk.path());

    const QByteArray bytes = fill ? QByteArray("{\"a\": 1}\n") : QByteArray(1024 * 1024, 'x');
    QCOMPARE(SaveWholeFile(path, bytes),
             QStringLiteral("Could not save %1: No space left on device; %2.")
                 .arg(QDir::toNativeSeparators(path), old ? QStringLiteral("the old file is unchanged") : QStringLiteral("no file was made")));
    if (old)
        QCOMPARE(ReadAll(path), Old);
    else
        QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(Entries(disk.path()), entries);
}

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
