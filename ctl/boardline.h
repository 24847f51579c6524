#pragma once

#include "boardjob.h"
#include "linkopen.h"
#include "replylayout.h"
#include "tcomm.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <memory>

class LineLease;
class QTimer;

// The time a line goes by, in milliseconds from any fixed start. A line
// takes a steady clock of its own; a test gives one that it moves by hand
// and says so with Moved(), so what came before a deadline is told from what
// came after without racing the machine's clock.
class LineClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual qint64 Now() const = 0;

signals:
    void Moved();
};

// One board's serial port, one command and its reply at a time. A reply is
// what arrives from its first byte until the line has been quiet for more
// than 100 ms, or, for a command whose reply has a fixed layout, until that
// layout is whole and two character times more have brought nothing but
// line ends; no byte within the time-out is no reply, and only the first
// byte has to come in time. Only bytes that came after the command went out
// count, and for a fixed layout line ends before its first character are
// none of it. More than MaxReplyBytes without the reply ending is a line
// that never goes quiet; a line lost before the reply ended is lost, with
// the bytes that had come. Driven by the link's events and a timer on the
// thread that made it: Begin and BeginQuiet return at once and Replied or
// Quieted follows, so a window is never held. Transact and AwaitQuiet wait
// for that in a local event loop, for a thread of vmuxctl's that works one
// board (several boards are worked at once, each on its own thread).
class BoardLine : public QObject {
    Q_OBJECT
public:
    static constexpr int QuietMs = 100;
    static constexpr qsizetype MaxReplyBytes = 64 * 1024;
    // No fixed layout is longer: past it only the quiet ends a reply.
    static constexpr qsizetype WholeReplyBytes = 1024;

    // `clock`, when given, must outlive the line. `stop`, when given and set
    // (to a signal's number), ends an open under way at once and cuts a reply
    // that is still coming one time-out after the line first sees it set.
    explicit BoardLine(int timeoutMs, LineClock *clock = nullptr, const std::atomic<int> *stop = nullptr,
                       QObject *parent = nullptr);
    // Works on the port `lease` lends (the panel's), which another holds
    // open and which is never closed here; the lease must outlive the line.
    BoardLine(LineLease &lease, int timeoutMs, const std::atomic<int> *stop = nullptr, QObject *parent = nullptr);
    ~BoardLine() override;

    // The usual time-out for a reply's first byte, vmuxctl's default.
    static constexpr int DefaultTimeoutMs = 1000;

