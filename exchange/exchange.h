#pragma once

#include "replykind.h"

#include <QByteArray>
#include <QtGlobal>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QTimer;
class TComm;


// The one-request-at-a-time exchange: what the next reply means, the send
// routine, the receive handler and the parse timer's start and stop. It is
// the one place that knows PendingReply, ReplyText and Timer2.
class Exchange {
public:
    static constexpr int ReceiveWaitMs = 300;
    static constexpr int WorkBufferSize = 1024;
    static constexpr int MaxReplyText = 255;

    Exchange(TComm *comm, QLineEdit *discomm, QPlainTextEdit *memo, QTimer *timer);

    // The reply kind the last command expects; 0 when nothing is expected.
    qint32 PendingReply = ReplyKind::Idle;
    // The first 255 bytes of the last chunk taken, NULs included.
    QByteArray ReplyText;

    // Echo the command in discomm, empty Memo8 and queue the bytes on the
    // link; whether the link took them is not looked at.
    void SendCommand(const QByteArray &text);

    // One received chunk, as the link delivers it.
    void ReceiveData(const char *Buffer, quint16 BufferLength);

    // The parse timer's tick: stops the timer and, for a read-back kind,
    // hands the reply text to `read`. PendingReply returns to 0 before the
    // system parameters are read and after a slot reply is read, so a slot
    // reply that fails to convert leaves its kind in place.
    void Tick(const std::function<void(qint32 kind, const QByteArray &text)> &read);

    // Starting a running timer keeps its countdown; stopping a stopped one
    // does nothing.
    void StartParseTimer();
    void StopParseTimer();

private:
    void ShowReply(const QByteArray &text);

    TComm *comm_;
    QLineEdit *discomm_;
    QPlainTextEdit *memo_;
    QTimer *timer_;
};
