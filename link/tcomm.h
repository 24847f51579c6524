#pragma once

#include "commsettings.h"
#include "errors.h"
#include "openreason.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class CommWorker;
class QTimer;
struct OpenOutcome;

// An open of the link that failed, with one of the component's messages.
// Detail() says which path was tried and why it failed, for the operator;
// it is empty where there is nothing to add.
class ECommsError : public Exception {
public:
    using Exception::Exception;
    ECommsError(QString message, QString detail, OpenCause cause = OpenCause::Other)
        : Exception(std::move(message)), detail_(std::move(detail)), cause_(cause)
    {
    }
    const QString &Detail() const noexcept { return detail_; }
    // Why an open failed, for a program that acts on it (a scan skips a port
    // another program holds); Other for any error that is no failed open.
    OpenCause Cause() const noexcept { return cause_; }

private:
    QString detail_;
    OpenCause cause_ = OpenCause::Other;
};

// The serial component. Settings are Qt properties under their classic names;
// the port itself lives in a worker thread, so the user-interface thread never
// reads or writes it. Received bytes arrive as chunks (a pause of more than
// ReadIntervalTimeout ms or 2048 bytes ends one) through OnReceiveData, on the
// thread that owns this object, in order and one at a time.
class TComm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString CommName READ CommName WRITE setCommName)
    Q_PROPERTY(quint32 BaudRate READ BaudRate WRITE setBaudRate)
    Q_PROPERTY(TParity Parity READ Parity WRITE setParity)
    Q_PROPERTY(TStopBits StopBits READ StopBits WRITE setStopBits)
    Q_PROPERTY(TByteSize ByteSize READ ByteSize WRITE setByteSize)
    Q_PROPERTY(bool ParityCheck READ ParityCheck WRITE setParityCheck)
    Q_PROPERTY(bool Outx_CtsFlow READ Outx_CtsFlow WRITE setOutx_CtsFlow)
    Q_PROPERTY(bool Outx_DsrFlow READ Outx_DsrFlow WRITE setOutx_DsrFlow)
    Q_PROPERTY(bool DsrSensitivity READ DsrSensitivity WRITE setDsrSensitivity)
    Q_PROPERTY(bool Outx_XonXoffFlow READ Outx_XonXoffFlow WRITE setOutx_XonXoffFlow)
    Q_PROPERTY(bool Inx_XonXoffFlow READ Inx_XonXoffFlow WRITE setInx_XonXoffFlow)
    Q_PROPERTY(bool TxContinueOnXoff READ TxContinueOnXoff WRITE setTxContinueOnXoff)
    Q_PROPERTY(quint16 XonLimit READ XonLimit WRITE setXonLimit)
    Q_PROPERTY(quint16 XoffLimit READ XoffLimit WRITE setXoffLimit)
    Q_PROPERTY(quint8 XonChar READ XonChar WRITE setXonChar)
    Q_PROPERTY(quint8 XoffChar READ XoffChar WRITE setXoffChar)
    Q_PROPERTY(bool ReplaceWhenParityError READ ReplaceWhenParityError WRITE setReplaceWhenParityError)
    Q_PROPERTY(quint8 ReplacedChar READ ReplacedChar WRITE setReplacedChar)
    Q_PROPERTY(bool IgnoreNullChar READ IgnoreNullChar WRITE setIgnoreNullChar)
    Q_PROPERTY(TDtrControl DtrControl READ DtrControl WRITE setDtrControl)
    Q_PROPERTY(TRtsControl RtsControl READ RtsControl WRITE setRtsControl)
    Q_PROPERTY(quint32 ReadIntervalTimeout READ ReadIntervalTimeout WRITE setReadIntervalTimeout)
    Q_PROPERTY(quint32 ReadTotalTimeoutMultiplier READ ReadTotalTimeoutMultiplier WRITE setReadTotalTimeoutMultiplier)
    Q_PROPERTY(quint32 ReadTotalTimeoutConstant READ ReadTotalTimeoutConstant WRITE setReadTotalTimeoutConstant)
    Q_PROPERTY(quint32 WriteTotalTimeoutMultiplier READ WriteTotalTimeoutMultiplier WRITE setWriteTotalTimeoutMultiplier)
    Q_PROPERTY(quint32 WriteTotalTimeoutConstant READ WriteTotalTimeoutConstant WRITE setWriteTotalTimeoutConstant)

