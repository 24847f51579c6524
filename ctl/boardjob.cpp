/*
 * Drives a board over a line given as a `transact` function, with jobs for an information query,
 * one raw command, a full read, a write and a verify. Each job runs inside Guard, which turns a
 * thrown JobFailure into a BoardOutcome, so a stop, a lost line or used-up retries ends the job at
 * that step. A Run numbers the steps, checks the stop flag before each command, retries, reports
 * progress and collects judged read-back values. A write reads the board first where the file
 * gives a port or slot only in part, sends each planned setting and moves it from notSent to sent
 * once answered; it may then verify by reading back.
 */
#include "boardjob.h"

#include "bytetext.h"
#include "commands.h"
#include "configfields.h"
#include "readback.h"
#include "unreadable.h"

#include <utility>

namespace {

// Thrown out of Run and caught only by Guard, where `end` and `message` become the outcome's end,
// summary and stopReason. stoppedBy carries the nonzero value read from the stop flag and
// stoppedBefore the step's label; for other failures they stay 0 and empty.
struct JobFailure {
    RunEnd end;
    QString message;
    bool lost = false; // the line went away
    int stoppedBy = 0;
    QString stoppedBefore = {};
};

QString CommandLabel(int slot) { return QStringLiteral("slot %1 meter read command").arg(slot); }
QString HeaderLabel(int slot) { return QStringLiteral("slot %1 response header").arg(slot); }

bool PartialPort(const std::optional<PortConfig> &port)
{
    if (!port)
        return false;
    // Counts which of baud, parity and stop bits the file gives; one or two of three is partial
    // and needs the board's values to complete the command. Baud alone gives true, all three or an
    // absent port give false.
    const int given = int(bool(port->baud)) + int(bool(port->parity)) + int(bool(port->stopBits));
    return given > 0 && given < 3;
}

template <typename T, typename F>
void Compare(QStringList &out, const QString &path, const std::optional<T> &file, const std::optional<T> &board, F show)
{
    // Adds a line only for a value the file gives. A board that gave none is "not read", and an
    // unequal value shows both through `show`: mode 2 in the file and 3 on the board gives "mode:
    // file 2, board 3". Equal values add nothing.
    if (!file)
        return;
    if (!board)
        out << QStringLiteral("%1: file %2, board: not read").arg(path, show(*file));
    else if (*file != *board)
        out << QStringLiteral("%1: file %2, board %3").arg(path, show(*file), show(*board));
}

QString Number(int value) { return QString::number(value); }

// A port or a slot given in part, completed from what the board holds: a
// command always carries the whole of it.
PortConfig Completed(const PortConfig &file, const std::optional<PortConfig> &board)
{
    // Each field the file leaves empty is taken from the board, or from a default PortConfig when
    // the board gave no port.
    const PortConfig held = board.value_or(PortConfig());
    return {file.baud ? file.baud : held.baud, file.parity ? file.parity : held.parity,
            file.stopBits ? file.stopBits : held.stopBits};
}

SlotConfig Completed(const SlotConfig &file, const BoardConfig &board)
{
    // Only enabled and command are filled from the board's entry with the same number; the header
    // is not completed. A slot the board did not give stays as the file has it.
    SlotConfig held = file;
    for (const SlotConfig &slot : board.slotList) {
        if (slot.slot != file.slot)
            continue;
        if (!held.enabled)
            held.enabled = slot.enabled;
        if (!held.command)
            held.command = slot.command;
    }
    return held;
}

bool HasContents(const BoardConfig &config)
{
    // True when any setting is given. WriteSteps uses it on notSent to tell whether a write
    // stopped with settings still unsent.
    return config.mode || std::any_of(config.ports.begin(), config.ports.end(), [](const auto &p) { return p.has_value(); })
        || std::any_of(Timeouts.begin(), Timeouts.end(), [&](Timeout t) { return config.timeout(t).has_value(); })
        || !config.slotList.isEmpty() || config.identitySerial || config.inspector;
}

SlotConfig &SlotEntry(BoardConfig &config, int slot)
{
    // Finds the entry for `slot`, or appends an empty one. The reference points into slotList and
    // holds only until that list next changes, so each use calls SlotEntry afresh.
    for (SlotConfig &entry : config.slotList) {
        if (entry.slot == slot)
            return entry;
    }
    SlotConfig entry;
    entry.slot = slot;
    config.slotList << entry;
    return config.slotList.last();
}

// One setting answered: its values go from what is still to send to what was sent.
template <typename T>
void MoveOver(std::optional<T> &from, std::optional<T> &to)
{
    // The value moves even when `from` is empty, and `to` is then emptied too.
    to = std::exchange(from, std::nullopt);
}

void DropEmptySlots(BoardConfig &config)
{
    // An entry with nothing left is removed, so that once a slot's settings are all answered
    // notSent holds no entry for it and HasContents can become false.
    config.slotList.removeIf([](const SlotConfig &s) { return !s.enabled && !s.command && !s.header; });
}

QString DifferenceCount(const QStringList &differences)
{
    // 1 gives "1 difference"; 3 gives "3 differences".
    return differences.size() == 1 ? QStringLiteral("1 difference")
                                   : QStringLiteral("%1 differences").arg(differences.size());
}

} // namespace

