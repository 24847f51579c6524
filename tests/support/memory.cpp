#include "memory.h"

#include <QFile>

#include <malloc.h>

namespace Memory {
namespace {

long StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

long ResidentKiB() { return StatusKiB("VmRSS:"); }

long PeakResidentKiB() { return StatusKiB("VmHWM:"); }

qint64 HeapInUse() { return qint64(mallinfo2().uordblks); }

bool HeapIsMeasurable()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

} // namespace Memory
