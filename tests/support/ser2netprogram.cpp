/*
 * Runs ser2net as a child process and serves each given device twice: once over Telnet with RFC
 * 2217 and once as a raw TCP port, each on its own port. The constructor picks the ports and
 * writes the YAML configuration into dir_. start() launches ser2net on that file and waits until
 * the kernel lists every port as listening. ports_ holds two entries per device, the RFC 2217 port
 * at 2*i and the raw one at 2*i+1, which rfc2217() and raw() turn into URLs.
 */
#include "ser2netprogram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

Ser2netProgram::Ser2netProgram(const QStringList &devices, const QString &address)
    : address_(address), devices_(devices)
{
    QString text;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // Each device takes two ports, the RFC 2217 one first, which keeps the indexes in ports_
        // matching what rfc2217() and raw() look up.
        const quint16 rfc = FreePort(address);
        const quint16 raw = FreePort(address);
        ports_ << rfc << raw;
        // Both connections lead to the same device at 9600n81 and are named by the device's index,
        // as rfc2217-i and raw-i.
        text += QStringLiteral("connection: &rfc2217-%1\n"
                               "  accepter: telnet(rfc2217),tcp,%2,%3\n"
                               "  connector: serialdev,%4,9600n81,local\n"
                               "connection: &raw-%1\n"
                               "  accepter: tcp,%2,%5\n"
                               "  connector: serialdev,%4,9600n81,local\n")
                    .arg(i)
                    .arg(address)
                    .arg(rfc)
                    .arg(devices.at(i))
                    .arg(raw);
    }
    config_ = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config_);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

Ser2netProgram::~Ser2netProgram()
{
    // terminate() sends SIGTERM. A ser2net that has not ended after 5 s is killed and waited for
    // once more.
    if (running()) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

quint16 Ser2netProgram::FreePort(const QString &address)
{
    QTcpServer probe;
    // Port 0 lets the system choose a port. The listener closes when `probe` goes out of scope,
    // which leaves the port unbound for ser2net.
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

bool Ser2netProgram::Listening(quint16 port) const
{
    // The kernel's own table: a test connection would make ser2net open
    // the device.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // In each line, field 1 is the local address:port in hex and field 3 is the state,
            // where 0A means LISTEN. The header line has "st" in that field and is skipped. For
            // example, 0100007F:1F90 is port 8080.
            if (fields.size() < 4 || fields.at(3) != "0A") // LISTEN
                continue;
            const QByteArray local = fields.at(1);
            // Only the port is compared, so a listener on any local address counts.
            if (local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

bool Ser2netProgram::start()
{
    error.clear();
    // A ser2net that is already running counts as started, and `error` is left empty.
    if (running())
        return true;
    // Only these four directories are searched, not PATH.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                            QStringLiteral("/sbin"), QStringLiteral("/bin")});
    if (program.isEmpty()) {
        error = QStringLiteral("ser2net is not installed (scripts/setup.sh installs it)");
        return false;
    }
    process_.setProgram(program);
    // -n: stays in the foreground, a child of ours; -u: no UUCP lock files
    // for the simulators' pseudo-terminals.
    process_.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config_,
                           QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
    // With merged channels, readAll() below returns ser2net's error messages along with its
    // ordinary output.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes takes its server with it (the simulators watch
    // their parent the same way).
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();
    if (!process_.waitForStarted(5000)) {
        error = QStringLiteral("ser2net did not start: ") + process_.errorString();
        return false;
    }
    // A hang guard only: it listens within milliseconds on any machine.
    const QDeadlineTimer guard(30000);
    // Checks every 10 ms until every port in ports_ is listening. If ser2net exits or 30 s pass
    // first, the wait ends and ser2net's output goes into `error`.
    for (;;) {
        bool all = true;
        for (const quint16 port : ports_)
            all = all && Listening(port);
        if (all)
            return true;
        if (!running() || guard.hasExpired()) {
            // A short wait lets an exiting ser2net finish, so its last output is in readAll().
            process_.waitForFinished(100);
            error = QStringLiteral("ser2net is not listening on every port: ")
                + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        QThread::msleep(10);
    }
}

void Ser2netProgram::kill()
{
    if (!running())
        return;
    // kill() sends SIGKILL, unlike the destructor's terminate(), so ser2net cannot act on the
    // signal before it ends.
    process_.kill();
    process_.waitForFinished(5000);
}

QString Ser2netProgram::rfc2217(int i) const
{
    const QString host = address_.contains(QLatin1Char(':')) ? QLatin1Char('[') + address_ + QLatin1Char(']') : address_;
    // For a device index out of range, value() gives port 0 instead of failing.
    return QStringLiteral("rfc2217://%1:%2").arg(host).arg(ports_.value(2 * i));
}

QString Ser2netProgram::raw(int i) const
{
    const QString host = address_.contains(QLatin1Char(':')) ? QLatin1Char('[') + address_ + QLatin1Char(']') : address_;
    return QStringLiteral("socket://%1:%2").arg(host).arg(ports_.value(2 * i + 1));
}