// One command's progress through the line: numbered steps, retries, and the
// values read so far.
class BoardJob::Run {
public:
    // steps_ is the total shown in progress, computed by the caller from Steps and the plan's
    // length. Holds a reference to the job, so a Run must not outlive it.
    Run(const BoardJob &job, int steps) : job_(job), steps_(steps) {}

    // Fields judged sound by Query, merged with Apply. WriteSteps reads the board's config from
    // them and clears them before verifying.
    FieldValues values;
    // Called as each command goes out, after the look at the stop flag.
    std::function<void()> sending;

    // A setting or the communication query: any answer will do, and it is
    // only shown; whether a setting took is for the read-back to say.
    QByteArray Exchange(const QString &label, const QByteArray &command, int retries)
    {
        // `retries` counts extra tries: with 2, a command goes out at most three times, all under
        // the same step number. A lost line or a streaming device ends the job at once with no
        // retry, and a mostly unreadable reply counts as no answer.
        Begin(label);
        for (int attempt = 0;; ++attempt) {
            const LineReply reply = SendCommand(label, command);
            if (reply.status == LineReply::Lost)
                throw Lost(label, reply.text);
            if (reply.status == LineReply::Streaming)
                throw NeverQuiet(label);
            if (reply.status == LineReply::Answered && !MostlyUnreadable(reply.text)) {
                Report(label, StepResult::Answered, QStringLiteral("answered \"%1\"").arg(EscapedText(reply.text)));
                return reply.text;
            }
            const QString fault = Fault(reply);
            if (attempt >= retries) {
                Report(label, StepResult::Failed, QStringLiteral("failed: ") + fault);
                throw Failed(label, fault, attempt + 1, reply);
            }
            Report(label, StepResult::Retry, QStringLiteral("retry: ") + fault);
        }
    }

    // A read-back: taken only when the reply is whole and for this query.
    void Query(const QString &label, const QByteArray &command,
               const std::function<ReadBackJudgement(const QByteArray &)> &judge)
    {
        // Like Exchange, but an answer is taken only when `judge` accepts it; a judged fault
        // replaces the general one, so the last try's reason is the one the failure names. Retries
        // come from the settings. A good answer's values go with its report and are merged into
        // `values`.
        Begin(label);
        for (int attempt = 0;; ++attempt) {
            const LineReply reply = SendCommand(label, command);
            if (reply.status == LineReply::Lost)
                throw Lost(label, reply.text);
            if (reply.status == LineReply::Streaming)
                throw NeverQuiet(label);
            QString fault = Fault(reply);
            if (reply.status == LineReply::Answered && !MostlyUnreadable(reply.text)) {
                ReadBackJudgement judgement = judge(reply.text);
                if (judgement.ok) {
                    Report(label, StepResult::Ok, QStringLiteral("ok"), judgement.values);
                    values.Apply(judgement.values);
                    return;
                }
                fault = judgement.fault;
            }
            if (attempt >= job_.settings_.retries) {
                Report(label, StepResult::Failed, QStringLiteral("failed: ") + fault);
                throw Failed(label, fault, attempt + 1, reply);
            }
            Report(label, StepResult::Retry, QStringLiteral("retry: ") + fault);
        }
    }

