#pragma once

#include "boardfields.h"
#include "boardjob.h"
#include "boardrun.h"
#include "boardscan.h"
#include "commands.h"
#include "exchange.h"
#include "linkopen.h"
#include "origins.h"
#include "replies.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <optional>

class BoardDifferences;
class FindRun;
class FoundBoards;
class RefusalNote;
class ReopenWatch;
class QThread;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class TComm;
class TrafficLog;
class TrafficLogWindow;

namespace Ui {
class TForm1;
}

// The panel's one window. Its handlers, named after their control and event,
// are one-liners onto the shared routines of the exchange, the link and the
// command builders; each runs behind Guarded.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TComm *Comm1 = nullptr;
    QTimer *Timer2 = nullptr;
    // Runs from a command sent until a byte comes back; when it runs out the
    // status line says that nothing came back. It observes, nothing more.
    QTimer *NoReplyTimer = nullptr;
    // True while the link opened by Button1 is open.
    bool PortOpen = false;

    Exchange &exchange() { return *exchange_; }
    // Where each board value shown came from (see Origins).
    const Origins &origins() const { return origins_; }

    // Handlers.
    void FormCreate();
    void Button1Click();
    void Button6Click();
    void Comm1ReceiveData(TComm *Sender, const char *Buffer, quint16 BufferLength);
    void Comm1RequestHangup(TComm *Sender);
    void Timer2Timer();
    void Button26Click();
    void NoReplyTimerTimer();
    void LogButtonClick();
    // Board configuration files (tform1_config.cpp): each button asks for a
    // name, then goes on as SaveTo or LoadFrom.
    void SaveButtonClick();
    void LoadButtonClick();
    // Writes the device values the controls hold (not the link settings) to
    // `path`; says on the status line what went in and what was left out.
    // False, with an error box, when the file could not be written.
    bool SaveTo(const QString &path);
    // Fills the controls from the file at `path` and sends nothing. A file
    // with any fault changes no control: false, with an error box.
    bool LoadFrom(const QString &path);

    // The whole board in one press (tform1_board.cpp): each button starts
    // its run, and while it runs reads "Cancel" and stops it after the
    // exchange under way.
    void ReadBoardButtonClick();
    void WriteBoardButtonClick();
    void VerifyBoardButtonClick();
    // Find (tform1_find.cpp): starts looking for boards, or while it looks
    // (the button reads "Cancel") stops after each port's try under way.
    void FindButtonClick();
    bool Finding() const;
    // The list of what the last Find found, once one has ended.
    FoundBoards *foundBoards() const { return found_; }
    // Waiting for a lost port to come back (tform1_reopen.cpp).
    bool WaitingToReopen() const;

    // True while Read, Write or Verify board runs.
    bool BoardRunning() const;
    // The window listing the last run's differences, once one had any.
    BoardDifferences *boardDifferences() const { return differences_; }

    // Every command sent, every chunk received and the notes between them.
    TrafficLog &trafficLog() { return *trafficLog_; }
    // The traffic log window, once LogButton has opened it.
    TrafficLogWindow *trafficLogWindow() const { return logWindow_; }

    // Command buttons (tform1_commands.cpp).
    void Button24Click(); // operation mode Set
    void Button9Click();  // master port Set
    void Button8Click();  // port A Set
    void Button10Click(); // port B Set
    void Button48Click(); // port C Set
    void Button50Click(); // mode 0 timeout Set
    void Button51Click(); // mode 1 meter polling interval Set
    void Button52Click(); // mode 1 meter read timeout Set
    void Button49Click(); // system parameters Query
    void Button53Click(); // board identity Set
    // Slots 1 to 9: command row Set and Query, header row Set and Query.
    void Button12Click(); void Button11Click(); void Button14Click(); void Button13Click();
    void Button16Click(); void Button15Click(); void Button18Click(); void Button17Click();
    void Button20Click(); void Button19Click(); void Button22Click(); void Button21Click();
    void Button5Click();  void Button27Click(); void Button25Click(); void Button7Click();
    void Button29Click(); void Button28Click(); void Button31Click(); void Button30Click();
    void Button33Click(); void Button32Click(); void Button35Click(); void Button34Click();
    void Button36Click(); void Button39Click(); void Button38Click(); void Button37Click();
    void Button41Click(); void Button40Click(); void Button43Click(); void Button42Click();
    void Button45Click(); void Button44Click(); void Button47Click(); void Button46Click();

    // Key filters: each receives the typed character and may null it.
    void COMA1KeyPress(QObject *Sender, QChar &Key);
    void COMA2KeyPress(QObject *Sender, QChar &Key);
    void COMA3KeyPress(QObject *Sender, QChar &Key);
    void COMA4KeyPress(QObject *Sender, QChar &Key);
    void COMA5KeyPress(QObject *Sender, QChar &Key);
    void COMA6KeyPress(QObject *Sender, QChar &Key);
    void COMA7KeyPress(QObject *Sender, QChar &Key);
    void COMA8KeyPress(QObject *Sender, QChar &Key);
    void COMA9KeyPress(QObject *Sender, QChar &Key);
    void COMBY11KeyPress(QObject *Sender, QChar &Key);
    void COMBY12KeyPress(QObject *Sender, QChar &Key);
    void COMBY13KeyPress(QObject *Sender, QChar &Key);
    void COMBY21KeyPress(QObject *Sender, QChar &Key);
    void COMBY22KeyPress(QObject *Sender, QChar &Key);
    void COMBY23KeyPress(QObject *Sender, QChar &Key);
    void COMBY31KeyPress(QObject *Sender, QChar &Key);
    void COMBY32KeyPress(QObject *Sender, QChar &Key);
    void COMBY33KeyPress(QObject *Sender, QChar &Key);
    void COMBY41KeyPress(QObject *Sender, QChar &Key);
    void COMBY42KeyPress(QObject *Sender, QChar &Key);
    void COMBY43KeyPress(QObject *Sender, QChar &Key);
    void COMBY51KeyPress(QObject *Sender, QChar &Key);
    void COMBY52KeyPress(QObject *Sender, QChar &Key);
    void COMBY53KeyPress(QObject *Sender, QChar &Key);
    void COMBY61KeyPress(QObject *Sender, QChar &Key);
    void COMBY62KeyPress(QObject *Sender, QChar &Key);
    void COMBY63KeyPress(QObject *Sender, QChar &Key);
    void COMBY71KeyPress(QObject *Sender, QChar &Key);
    void COMBY72KeyPress(QObject *Sender, QChar &Key);
    void COMBY73KeyPress(QObject *Sender, QChar &Key);
    void COMBY81KeyPress(QObject *Sender, QChar &Key);
    void COMBY82KeyPress(QObject *Sender, QChar &Key);
    void COMBY83KeyPress(QObject *Sender, QChar &Key);
    void COMBY91KeyPress(QObject *Sender, QChar &Key);
    void COMBY92KeyPress(QObject *Sender, QChar &Key);
    void COMBY93KeyPress(QObject *Sender, QChar &Key);
    void Edit1KeyPress(QObject *Sender, QChar &Key);
    void Edit2KeyPress(QObject *Sender, QChar &Key);
    void Edit3KeyPress(QObject *Sender, QChar &Key);

