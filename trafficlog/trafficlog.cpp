#include "trafficlog.h"

TrafficLog::TrafficLog(QObject *parent) : QObject(parent) {}

TrafficLog::~TrafficLog() = default;

void TrafficLog::add(TrafficEntry entry)
{
    if (file_)
        file_->add(entry);
    if (entry.bytes.size() > KeptBytes) {
        entry.notKept += entry.bytes.size() - KeptBytes;
        entry.bytes.truncate(KeptBytes);
        entry.bytes.squeeze();
    }
    model_.add(std::move(entry));
}

void TrafficLog::setFile(TrafficLogFile *file)
{
    file_ = file;
    if (ownFile_.get() != file)
        ownFile_.reset();
}

bool TrafficLog::openFile(const QString &path, QString *error)
{
    auto file = std::make_unique<TrafficLogFile>();
    if (!file->open(path, error))
        return false;
    ownFile_ = std::move(file);
    file_ = ownFile_.get();
    return true;
}
