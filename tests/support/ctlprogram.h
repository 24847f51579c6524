#pragma once

// vmuxctl run as a program: its exit status and what it printed.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct CtlRun {
    int exit = -1; // -1: crashed or hung
    QByteArray out;
    QByteArray err;
    QString all() const { return QString::fromUtf8(out + err); }
};

// A run already started (a QProcess of vmuxctl), waited for unless it has
// ended already.
inline CtlRun FinishVmuxctl(QProcess &process)
{
    CtlRun run;
    // A hang guard only, far beyond any run.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exit = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// `stdoutFile`, when given, takes the program's standard output instead.
inline CtlRun RunVmuxctl(const QStringList &arguments, const QString &stdoutFile = QString())
{
    QProcess process;
    process.setProgram(QStringLiteral(VMUX_CTL_PROGRAM));
    process.setArguments(arguments);
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start();
    return FinishVmuxctl(process);
}

// What a run printed, for a failure message.
inline QByteArray Shown(const CtlRun &run)
{
    return "exit " + QByteArray::number(run.exit) + "\n--- stdout:\n" + run.out + "--- stderr:\n" + run.err;
}
