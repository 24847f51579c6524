#include "logdescriptor.h"

#include <QFile>

namespace {

// Where the system offers no writes that never wait, a file on a disk
// (where nothing waits long) through QFile; a pipe's reader is then waited for.
class FileLogDescriptor : public LogDescriptor {
public:
    explicit FileLogDescriptor(const QString &path) : file_(path) {}

    bool Open(QString *error)
    {
        if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return true;
        if (error)
            *error = file_.errorString();
        return false;
    }

    Written Write(const char *data, qsizetype size) override
    {
        Written written;
        const qint64 n = file_.write(data, size);
        written.bytes = qMax<qint64>(0, n);
        if (written.bytes < size) {
            written.error = file_.errorString();
            if (written.error.isEmpty())
                written.error = QStringLiteral("the write failed");
        }
        return written;
    }

    void CutBack(qsizetype bytes) override
    {
        const qint64 size = file_.size();
        if (bytes > 0 && size >= bytes)
            file_.resize(size - bytes);
    }

    bool WaitForRoom(int) override { return true; }

private:
    QFile file_;
};

} // namespace

std::unique_ptr<LogDescriptor> LogDescriptor::Open(const QString &path, QString *error)
{
    auto file = std::make_unique<FileLogDescriptor>(path);
    if (!file->Open(error))
        return nullptr;
    return file;
}
