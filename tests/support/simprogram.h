#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// vmux-sim started as a child process for one test or one measuring run,
// with its stable link in a private folder. `path` is the pseudo-terminal it
// serves (empty when it did not start); control lines go to its standard
// input and are answered on its standard output.
class SimProgram {
public:
    explicit SimProgram(const QStringList &options = {}, bool withLink = true);
    ~SimProgram();
    SimProgram(const SimProgram &) = delete;
    SimProgram &operator=(const SimProgram &) = delete;

    // The next line on standard output without its line end; empty on time-out.
    QByteArray nextLine(int timeoutMs = 3000);
    // One control line and its answer ("ok <line>", "state ...", a path).
    QByteArray control(const QByteArray &line);

    QTemporaryDir dir;
    QString link;
    QString path;
    QProcess process;
};
