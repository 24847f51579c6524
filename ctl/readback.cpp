/*
 * Judges a board's read-back reply for each of the three reply kinds. Each public function picks
 * the fault to report for missing values and passes the reply to Judge. Judge reads the reply with
 * ReadReply, then checks in turn for a wrong slot, missing fields, a value cut short and values
 * ReadFields leaves out. The values read are kept even when a check fails; ok is set only when
 * every check passes.
 */
#include "readback.h"

#include "configfields.h"
#include "replies.h"
#include "replykind.h"

namespace {

// The reading's own faults first, then whether anything is missing, then the
// values through the same table the panel's Save uses, so a value a file
// cannot hold is a fault here too.
ReadBackJudgement Judge(qint32 kind, const QByteArray &reply, const QString &missingFault, int slot = 0)
{
    ReadBackJudgement judgement;
    const ReplyReading reading = ReadReply(kind, reply);
    // Applied before any check, so a rejected judgement still carries what the reply said.
    judgement.values.Apply(reading.values);
    if (reading.error) {
        judgement.fault = QStringLiteral("unreadable: ") + *reading.error;
        return judgement;
    }
    // Slot 0, the system parameters' default, skips this check, and only the first value's slot is
    // compared.
    if (slot > 0 && !reading.values.isEmpty() && reading.values.first().field.slot() != slot) {
        judgement.fault = QStringLiteral("a reply for slot %1").arg(reading.values.first().field.slot());
        return judgement;
    }
    QStringList missing;
    for (const BoardField field : ReplyFields(kind, slot)) {
        if (!judgement.values.Has(field))
            missing << FieldName(field);
    }
    if (!missing.isEmpty()) {
        // An empty missingFault lists the missing fields by name; the slot judges always pass one,
        // so for them a missing field is reported as a missing marker.
        judgement.fault = missingFault.isEmpty() ? QStringLiteral("no value for ") + missing.join(QStringLiteral(", "))
                                                 : missingFault;
        return judgement;
    }
    if (reading.cutShort) {
        judgement.fault = QStringLiteral("a value cut short");
        return judgement;
    }
    const ConfigFromFields read = ReadFields(judgement.values);
    if (!read.leftOut.isEmpty()) {
        judgement.fault = QStringLiteral("not a value a board holds: ") + read.leftOut.join(QStringLiteral(", "));
        return judgement;
    }
    judgement.ok = true;
    return judgement;
}

} // namespace

ReadBackJudgement JudgeSystemParameters(const QByteArray &reply)
{
    QStringList markers{QStringLiteral("MOD:")};
    for (const Port port : Ports)
        markers << QLatin1StringView(PortKey(port));
    for (const Timeout timeout : Timeouts)
        markers << QLatin1StringView(TimeoutKey(timeout));
    QStringList missing;
    // Each marker is found by substring anywhere in the reply, so neither its position nor its
    // order is checked.
    const QString text = QString::fromLatin1(reply);
    for (const QString &marker : markers) {
        if (!text.contains(marker))
            missing << marker;
    }
    const QString fault = missing.isEmpty() ? QString() : QStringLiteral("no %1 marker").arg(missing.join(QStringLiteral(", ")));
    return Judge(ReplyKind::SystemParams, reply, fault);
}

ReadBackJudgement JudgeMeterCommand(int slot, const QByteArray &reply)
{
    // For slot 3 the fault reads "no COMR03: marker".
    return Judge(ReplyKind::MeterCommand, reply, QStringLiteral("no COMR0%1: marker").arg(slot), slot);
}

ReadBackJudgement JudgeResponseHeader(int slot, const QByteArray &reply)
{
    return Judge(ReplyKind::ResponseHeader, reply, QStringLiteral("no COMP0%1: marker").arg(slot), slot);
}
