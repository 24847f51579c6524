// Read board, Write board and Verify board: the whole board in one press, on
// the panel's open port. The run is a BoardRun of its own; the window says
// what it does, fills the controls from what it read and tells its end.
#include "tform1.h"

#include "ui_TForm1.h"

#include "boarddifferences.h"
#include "boardline.h"
#include "boardrun.h"
#include "configfields.h"
#include "dialogs.h"
#include "findrun.h"
#include "replykind.h"
#include "statustext.h"
#include "tcomm.h"
#include "trafficlog.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QTime>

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

// A click on the progress area puts a note it holds away.
class NoteDismisser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = qobject_cast<QProgressBar *>(watched);
        if (bar && event->type() == QEvent::MouseButtonPress && !bar->toolTip().isEmpty()) {
            bar->setToolTip({});
            bar->setFormat({});
            bar->setValue(bar->minimum());
            bar->setPalette({});
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void TForm1::WireBoard()
{
    connect(ui->ReadBoardButton, &QPushButton::clicked, this, &TForm1::ReadBoardButtonClick);
    connect(ui->WriteBoardButton, &QPushButton::clicked, this, &TForm1::WriteBoardButtonClick);
    connect(ui->VerifyBoardButton, &QPushButton::clicked, this, &TForm1::VerifyBoardButtonClick);
    ui->BoardProgress->installEventFilter(new NoteDismisser(ui->BoardProgress));

    boardRun_ = new BoardRun(*Comm1, *exchange_, this);
    // Each command and its reply are echoed and logged as the specified
    // exchange's are.
    connect(boardRun_, &BoardRun::CommandSent, this, [this](const QByteArray &command) {
        ui->discomm->setText(ControlText(command));
        ui->Memo8->clear();
        trafficLog_->add(SentEntry(command));
    });
    connect(boardRun_, &BoardRun::ReplyCame, this, [this](const LineReply &reply) {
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
    });
    connect(boardRun_, &BoardRun::Dropped, this, [this](const QByteArray &bytes, const QString &why) {
        trafficLog_->add(ReceivedEntry(bytes, false, why));
    });
    connect(boardRun_, &BoardRun::Progressed, this, &TForm1::BoardProgressed);
    connect(boardRun_, &BoardRun::Ended, this, [this](const BoardOutcome &outcome) { Guarded([&] { BoardEnded(outcome); }); });
}

void TForm1::ReadBoardButtonClick()
{
    Guarded([this] { BoardPress(BoardRun::Task::Read); });
}

void TForm1::WriteBoardButtonClick()
{
    Guarded([this] { BoardPress(BoardRun::Task::Write); });
}

void TForm1::VerifyBoardButtonClick()
{
    Guarded([this] { BoardPress(BoardRun::Task::Verify); });
}

bool TForm1::BoardRunning() const
{
    return boardRun_->Running();
}

QString TForm1::BoardTaskName(BoardRun::Task task)
{
    switch (task) {
    case BoardRun::Task::Read: return QStringLiteral("Read board");
    case BoardRun::Task::Write: return QStringLiteral("Write board");
    case BoardRun::Task::Verify: break;
    }
    return QStringLiteral("Verify board");
}

QPushButton *TForm1::BoardButton(BoardRun::Task task) const
{
    switch (task) {
    case BoardRun::Task::Read: return ui->ReadBoardButton;
    case BoardRun::Task::Write: return ui->WriteBoardButton;
    case BoardRun::Task::Verify: break;
    }
    return ui->VerifyBoardButton;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A network port's open under way is given up at once.
    if (State() == PanelState::Connecting)
        CancelConnect();
    // A run going on is cancelled first; the window closes once it has ended.
    if (findRun_->Running() || boardRun_->Running()) {
        findRun_->Cancel();
        boardRun_->Cancel();
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::BoardPress(BoardRun::Task task)
{
    if (boardRun_->Running()) {
        // The pressed button reads "Cancel" while its run goes on.
        boardRun_->Cancel();
        StabilizeControls();
        trafficLog_->add(NoteEntry(BoardTaskName(task) + QStringLiteral(": cancel asked for")));
        return;
    }
    if (!PortOpen) {
        ShowAndNote(StatusText::PortNotOpen());
        return;
    }
    const std::optional<BoardRun::Job> job = BoardJobOfControls(task);
    if (!job) {
        ShowAndNote(StatusText::NothingToWrite());
        return;
    }
    const QString name = BoardTaskName(task);
    // A reply the specified exchange still waits for may come during the
    // run: its line waits for quiet first.
    const bool stray = NoReplyTimer->isActive();
    NoReplyTimer->stop();
    // A note left by the run before goes as this one starts.
    ui->BoardProgress->setToolTip({});
    ui->BoardProgress->setPalette({});
    ui->BoardProgress->setRange(0, 1);
    ui->BoardProgress->setValue(0);
    ui->BoardProgress->setFormat(name + QStringLiteral(": starting"));
    trafficLog_->add(NoteEntry(name + QStringLiteral(" on ") + openPath_));
    // Nothing else sends, opens or closes while the run goes on.
    boardRun_->Start(*job, stray);
    StabilizeControls();
}

std::optional<BoardRun::Job> TForm1::BoardJobOfControls(BoardRun::Task task) const
{
    // What the controls hold, for Write and Verify. The identity is looked at
    // only when it is to be written, and goes only whole. A write sends only
    // what someone read, loaded or typed: a value the window started with is
    // not the board's, and sending it would overwrite what the board holds.
    const bool identityAsked = task == BoardRun::Task::Write && ui->WriteIdentityBox->isChecked();
    FieldValues shown;
    QList<BoardField> neverRead;
    for (const BoardField field : AllFields()) {
        if (IsIdentity(field) && !identityAsked)
            continue;
        if (task == BoardRun::Task::Write && origins_.Of(field) == Origins::Origin::StartUp)
            neverRead << field;
        else
            shown.Set(ValueOf(field));
    }
    if (task == BoardRun::Task::Write && shown.InOrder().isEmpty())
        return std::nullopt;
    ConfigFromFields wanted = ReadFields(shown);
    // Named once, as Save names them; a port or slot they leave in part is
    // completed from the board before it is written.
    if (!neverRead.isEmpty())
        wanted.leftOut << DescribeFields(neverRead) + QStringLiteral(" (never read from the board)");
    BoardRun::Job job;
    job.task = task;
    job.identity = identityAsked && wanted.config.identitySerial && wanted.config.inspector;
    if (!job.identity) {
        wanted.config.identitySerial.reset();
        wanted.config.inspector.reset();
    }
    // What reading back is compared with: the identity is never read.
    job.compared = wanted.config;
    job.compared.identitySerial.reset();
    job.compared.inspector.reset();
    job.config = task == BoardRun::Task::Write ? wanted.config : job.compared;
    job.leftOut = wanted.leftOut;
    job.finder = StatusText::FindCaption();
    return job;
}

void TForm1::BoardProgressed(const StepReport &report)
{
    ui->BoardProgress->setRange(0, report.steps);
    if (report.starting()) {
        ui->BoardProgress->setValue(report.step - 1);
        ui->BoardProgress->setFormat(StatusText::BoardStep(report.step, report.steps, report.label));
        return;
    }
    ui->BoardProgress->setValue(report.step);
    if (report.result != StepResult::Ok && report.result != StepResult::Answered)
        trafficLog_->add(NoteEntry(StatusText::BoardStep(report.step, report.steps, report.label) + QStringLiteral(": ")
                                   + report.outcome));
    // Only Read board fills the controls, and only with what a reply was
    // judged sure of.
    if (boardRun_->task() == BoardRun::Task::Read) {
        const QTime now = QTime::currentTime();
        for (const FieldValue &value : report.read.InOrder()) {
            WriteField(value);
            origins_.Read(value, now);
        }
    }
}

void TForm1::BoardEnded(const BoardOutcome &outcome)
{
    const BoardRun::Job &job = boardRun_->job();
    const BoardRun::Task task = job.task;
    const QString name = BoardTaskName(task);
    const int lastStep = boardRun_->Step();
    const int steps = boardRun_->Steps();
    const FieldValues &got = boardRun_->Got();
    StabilizeControls();
    ui->BoardProgress->setValue(ui->BoardProgress->maximum());
    ui->BoardProgress->setFormat(name + (outcome.end == RunEnd::Done || outcome.end == RunEnd::Differs
                                             ? QStringLiteral(": done")
                                             : (boardRun_->LineLost() ? QStringLiteral(": line lost at ")
                                                                      : QStringLiteral(": stopped at "))
                                                 + QString::number(lastStep) + QStringLiteral(" of ")
                                                 + QString::number(steps)));

    const QTime now = QTime::currentTime();
    if (outcome.written) {
        for (const FieldValue &value : FieldValuesOf(outcome.written->sent))
            origins_.Sent(value, now);
    }
    if (outcome.readBack && task != BoardRun::Task::Read) {
        for (const FieldValue &value : FieldValuesOf(*outcome.readBack))
            origins_.Confirmed(value, now);
    }

    // A lost line is told before what the run got done. Waiting for the
    // port to come back, the panel holds nothing up with a box: the loss is
    // said on the status line, in the log and in the progress area, and the
    // wait begins at once. Otherwise it is told as the specified exchange
    // tells it.
    if (boardRun_->LineLost()) {
        CloseLink(CloseReason::Lost);
        if (ui->ReopenBox->isChecked())
            trafficLog_->add(NoteEntry(QStringLiteral("Serial port connection lost")));
        else
            Dialogs::ShowError(QStringLiteral("Serial port connection lost"));
        StartWaiting();
    }

    const bool cancelled = outcome.end == RunEnd::Stopped;
    // The step that failed; the board's state is told after it, in the
    // panel's own words (a lost write's summary says it for vmuxctl).
    const QString why = outcome.stopReason.isEmpty() ? outcome.summary : outcome.stopReason;
    const auto stopped = [&](const QString &rest) {
        return cancelled ? StatusText::BoardCancelled(name, lastStep - 1, steps, rest)
                         : StatusText::BoardStopped(name, lastStep, steps, why, rest);
    };
    QString text;
    if (task == BoardRun::Task::Read) {
        QList<FieldValue> planned;
        for (const BoardField field : AllFields()) {
            if (!IsIdentity(field))
                planned << FieldValue{field, 0, {}};
        }
        text = outcome.end == RunEnd::Done
            ? StatusText::BoardRead()
            : stopped(DescribeFields(Missing(planned, got)) + QStringLiteral(" were not read"));
    } else if (outcome.readBack) {
        const QList<FieldDifference> differences = FieldDifferences(job.compared, *outcome.readBack);
        text = task == BoardRun::Task::Write ? StatusText::BoardWritten(int(differences.size()), job.leftOut, job.identity)
                                             : StatusText::BoardVerified(int(differences.size()), job.leftOut);
        ShowDifferences(name + QStringLiteral(" at ") + now.toString(QStringLiteral("HH:mm:ss")), differences);
    } else if (task == BoardRun::Task::Write && outcome.written && outcome.end != RunEnd::Refused) {
        const WrittenParts &parts = *outcome.written;
        QString rest;
        const bool began = !outcome.details.filter(QStringLiteral("partly written")).isEmpty();
        if (ContentsParts(parts.notSent).isEmpty())
            rest = QStringLiteral("every setting was answered; ")
                + DescribeFields(Missing(FieldValuesOf(job.compared), got)) + QStringLiteral(" were not verified");
        else if (began) {
            rest = PartlyWrittenNote(parts).chopped(1); // its own full stop goes
            // Kept in sight until another run starts or a click puts it
            // away: the status line moves on (a port reopened), the board
            // stays half written.
            ui->BoardProgress->setFormat(name + QStringLiteral(": partly written; write it again"));
            ui->BoardProgress->setToolTip(PartlyWrittenNote(parts) + QStringLiteral("\nClick to put this note away."));
            QPalette warning = ui->BoardProgress->palette();
            warning.setColor(QPalette::Highlight, QColor(0xc0, 0x50, 0x00));
            ui->BoardProgress->setPalette(warning);
        } else
            rest = QStringLiteral("nothing was sent");
        text = stopped(rest);
    } else if (task == BoardRun::Task::Verify) {
        text = stopped(DescribeFields(Missing(FieldValuesOf(job.compared), got)) + QStringLiteral(" were not verified"));
    } else {
        text = name + QStringLiteral(": ") + outcome.summary + QLatin1Char('.');
    }
    ShowAndNote(text);

    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        close();
    }
}

void TForm1::ShowDifferences(const QString &run, const QList<FieldDifference> &differences)
{
    if (differences.isEmpty() && !differences_)
        return;
    if (!differences_) {
        differences_ = new BoardDifferences(this);
        // Beside the panel, so the values to mend stay in sight.
        PlaceBesidePanel(differences_, QSize(320, 160));
    }
    differences_->Show(run + QStringLiteral(": ")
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
