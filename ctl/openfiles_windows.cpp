#include "openfiles.h"

long OpenFileLimit()
{
    return 0; // ports and threads are handles, which have no small limit
}
