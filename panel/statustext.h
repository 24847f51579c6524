#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "boardfields.h"

// The words of the status line below the receive box: one line that always
// tells the latest thing that happened on the link or to a configuration
// file. Observations only; the exchange never depends on them.
namespace StatusText {

QString PortNotOpen();                                  // a command pressed while the link is closed
QString Sent(qsizetype bytes, const QString &path);     // a command handed to the open link
QString NoReply();                                      // nothing came back in NoReplyMs
QString ReplyReceived(qsizetype bytes);                 // a chunk shown in the receive box
// A chunk shown after a setting: "OK" or "ERR" alone (a line end around it
// allowed) says what the device did with it; for any other reply, nothing.
// `unpicked` names the lists that had no item picked, so sent "-1".
QString SettingAnswered(const QByteArray &reply, const QStringList &unpicked);
// A chunk shown after the communication query, as the log shows text.
QString DeviceAnswered(const QByteArray &reply);
// A read-back applied: `written` of the values a reply of `kind` can give.
// `slot` is the slot the reply itself named (0: none). `parts` chunks came
// under the kind; only the last one is read.
QString ReadBack(qint32 kind, int slot, int written, int parts);
// A read-back whose conversion failed at `field` (nothing when the reply
// names no slot): what stood there, as the conversion error's message says.
// "Reply not read: a NUL byte where the system parameters reply has the mode."
QString ReadFailed(qint32 kind, int slot, std::optional<BoardField> field, const QString &errorMessage);

// What an error box is about, said beside it: where, and what to do.
// An open that failed: "Could not open /dev/ttyUSB9: No such device. …", from
// the box's message and its detail ("Tried <path>: <why>").
QString OpenFailed(const QString &path, const QString &message, const QString &detail);
// The baud rate box's text is no number.
QString BaudNotANumber(const QString &text);
// "Not sent: slot 3's command has an odd number of hex digits."
QString OddPayload(int slot);
// A number field that is no number: "Not sent: Mode0 Timeout is empty; type
// a number of 0 to 999." `wanted` says what to type.
QString NotANumber(const QString &caption, const QString &text, const QString &wanted);
// `parity` 0 none, 1 odd, 2 even (others: mark, space); `stopBits2` two stop bits.
QString Opened(const QString &path, quint32 baud, int parity, bool stopBits2);
QString Closed();
QString Lost();
// A network port's open under way, and given up by the operator.
QString Connecting(const QString &path);
QString ConnectStopped(const QString &path);
// Waiting for a lost port to come back, and back.
QString WaitingToReopen(const QString &path);
QString Reopened(const QString &path, double seconds);

// The Find button's caption, as the texts that send the operator to it
// name it.
QString FindCaption();
// Find. "Find: 3 of 8 ports done, 1 board found": the progress bar's text.
QString FindStep(int done, int ports, int found);
// "Finding boards on 5 ports…": the found-boards window's heading while Find goes on.
QString Finding(int ports);
// "Found 2 boards on 5 ports in 3.1 s."
QString Found(int boards, int ports, double seconds);
// "No board found on 5 ports (tried 8 baud rates): check the cable and the board's power."
QString NoneFound(int ports, int rates);
QString FindCancelled(int boards, int ports, double seconds);
// No port present and none typed.
QString NothingToFind();
// A board chosen from the list: its port and setting are in the controls.
QString FoundChosen(const QString &port, const QString &setting, bool portOpen);

// Board configuration files. `contents` is what the file holds in a few
// words; `leftOut` the values that could not go into it, each with why.
QString Saved(const QString &path, const QString &contents, const QStringList &leftOut);
// `failure` as SaveBoardFile words it: "Could not save <path>: <reason>; <what became of the old file>."
QString SaveFailed(const QString &failure);
QString Loaded(const QString &path, const QString &contents);
QString LoadRefused(const QString &path, const QString &error);

// Read board, Write board and Verify board. `task` is the button's caption.
// "7 of 19: slot 3 meter read command": the step under way.
QString BoardStep(int step, int steps, const QString &label);
QString BoardRead(); // "Read board: system parameters and 9 slots read."
// Write board on a panel that holds nothing but what the window starts with.
QString NothingToWrite();
// `differences` found on reading back; `notSent` the values the controls
// could not give, each with why; `identity` the identity was written.
QString BoardWritten(int differences, const QStringList &notSent, bool identity);
// `notCompared` as `notSent` above.
QString BoardVerified(int differences, const QStringList &notCompared);
// "Read board stopped at 7 of 19 (<why>); <rest>."
QString BoardStopped(const QString &task, int step, int steps, const QString &why, const QString &rest);
// "Read board cancelled after 7 of 19; <rest>."
QString BoardCancelled(const QString &task, int done, int steps, const QString &rest);

// How long a refused key is told before the line says again what it said.
constexpr int KeyRefusedMs = 4000;

// How long after a command the line says that nothing came back.
constexpr int NoReplyMs = 2000;

// The values a read-back reply of `kind` can write: 16 for the system
// parameters (mode, four times baud, parity and stop bits, three timeouts),
// 2 for a meter read command, 3 for a response header; 0 for other kinds.
int ReadBackValues(qint32 kind);

} // namespace StatusText
