/*
 * Runs vmux-sim as a child process and talks to it over its standard input and output; the first
 * line it prints is taken as the pseudo-terminal path it serves. With the traffic log, standard
 * error shares the output stream, so answers are picked out from log lines that pile up in
 * `traffic`. `SlaveEnd` opens the panel's side of that line raw and reads it with poll() under a
 * deadline. `apply` sends its commands through a `SlaveEnd` on `link`, so it needs a simulator
 * started with a link.
 */
#include "simprogram.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

SimProgram::SimProgram(const QStringList &options, bool withLink)
{
    // Its standard input is a pipe from here: read only when asked.
    QStringList arguments {QStringLiteral("--quiet"), QStringLiteral("--control-stdin")};
    if (withLink) {
        link = dir.filePath(QStringLiteral("ttyVMUX0"));
        arguments << QStringLiteral("--link") << link;
    }
    process.setProgram(QStringLiteral(VMUX_SIM_PROGRAM));
    process.setArguments(arguments + options);
    process.start();
    // When the start fails, `path` stays empty and started() reports false.
    if (process.waitForStarted(5000))
        path = QString::fromLocal8Bit(nextLine());
}

SimProgram::SimProgram(const QStringList &options, const WithTraffic &withTraffic) : withTraffic_(true)
{
    link = dir.filePath(withTraffic.linkName);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(QStringLiteral(VMUX_SIM_PROGRAM));
    process.setArguments(QStringList {QStringLiteral("--link"), link, QStringLiteral("--control-stdin")} + options);
    process.start();
    if (process.waitForStarted(5000))
        path = QString::fromLocal8Bit(nextAnswer([](const QByteArray &line) { return line.startsWith('/'); }));
}

SimProgram::~SimProgram()
{
    if (process.state() != QProcess::NotRunning) {
        // A polite stop first; kill only if it has not ended within 3 s.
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
    // A ready read may bring half a line, so this waits again for the time left: with 3000 ms and
    // half a line after 1200 ms, the next wait is 1800 ms.
    while (!process.canReadLine() && clock.elapsed() < timeoutMs)
        process.waitForReadyRead(int(timeoutMs - clock.elapsed()));
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

QByteArray SimProgram::control(const QByteArray &line)
{
    process.write(line + '\n');
    if (!withTraffic_)
        return nextLine();
    return nextAnswer([](const QByteArray &l) {
        return l.startsWith("ok ") || l.startsWith("error ") || l.startsWith("state ");
    });
}

QByteArray SimProgram::nextAnswer(bool (*wanted)(const QByteArray &line))
{
    QElapsedTimer clock;
    clock.start();
    // A hang guard only: an answer comes at once on any machine.
    while (clock.elapsed() < 20000) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (wanted(line))
                return line;
            traffic << line;
        }
        // A simulator that has exited sends nothing more, so this returns empty at once instead of
        // waiting out the 20 s.
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(100);
    }
    return {};
}

QByteArray SimProgram::received()
{
    // The state answer is read through nextAnswer, which files every earlier log line in `traffic`
    // first.
    state(); // the log is complete up to the answer
    QByteArray all;
    for (const QByteArray &line : traffic) {
        if (line.startsWith("< "))
            all += line.mid(2);
    }
    return all;
}

bool SimProgram::apply(const QList<QByteArray> &commands)
{
    SlaveEnd end(link);
    if (!end.isOpen())
        return false;
    for (const QByteArray &command : commands) {
        // Each command needs its OK within 5 s; the first failure ends the run and skips the rest.
        if (!end.send(command) || !end.readUntil("OK", 5000).endsWith("OK"))
            return false;
    }
    return true;
}

// O_NONBLOCK keeps open() and reads from waiting; O_NOCTTY keeps the line from becoming the test's
// controlling terminal.
SlaveEnd::SlaveEnd(const QString &path) : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
{
    if (fd_ >= 0) {
        termios raw {};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
    }
}

SlaveEnd::~SlaveEnd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SlaveEnd::setLine(speed_t speed, bool twoStopBits)
{
    termios tio {};
    if (::tcgetattr(fd_, &tio) != 0)
        return false;
    // Only the stop-bit flag changes; the raw settings from the constructor are kept.
    tio.c_cflag = twoStopBits ? (tio.c_cflag | CSTOPB) : (tio.c_cflag & ~tcflag_t(CSTOPB));
    return ::cfsetspeed(&tio, speed) == 0 && ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

bool SlaveEnd::send(const QByteArray &data)
{
    return ::write(fd_, data.constData(), size_t(data.size())) == ssize_t(data.size());
}

QList<SlaveEnd::Arrival> SlaveEnd::arrivals(int ms, qsizetype enough)
{
    QList<Arrival> list;
    QElapsedTimer clock;
    clock.start();
    qsizetype total = 0;
    while (clock.elapsed() < ms && (enough < 0 || total < enough) && !hungUp) {
        pollfd p {fd_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, with the wait recomputed from the
        // same clock.
        if (::poll(&p, 1, int(ms - clock.elapsed())) <= 0)
            continue;
        char buffer[8192];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            list.append({clock.elapsed(), QByteArray(buffer, n)});
            total += n;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            hungUp = true;
        }
    }
    return list;
}

QByteArray SlaveEnd::readFor(int ms, qsizetype enough)
{
    QByteArray all;
    for (const Arrival &a : arrivals(ms, enough))
        all += a.data;
    return all;
}

QByteArray SlaveEnd::readUntil(const QByteArray &wanted, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray all;
    while (!all.contains(wanted) && clock.elapsed() < ms && !hungUp)
        all += readFor(int(ms - clock.elapsed()), 1);
    return all;
}
