/*
 * Lends a TComm to one user: the constructor sets the lease's chunk cut and relays the port's
 * signals as its own, and the destructor restores the cut the port had.
 */
#include "linelease.h"

#include "tcomm.h"

LineLease::LineLease(TComm &port, quint32 cutMs, QObject *parent)
    : QObject(parent), port_(port), portCut_(port.ReadIntervalTimeout())
{
    // The port's own cut was read first, in the initializer, so this change can be undone.
    port_.setReadIntervalTimeout(cutMs);
    connect(&port_, &TComm::OnReceiveData, this,
            [this](TComm *, const char *buffer, quint16 length) { emit Received(buffer, length); });
    connect(&port_, &TComm::OnSent, this, [this](TComm *, quint64 block, qint64 earlier) { emit Sent(block, earlier); });
    connect(&port_, &TComm::OnSendDataEmpty, this, [this](TComm *) { emit Emptied(); });
    connect(&port_, &TComm::OnRequestHangup, this, [this](TComm *) { emit HungUp(); });
    connect(&port_, &TComm::OnLineFault, this, [this](TComm *, const QString &text) { emit Fault(text); });
}

LineLease::~LineLease()
{
    port_.setReadIntervalTimeout(portCut_);
}
