#include "refusalnote.h"

#include "statustext.h"

#include <QLabel>
#include <QTimer>

RefusalNote::RefusalNote(QLabel *line, std::function<void(const QString &)> show, QObject *parent)
    : QObject(parent), line_(line), show_(std::move(show)), timer_(new QTimer(this))
{
    timer_->setObjectName(QStringLiteral("KeyRefusedTimer"));
    timer_->setSingleShot(true);
    timer_->setInterval(StatusText::KeyRefusedMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Only if nothing else was said meanwhile.
        if (line_->text() == refusal_)
            show_(before_);
    });
}

void RefusalNote::Tell(const QString &text)
{
    // A refusal after a refusal keeps what was there before the first.
    if (!timer_->isActive() || line_->text() != refusal_)
        before_ = line_->text();
    refusal_ = text;
    show_(text);
    timer_->start();
}
