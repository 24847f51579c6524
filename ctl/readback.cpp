#include "readback.h"

#include "replykind.h"

#include <QRegularExpression>

namespace {

// The reading's own faults first, then whether anything is missing, then the
// values through the same table the panel's Save uses, so a value a file
// cannot hold is a fault here too.
ReadBackJudgement Judge(qint32 kind, const QByteArray &reply, const QStringList &expected,
                        const QString &missingFault, int slot = 0)
{
    ReadBackJudgement judgement;
    const ReplyReading reading = ReadReply(kind, reply);
    judgement.values.Apply(reading.writes);
    if (reading.error) {
        judgement.fault = QStringLiteral("unreadable: ") + *reading.error;
        return judgement;
    }
    if (slot > 0 && !reading.writes.isEmpty()) {
        // Slot replies name their slot in every control ("COMEN4", "COMBY41").
        const QString first = reading.writes.first().control;
        static const QRegularExpression slotOf(QStringLiteral("^(COMEN|COMBY)(\\d)"));
        const auto match = slotOf.match(first);
        if (match.hasMatch() && match.captured(2).toInt() != slot) {
            judgement.fault = QStringLiteral("a reply for slot %1").arg(match.captured(2));
            return judgement;
        }
    }
    QStringList missing;
    for (const QString &control : expected) {
        if (!judgement.values.index.contains(control) && !judgement.values.text.contains(control))
            missing << control;
    }
    if (!missing.isEmpty()) {
        judgement.fault = missingFault.isEmpty() ? QStringLiteral("no value for ") + missing.join(QStringLiteral(", "))
                                                 : missingFault;
        return judgement;
    }
    if (reading.cutShort) {
        judgement.fault = QStringLiteral("a value cut short");
        return judgement;
    }
    const ConfigFromControls read = ReadControls(judgement.values);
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
    static const QStringList markers{QStringLiteral("MOD:"), QStringLiteral("BAZ:"), QStringLiteral("BAA:"),
                                     QStringLiteral("BAB:"), QStringLiteral("BAC:"), QStringLiteral("OTM:"),
                                     QStringLiteral("RTM:"), QStringLiteral("ODM:")};
    QStringList controls{QStringLiteral("ComboBox7")};
    for (const PortControlNames &port : PortControls)
        controls << QLatin1StringView(port.baud) << QLatin1StringView(port.parity) << QLatin1StringView(port.stop);
    for (const TimeoutControlNames &timeout : TimeoutControls)
        controls << QLatin1StringView(timeout.edit);
    QStringList missing;
    const QString text = QString::fromLatin1(reply);
    for (const QString &marker : markers) {
        if (!text.contains(marker))
            missing << marker;
    }
    const QString fault = missing.isEmpty() ? QString() : QStringLiteral("no %1 marker").arg(missing.join(QStringLiteral(", ")));
    return Judge(ReplyKind::SystemParams, reply, controls, fault);
}

ReadBackJudgement JudgeMeterCommand(int slot, const QByteArray &reply)
{
    const QStringList controls{QStringLiteral("COMEN%1").arg(slot), QStringLiteral("COMA%1").arg(slot)};
    return Judge(ReplyKind::MeterCommand, reply, controls, QStringLiteral("no COMR0%1: marker").arg(slot), slot);
}

ReadBackJudgement JudgeResponseHeader(int slot, const QByteArray &reply)
{
    QStringList controls;
    for (int j = 1; j <= 3; ++j)
        controls << QStringLiteral("COMBY%1%2").arg(slot).arg(j);
    return Judge(ReplyKind::ResponseHeader, reply, controls, QStringLiteral("no COMP0%1: marker").arg(slot), slot);
}