public:
    // The line's settings under the component's names; each value is the
    // link's own (commsettings.h).
    enum TParity {
        None = int(LineParity::None), Odd = int(LineParity::Odd), Even = int(LineParity::Even),
        Mark = int(LineParity::Mark), Space = int(LineParity::Space)
    };
    Q_ENUM(TParity)
    enum TStopBits { _1 = int(LineStopBits::One), _1_5 = int(LineStopBits::OneAndHalf), _2 = int(LineStopBits::Two) };
    Q_ENUM(TStopBits)
    enum TByteSize {
        _5 = int(LineDataBits::Five), _6 = int(LineDataBits::Six), _7 = int(LineDataBits::Seven),
        _8 = int(LineDataBits::Eight)
    };
    Q_ENUM(TByteSize)
    enum TDtrControl {
        DtrEnable = int(LineDtr::Enable), DtrDisable = int(LineDtr::Disable), DtrHandshake = int(LineDtr::Handshake)
    };
    Q_ENUM(TDtrControl)
    enum TRtsControl {
        RtsEnable = int(LineRts::Enable), RtsDisable = int(LineRts::Disable), RtsHandshake = int(LineRts::Handshake),
        RtsTransmissionAvailable = int(LineRts::TransmissionAvailable)
    };
    Q_ENUM(TRtsControl)

    static constexpr int MaxChunk = LineMaxChunk;
    static constexpr int MaxChunksWaiting = LineMaxChunksWaiting;

    explicit TComm(QObject *parent = nullptr);
    ~TComm() override;

    // Takes the port named by CommName for this program alone, discards what
    // it had buffered, applies time-outs and line settings and starts
    // reception and sending. Raises ECommsError; after a failure no port is held.
    void Open();
    // While Open waits for a network port (its server may take seconds),
    // `stop` set to a signal's number ends the wait within StopCheckMs: the
    // open is given up, and fails with OpenCause::Stopped. Null: Open waits
    // it out. A serial port's open, done in moments, is always waited for.
    void SetOpenStop(const std::atomic<int> *stop) { openStop_ = stop; }
    static constexpr int StopCheckMs = 10;
    // Open without the wait: returns at once, and the outcome comes later
    // as OnOpened or OnOpenFailed (after the same bounds as Open's). For a
    // caller that must stay live meanwhile: a window while a network port's
    // server takes its time. Raises ECommsError only when a port is held.
    void BeginOpen();
    // True from BeginOpen until its outcome has been told or it is given up.
    bool Opening() const { return bool(opening_); }
    // Gives up an open BeginOpen started, at once: its outcome is never told
    // and nothing is held. Harmless when no open is under way.
    void CancelOpen();
    // Stops reception and sending, discards what is unsent and unread and
    // releases the port; gives up an open under way. Harmless when nothing
    // is held.
    void Close();
    // Copies the block and queues it; returns at once. False, sending
    // nothing, when no port is held or the count is 0.
    bool Write(const char *Buffer, qsizetype Count);

    bool Opened() const { return held_; }
    // Blocks handed to the writer by Write so far, over the object's life:
    // the number OnSent names a block by.
    quint64 Blocks() const { return blocks_; }
    // Bytes that were waiting on the line at the last open and were
    // discarded (the open's note tells them to the traffic log).
    qint64 DiscardedAtOpen() const { return discardedAtOpen_; }
    // Chunks handed over by the reader and not yet delivered (the one being
    // delivered not counted).
    int ChunksWaiting() const;

    QString CommName() const { return settings_.CommName; }
    void setCommName(const QString &value);
    quint32 BaudRate() const { return settings_.BaudRate; }
    void setBaudRate(quint32 value);
    TParity Parity() const { return TParity(settings_.Parity); }
    void setParity(TParity value);
    TStopBits StopBits() const { return TStopBits(settings_.StopBits); }
    void setStopBits(TStopBits value);
    TByteSize ByteSize() const { return TByteSize(settings_.ByteSize); }
    void setByteSize(TByteSize value);
    bool ParityCheck() const { return settings_.ParityCheck; }
    void setParityCheck(bool value);
    bool Outx_CtsFlow() const { return settings_.Outx_CtsFlow; }
    void setOutx_CtsFlow(bool value);
    bool Outx_DsrFlow() const { return settings_.Outx_DsrFlow; }
    void setOutx_DsrFlow(bool value);
    bool DsrSensitivity() const { return settings_.DsrSensitivity; }
    void setDsrSensitivity(bool value);
    bool Outx_XonXoffFlow() const { return settings_.Outx_XonXoffFlow; }
    void setOutx_XonXoffFlow(bool value);
    bool Inx_XonXoffFlow() const { return settings_.Inx_XonXoffFlow; }
    void setInx_XonXoffFlow(bool value);
    bool TxContinueOnXoff() const { return settings_.TxContinueOnXoff; }
    void setTxContinueOnXoff(bool value);
    quint16 XonLimit() const { return settings_.XonLimit; }
    void setXonLimit(quint16 value);
    quint16 XoffLimit() const { return settings_.XoffLimit; }
    void setXoffLimit(quint16 value);
    quint8 XonChar() const { return settings_.XonChar; }
    void setXonChar(quint8 value);
    quint8 XoffChar() const { return settings_.XoffChar; }
    void setXoffChar(quint8 value);
    bool ReplaceWhenParityError() const { return settings_.ReplaceWhenParityError; }
    void setReplaceWhenParityError(bool value);
    quint8 ReplacedChar() const { return settings_.ReplacedChar; }
    void setReplacedChar(quint8 value);
    bool IgnoreNullChar() const { return settings_.IgnoreNullChar; }
    void setIgnoreNullChar(bool value);
    TDtrControl DtrControl() const { return TDtrControl(settings_.DtrControl); }
    void setDtrControl(TDtrControl value);
    TRtsControl RtsControl() const { return TRtsControl(settings_.RtsControl); }
    void setRtsControl(TRtsControl value);
    quint32 ReadIntervalTimeout() const { return settings_.ReadIntervalTimeout; }
    void setReadIntervalTimeout(quint32 value);
    quint32 ReadTotalTimeoutMultiplier() const { return settings_.ReadTotalTimeoutMultiplier; }
    void setReadTotalTimeoutMultiplier(quint32 value);
    quint32 ReadTotalTimeoutConstant() const { return settings_.ReadTotalTimeoutConstant; }
    void setReadTotalTimeoutConstant(quint32 value);
    quint32 WriteTotalTimeoutMultiplier() const { return settings_.WriteTotalTimeoutMultiplier; }
    void setWriteTotalTimeoutMultiplier(quint32 value);
    quint32 WriteTotalTimeoutConstant() const { return settings_.WriteTotalTimeoutConstant; }
    void setWriteTotalTimeoutConstant(quint32 value);

