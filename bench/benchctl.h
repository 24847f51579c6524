#pragma once

// What the benches that run vmuxctl share: the machine's load as they
// began and ended, one run of the program timed from start to exit, and a
// run of any program as a child whose peak memory is measured.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <vector>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_UNIX
// One run of a program as a child of its own, so wait4 gives its peak
// resident size alone (QProcess reaps its children itself and keeps no
// usage). Its output is thrown away unless `quiet` is false. `watch`, when
// given, is called with the child's pid about every 5 ms while it runs.
struct ChildRun {
    int exit = -1;         // -1: did not end normally
    double ms = 0;         // wall time
    double residentMb = 0; // peak resident size
};

inline ChildRun RunChild(const QString &program, const QStringList &arguments,
                         const std::function<void(pid_t)> &watch = {}, bool quiet = true)
{
    QList<QByteArray> words{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        words << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, watch ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
        if (done < 0)
            return run;
        watch(pid);
        ::usleep(5000);
    }
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.residentMb = double(usage.ru_maxrss) / 1024.0; // kB on Linux
    if (WIFEXITED(status))
        run.exit = WEXITSTATUS(status);
    return run;
}

// One vmuxctl run (RunChild).
inline ChildRun RunVmuxctlChild(const QStringList &arguments, const std::function<void(pid_t)> &watch = {})
{
    return RunChild(QStringLiteral(VMUX_CTL_PROGRAM), arguments, watch);
}
#endif
