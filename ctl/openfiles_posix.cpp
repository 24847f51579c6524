#include "openfiles.h"

#include <limits>
#include <sys/resource.h>

long OpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    // The soft limit is the one an open runs into.
    return limit.rlim_cur > rlim_t(std::numeric_limits<long>::max()) ? 0 : long(limit.rlim_cur);
}
