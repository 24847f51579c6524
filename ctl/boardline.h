#pragma once

#include "boardjob.h"
#include "linkopen.h"
#include "tcomm.h"

#include <QByteArrayList>
#include <QObject>

class QEventLoop;

// One board's serial port, one command and its reply at a time. A reply is
// what arrives from its first byte until the line has been quiet for more
// than 100 ms; nothing within the time-out is no reply. Lives on the thread
// that made it and waits in a local event loop there, so each board gets a
// thread of its own and several boards are worked at once.
class BoardLine : public QObject {
    Q_OBJECT
public:
    explicit BoardLine(int timeoutMs, QObject *parent = nullptr);
    ~BoardLine() override;

    // Raises ECommsError with the panel's message and reason.
    // DTR and RTS are released, as the panel's boxes start.
    void Open(const LinkSettings &settings);
    LineReply Transact(const QByteArray &command);
    QString Path() const { return path_; }

private:
    void Received(const char *buffer, quint16 length);
    void HungUp();
    void Settle();

    TComm comm_;
    int timeoutMs_;
    QString path_;
    QByteArrayList chunks_;
    bool lost_ = false;
    bool replyDone_ = false;
    bool missed_ = false; // the last command's reply did not come in time
    QEventLoop *loop_ = nullptr;
};
