#pragma once

#include <QObject>
#include <QString>

class TComm;

// A port lent to one user of its bytes: while the lease lives, its chunks,
// its sent blocks, its loss and its faults are heard through the lease, and
// the port's chunk cut is the lease's. Destroying the lease gives the port
// back with the cut it had, on whatever path its user ends. The port's other
// listeners stand aside for the lease's time; the lease does not enforce it.
class LineLease : public QObject {
    Q_OBJECT
public:
    LineLease(TComm &port, quint32 cutMs, QObject *parent = nullptr);
    ~LineLease() override;
    LineLease(const LineLease &) = delete;
    LineLease &operator=(const LineLease &) = delete;

    TComm &Port() const { return port_; }

signals:
    // As TComm's: `buffer` is valid only during the call.
    void Received(const char *buffer, quint16 length);
    void Sent(quint64 block, qint64 earlier);
    // Every block handed over so far has gone out.
    void Emptied();
    void HungUp();
    void Fault(const QString &text);

private:
    TComm &port_;
    quint32 portCut_;
};