    void SystemParameters()
    {
        Query(QStringLiteral("system parameters"), SystemParametersQuery(), JudgeSystemParameters);
    }
    void MeterCommand(int slot)
    {
        Query(CommandLabel(slot), MeterCommandQuery(slot),
              [slot](const QByteArray &reply) { return JudgeMeterCommand(slot, reply); });
    }
    void ResponseHeader(int slot)
    {
        Query(HeaderLabel(slot), ResponseHeaderQuery(slot),
              [slot](const QByteArray &reply) { return JudgeResponseHeader(slot, reply); });
    }

    // What the board sends after its last answer (a line end come late, a
    // claim of a value it did not take) is dropped before a read-back that
    // verifies; once, so the queries after it keep their pace.
    void QuietBefore(const ReadBackPlan &plan)
    {
        // Nothing waits when there is no read-back, no quiet function, or a stop already asked
        // for; in that last case the first query reports the stop.
        if (job_.awaitQuiet_ && Steps(plan) > 0 && !Stopped())
            job_.awaitQuiet_();
    }

    void ReadBack(const ReadBackPlan &plan)
    {
        // The order is fixed whatever order the plan's lists hold: system parameters first, then
        // slots 1 to SlotCount, each slot's header before its command.
        if (plan.systemParameters)
            SystemParameters();
        for (int slot = 1; slot <= SlotCount; ++slot) {
            if (plan.headerSlots.contains(slot))
                ResponseHeader(slot);
            if (plan.commandSlots.contains(slot))
                MeterCommand(slot);
        }
    }

    static int Steps(const ReadBackPlan &plan)
    {
        // For example, system parameters plus three command slots and two header slots gives 6.
        return int(plan.systemParameters) + int(plan.commandSlots.size() + plan.headerSlots.size());
    }

private:
    // 1 gives "1 try"; 3 gives "3 tries".
    static QString Tries(int n) { return n == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(n); }
    // Why a reply that is no answer was not taken.
    static QString Fault(const LineReply &reply)
    {
        // An Answered reply that is mostly unreadable did come, so it is told apart first;
        // anything neither Answered nor Damaged reads as "no reply".
        if (reply.status == LineReply::Answered && MostlyUnreadable(reply.text))
            return QStringLiteral("an unreadable reply");
        return reply.status == LineReply::Damaged ? QStringLiteral("a damaged reply") : QStringLiteral("no reply");
    }

    // The last try failed: with `fault`, or, when the reply was not text at
    // all, with the likely cause in the words of the caller's finder.
    JobFailure Failed(const QString &label, const QString &fault, int tries, const LineReply &last) const
    {
        // Only replies that brought bytes go to the finder for a likely cause. Otherwise the
        // message names the fault and the count, such as "system parameters: no reply after 3
        // tries".
        if (last.status == LineReply::Answered || last.status == LineReply::Damaged) {
            if (const auto cause = UnreadableReplyText(last.text, job_.settings_.finder))
                return {RunEnd::Failed, QStringLiteral("%1: %2").arg(label, *cause)};
        }
        return {RunEnd::Failed, QStringLiteral("%1: %2 after %3").arg(label, fault, Tries(tries))};
    }

    // A stop asked for is obeyed between exchanges, never inside one.
    LineReply SendCommand(const QString &label, const QByteArray &command)
    {
        // A nonzero stop value keeps the command from going out: it is reported as not sent and
        // thrown with that value and the label, so the outcome can say which step the job stopped
        // before. A stop asked for during a reply takes effect at the next try or step.
        if (const int asked = job_.settings_.stop ? job_.settings_.stop->load() : 0) {
            Report(label, StepResult::NotSent, QStringLiteral("not sent"));
            throw JobFailure{RunEnd::Stopped, QStringLiteral("stopped before %1").arg(label), false, asked, label};
        }
        // Runs after the stop check, so a command that was held back never sets WriteSteps'
        // `began`.
        if (sending)
            sending();
        return job_.transact_(command);
    }

