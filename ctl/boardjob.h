#pragma once

#include "boardconfig.h"
#include "boardfields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

// One board's work for vmuxctl, written against a line that sends one
// command and returns its reply, so the same steps run on a serial port or
// on a device in memory.

struct LineReply {
    enum Status {
        Answered,  // bytes came; `text` holds them up to the first quiet gap
        NoReply,   // nothing within the time-out
        Lost,      // the line went away; `text` holds what had come of a reply it cut off
        Streaming, // more came than any reply holds, and the line never went quiet
        Damaged,   // bytes came, but the link found the stream broken among them: no whole reply
    };
    Status status = NoReply;
    QByteArray text;
};
using Transact = std::function<LineReply(const QByteArray &command)>;
// Waits until the line has been quiet a while, dropping what comes.
using AwaitQuiet = std::function<void()>;

// How a run ended, in neither program's words: vmuxctl makes its exit status
// of it, the panel its status line.
enum class RunEnd {
    Done,    // done (and verified where there was something to verify)
    Differs, // a difference between what was wanted and the board
    Refused, // what was asked cannot be done (a usage or file error)
    NoPort,  // the port could not be opened
    Failed,  // no reply, an unreadable reply after the retries, a line never quiet, or the line lost
    Stopped, // its caller asked it to stop: stopped after the exchange under way
};

struct JobSettings {
    int retries = 2;       // tries after the first, for a read-back or a reply that did not come
    bool verify = true;    // write: read back what was written
    bool identity = false; // write: also the board identity, when the file holds it
    // Set to anything but 0 when the run is to stop (the caller's own reason,
    // handed back in the outcome): looked at before each exchange, so the
    // one under way is finished.
    const std::atomic<int> *stop = nullptr;
    // What tries every line setting, named where a reply is not readable
    // text: "vmuxctl scan", or the panel's "Find...".
    QString finder = QStringLiteral("vmuxctl scan");
};

// A write's settings parted by whether the board answered them. A setting
// that went out and got no answer counts as not sent.
struct WrittenParts {
    BoardConfig sent;
    BoardConfig notSent;
};

// What became of a step, so far.
enum class StepResult {
    Starting, // the step begins
    Ok,       // a read-back was taken
    Answered, // a setting or a raw command got its answer
    Retry,    // no answer this time; it goes out again
    Failed,   // no answer after the retries: the run stops here
    NotSent,  // a stop was asked for before it went out
};

struct StepReport {
    int step = 0;   // 1-based
    int steps = 0;
    QString label;  // "slot 3 meter read command"
    StepResult result = StepResult::Starting;
    // The result in words: empty as the step begins; then "ok", "answered
    // \"OK\"", "retry: a reply for slot 4", "failed: ...".
    QString outcome;
    // A read-back taken (Ok): the values it was judged sure of.
    FieldValues read;
    bool starting() const { return result == StepResult::Starting; }
};
using ProgressSink = std::function<void(const StepReport &)>;

struct BoardOutcome {
    RunEnd end = RunEnd::Done;
    // Stopped: what the stop flag held, and the step that was not sent.
    int stoppedBy = 0;
    QString stoppedBefore;
    QString summary;       // one line: "written and verified: mode; ports master, A; slots 1, 2"
    // A run that stopped before its end: why, at the step it stopped at
    // ("mode 0 time-out: the line was lost (unplugged?)"). The summary says
    // the same, or what matters more: a write that lost its line says what
    // the board may hold. Empty for a run that got to its end.
    QString stopReason;
    bool lineLost = false; // the run stopped as the line went away
    QStringList details;   // differences, notes, in order
    std::optional<BoardConfig> config; // read: what the board holds
    QByteArray reply;      // info and send: the reply as received
    std::optional<WrittenParts> written; // write: set once it is known what the file sends
    std::optional<BoardConfig> readBack; // write and verify: what reading back found, once it ended
};

// What a write must read back to verify a file: the system parameters, and
// per slot its command and its header.
struct ReadBackPlan {
    bool systemParameters = false;
    QList<int> commandSlots;
    QList<int> headerSlots;
};
ReadBackPlan PlanReadBack(const BoardConfig &file);

// One setting of a write, in the order they go: the command carries the
// file's values for it, completed from the board where the file gives a
// port or a slot only in part.
struct WriteStep {
    enum class Kind { Mode, Port, Timeout, SlotCommand, SlotHeader, Identity };
    Kind kind = Kind::Mode;
    Port port = Port::Master;       // Kind::Port
    Timeout timeout = Timeout::Mode0; // Kind::Timeout
    int slot = 0;                   // Kind::SlotCommand, Kind::SlotHeader
};

// A whole write: what is read first to complete the settings given in part,
// the settings in order, and what is read back after them to verify.
struct WriteSchedule {
    ReadBackPlan before;
    QList<WriteStep> steps;
    ReadBackPlan after;
    bool identity = false; // the identity is among the steps
};
WriteSchedule PlanWrite(const BoardConfig &file, bool identity, bool verify);

class BoardJob {
public:
    // `awaitQuiet`, when given, runs once before the read-back that
    // verifies a write or a file, so nothing the board sent after its last
    // answer is read back as its reply.
    BoardJob(Transact transact, JobSettings settings, ProgressSink progress = {}, AwaitQuiet awaitQuiet = {});

    BoardOutcome Info();
    BoardOutcome Send(const QByteArray &command);
    BoardOutcome Read();
    // Plans the write (PlanWrite), then sends it (WriteSteps).
    BoardOutcome Write(const BoardConfig &file);
    BoardOutcome Verify(const BoardConfig &file);

private:
    class Run;
    BoardOutcome WriteSteps(const BoardConfig &file, const WriteSchedule &plan);

    Transact transact_;
    JobSettings settings_;
    ProgressSink progress_;
    AwaitQuiet awaitQuiet_;
};

// Every value the file holds that the board holds differently, as
// "ports.A.baud: file 19200, board 9600", in file order. A value the file
// holds and the reading lacks is a difference ("board: not read").
QStringList Differences(const BoardConfig &file, const BoardConfig &board);

// The same, value by value: each field of `wanted` whose value `board`
// holds differently or not at all (`board` empty), in the board's order.
struct FieldDifference {
    FieldValue wanted;
    std::optional<FieldValue> board;
};
QList<FieldDifference> FieldDifferences(const BoardConfig &wanted, const BoardConfig &board);



// What a write of `file` sends: all it holds, the identity only when asked
// for and whole.
BoardConfig WritePlan(const BoardConfig &file, bool identity);



// The parts of a board's contents in the words of DescribeContents, one
// each: {"mode", "ports master, A", "3 time-outs", "slots 1 to 9"}. None for
// an empty configuration.
QStringList ContentsParts(const BoardConfig &config);

// "the board may be partly written: sent mode, ports master, A; not sent:
// 3 time-outs, slots 1 to 9. Write it again."
QString PartlyWrittenNote(const WrittenParts &parts);

// A write's summary when the line went after `answered` of the `planned`
// settings had their answer: "the line was lost after 12 of 26 settings;
// the board may hold some new values and some old ones: write it again."
QString LostWriteSummary(int answered, int planned);
