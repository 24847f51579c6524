#include "portholders.h"

// Windows opens a serial port for one program only: no other can hold it
// beside us, and there is nothing to name.
QList<PortHolder> OtherPortHolders(const QString &)
{
    return {};
}
