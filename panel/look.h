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
// the operator is left alone.
void SetOuterGeometry(QWidget *window, const QRect &outer);

// Tabs no wider than their captions need, so that the four long captions
// of the page control share one row without scroll buttons.
void CompactTabs(QTabWidget *pages);

} // namespace Look