protected:
    // A close asked for while a board run goes on cancels it and closes the
    // window once it has stopped.
    void closeEvent(QCloseEvent *event) override;

private:
    void Wire();
    // Fonts, colours, icon and outer size (tform1_panel.cpp).
    void DressWindow();
    // The field at the right of the status line that always names the open
    // port and its line settings ("Closed" when none), its description as
    // its tooltip. Follows the panel state (StabilizeControls).
    void ShowPortField();
    void OpenOrCloseLink();
    // A network port's open goes on while the window stays live: given up
    // by Button1 or the window's close, or done (with the error's message
    // and detail when it failed).
    void CancelConnect();
    void ConnectDone(bool opened, const QString &message = QString(), const QString &detail = QString());
    // The link is open with `settings`: by Button1, or again after a loss.
    void LinkOpened(const LinkSettings &settings);
    void Reopened(const LinkSettings &settings);
    // The one way the link goes down: the Close button and a lost device.
    enum class CloseReason { Button, Lost };
    void CloseLink(CloseReason reason);
    // What the operator is told of the exchange: the status line.
    void WireStatus();
    void ShowStatus(const QString &text);
    // Puts a window of the panel's own (the log, the differences) beside it;
    // `minimum` is the smallest size worth putting there.
    void PlaceBesidePanel(QWidget *window, QSize minimum);
    // A filter refused `key` typed into `field`: said on the status line for
    // a few seconds (RefusalNote).
    void KeyRefused(BoardField field, QChar key);
    // The status line and a note in the traffic log.
    void ShowAndNote(const QString &text);
    // Names other programs that hold the open port too, after `before` on
    // the status line (and in the log); nothing when there are none.
    void TellOtherHolders(const QString &before);
    void WireCommands();
    // The board's fields and their controls (tform1_fields.cpp). Resolved
    // once, when the window is built; a field with no control of its kind
    // stops the program, since a reply or a file could otherwise land
    // nowhere.
    void ResolveFieldControls();
    QComboBox *ListOf(BoardField field) const; // a digit field's list
    QString TextOf(BoardField field) const;    // a text field's text (a list's shown text)
    FieldValue ValueOf(BoardField field) const;
    // A list's caption for the operator: "Master port stop bits", "Slot 3 enable".
    static QString FieldCaption(BoardField field);
    // A field as its label in the window reads: "Mode0 Timeout", "PCBSN";
    // where the window labels a row rather than the field, as FieldCaption.
    static QString ControlCaption(BoardField field);
    // One value into its control: a list by index or by item text, a field
    // by text. Shared by read-back replies and loaded files.
    void WriteField(const FieldValue &value);
    // Writes a read-back reply into the controls, in order, then raises its
    // conversion error if it has one.
    void ApplyReply(const ReplyReading &reading);
    // The values the command being built carries, for their origin once it
    // has really gone out; every Send routine sets it, queries to nothing.
    void Carrying(std::initializer_list<BoardField> fields);

    // Board configuration files (tform1_config.cpp).
    void WireConfigFile();
    bool SaveConfig(const QString &path);
    bool LoadConfig(const QString &path);

    // One routine per command family (tform1_commands.cpp); the per-button
    // handlers call these.
    void CommunicationQuerySend();
    void OperationModeSend();
    void PortSend(Port port);
    void TimeoutSend(Timeout timeout);
    void SystemParametersQuerySend();
    void MeterCommandSend(int slot);
    void MeterCommandQuerySend(int slot);
    void ResponseHeaderSend(int slot);
    void ResponseHeaderQuerySend(int slot);
    void BoardIdentitySend();

    // Read board, Write board, Verify board (tform1_board.cpp).
    void WireBoard();
    void WireReopen();
    void TryReopen();
    void WireFind();
    void StartFind();
    void ShowFindProgress();
    void FindEnded(const QList<PortScan> &scans, bool cancelled, double seconds);
    void UseFoundBoard(const PortScan &board);
    // The found-boards window, made once.
    void FoundBoardsWindow();
    void StartWaiting();
    void StopWaiting(const QString &told);
    void BoardPress(BoardRun::Task task);
    // What a run is to do with the values the controls hold; none when a
    // write would have nothing to send.
    std::optional<BoardRun::Job> BoardJobOfControls(BoardRun::Task task) const;
    void BoardProgressed(const StepReport &report);
    void BoardEnded(const BoardOutcome &outcome);
    // The differences window, opened when `differences` has any.
    void ShowDifferences(const QString &run, const QList<FieldDifference> &differences);
    // What the panel is doing, of which one at a time: every control's
    // enabled state and the captions that change follow from it alone, set
    // in StabilizeControls.
    enum class PanelState { Closed, Connecting, Open, RunningBoard, Finding, WaitingToReopen };
    PanelState State() const;
    void StabilizeControls();
    QPushButton *BoardButton(BoardRun::Task task) const;
    static QString BoardTaskName(BoardRun::Task task); // its button's caption
    // "Port C baud rate: panel 38400, board 19200" for each difference.
    QStringList DifferenceRows(const QList<FieldDifference> &differences) const;
    // A value as its control shows it: a list's item text, a field's text.
    QString ShownValue(const FieldValue &value) const;
    // A text for a control, up to its first NUL.
    static QString ControlText(const QByteArray &bytes);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<Exchange> exchange_;
    QHash<BoardField, QWidget *> fieldControls_;
    Origins origins_;
    QList<FieldValue> carrying_;
    // Where the last configuration file was saved or loaded, for the next dialog.
    QString configFolder_;
    // The device path the link was opened on, for the status line.
    QString openPath_;
    QLabel *portField_ = nullptr;
    QString portFieldShown_; // what it names now: the port and its settings
    // What a network port's open under way was asked for with.
    LinkSettings connecting_;
    // The last command sent and the lists it carried as "-1", so the status
    // line can say what an answer to it means.
    enum class SentKind { Other, Setting, CommunicationQuery };
    SentKind lastSent_ = SentKind::Other; // not the bytes: a pasted megabyte would stay
    QStringList unpickedSent_;
    TrafficLog *trafficLog_ = nullptr;
    TrafficLogWindow *logWindow_ = nullptr;
    BoardRun *boardRun_ = nullptr;
    // A close asked for while a run went on: done once it has ended.
    bool closeWhenIdle_ = false;
    RefusalNote *refusal_ = nullptr;
    BoardDifferences *differences_ = nullptr;
    FindRun *findRun_ = nullptr;
    FoundBoards *found_ = nullptr;
    ReopenWatch *reopen_ = nullptr;
};
