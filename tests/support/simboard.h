#pragma once

// The board a simulator holds, as the tests of vmuxctl against vmux-sim see
// it: its state line read into a board configuration (the expectation every
// file and every written board is compared with), the factory board, files
// to write, and what a run printed about each port.

#include "boardconfig.h"
#include "ctlprogram.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The state line of a factory-fresh simulator (its control line "state").
inline const QByteArray FactoryState =
    "MOD:1 BAZ:300 BAA:300 BAB:120 BAC:410 OTM:010 RTM:050 ODM:020 "
    "COM1:1,0103000000044409,010308 COM2:0,020300000004443A,020308 COM3:0,03030000000445EB,030308 "
    "COM4:0,040300000004445C,040308 COM5:0,050300000004458D,050308 COM6:0,06030000000445BE,060308 "
    "COM7:0,070300000004446F,070308 COM8:0,0803000000044490,080308 COM9:0,0903000000044541,090308 "
    "PCBSN:00000000,001";

// vmuxctl's --timeout for a board that never answers: each try and each
// wait for a late reply would otherwise take the default second, and how
// long it waits is not what those rows check. Long enough for a board that
// does answer in the same run.
inline const QString ShortTimeout = QStringLiteral("300");

// The simulator's state line read independently of the program.
BoardConfig ConfigFromState(const QByteArray &state);
BoardConfig WithoutIdentity(BoardConfig config);
// A file's text parsed by the program's own reader; empty when refused.
std::optional<BoardConfig> ParseConfig(const QByteArray &json);
QByteArray ReadAll(const QString &name);
// `text` written to `name` in `dir`; its path.
QString WriteText(const QTemporaryDir &dir, const QString &name, const QByteArray &text);
// The factory state with some of its tokens replaced ("BAC:410" -> "BAC:510").
QByteArray FactoryWith(const QList<QPair<QByteArray, QByteArray>> &changes);
// A file of the settings the factory board holds, the system parameters and the slots asked for.
QByteArray FactoryFile(bool systemParameters, const QList<int> &slotNumbers);
// Changes in every part a file can hold, each one away from the factory value.
BoardConfig Edited(BoardConfig config);
// The parts of `file` the device holds, in the words of a write's "sent" list.
QStringList PartsHeld(const BoardConfig &file, const BoardConfig &held);
QStringList JsonStrings(const QJsonValue &value);
// The lock files Qt keeps for a port it holds, wherever they are: under the
// device's name, whatever link the port was named by.
QStringList LockFiles(const QString &port);
// The lines of a run's output that begin with "<port>: ".
QStringList ResultLines(const CtlRun &run, const QString &port);
