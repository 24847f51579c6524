#include "progresslines.h"

#include <QMutexLocker>

QString StepText(const StepReport &report)
{
    const int width = int(QString::number(report.steps).size());
    QString text = QStringLiteral("[%1/%2] %3 ...").arg(report.step, width).arg(report.steps).arg(report.label);
    if (!report.starting())
        text += QLatin1Char(' ') + report.outcome;
    return text;
}

namespace {

// One row of the terminal: a control character (a port's name may hold
// one) would move the cursor where the block does not expect it.
QString OneRow(QString text, int columns)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    const qsizetype room = qMax(1, columns - 1);
    if (text.size() > room) {
        qsizetype cut = room;
        if (text.at(cut).isLowSurrogate())
            --cut; // not half a character
        text.truncate(cut);
    }
    return text;
}

} // namespace

ProgressLines::ProgressLines(FILE *stream, const QStringList &ports, int columns)
    : stream_(stream), ports_(ports), stepped_(ports.size(), false), columns_(columns)
{
    for (const QString &port : ports)
        portWidth_ = qMax(portWidth_, port.size());
}

void ProgressLines::Begin()
{
    QMutexLocker lock(&mutex_);
    QString text;
    for (const QString &port : ports_)
        text += OneRow(port.leftJustified(portWidth_) + QStringLiteral(" opening"), columns_) + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream_);
    std::fflush(stream_);
}

void ProgressLines::Step(int index, const StepReport &report)
{
    QMutexLocker lock(&mutex_);
    stepped_[index] = true;
    Show(index, StepText(report));
}

void ProgressLines::Ended(int index, const QString &summary)
{
    QMutexLocker lock(&mutex_);
    if (!stepped_.at(index))
        Show(index, summary);
}

void ProgressLines::Show(int index, const QString &text)
{
    // Up to the board's row, rewrite it whole, and back down to the row
    // below the block: the cursor is always there between two updates.
    const QByteArray rows = QByteArray::number(ports_.size() - index);
    const QString line = OneRow(ports_.at(index).leftJustified(portWidth_) + QLatin1Char(' ') + text, columns_);
    const QByteArray bytes = "\x1b[" + rows + "A\r" + line.toUtf8() + "\x1b[K\x1b[" + rows + "B\r";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream_);
    std::fflush(stream_);
}
