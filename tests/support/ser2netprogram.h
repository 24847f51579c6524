#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// ser2net (Debian's package) started as a child of a test or a measuring
// run, serving devices (the simulators' links) on loopback ports it is
// given: for each device one RFC 2217 accepter and one raw TCP accepter,
// with a YAML configuration written here. It can be killed as a crashed
// server is, and started again on the same ports.
class Ser2netProgram {
public:
    explicit Ser2netProgram(const QStringList &devices, const QString &address = QStringLiteral("127.0.0.1"));
    ~Ser2netProgram();
    Ser2netProgram(const Ser2netProgram &) = delete;
    Ser2netProgram &operator=(const Ser2netProgram &) = delete;

    // True once every accepter listens; `error` says why not.
    bool start();
    // Ends it at once (SIGKILL): the connections drop as with a server gone.
    void kill();
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // rfc2217://ADDRESS:PORT and socket://ADDRESS:PORT of device `i`.
    QString rfc2217(int i) const;
    QString raw(int i) const;
    QString configFile() const { return config_; }
    QString error;

    // A loopback port nothing listens on now: one a listener just let go.
    static quint16 FreePort(const QString &address = QStringLiteral("127.0.0.1"));

private:
    bool Listening(quint16 port) const;

    QTemporaryDir dir_;
    QString address_;
    QStringList devices_;
    QList<quint16> ports_; // two per device: RFC 2217, raw
    QString config_;
    QProcess process_;
};
