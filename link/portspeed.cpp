#include "portspeed.h"

#if defined(Q_OS_LINUX)
// The kernel's own termios2, which carries the speed as a number; it cannot
// share a file with <termios.h>, whose struct has the same name.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;
#endif

std::optional<qint64> HeldOutputSpeed(PortHandle handle)
{
#if defined(Q_OS_LINUX)
    struct termios2 settings {};
    if (handle < 0 || ioctl(handle, TCGETS2, &settings) != 0)
        return std::nullopt;
    return qint64(settings.c_ospeed);
#else
    Q_UNUSED(handle);
    return std::nullopt;
#endif
}

bool SpeedHolds(qint64 wanted, qint64 held)
{
    if (wanted <= 0 || held <= 0)
        return false;
    return qAbs(held - wanted) * 50 <= wanted;
}
