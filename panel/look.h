#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QTabWidget;
class QWidget;

// The window's look: fonts, colours, outer size and the page control's tabs.
namespace Look {

inline const QColor Silver{192, 192, 192};
inline const QColor Red{255, 0, 0};

// `family` at `pixelSize` pixels, falling back to the system's sans font at
// the same pixel size where that family is missing.
QFont PixelFont(const QString &family, int pixelSize, bool bold = false);

// Fills the widget's background with `background`; a valid `text` colour
// replaces the window-text colour too.
void Paint(QWidget *widget, const QColor &background, const QColor &text = QColor());

// Puts a top-level window at `outer`, frame and title bar included where the
// window manager reports its frame. Until the frame is known (or without a
// window manager) the client area takes the whole size. Later resizing by
// the operator is left alone. Where `outer` does not fit in the available
// area of the screen it starts on, it is moved by FitInside, and where it is
// larger than that area it takes the area's size (its content then scrolls).
void SetOuterGeometry(QWidget *window, const QRect &outer);

// `window` no larger than `available`, then placed by FitInside.
QRect FitOnScreen(QRect window, QRect available);

// `window` where it is when it lies wholly in `available`; otherwise moved,
// its size unchanged, the least distance that brings it inside. Where it is
// wider or taller than `available`, its left or top edge goes to that of
// `available`, so the title bar stays reachable. An empty `available`
// leaves it where it is.
QRect FitInside(QRect window, QRect available);

// A place beside `panel` for a window of its own (the traffic log, the
// differences) that covers none of the panel: right of it, else below it,
// else left of it, `gap` away and aligned with its top or left edge, the
// window shrunk to the room there but never below `minimum`. Where no side
// has that room, the window overlaps the panel but stays above `bandTop`
// (the panel's bottom band, status line and buttons, in the same
// coordinates), shrunk to what is above it. All sizes are frames.
QRect PlaceBeside(QSize preferred, QSize minimum, QRect panel, int bandTop, QRect available, int gap = 8);

// Tabs no wider than their captions need, so that the four long captions
// of the page control share one row without scroll buttons.
void CompactTabs(QTabWidget *pages);

} // namespace Look
