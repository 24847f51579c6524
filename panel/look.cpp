#include "look.h"

#include <QEvent>
#include <algorithm>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QMargins>
#include <QPalette>
#include <QProxyStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace Look {

QFont PixelFont(const QString &family, int pixelSize, bool bold)
{
    QFont font;
    QStringList families{family};
    families += QFontDatabase::systemFont(QFontDatabase::GeneralFont).families();
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void Paint(QWidget *widget, const QColor &background, const QColor &text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    if (text.isValid())
        palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

namespace {

// Watches a top-level window until its frame is known: each time the
// frame's size changes (the window manager decorating it), the client area
// is resized so that frame plus client make the outer size again.
class OuterSizeKeeper : public QObject {
public:
    OuterSizeKeeper(QWidget *window, QSize outer) : QObject(window), window_(window), outer_(outer)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::WindowStateChange:
            if (window_->windowState() != Qt::WindowNoState)
                deleteLater(); // the operator has taken over
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: {
            const QSize frame = window_->frameGeometry().size() - window_->size();
            if (frame != applied_) {
                applied_ = frame;
                window_->resize(outer_ - frame);
                if (!frame.isNull())
                    deleteLater(); // the frame is known and accounted for
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    QWidget *window_;
    QSize outer_;
    QSize applied_{0, 0};
};

class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 10;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

QRect FitInside(QRect window, QRect available)
{
    if (available.isEmpty() || available.contains(window))
        return window;
    const auto place = [](int at, int size, int first, int room) {
        if (size >= room)
            return first;
        return std::clamp(at, first, first + room - size);
    };
    window.moveTo(place(window.x(), window.width(), available.x(), available.width()),
                  place(window.y(), window.height(), available.y(), available.height()));
    return window;
}

QRect Beside(QSize size, QRect panel, QRect available, int gap)
{
    const QRect right(QPoint(panel.right() + 1 + gap, panel.top()), size);
    const QRect candidates[] = {
        right,
        QRect(QPoint(panel.left() - gap - size.width(), panel.top()), size),
        QRect(QPoint(panel.left(), panel.bottom() + 1 + gap), size),
        QRect(QPoint(panel.left(), panel.top() - gap - size.height()), size),
    };
    for (const QRect &place : candidates) {
        if (available.isEmpty() || available.contains(place))
            return place;
    }
    return FitInside(right, available);
}

void SetOuterGeometry(QWidget *window, const QRect &outer)
{
    // The screen the designed place is on; a place on no screen (a smaller
    // or missing second monitor) is brought onto the primary one.
    const QScreen *screen = QGuiApplication::screenAt(outer.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect placed = screen ? FitInside(outer, screen->availableGeometry()) : outer;
    window->move(placed.topLeft());
    window->resize(placed.size());
    new OuterSizeKeeper(window, placed.size());
}

void CompactTabs(QTabWidget *pages)
{
    auto *style = new CompactTabStyle;
    style->setParent(pages->tabBar());
    pages->tabBar()->setStyle(style);
    pages->setUsesScrollButtons(false);
    pages->setElideMode(Qt::ElideNone);
}

} // namespace Look