    JobFailure NeverQuiet(const QString &label) const
    {
        // Its callers throw this at once, with no retry.
        Report(label, StepResult::Failed, QStringLiteral("failed: the line never went quiet"));
        return {RunEnd::Failed, QStringLiteral("%1: the line never went quiet (a device streaming?)").arg(label)};
    }

    bool Stopped() const { return job_.settings_.stop && job_.settings_.stop->load() != 0; }

    // `came`: what had come of a reply the loss cut off.
    JobFailure Lost(const QString &label, const QByteArray &came) const
    {
        // When bytes had come, the message counts them, as "(1 byte came)" or "(12 bytes came)".
        // `lost` is set either way, and WriteSteps uses it to rewrite its summary.
        if (!came.isEmpty()) {
            Report(label, StepResult::Failed, QStringLiteral("failed: the line was lost during the reply"));
            return {RunEnd::Failed,
                    QStringLiteral("%1: the line was lost during the reply (%2 came)")
                        .arg(label, came.size() == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(came.size())),
                    true};
        }
        Report(label, StepResult::Failed, QStringLiteral("failed: the line was lost"));
        return {RunEnd::Failed, QStringLiteral("%1: the line was lost (unplugged?)").arg(label), true};
    }

    void Begin(const QString &label)
    {
        // step_ moves once per step, not per try, so retries and the final report share the step's
        // number.
        ++step_;
        if (job_.progress_)
            job_.progress_({step_, steps_, label, StepResult::Starting, QString(), {}});
    }

    void Report(const QString &label, StepResult result, const QString &outcome, const FieldValues &read = {}) const
    {
        if (job_.progress_)
            job_.progress_({step_, steps_, label, result, outcome, read});
    }

    const BoardJob &job_;
    int steps_;
    int step_ = 0;
};

BoardJob::BoardJob(Transact transact, JobSettings settings, ProgressSink progress, AwaitQuiet awaitQuiet)
    : transact_(std::move(transact)), settings_(settings), progress_(std::move(progress)),
      awaitQuiet_(std::move(awaitQuiet))
{
}

namespace {

template <typename F>
BoardOutcome Guard(F work)
{
    // Only JobFailure is caught. The outcome's summary and stopReason both take its message, and
    // the other fields keep their defaults.
    try {
        return work();
    } catch (const JobFailure &failure) {
        BoardOutcome outcome;
        outcome.end = failure.end;
        outcome.summary = outcome.stopReason = failure.message;
        outcome.lineLost = failure.lost;
        outcome.stoppedBy = failure.stoppedBy;
        outcome.stoppedBefore = failure.stoppedBefore;
        return outcome;
    }
}

} // namespace

BoardOutcome BoardJob::Info()
{
    return Guard([&] {
        // One step, and the reply is kept raw in outcome.reply.
        Run run(*this, 1);
        BoardOutcome outcome;
        outcome.reply = run.Exchange(QStringLiteral("communication query"), CommunicationQuery(), settings_.retries);
        outcome.summary = QStringLiteral("answered");
        return outcome;
    });
}

BoardOutcome BoardJob::Send(const QByteArray &command)
{
    return Guard([&] {
        Run run(*this, 1);
        BoardOutcome outcome;
        // One raw command goes out once: the program cannot tell what sending
        // it again would do.
        outcome.reply = run.Exchange(QStringLiteral("send"), command, 0);
        outcome.summary = QStringLiteral("answered");
        return outcome;
    });
}

