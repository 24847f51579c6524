#pragma once

#include "boardfields.h"
#include "replykind.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// The command texts the panel sends, built from plain values. Every builder
// returns the exact bytes for the wire: no line end, no terminating zero.
// Reading the controls, storing the reply kind and sending are the caller's.

// ---------------------------------------------------------------------------
// Value forms. Each is written here once; the builders below use them.

// A list's selected index as decimal text; "-1" when no item is selected.
QByteArray IndexText(int index);

// Baud, parity and stop-bit indexes joined without separator. An unselected
// list gives "-1" in its place, so the value may be longer than 3 characters.
QByteArray LineSettingsDigits(int baud, int parity, int stop);

// The text put through StrToInt (throws EConvertError), then written with
// at least 3 (resp. 8) digits, zero-filled. More digits are kept; a negative
// value is "-" followed by the zero-filled magnitude ("-5" -> "-005").
QByteArray ThreeDigitNumber(const QString &text);
QByteArray EightDigitNumber(const QString &text);

// A payload's character count n as the text of n / 10 followed by the text
// of n % 10: 0 -> "00", 8 -> "08", 16 -> "16", 100 -> "100".
QByteArray PayloadCount(qsizetype n);

// A pasted field text as wire bytes: every character one byte of Latin-1, a
// character beyond Latin-1 (a surrogate pair counts as one character, a lone
// surrogate too) one "?". Plain ASCII passes unchanged.
QByteArray WireText(const QString &text);

// ---------------------------------------------------------------------------
// Reply kinds each family leaves in PendingReply.
//
// Where the store falls matters only when a press fails:
// - timeout settings store 100 before the field is converted, so a bad field
//   leaves PendingReply at 100;
// - the board identity setting and the meter read command setting store
//   only once the text is built, so a bad number or an odd payload leaves
//   PendingReply as it was;
// - every other family cannot fail.

inline constexpr qint32 CommunicationQueryKind = ReplyKind::Plain;
inline constexpr qint32 OperationModeSettingKind = ReplyKind::Plain;
inline constexpr qint32 PortSettingKind = ReplyKind::Plain;
inline constexpr qint32 TimeoutSettingKind = ReplyKind::Plain;
inline constexpr qint32 SystemParametersQueryKind = ReplyKind::SystemParams;
inline constexpr qint32 MeterCommandSettingKind = ReplyKind::SlotAck;
inline constexpr qint32 MeterCommandQueryKind = ReplyKind::MeterCommand;
inline constexpr qint32 ResponseHeaderSettingKind = ReplyKind::SlotAck;
inline constexpr qint32 ResponseHeaderQueryKind = ReplyKind::ResponseHeader;
inline constexpr qint32 BoardIdentitySettingKind = ReplyKind::Plain;

// The one validation message; shown in a modal box when a meter read
// command payload has an odd number of characters.
inline constexpr char OddPayloadMessage[] = "Data payload requires even byte count";

// True for a setting: a command that begins "TOWRAV#", and the board
// identity setting.
bool IsSetting(const QByteArray &command);

// ---------------------------------------------------------------------------
// Builders, one per family.

// "PPPPPP#VAR#"
QByteArray CommunicationQuery();

// "TOWRAV#MOD:" index text "#"; modeIndex is ComboBox7's selected index.
QByteArray OperationModeSetting(int modeIndex);

// "TOWRAV#BAZ:" line-settings digits "#" (BAA, BAB, BAC for ports A to C).
QByteArray PortSetting(Port port, int baudIndex, int parityIndex, int stopIndex);

// "TOWRAV#OTM:" three-digit number "#" (RTM, ODM for the mode 1 fields).
// Throws EConvertError naming fieldText when it is no integer.
QByteArray TimeoutSetting(Timeout timeout, const QString &fieldText);
// The same from a number already converted.
QByteArray TimeoutSetting(Timeout timeout, qint32 value);

// "PPPPPP#QX1#"
QByteArray SystemParametersQuery();

// True when the payload goes out as an even number of bytes (characters as
// WireText counts them, so a pasted non-BMP character counts once).
bool PayloadLengthIsEven(const QString &payload);

// "TOWRAV#COMW" k ":" index text "," payload count, payload "#", slot k in
// 1..9. An odd payload builds nothing: the result is empty and the caller
// shows OddPayloadMessage. The count is that of the bytes sent.
std::optional<QByteArray> MeterCommandSetting(int slot, int enableIndex, const QString &payload);

// "PPPPPP#COMR0" k "#"
QByteArray MeterCommandQuery(int slot);

// "TOWRAV#COMP0" k ":" b1 b2 b3 "#": the three texts as they stand, whatever
// their length, joined without separator.
QByteArray ResponseHeaderSetting(int slot, const QString &b1, const QString &b2, const QString &b3);

// "PPPPPP#COMP0" k "#"
QByteArray ResponseHeaderQuery(int slot);

// "PPPPPP#PCBSN:" eight-digit number "," three-digit number "#". PCBSN is
// converted first, then the inspector text (JIANZHI's text, not its index);
// throws EConvertError naming the first text that is no integer.
QByteArray BoardIdentitySetting(const QString &pcbsn, const QString &inspectorText);
// The same from numbers already converted.
QByteArray BoardIdentitySetting(qint32 serial, qint32 inspector);
