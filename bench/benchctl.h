#pragma once

// What the benches that run vmuxctl share: the machine's load as they
// began and ended, and one run of the program timed from start to exit.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cstdio>

inline QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArrayLiteral("?");
}

// Milliseconds from start to exit; negative when the run failed.
inline double TimeRun(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments(arguments);
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "vmuxctl %s failed (exit %d):\n%s%s", qPrintable(arguments.join(QLatin1Char(' '))),
                     process.exitCode(), process.readAllStandardOutput().constData(),
                     process.readAllStandardError().constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}
