#include "boardfile.h"

#include <QFile>
#include <QSaveFile>

ConfigResult LoadBoardFile(const QString &path)
{
    ConfigResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // One byte past the limit tells a file that is too large, whatever it is
    // (a pipe or a device has no size to look at first).
    const QByteArray bytes = file.read(MaxBoardFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    if (bytes.size() > MaxBoardFileBytes) {
        result.error = QStringLiteral("(file): larger than 1 MiB, which no board configuration is");
        return result;
    }
    return ReadBoardConfig(bytes);
}

QString SaveBoardFile(const QString &path, const BoardConfig &config)
{
    const QByteArray text = WriteBoardConfig(config);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return {};
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
}
