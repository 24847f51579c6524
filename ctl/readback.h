#pragma once

#include "boardfields.h"

#include <QByteArray>
#include <QString>

// A read-back reply judged for a program that must be sure of every value:
// the panel's own reading, then the checks the panel leaves to the eye.
struct ReadBackJudgement {
    bool ok = false;
    FieldValues values; // what the reply said
    QString fault;      // why it is not taken: "no BAA: marker", ...
};

// "PPPPPP#QX1#": mode, four ports and three time-outs, every one present,
// whole and in range.
ReadBackJudgement JudgeSystemParameters(const QByteArray &reply);
// "PPPPPP#COMR0k#": slot `slot`'s enable and command, the command as long as
// its count says.
ReadBackJudgement JudgeMeterCommand(int slot, const QByteArray &reply);
// "PPPPPP#COMP0k#": slot `slot`'s three header bytes.
ReadBackJudgement JudgeResponseHeader(int slot, const QByteArray &reply);
