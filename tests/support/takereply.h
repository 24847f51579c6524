#pragma once

#include "exchange.h"
#include "tform1.h"

#include <QByteArray>

// Leaves the window's exchange as a received reply does: the kind a command
// stored, then the chunk taken. The receive wait is switched off for the
// rest of the window's life, so nothing here waits on the clock.
inline void TakeReply(TForm1 &form, qint32 kind, const QByteArray &reply)
{
    Exchange &exchange = form.exchange();
    exchange.SetWait([](int) {});
    exchange.StoreKind(kind);
    exchange.ReceiveData(reply.constData(), quint16(reply.size()));
}
