// Read board, Write board and Verify board: the whole board in one press, on
// the panel's open port, with vmuxctl's reply rule, judging and retries (the
// same line and steps run here). The specified exchange stands aside while a
// run goes on: its buttons are disabled, its timers stopped and nothing is
// left pending, so afterwards it is exactly as before.
#include "tform1.h"

#include "ui_TForm1.h"

#include "boarddifferences.h"
#include "boardline.h"
#include "configfields.h"
#include "dialogs.h"
#include "findrun.h"
#include "replykind.h"
#include "statustext.h"
#include "tcomm.h"
#include "trafficlog.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTime>
#include <csignal>
#include <functional>

namespace {

bool IsIdentity(BoardField field)
{
    return field.kind() == BoardField::Kind::Serial || field.kind() == BoardField::Kind::Inspector;
}

// The fields of `planned` that `got` has no value for.
QList<BoardField> Missing(const QList<FieldValue> &planned, const FieldValues &got)
{
    QList<BoardField> out;
    for (const FieldValue &value : planned) {
        if (!got.Has(value.field))
            out << value.field;
    }
    return out;
}

// A run's state is the window's while the run goes on, and is put back
// however the run ends.
class RunScope {
public:
    explicit RunScope(std::function<void(bool)> running)
        : running_(std::move(running))
    {
        running_(true);
    }
    ~RunScope() { running_(false); }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    std::function<void(bool)> running_;
};

} // namespace

void TForm1::WireBoard()
{
    connect(ui->ReadBoardButton, &QPushButton::clicked, this, &TForm1::ReadBoardButtonClick);
    connect(ui->WriteBoardButton, &QPushButton::clicked, this, &TForm1::WriteBoardButtonClick);
    connect(ui->VerifyBoardButton, &QPushButton::clicked, this, &TForm1::VerifyBoardButtonClick);
}

void TForm1::ReadBoardButtonClick()
{
    Guarded([this] { BoardPress(BoardTask::Read); });
}

void TForm1::WriteBoardButtonClick()
{
    Guarded([this] { BoardPress(BoardTask::Write); });
}

void TForm1::VerifyBoardButtonClick()
{
    Guarded([this] { BoardPress(BoardTask::Verify); });
}

QString TForm1::BoardTaskName(BoardTask task)
{
    switch (task) {
    case BoardTask::Read: return QStringLiteral("Read board");
    case BoardTask::Write: return QStringLiteral("Write board");
    case BoardTask::Verify: break;
    }
    return QStringLiteral("Verify board");
}

