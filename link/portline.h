#pragma once

#include "commsettings.h"
#include "openreason.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <atomic>

// One line to a device, whatever carries it: a serial port or a serial port
// reached over the network. Lives in TComm's worker thread, which alone
// calls it; the worker reads, writes and cuts chunks the same way for every
// kind of line.
class PortLine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the line and sets it as `settings` say, blocking this thread
    // until done. An empty text when it is open; else the component's error
    // message, with `seen` telling the path tried and what stood in the way.
    // `notes` gets what the traffic log should hear of an open that went
    // through. `stopped`, when given and set meanwhile, ends a wait that may
    // be long (a server's answer) within StopCheckMs.
    virtual QString Open(const TCommSettings &settings, OpenObservation &seen, QStringList &notes,
                         const std::atomic<bool> *stopped) = 0;
    static constexpr int StopCheckMs = 10;
    // Sets the line again while open. False when a serial port did not take
    // the baud rate (the other settings are applied all the same); a
    // network port's server answers later, and a refusal is a Note.
    virtual bool Apply(const TCommSettings &settings) = 0;
    // The data bytes received since the last call.
    virtual QByteArray ReadAll() = 0;
    // Bytes received that ReadAll has not taken yet and that already count
    // as come: what the port object and the system hold.
    virtual qint64 Waiting() = 0;
    virtual void Write(const QByteArray &data) = 0;
    // Takes in what reached the system meanwhile, waiting up to `ms`.
    virtual bool WaitForReadyRead(int ms) = 0;
    // Bounds what the line reads ahead of ReadAll: beyond it, bytes stay in
    // the system's buffers (and flow control holds the sender back).
    virtual void SetReadBufferSize(qint64 size) = 0;
    // Data bytes that came before the open was done, discarded.
    virtual qint64 DiscardedAtOpen() const = 0;
    // Lets the line go at once, unsent bytes and all. Harmless when closed.
    virtual void Close() = 0;

signals:
    void ReadyRead();
    // The line is gone (a device unplugged, a connection dropped): raised
    // once, while the line is open; what came before can still be read.
    void Lost();
    // What was written has all gone out.
    void WrittenAll();
    // Something the traffic log should hear (a setting the other end did
    // not take).
    void Note(const QString &text);
    // A network port's server broke its protocol while open: the reply
    // among the data that follows is not whole, or the connection is let go
    // and Lost follows.
    void Fault(const QString &text);
};
