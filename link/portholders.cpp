/*
 * Words the other holders of a port as one sentence, using singular verbs and "it" for one holder
 * and plural forms for more. An empty list gives empty text.
 */
#include "portholders.h"

#include <QStringList>

QString PortHoldersText(const QString &path, const QList<PortHolder> &holders)
{
    if (holders.isEmpty())
        return {};
    QStringList names;
    for (const PortHolder &holder : holders)
        names << QStringLiteral("%1 (process %2)").arg(holder.program).arg(holder.pid);
    const bool one = holders.size() == 1;
    return QStringLiteral("Tried %1: %2 also %3 it open and %4 its bytes. Close %5 there.")
        .arg(path, names.join(QStringLiteral(", ")), one ? QStringLiteral("has") : QStringLiteral("have"),
             one ? QStringLiteral("takes") : QStringLiteral("take"), one ? QStringLiteral("it") : QStringLiteral("them"));
}
