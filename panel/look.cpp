/*
 * Builds fonts that fall back to the system font, paints widget backgrounds through the palette,
 * and works out window rectangles that fit a screen's available area or sit beside the panel.
 * SetOuterGeometry fits the rectangle with FitOnScreen, applies it, then leaves an OuterSizeKeeper
 * watching the window. Once the window manager's frame size is known, the keeper shrinks the
 * client area so frame plus client match the requested outer size, then deletes itself.
 * CompactTabs gives the tab bar a proxy style that it owns, which narrows the tab padding.
 */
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
    // The requested family comes first and the system families follow, so a missing family falls
    // back at the same pixel size.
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
    // Without auto-fill the Window colour set above would not be painted behind the widget.
    widget->setAutoFillBackground(true);
}

namespace {

// Watches a top-level window until its frame is known: each time the
// frame's size changes (the window manager decorating it), the client area
// is resized so that frame plus client make the outer size again.
class OuterSizeKeeper : public QObject {
public:
    // Parented to the window, so the keeper dies with it if it never deletes itself.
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
            // Frame is outer size minus client size; e.g. frame 816x639 around client 800x600
            // gives 16x39, so the client becomes outer minus 16x39.
            const QSize frame = window_->frameGeometry().size() - window_->size();
            // applied_ starts at 0x0, so a frameless Show changes nothing; each new frame size
            // resizes only once.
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
        // Never consumes the event; the window still handles it.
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
        // Padding of 10 pixels replaces the style's horizontal tab space.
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
    // One axis: e.g. at 1900, size 400, first 0, room 1920 gives clamp(1900, 0, 1520) = 1520; a
    // window at least as large as the room goes to first.
    const auto place = [](int at, int size, int first, int room) {
        if (size >= room)
            return first;
        return std::clamp(at, first, first + room - size);
    };
    window.moveTo(place(window.x(), window.width(), available.x(), available.width()),
                  place(window.y(), window.height(), available.y(), available.height()));
    return window;
}

QRect FitOnScreen(QRect window, QRect available)
{
    if (!available.isEmpty())
        window.setSize(window.size().boundedTo(available.size()));
    return FitInside(window, available);
}

QRect PlaceBeside(QSize preferred, QSize minimum, QRect panel, int bandTop, QRect available, int gap)
{
    if (available.isEmpty())
        return QRect(QPoint(panel.right() + 1 + gap, panel.top()), preferred);
    enum Side { Right, Below, Left };
    for (const Side side : {Right, Below, Left}) {
        QRect room = available;
        if (side == Right)
            room.setLeft(panel.right() + 1 + gap);
        else if (side == Below)
            room.setTop(panel.bottom() + 1 + gap);
        else
            room.setRight(panel.left() - 1 - gap);
        // A side narrower or shorter than `minimum` is passed over for the next.
        if (room.width() < minimum.width() || room.height() < minimum.height())
            continue;
        const QSize size = preferred.boundedTo(room.size());
        // Level with the panel's top (or left edge, below it), against it.
        const QPoint start = side == Right ? QPoint(room.left(), panel.top())
            : side == Below                ? QPoint(panel.left(), room.top())
                                           : QPoint(room.right() + 1 - size.width(), panel.top());
        return FitInside(QRect(start, size), room);
    }
    // No side has room: over the panel's upper part, never over its band.
    const int above = bandTop - gap - available.top();
    const QSize size(std::min(preferred.width(), available.width()), std::clamp(above, 1, preferred.height()));
    const QRect place = FitInside(QRect(QPoint(panel.left(), available.top()), size), available);
    // The bottom edge goes `gap` above the band, but the top never rises above the available area.
    return QRect(QPoint(place.left(), std::max(available.top(), bandTop - gap - size.height())), size);
}

void SetOuterGeometry(QWidget *window, const QRect &outer)
{
    // The screen the designed place is on; a place on no screen (a smaller
    // or missing second monitor) is brought onto the primary one.
    const QScreen *screen = QGuiApplication::screenAt(outer.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, `outer` is used unfitted.
    const QRect placed = screen ? FitOnScreen(outer, screen->availableGeometry()) : outer;
    window->move(placed.topLeft());
    window->resize(placed.size());
    new OuterSizeKeeper(window, placed.size());
}

void CompactTabs(QTabWidget *pages)
{
    auto *style = new CompactTabStyle;
    // setStyle does not take ownership, so the tab bar's parenting frees the style.
    style->setParent(pages->tabBar());
    pages->tabBar()->setStyle(style);
    pages->setUsesScrollButtons(false);
    pages->setElideMode(Qt::ElideNone);
}

} // namespace Look
