// Reading a board file just under 1 MiB that is built to be slow: time and
// peak memory of ReadBoardConfig (the text already in memory) and of
// LoadBoardFile (from disk). A program to run and read, not a test: the
// figures depend on the machine and its load.
//   bench_configfile [--rounds N] [longkey|deep]...   (both when none given)
// Each case runs in a child process of its own, so that its peak resident
// size (VmHWM) is its own and not the largest of the cases before it.
#include "boardfile.h"
#include "slowconfigs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

QByteArray FileOf(const QString &name)
{
    return name == QLatin1String("deep") ? SlowConfigs::DeepLongKeys() : SlowConfigs::LongKeyOfEmptyArrays();
}

// In the child: one routine on one file, `rounds` times.
int Child(const QString &routine, const QString &path, int rounds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = file.readAll();
    file.close();
    const long baseKiB = StatusKiB("VmHWM:");
    std::vector<double> ms;
    QString error;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const ConfigResult result = routine == QLatin1String("load") ? LoadBoardFile(path) : ReadBoardConfig(text);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        error = result.error;
    }
    std::sort(ms.begin(), ms.end());
    const long peakKiB = StatusKiB("VmHWM:");
    std::printf("  %-15s %9.1f ms median, %9.1f ms worst of %d; peak RSS %7.1f MiB (%+7.1f MiB over the text in memory)\n"
                "  %-15s error of %lld characters: %s\n",
                routine == QLatin1String("load") ? "LoadBoardFile" : "ReadBoardConfig", ms[ms.size() / 2], ms.back(),
                rounds, double(peakKiB) / 1024, double(peakKiB - baseKiB) / 1024, "",
                static_cast<long long>(error.size()),
                error.size() > 120 ? qPrintable(error.left(60) + QStringLiteral(" ... ") + error.right(40))
                                   : qPrintable(error));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return Child(args.value(1), args.value(2), args.value(3).toInt());

    int rounds = 1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at >= 0) {
        rounds = std::max(1, args.value(at + 1).toInt());
        args.remove(at, 2);
    }
    if (args.isEmpty())
        args = {QStringLiteral("longkey"), QStringLiteral("deep")};

    QTemporaryDir dir;
    for (const QString &name : args) {
        const QString path = dir.filePath(name + QStringLiteral(".json"));
        const QByteArray text = FileOf(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        file.close();
        std::printf("%s: %lld bytes\n",
                    name == QLatin1String("deep") ? "deep (1,022 nested objects, keys of 1,000 characters)"
                                                  : "longkey (one key of 512 Ki characters, 170,000 [])",
                    static_cast<long long>(text.size()));
        std::fflush(stdout);
        for (const char *routine : {"read", "load"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), QLatin1String(routine), path, QString::number(rounds)});
            child.waitForFinished(-1);
            if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                std::printf("  %s: the child failed\n", routine);
        }
    }
    return 0;
}