BoardOutcome BoardJob::Read()
{
    return Guard([&] {
        // Every slot's header and command plus the system parameters: 1 + 2 × SlotCount steps.
        ReadBackPlan all;
        all.systemParameters = true;
        for (int slot = 1; slot <= SlotCount; ++slot) {
            all.commandSlots << slot;
            all.headerSlots << slot;
        }
        Run run(*this, Run::Steps(all));
        run.ReadBack(all);
        BoardOutcome outcome;
        outcome.config = ReadFields(run.values).config;
        outcome.summary = QStringLiteral("read: ") + DescribeContents(*outcome.config);
        outcome.details << QStringLiteral("identity: not read (a board does not tell it)");
        return outcome;
    });
}

ReadBackPlan PlanReadBack(const BoardConfig &file)
{
    ReadBackPlan plan;
    // Reads back only what the file gives: the system parameters for a mode, any timeout or any
    // port; a slot's command for enabled or a command; its header for a header. The identity gets
    // no read-back here.
    plan.systemParameters = file.mode
        || std::any_of(Timeouts.begin(), Timeouts.end(), [&](Timeout t) { return file.timeout(t).has_value(); })
        || std::any_of(file.ports.begin(), file.ports.end(), [](const auto &port) { return port.has_value(); });
    for (const SlotConfig &slot : file.slotList) {
        if (slot.enabled || slot.command)
            plan.commandSlots << slot.slot;
        if (slot.header)
            plan.headerSlots << slot.slot;
    }
    return plan;
}

BoardConfig WritePlan(const BoardConfig &file, bool identity)
{
    BoardConfig plan = file;
    // Identity is kept only when asked for and both the serial and the inspector are present;
    // otherwise both are dropped.
    if (!identity || !(file.identitySerial && file.inspector)) {
        plan.identitySerial.reset();
        plan.inspector.reset();
    }
    return plan;
}

// A config with nothing set gives an empty list rather than DescribeContents' words for it.
QStringList ContentsParts(const BoardConfig &config)
{
    // DescribeContents joins its parts with "; " and none holds one.
    return HasContents(config) ? DescribeContents(config).split(QStringLiteral("; ")) : QStringList();
}

QString PartlyWrittenNote(const WrittenParts &parts)
{
    // Each side lists its parts joined with commas, or "nothing" when it is empty.
    const auto list = [](const BoardConfig &config) {
        const QStringList words = ContentsParts(config);
        return words.isEmpty() ? QStringLiteral("nothing") : words.join(QStringLiteral(", "));
    };
    return QStringLiteral("the board may be partly written: sent %1; not sent: %2. Write it again.")
        .arg(list(parts.sent), list(parts.notSent));
}

QString LostWriteSummary(int answered, int planned)
{
    // 2 of 5 gives "after 2 of 5 settings"; a plan of one step reads "setting".
    return QStringLiteral("the line was lost after %1 of %2 %3; the board may hold some new values and some old "
                          "ones: write it again.")
        .arg(answered)
        .arg(planned)
        .arg(planned == 1 ? QStringLiteral("setting") : QStringLiteral("settings"));
}

WriteSchedule PlanWrite(const BoardConfig &file, bool identity, bool verify)
{
    WriteSchedule plan;
    // Steps go in a fixed order: mode, ports in Ports order, timeouts in Timeouts order, then each
    // slot in the file's order with its command before its header, identity last. A slot's command
    // is read first when exactly one of enabled and command is given, as with enabled alone;
    // `after` is planned only with verify.
    plan.identity = identity && file.identitySerial && file.inspector;
    // A port or a slot given in part is completed from the board, as a
    // command always carries the whole of it.
    plan.before.systemParameters = std::any_of(file.ports.begin(), file.ports.end(), PartialPort);
    if (file.mode)
        plan.steps << WriteStep{WriteStep::Kind::Mode};
    for (const Port p : Ports) {
        if (file.port(p))
            plan.steps << WriteStep{WriteStep::Kind::Port, p};
    }
    for (const Timeout t : Timeouts) {
        if (file.timeout(t))
            plan.steps << WriteStep{WriteStep::Kind::Timeout, Port::Master, t};
    }
    for (const SlotConfig &slot : file.slotList) {
        if (bool(slot.enabled) != bool(slot.command))
            plan.before.commandSlots << slot.slot;
        if (slot.enabled || slot.command)
            plan.steps << WriteStep{WriteStep::Kind::SlotCommand, Port::Master, Timeout::Mode0, slot.slot};
        if (slot.header)
            plan.steps << WriteStep{WriteStep::Kind::SlotHeader, Port::Master, Timeout::Mode0, slot.slot};
    }
    if (plan.identity)
        plan.steps << WriteStep{WriteStep::Kind::Identity};
    if (verify)
        plan.after = PlanReadBack(file);
    return plan;
}

