#include "ctllog.h"

bool CtlLog::Open(const QString &path, QString *error)
{
    QMutexLocker lock(&mutex_);
    return file_.open(path, error);
}

void CtlLog::Add(const QString &port, const TrafficEntry &entry)
{
    QMutexLocker lock(&mutex_);
    file_.add(entry, portsShown_ ? port + QStringLiteral("  ") : QString());
}

QString CtlLog::Finish()
{
    QMutexLocker lock(&mutex_);
    if (!file_.isOpen())
        return {};
    // As a program writing to a pipe waits for its reader; a second signal
    // (the first one restored the default) still ends the program.
    while (file_.waitingBytes() > 0 && !file_.writeWaiting()) {
        if (file_.waitingBytes() > 0)
            file_.waitForRoom(1000);
    }
    QString told;
    if (!file_.writeError().isEmpty())
        told = QStringLiteral("the log %1 could not be written (%2); log lines from %3 on are missing.")
                   .arg(file_.path(), file_.writeError(), TimeText(file_.missingFrom()).left(8));
    file_.close();
    return told;
}