    // Raises ECommsError with the panel's message and reason.
    // DTR and RTS are released, as the panel's boxes start.
    void Open(const LinkSettings &settings);
    // A reply to something sent before this line began may still come: the
    // first command waits for the line to be quiet first.
    void ExpectStray() { missed_ = true; }
    // Bytes that were waiting on the line at Open and were discarded (a
    // late reply to a run before; more of it may follow).
    qint64 DiscardedAtOpen() const;
    // Even so the link hands bytes over a little after they came, later on a
    // busy machine. Before a reply is called missed, the line gives it this
    // long on the machine's clock to hand over what may have come in time; a
    // reply taken a little late is still this command's, while one refused in
    // error would be taken for the next command's. A line used for one
    // command only (a scan's try) has no next command to protect.
    static constexpr int HandOverMs = 50;
    void SetHandOverMs(int ms) { handOverMs_ = ms; }
    // Every reply ends only after the quiet, whatever its layout (slower;
    // for a device that pauses inside its replies, and for comparison).
    void SetQuietRuleOnly(bool on) { quietOnly_ = on; }
    // How long a whole reply waits for trailing bytes: two characters at the
    // line's rate and frame, in whole milliseconds.
    static qint64 TrailingMs(quint32 baud, int parity, bool twoStopBits);
    // Sends `command`; Replied follows with its reply (Lost with `text` when
    // the line went before the reply ended). The time-out counts from the
    // moment the command's last byte has gone out, not from its queueing.
    // One at a time: nothing may begin until the last has ended.
    void Begin(const QByteArray &command);
    // Before a read-back that verifies: Quieted follows once the line has
    // been quiet for QuietMs (a time-out at most), dropping what comes
    // meanwhile, so a late byte of an earlier reply, or a board's claim of a
    // value it did not take, is never read back as the board's.
    void BeginQuiet();
    bool Busy() const { return phase_ != Phase::Idle; }
    // Begin and BeginQuiet, waited for in a local event loop; never on a
    // window's thread.
    LineReply Transact(const QByteArray &command);
    void AwaitQuiet();
    QString Path() const { return path_; }
    // What the run should tell: bytes discarded at open, and how many came
    // outside any reply. One line each.
    QStringList Notes() const;
    // What the link found wrong with the line while this line lived (a
    // network server that broke its protocol), each told once, in order.
    QStringList Faults() const { return faults_; }

signals:
    void Replied(const LineReply &reply);
    void Quieted();
    // The command's last byte has gone out of the writer, at the line's
    // time `at`: its time-out runs from here.
    void Gone(qint64 at);
    // The link handed bytes over, at the line's time `at`.
    void Heard(qint64 at, qsizetype bytes);
    // Bytes that are no reply (they came between two exchanges, before the
    // command went out, while the line was to go quiet, or are line ends
    // alone), or the part of a reply the line's loss cut off; `why` says
    // which, in the traffic log's words ("after the reply had ended;
    // dropped").
    void Dropped(const QByteArray &bytes, const QString &why);

private:
    enum class Phase { Idle, Settling, Starting, Awaiting, Quieting };
    void Received(const char *buffer, quint16 length);
    void Sent(quint64 block, qint64 earlier);
    void Emptied();
    void HungUp();
    void Drop(QByteArrayView bytes, const QString &why, bool counted = true);
    void LineFault(const QString &text);
    // Looks at the line after each event and decides, or sets the wake-up.
    void Step();
    void StepAwaiting();
    void StepQuiet();
    void StartQuiet(Phase phase, qint64 quietMs, qint64 limitMs, const QString &why);
    void SendCommand();
    void Finish(LineReply reply);
    void Wake(qint64 ms);
    void WaitIdle();
    bool Whole() const;
    // About the time `bytes` take on the wire at the line's rate.
    qint64 WireMs(qsizetype bytes) const;
    bool Stopping() const { return stop_ && stop_->load() != 0; }

    void Listen();

    std::unique_ptr<TComm> ownComm_;
    std::unique_ptr<LineLease> ownLease_;
    LineLease *lease_;
    TComm *comm_;
    std::unique_ptr<LineClock> ownClock_;
    LineClock *clock_;
    const std::atomic<int> *stop_;
    int timeoutMs_;
    int handOverMs_ = HandOverMs;
    bool quietOnly_ = false;
    ReplyLayout layout_ = ReplyLayout::Free; // of the reply awaited
    qint64 trailingMs_ = 3;                  // 9600 bit/s, 8N1 until opened
    QString path_;
    QByteArrayList chunks_;
    qsizetype size_ = 0;      // bytes in chunks_
    qint64 lastAt_ = -1;      // when the link last handed bytes over
    bool collecting_ = false; // a reply is awaited; bytes at other times are dropped
    QString idle_;            // why bytes that come while none is awaited are dropped
    quint64 block_ = 0;       // the command's block, as the port numbers them
    bool sent_ = false;       // the command has gone out...
    qint64 earlier_ = 0;      // ...and this many bytes still to come had come before
    qint64 dropped_ = 0;      // bytes that were no reply, for the run's note
    QStringList notes_;       // from the open
    bool lost_ = false;
    bool damaged_ = false; // the link found the stream broken while a reply was awaited
    QStringList faults_;
    bool missed_ = false; // the last reply did not come in time or never ended

    // The exchange or the quiet under way.
    Phase phase_ = Phase::Idle;
    QByteArray command_;
    qint64 queuedAt_ = 0; // the command was handed to the link
    bool gone_ = false;   // its last byte has gone out of the writer...
    qint64 goneAt_ = 0;   // ...at this time
    QElapsedTimer handOver_; // runs once the deadline has passed with nothing
    qint64 cutAt_ = -1;      // a stop was seen while the reply still came
    qint64 quietStart_ = 0;
    qint64 quietMs_ = 0;
    qint64 quietLimit_ = 0;
    LineReply reply_;
    QTimer *wake_;
};