BoardOutcome BoardJob::Write(const BoardConfig &file)
{
    // An identity that is asked for but given only in part is refused before anything is sent.
    // When the identity is not asked for, a partial one is simply not written.
    const bool writeIdentity = settings_.identity && (file.identitySerial || file.inspector);
    if (writeIdentity && !(file.identitySerial && file.inspector)) {
        BoardOutcome refused;
        refused.end = RunEnd::Refused;
        refused.summary = QStringLiteral("identity: both serial and inspector are needed to write it");
        return refused;
    }
    return WriteSteps(file, PlanWrite(file, writeIdentity, settings_.verify));
}

BoardOutcome BoardJob::WriteSteps(const BoardConfig &file, const WriteSchedule &plan)
{
    // Each setting the board answers moves from notSent to sent, so a write
    // that stops early can say what the board may hold.
    WrittenParts parts{{}, WritePlan(file, plan.identity)};
    bool began = false; // a setting's command went out
    const int planned = int(plan.steps.size());
    int answered = 0;   // settings the board answered
    BoardOutcome result = Guard([&] {
        // The total covers the reads before, the settings and the verify reads, so progress counts
        // through the verify too; with no verify, `after` adds 0.
        Run run(*this, Run::Steps(plan.before) + planned + Run::Steps(plan.after));
        run.ReadBack(plan.before);
        // Only what the earlier read-back gave; fields not read stay empty, and Completed falls
        // back to defaults for them.
        const BoardConfig board = ReadFields(run.values).config;
        // Set only after the earlier read-back, so `began` means a setting's command went out, not
        // merely a query.
        run.sending = [&began] { began = true; };
        BoardConfig &sent = parts.sent;
        BoardConfig &notSent = parts.notSent;
        // A digit for the wire; -1 (as for a list with no item selected)
        // cannot occur, as the file's values are checked and the board's
        // judged whole.
        const auto digit = [](const std::optional<int> &index) { return index.value_or(-1); };
        // The first entry with number k, or an empty SlotConfig.
        const auto fileSlot = [&file](int k) {
            for (const SlotConfig &slot : file.slotList) {
                if (slot.slot == k)
                    return slot;
            }
            return SlotConfig{};
        };

        for (const WriteStep &step : plan.steps) {
            switch (step.kind) {
            case WriteStep::Kind::Mode:
                // Each case makes one exchange, with retries, and then moves the step's values
                // from notSent to sent. A throw leaves them in notSent, where the note lists them
                // as not sent.
                run.Exchange(QStringLiteral("mode"), OperationModeSetting(*file.mode), settings_.retries);
                MoveOver(notSent.mode, sent.mode);
                break;
            case WriteStep::Kind::Port: {
                const Port p = step.port;
                // The port's command carries all three fields: the file's where given, else the
                // board's as read before.
                const PortConfig port = Completed(*file.port(p), board.port(p));
                run.Exchange(PortLabel(p),
                             PortSetting(p, digit(port.baud ? BaudIndex(*port.baud) : std::nullopt), digit(port.parity),
                                         digit(port.stopBits ? StopBitsIndex(*port.stopBits) : std::nullopt)),
                             settings_.retries);
                MoveOver(notSent.port(p), sent.port(p));
                break;
            }
            case WriteStep::Kind::Timeout:
                run.Exchange(TimeoutLabel(step.timeout), TimeoutSetting(step.timeout, *file.timeout(step.timeout)),
                             settings_.retries);
                MoveOver(notSent.timeout(step.timeout), sent.timeout(step.timeout));
                break;
            case WriteStep::Kind::SlotCommand: {
                const int k = step.slot;
                const SlotConfig held = Completed(fileSlot(k), board);
                // -1 for enabled and an empty command stand for values neither the file nor the
                // board gave. A null result is thrown as this step's failure and ends the job like
                // any other.
                const auto command =
                    MeterCommandSetting(k, held.enabled ? int(*held.enabled) : -1,
                                        held.command ? QString::fromLatin1(*held.command) : QString());
                // Both are checked even (the file's when read, the board's
                // when judged); an odd one here is a fault of this program.
                if (!command)
                    throw JobFailure{RunEnd::Failed, CommandLabel(k) + QStringLiteral(": the board's command has an odd number of hex digits")};
                run.Exchange(CommandLabel(k), *command, settings_.retries);
                // Enabled and command move together, as one command carried both. DropEmptySlots
                // then removes the slot from notSent unless its header is still due.
                MoveOver(SlotEntry(notSent, k).enabled, SlotEntry(sent, k).enabled);
                MoveOver(SlotEntry(notSent, k).command, SlotEntry(sent, k).command);
                DropEmptySlots(notSent);
                break;
            }
            case WriteStep::Kind::SlotHeader: {
                const int k = step.slot;
                const SlotConfig given = fileSlot(k);
                // The step is planned only for a slot with a header, so it is present here; its
                // three entries go out as three fields.
                const auto &header = *given.header;
                const auto byte = [&](int j) { return QString::fromLatin1(header[size_t(j)]); };
                run.Exchange(HeaderLabel(k), ResponseHeaderSetting(k, byte(0), byte(1), byte(2)), settings_.retries);
                MoveOver(SlotEntry(notSent, k).header, SlotEntry(sent, k).header);
                DropEmptySlots(notSent);
                break;
            }
            case WriteStep::Kind::Identity:
                // Both identity fields are present, as PlanWrite plans this step only then.
                run.Exchange(QStringLiteral("board identity"),
                             BoardIdentitySetting(qint32(*file.identitySerial), file.inspector->toInt()), settings_.retries);
                MoveOver(notSent.identitySerial, sent.identitySerial);
                MoveOver(notSent.inspector, sent.inspector);
                break;
            }
            // Counts settings the board answered. A throw skips it, so on failure it holds the
            // count before the failing step.
            ++answered;
        }
        // The verify queries below are not settings and must not set `began`.
        run.sending = nullptr;

        BoardOutcome outcome;
        // The identity is told apart below: it is never verified.
        const QString contents = DescribeContents(file, false);
        if (settings_.verify) {
            // Cleared so that the earlier read-back does not blend into the verify's result.
            run.values = {};
            run.QuietBefore(plan.after);
            run.ReadBack(plan.after);
            outcome.readBack = ReadFields(run.values).config;
            // Differences lists only fields the file gives.
            outcome.details = Differences(file, *outcome.readBack);
            if (!outcome.details.isEmpty()) {
                outcome.end = RunEnd::Differs;
                outcome.summary = QStringLiteral("written, but %1 on reading back").arg(DifferenceCount(outcome.details));
            } else {
                outcome.summary = QStringLiteral("written and verified: ") + contents;
            }
        } else {
            outcome.summary = QStringLiteral("written, not verified: ") + contents;
        }
        // The identity is reported apart from the verify: as written, or, when present in the file
        // but not written, as left out.
        if (plan.identity)
            outcome.details << QStringLiteral("identity: written; a board does not tell it, so it was not verified");
        else if (file.identitySerial || file.inspector)
            outcome.details << QStringLiteral("identity: in the file but not written (give --identity to write it)");
        return outcome;
    });
    // A write that stopped before its settings were all answered (a lost
    // line, no reply, a signal) says what the board may now hold. A lost
    // line says it first: the board is neither old nor new, and only a new
    // write mends it. Which step it went at becomes a detail.
    if (began && HasContents(parts.notSent)) {
        if (result.lineLost) {
            result.summary = LostWriteSummary(answered, planned);
            result.details << result.stopReason;
        }
        result.details << PartlyWrittenNote(parts);
    }
    // Set on every outcome, success included.
    result.written = std::move(parts);
    return result;
}

