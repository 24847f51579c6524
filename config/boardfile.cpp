/*
 * Loads and saves board configuration files whole. LoadBoardFile reads through ReadWholeFile with
 * a size cap before handing the bytes to ReadBoardConfig, and BoardFileError formats a refused
 * load. SaveBoardFile serialises with WriteBoardConfig and hands the bytes to SaveWholeFile.
 */
#include "boardfile.h"

#include "wholefile.h"

ConfigResult LoadBoardFile(const QString &path)
{
    ConfigResult result;
    // One byte past the limit tells a file that is too large.
    const WholeRead read = ReadWholeFile(path, MaxBoardFileBytes + 1);
    if (!read.error.isEmpty()) {
        result.error = read.error;
        return result;
    }
    // A file of exactly MaxBoardFileBytes is accepted; only the extra byte marks one as too large.
    if (read.bytes.size() > MaxBoardFileBytes) {
        result.error = QStringLiteral("(file): larger than 1 MiB, which no board configuration is");
        return result;
    }
    return ReadBoardConfig(read.bytes);
}

QString BoardFileError(const QString &name, const ConfigResult &result)
{
    // A syntax error takes precedence over `error` and is reported as name:line:column: cause.
    if (const auto &syntax = result.syntax)
        return name + QLatin1Char(':') + QString::number(syntax->line) + QLatin1Char(':')
            + QString::number(syntax->column) + QStringLiteral(": ") + syntax->cause;
    return name + QStringLiteral(": ") + result.error;
}

QString SaveBoardFile(const QString &path, const BoardConfig &config)
{
    return SaveWholeFile(path, WriteBoardConfig(config));
}