signals:
    // Buffer holds BufferLength bytes followed by a zero byte; it is valid
    // only during the call.
    void OnReceiveData(TComm *Sender, const char *Buffer, quint16 BufferLength);
    // A read or write failed on the open port (the device is gone). The link
    // has already closed itself when this is raised.
    void OnRequestHangup(TComm *Sender);
    // The writer's queue ran empty after a write.
    void OnSendDataEmpty(TComm *Sender);
    // Block number `Block` went to the port. Of the bytes OnReceiveData
    // delivers after this event, the first `Earlier` came before it went,
    // so they answer something else.
    void OnSent(TComm *Sender, quint64 Block, qint64 Earlier);
    // A remark for the traffic log that is no error: a network port's server
    // left a DTR/RTS request unanswered, or set another value than asked
    // for while the port was open. Raised after Open returns.
    void OnNote(TComm *Sender, const QString &Text);
    // A network port's server broke its protocol while the port was open:
    // the reply among the bytes received next is not whole (a Telnet
    // command byte that is none), or the link lets the connection go (a
    // flood of commands, a server that takes nothing) and OnRequestHangup
    // follows. Raised before the bytes it concerns.
    void OnLineFault(TComm *Sender, const QString &Text);
    // The outcome of BeginOpen: the port is held, or it is not, with the
    // message and detail Open would raise.
    void OnOpened(TComm *Sender);
    void OnOpenFailed(TComm *Sender, const QString &Message, const QString &Detail);

private:
    template <typename T, typename V> void Record(T &field, V value) { field = T(value); }
    template <typename T, typename V> void SetLineSetting(T &field, V value);
    template <typename T, typename V> void SetTimeout(T &field, V value);
    void ApplyLineSettings();
    void ApplyTimeouts();
    void DeliverChunk(const QByteArray &chunk);
    void WorkerFailed(quint64 session);
    bool RunInWorker(std::function<void()> work, int timeoutMs);
    // Hands the open of `path` to the worker; `told` has the outcome come
    // back to this object as a call of OpenFinished.
    std::shared_ptr<OpenOutcome> StartOpen(const QString &path, bool told);
    // The worker is done with `outcome`: holds the port, or raises its error.
    void Conclude(const OpenOutcome &outcome);
    void OpenFinished(const std::shared_ptr<OpenOutcome> &outcome);
    // An open under way is let go: the worker closes what it opens.
    static void Abandon(OpenOutcome &outcome);

    TCommSettings settings_;
    QThread *thread_ = nullptr;
    CommWorker *worker_ = nullptr;
    bool held_ = false;
    quint64 session_ = 0;
    quint64 blocks_ = 0;
    qint64 discardedAtOpen_ = 0;
    std::shared_ptr<std::atomic<int>> queued_;
    const std::atomic<int> *openStop_ = nullptr;
    std::shared_ptr<OpenOutcome> opening_; // BeginOpen's, until told
    QTimer *openBound_ = nullptr;
};
