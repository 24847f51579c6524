#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <termios.h>

// vmux-sim started as a child process for one test or one measuring run,
// with its stable link in a private folder. `path` is the pseudo-terminal it
// serves (empty when it did not start); control lines go to its standard
// input and are answered on its standard output.
class SimProgram {
public:
    // Quiet: standard output carries the path and the control answers only.
    explicit SimProgram(const QStringList &options = {}, bool withLink = true);

    // With its traffic log: standard error is merged into standard output,
    // so the log and the control answers come in the order they happened;
    // once a control line is answered, every line the simulator logged
    // before is in `traffic`. Its link is `linkName` in the private folder.
    struct WithTraffic {
        QString linkName = QStringLiteral("ttyVMUX0");
    };
    SimProgram(const QStringList &options, const WithTraffic &withTraffic);

    ~SimProgram();
    SimProgram(const SimProgram &) = delete;
    SimProgram &operator=(const SimProgram &) = delete;

    bool started() const { return !path.isEmpty(); }

    // The next line on standard output without its line end; empty on time-out.
    QByteArray nextLine(int timeoutMs = 3000);
    // One control line and its answer ("ok <line>", "state ...", a path;
    // with the traffic log: "ok <line>", "error <line>" or "state ...").
    QByteArray control(const QByteArray &line);

    // The device's settings: "MOD:1 BAZ:300 ... PCBSN:00000000,001".
    QByteArray state() { return control("state").mid(6); }
    // With the traffic log: every byte the device received so far, joined.
    QByteArray received();
    // Sets the device up through a port of the test's own, as a panel would:
    // true when each command was answered OK.
    bool apply(const QList<QByteArray> &commands);

    QTemporaryDir dir;
    QString link;
    QString path;
    QProcess process;
    QList<QByteArray> traffic; // with the traffic log: "< ...", "> ...", "-- ..." lines

private:
    // With the traffic log: the next line `wanted` takes, every line before
    // it kept in `traffic`; empty when none came.
    QByteArray nextAnswer(bool (*wanted)(const QByteArray &line));

    bool withTraffic_ = false;
};

// The panel's end of a line the simulator serves, opened raw.
class SlaveEnd {
public:
    explicit SlaveEnd(const QString &path);
    ~SlaveEnd();
    SlaveEnd(const SlaveEnd &) = delete;
    SlaveEnd &operator=(const SlaveEnd &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // True when every byte was written.
    bool send(const QByteArray &data);
    // The rate and stop bits a panel sets on its port; true when taken.
    bool setLine(speed_t speed, bool twoStopBits);

    struct Arrival {
        qint64 atMs;
        QByteArray data;
    };
    // Every read within `ms`, stamped with its time from the call; stops
    // early once `enough` bytes came. `hungUp` tells whether the line closed.
    QList<Arrival> arrivals(int ms, qsizetype enough = -1);
    QByteArray readFor(int ms, qsizetype enough = -1);
    // Reads until `wanted` has come (what came is returned either way) or
    // `ms` passed.
    QByteArray readUntil(const QByteArray &wanted, int ms);

    bool hungUp = false;

private:
    int fd_;
};
