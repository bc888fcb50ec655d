// What every window shares of its look and keys: sizes that grow with the
// desktop's font, colours taken from the desktop's palette (light or dark),
// the keyboard focus ring, and the keys that close a window.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

namespace lumeno::Look {

// The font size the fixed sizes of the windows are made for.
inline constexpr qreal referencePointSize = 10.0;

// How much larger than the reference the font is; never below 1, so that a
// small font keeps the designed sizes.
qreal fontScale(const QFont& font);
// A length designed for the reference font, grown with the font.
int scaled(int length, const QFont& font);

// Whether the palette is a dark colour scheme (light text on a dark window).
bool isDark(const QPalette& palette);
// The colour of error messages, readable on the palette's window colour.
QColor errorColour(const QPalette& palette);
// The contrast ratio of two colours, 1 to 21, as WCAG defines it.
qreal contrast(const QColor& a, const QColor& b);

// The keyboard focus ring: shown only when the keyboard moved the focus, as
// the desktop's styles do.
bool hasKeyboardFocus(const QWidget* widget);
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);

// Escape and Ctrl+W (the desktop's Close key) close the window.
void closeOnEscape(QWidget* window);

} // namespace lumeno::Look
