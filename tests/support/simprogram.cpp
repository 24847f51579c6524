#include "simprogram.h"

#include <QElapsedTimer>

SimProgram::SimProgram(const QStringList &options, bool withLink)
{
    QStringList arguments {QStringLiteral("--quiet")};
    if (withLink) {
        link = dir.filePath(QStringLiteral("ttyVMUX0"));
        arguments << QStringLiteral("--link") << link;
    }
    process.setProgram(QStringLiteral(VMUX_SIM_PROGRAM));
    process.setArguments(arguments + options);
    process.start();
    if (process.waitForStarted(5000))
        path = QString::fromLocal8Bit(nextLine());
}

SimProgram::~SimProgram()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
}

QByteArray SimProgram::nextLine(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < timeoutMs)
        process.waitForReadyRead(int(timeoutMs - clock.elapsed()));
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

QByteArray SimProgram::control(const QByteArray &line)
{
    process.write(line + '\n');
    return nextLine();
}
