/*
 * Any name with a network scheme, even a malformed one, gets a NetLine; every other name gets a
 * SerialLine.
 */
#include "portline.h"

#include "netline.h"
#include "netport.h"
#include "serialline.h"

PortLine *NewPortLine(const QString &path, QObject *parent)
{
    if (IsNetPortName(path))
        return new NetLine(path, parent);
    return new SerialLine(path, parent);
}