BoardOutcome BoardJob::Verify(const BoardConfig &file)
{
    // The same read-back a write's verify makes, with the wait for quiet first; the summary is the
    // count of differences, or the file's contents when they match.
    return Guard([&] {
        const ReadBackPlan plan = PlanReadBack(file);
        Run run(*this, Run::Steps(plan));
        run.QuietBefore(plan);
        run.ReadBack(plan);
        BoardOutcome outcome;
        outcome.readBack = ReadFields(run.values).config;
        outcome.details = Differences(file, *outcome.readBack);
        if (!outcome.details.isEmpty()) {
            outcome.end = RunEnd::Differs;
            outcome.summary = DifferenceCount(outcome.details);
        } else {
            outcome.summary = QStringLiteral("matches the file: ") + DescribeContents(file, false);
        }
        if (file.identitySerial || file.inspector)
            outcome.details << QStringLiteral("identity: not verified (a board does not tell it)");
        return outcome;
    });
}

QStringList Differences(const BoardConfig &file, const BoardConfig &board)
{
    // Each line names a path and the file's and the board's values. A port the board did not give
    // is compared field by field with a default PortConfig, and a slot with an empty SlotConfig;
    // when the board lists a slot number twice, its last entry is used. Enabled shows as true or
    // false, a command as Latin-1 text or "(empty)", and a header as its three parts joined by
    // spaces.
    QStringList out;
    const auto parity = [](int p) { return ParityName(p); };
    const auto yesNo = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto hex = [](const QByteArray &bytes) { return bytes.isEmpty() ? QStringLiteral("(empty)") : QString::fromLatin1(bytes); };
    const auto header = [](const std::array<QByteArray, 3> &h) {
        return QString::fromLatin1(h[0] + ' ' + h[1] + ' ' + h[2]);
    };

    Compare(out, QStringLiteral("mode"), file.mode, board.mode, Number);
    for (const Port p : Ports) {
        if (!file.port(p))
            continue;
        const PortConfig none;
        const PortConfig &want = *file.port(p);
        const PortConfig &got = board.port(p) ? *board.port(p) : none;
        const QString path = QStringLiteral("ports.") + QLatin1StringView(PortFileKey(p)) + QLatin1Char('.');
        Compare(out, path + QStringLiteral("baud"), want.baud, got.baud, Number);
        Compare(out, path + QStringLiteral("parity"), want.parity, got.parity, parity);
        Compare(out, path + QStringLiteral("stopBits"), want.stopBits, got.stopBits, Number);
    }
    for (const Timeout t : Timeouts)
        Compare(out, QStringLiteral("timeouts.") + QLatin1StringView(TimeoutFileKey(t)), file.timeout(t), board.timeout(t), Number);
    for (const SlotConfig &want : file.slotList) {
        SlotConfig got;
        for (const SlotConfig &slot : board.slotList) {
            if (slot.slot == want.slot)
                got = slot;
        }
        const QString path = QStringLiteral("slot %1 ").arg(want.slot);
        Compare(out, path + QStringLiteral("enabled"), want.enabled, got.enabled, yesNo);
        Compare(out, path + QStringLiteral("command"), want.command, got.command, hex);
        Compare(out, path + QStringLiteral("header"), want.header, got.header, header);
    }
    return out;
}

QList<FieldDifference> FieldDifferences(const BoardConfig &wanted, const BoardConfig &board)
{
    // Both through the file's table, so equal values have equal forms ("5"
    // and "005" are one time-out, "0a" and "0A" one byte).
    FieldValues held;
    // A wanted field the board lacks, or holds with another value, yields a difference whose
    // second part is empty or the board's value. Fields that only the board holds are ignored.
    held.Apply(FieldValuesOf(board));
    QList<FieldDifference> out;
    for (const FieldValue &want : FieldValuesOf(wanted)) {
        const std::optional<FieldValue> got = held.Value(want.field);
        if (!got || *got != want)
            out << FieldDifference{want, got};
    }
    return out;
}