QPushButton *TForm1::BoardButton(BoardTask task) const
{
    switch (task) {
    case BoardTask::Read: return ui->ReadBoardButton;
    case BoardTask::Write: return ui->WriteBoardButton;
    case BoardTask::Verify: break;
    }
    return ui->VerifyBoardButton;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A network port's open under way is given up at once.
    if (State() == PanelState::Connecting)
        CancelConnect();
    // A run going on is cancelled first; the window closes once it has ended.
    if (findRun_->Running() || boardRunning_) {
        findRun_->Cancel();
        boardStop_.store(SIGINT);
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::BoardPress(BoardTask task)
{
    if (boardRunning_) {
        // The pressed button reads "Cancel" while its run goes on.
        boardStop_.store(SIGINT);
        StabilizeControls();
        trafficLog_->add(NoteEntry(BoardTaskName(task) + QStringLiteral(": cancel asked for")));
        return;
    }
    RunBoard(task);
}

LineReply TForm1::BoardExchange(BoardLine &line, const QByteArray &command)
{
    ui->discomm->setText(ControlText(command));
    ui->Memo8->clear();
    trafficLog_->add(SentEntry(command));
    const LineReply reply = line.Transact(command);
    switch (reply.status) {
    case LineReply::Answered:
        // The receive box shows what a specified reply would: its first 255 bytes.
        ui->Memo8->setPlainText(ControlText(reply.text.left(Exchange::MaxReplyText)));
        trafficLog_->add(ReceivedEntry(reply.text));
        break;
    case LineReply::NoReply:
        trafficLog_->add(NoteEntry(QStringLiteral("no reply within %1 ms").arg(BoardLine::DefaultTimeoutMs)));
        break;
    case LineReply::Streaming:
        trafficLog_->add(NoteEntry(QStringLiteral("the line never went quiet")));
        break;
    case LineReply::Lost:
        trafficLog_->add(NoteEntry(QStringLiteral("the line was lost")));
        break;
    case LineReply::Damaged:
        trafficLog_->add(ReceivedEntry(reply.text, false, QStringLiteral("damaged on the way; not taken")));
        break;
    }
    return reply;
}

void TForm1::RunBoard(BoardTask task)
{
    if (!PortOpen) {
        ShowAndNote(StatusText::PortNotOpen());
        return;
    }
    const QString name = BoardTaskName(task);

    // What the controls hold, for Write and Verify. The identity is looked at
    // only when it is to be written, and goes only whole. A write sends only
    // what someone read, loaded or typed: a value the window started with is
    // not the board's, and sending it would overwrite what the board holds.
    const bool identityAsked = task == BoardTask::Write && ui->WriteIdentityBox->isChecked();
    FieldValues shown;
    QList<BoardField> neverRead;
    for (const BoardField field : AllFields()) {
        if (IsIdentity(field) && !identityAsked)
            continue;
        if (task == BoardTask::Write && origins_.Of(field) == Origins::Origin::StartUp)
            neverRead << field;
        else
            shown.Set(ValueOf(field));
    }
    if (task == BoardTask::Write && shown.InOrder().isEmpty()) {
        ShowAndNote(StatusText::NothingToWrite());
        return;
    }
    ConfigFromFields wanted = ReadFields(shown);
    // Named once, as Save names them; a port or slot they leave in part is
    // completed from the board before it is written.
    if (!neverRead.isEmpty())
        wanted.leftOut << DescribeFields(neverRead) + QStringLiteral(" (never read from the board)");
    const bool writeIdentity = identityAsked && wanted.config.identitySerial && wanted.config.inspector;
    if (!writeIdentity) {
        wanted.config.identitySerial.reset();
        wanted.config.inspector.reset();
    }
    // What reading back is compared with: the identity is never read.
    BoardConfig compared = wanted.config;
    compared.identitySerial.reset();
    compared.inspector.reset();

    // A reply the specified exchange still waits for may come during the
    // run: its line waits for quiet first, and nothing stays pending.
    const bool stray = exchange_->pendingReply() != ReplyKind::Idle || Timer2->isActive() || NoReplyTimer->isActive();
    exchange_->StopParseTimer();
    exchange_->StoreKind(ReplyKind::Idle);
    NoReplyTimer->stop();

    boardStop_.store(0);
    lostInRun_ = false;
    ui->BoardProgress->setRange(0, 1);
    ui->BoardProgress->setValue(0);
    ui->BoardProgress->setFormat(name + QStringLiteral(": starting"));
    trafficLog_->add(NoteEntry(name + QStringLiteral(" on ") + openPath_));

    BoardOutcome outcome;
    FieldValues got; // every value a read-back was sure of (after the last setting)
    int lastStep = 0;
    int steps = 0;
    {
        // Nothing else sends, opens or closes while the run goes on.
        RunScope scope([this, task](bool running) {
            boardRunning_ = running;
            boardTask_ = task;
            StabilizeControls();
        });
        BoardLine line(*Comm1, BoardLine::DefaultTimeoutMs, &boardStop_);
        connect(&line, &BoardLine::Dropped, this, [this](const QByteArray &bytes, const QString &why) {
            trafficLog_->add(ReceivedEntry(bytes, false, why));
        });
        if (stray)
            line.ExpectStray();
        const ProgressSink progress = [&](const StepReport &report) {
            steps = report.steps;
            ui->BoardProgress->setRange(0, report.steps);
            if (report.starting) {
                lastStep = report.step;
                ui->BoardProgress->setValue(report.step - 1);
                ui->BoardProgress->setFormat(StatusText::BoardStep(report.step, report.steps, report.label));
                return;
            }
            ui->BoardProgress->setValue(report.step);
            if (report.outcome != QLatin1String("ok") && !report.outcome.startsWith(QLatin1String("answered")))
                trafficLog_->add(NoteEntry(StatusText::BoardStep(report.step, report.steps, report.label)
                                           + QStringLiteral(": ") + report.outcome));
            // What a write read before its settings (to complete a port or a
            // slot) verifies nothing: only what is read after them counts.
            if (report.outcome.startsWith(QLatin1String("answered")))
                got = {};
            got.Apply(report.read);
            // Only Read board fills the controls, and only with what a
            // reply was judged sure of.
            if (task == BoardTask::Read) {
                const QTime now = QTime::currentTime();
                for (const FieldValue &value : report.read.InOrder()) {
                    WriteField(value);
                    origins_.Read(value, now);
                }
            }
        };
        JobSettings settings;
        settings.identity = writeIdentity;
        settings.stop = &boardStop_;
        BoardJob job([&](const QByteArray &command) { return BoardExchange(line, command); }, settings, progress,
                     [&line] { line.AwaitQuiet(); });
        switch (task) {
        case BoardTask::Read: outcome = job.Read(); break;
        case BoardTask::Write: outcome = job.Write(wanted.config); break;
        case BoardTask::Verify: outcome = job.Verify(compared); break;
        }
    }
    exchange_->StoreKind(ReplyKind::Idle);
    ui->BoardProgress->setValue(ui->BoardProgress->maximum());
    ui->BoardProgress->setFormat(name + (outcome.status == CtlDone || outcome.status == CtlDiffers
                                             ? QStringLiteral(": done")
                                             : QStringLiteral(": stopped at ") + QString::number(lastStep)
                                                 + QStringLiteral(" of ") + QString::number(steps)));

    const QTime now = QTime::currentTime();
    if (outcome.written) {
        for (const FieldValue &value : FieldValuesOf(outcome.written->sent))
            origins_.Sent(value, now);
    }
    if (outcome.readBack && task != BoardTask::Read) {
        for (const FieldValue &value : FieldValuesOf(*outcome.readBack))
            origins_.Confirmed(value, now);
    }

    // A lost line is told as the specified exchange tells it, before what
    // the run got done.
    if (lostInRun_) {
        lostInRun_ = false;
        CloseLink(CloseReason::Lost);
        Dialogs::ShowError(QStringLiteral("Serial port connection lost"));
        StartWaiting();
    }

    const bool cancelled = outcome.status == CtlInterrupted || outcome.status == CtlTerminated;
    // The step that failed; the board's state is told after it, in the
    // panel's own words (a lost write's summary says it for vmuxctl).
    const QString why = outcome.stopReason.isEmpty() ? outcome.summary : outcome.stopReason;
    const auto stopped = [&](const QString &rest) {
        return cancelled ? StatusText::BoardCancelled(name, lastStep - 1, steps, rest)
                         : StatusText::BoardStopped(name, lastStep, steps, why, rest);
    };
    QString text;
    if (task == BoardTask::Read) {
        QList<FieldValue> planned;
        for (const BoardField field : AllFields()) {
            if (!IsIdentity(field))
                planned << FieldValue{field, 0, {}};
        }
        text = outcome.status == CtlDone
            ? StatusText::BoardRead()
            : stopped(DescribeFields(Missing(planned, got)) + QStringLiteral(" were not read"));
    } else if (outcome.readBack) {
        const QList<FieldDifference> differences = FieldDifferences(compared, *outcome.readBack);
        text = task == BoardTask::Write ? StatusText::BoardWritten(int(differences.size()), wanted.leftOut, writeIdentity)
                                        : StatusText::BoardVerified(int(differences.size()), wanted.leftOut);
        if (!differences.isEmpty() || differences_) {
            if (!differences_) {
                differences_ = new BoardDifferences(this);
                // Beside the panel, so the values to mend stay in sight.
                PlaceBesidePanel(differences_, QSize(320, 160));
            }
            differences_->Show(name + QStringLiteral(" at ") + now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ")
                                   + (differences.isEmpty() ? QStringLiteral("no difference.")
                                                            : QString::number(differences.size())
                                                                  + (differences.size() == 1 ? QStringLiteral(" difference.")
                                                                                             : QStringLiteral(" differences."))),
                               DifferenceRows(differences));
            if (!differences.isEmpty()) {
                differences_->show();
                differences_->raise();
            }
        }
    } else if (task == BoardTask::Write && outcome.written && outcome.status != CtlUsage) {
        const WrittenParts &parts = *outcome.written;
        QString rest;
        const bool began = !outcome.details.filter(QStringLiteral("partly written")).isEmpty();
        if (ContentsParts(parts.notSent).isEmpty())
            rest = QStringLiteral("every setting was answered; ")
                + DescribeFields(Missing(FieldValuesOf(compared), got)) + QStringLiteral(" were not verified");
        else if (began)
            rest = PartlyWrittenNote(parts).chopped(1); // its own full stop goes
        else
            rest = QStringLiteral("nothing was sent");
        text = stopped(rest);
    } else if (task == BoardTask::Verify) {
        text = stopped(DescribeFields(Missing(FieldValuesOf(compared), got)) + QStringLiteral(" were not verified"));
    } else {
        text = name + QStringLiteral(": ") + outcome.summary + QLatin1Char('.');
    }
    ShowAndNote(text);

    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        close();
    }
}

QString TForm1::ShownValue(const FieldValue &value) const
{
    if (!value.field.IsDigit())
        return value.text.isEmpty() ? QStringLiteral("(empty)") : value.text;
    const QComboBox *list = ListOf(value.field);
    return value.digit >= 0 && value.digit < list->count() ? list->itemText(value.digit)
                                                          : QStringLiteral("item %1").arg(value.digit);
}

QStringList TForm1::DifferenceRows(const QList<FieldDifference> &differences) const
{
    QStringList rows;
    for (const FieldDifference &difference : differences) {
        rows << FieldCaption(difference.wanted.field) + QStringLiteral(": panel ") + ShownValue(difference.wanted)
                + (difference.board ? QStringLiteral(", board ") + ShownValue(*difference.board)
                                    : QStringLiteral(", board: not read"));
    }
    return rows;
}
