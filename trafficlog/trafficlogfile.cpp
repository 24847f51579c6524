#include "trafficlogfile.h"

bool TrafficLogFile::open(const QString &path, QString *error)
{
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    return true;
}

void TrafficLogFile::close()
{
    if (file_.isOpen())
        file_.close();
    writeError_.clear();
}

void TrafficLogFile::add(const TrafficEntry &entry)
{
    if (!file_.isOpen())
        return;
    QByteArray line = FormatLine(entry).toUtf8();
    line += '\n';
    // A full disk must not stop the panel; the first failure is kept to tell.
    if ((file_.write(line) != line.size() || !file_.flush()) && writeError_.isEmpty())
        writeError_ = file_.errorString();
}
