#pragma once

#include "chunkassembler.h"
#include "commsettings.h"
#include "openreason.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

class PortLine;
class QTimer;

// Lives in TComm's worker thread and owns the line there, a serial port or
// a port reached over the network alike. Every method runs in that thread;
// TComm reaches it only through queued calls.
class CommWorker : public QObject {
    Q_OBJECT

public:
    explicit CommWorker(std::shared_ptr<std::atomic<int>> queued);

    // Returns the error message of a failed open, or an empty text. On a
    // failure `why` (when given) gets the path tried and the reason, in words
    // for the operator, and `cause` what stood in the way.
    // `stopped`, when given and set meanwhile, ends a network port's open
    // early (its caller has given up waiting).
    QString Open(const QString &path, const TCommSettings &settings, quint64 session,
                 QString *why = nullptr, OpenCause *cause = nullptr, QStringList *notes = nullptr,
                 qint64 *discarded = nullptr, const std::atomic<bool> *stopped = nullptr);
    void Close();
    // False when the port did not take the baud rate (the other settings
    // are applied all the same).
    bool ApplyLine(const TCommSettings &settings);
    void ApplyTimeouts(const TCommSettings &settings);
    // Writes the block and tells, with Sent, what came before it went.
    void Write(const QByteArray &block);
    // The window has caught up: read on if reading was held back.
    void Resume();

signals:
    void Chunk(const QByteArray &chunk);
    void Failed(quint64 session);
    void SendEmpty();
    // Block number `block` (from 1, in the order of Write) went to the
    // port; of the bytes handed over as chunks after this signal, the first
    // `earlier` had come before it went.
    void Sent(quint64 block, qint64 earlier);
    // Something the traffic log should hear (a network port's server left
    // a request unanswered, or refused a setting made while open; a serial
    // port refused DTR or RTS).
    void Note(const QString &text);
    // A network port's server broke its protocol (PortLine::Fault).
    void Fault(const QString &text);

private:
    void ReadyRead();
    void GapElapsed();
    void Lose();
    // Bytes received and not yet handed over, wherever they wait.
    qint64 Unread();
    void HandOver(const QByteArray &chunk);
    void HandOverRest();
    void ArmGapTimer();
    qint64 Now() const { return clock_.elapsed(); }

    std::shared_ptr<std::atomic<int>> queued_;
    PortLine *line_ = nullptr;
    QTimer *gap_ = nullptr;
    QElapsedTimer clock_;
    ChunkAssembler chunks_;
    quint64 session_ = 0;
    quint64 written_ = 0; // blocks taken by Write
    bool paused_ = false; // held back: too many chunks wait for the window
};
