/*
 * Reports a process's resident and peak memory in KiB from /proc status lines, and the heap in use
 * from glibc's mallinfo2 where glibc is present.
 */
#include "memory.h"

#include <QFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Memory {
namespace {

// A pid of 0 reads this process. The result is the first word after the field, so "VmRSS:   1234
// kB" gives 1234. The result is -1 when the file cannot be opened or the field is absent.
long StatusKiB(const char *field, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

long ResidentKiB(qint64 pid) { return StatusKiB("VmRSS:", pid); }

long PeakResidentKiB() { return StatusKiB("VmHWM:"); }

qint64 HeapInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    // Bytes held by ordinary allocations plus those in separately mapped blocks.
    return qint64(info.uordblks + info.hblkhd);
#else
    return 0; // no portable way to ask malloc; HeapIsMeasurable() says so
#endif
}

// False without glibc, and under AddressSanitizer, whose allocator takes malloc's place, so that
// mallinfo2 would not see those blocks.
bool HeapIsMeasurable()
{
#if !defined(__GLIBC__)
    return false;
#elif defined(__SANITIZE_ADDRESS__)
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
