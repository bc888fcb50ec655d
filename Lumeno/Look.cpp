/*
 * Small helpers shared by the windows: sizing relative to the font, colours derived from the
 * palette, a WCAG contrast ratio, the keyboard focus ring and the close shortcuts.
 */
#include "Lumeno/Look.h"

#include <QFontInfo>
#include <QKeySequence>
#include <QPainter>
#include <QPen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumeno::Look {

qreal fontScale(const QFont& font)
{
    // QFontInfo reports the size of the font actually matched, not the one requested. Example: 12
    // points gives 1.2, so scaled(380) is 456; 8 points gives 1.
    const qreal points = QFontInfo(font).pointSizeF();
    return std::max<qreal>(1.0, points / referencePointSize);
}

int scaled(int length, const QFont& font) { return int(std::lround(length * fontScale(font))); }

bool isDark(const QPalette& palette)
{
    // A window colour darker than its text colour counts as a dark scheme.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor errorColour(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xF2, 0x8B, 0x82) : QColor(0xB3, 0x26, 0x1E);
}

qreal contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Each sRGB channel is linearised before weighting; black against white gives (1 + 0.05) /
        // (0 + 0.05) = 21.
        const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool hasKeyboardFocus(const QWidget* widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 2));
    // Inset by one pixel so the two-pixel pen stays inside rect.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void closeOnEscape(QWidget* window)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window);
        // Each shortcut is parented to the window and limited to it, so it closes only its own
        // window and is destroyed along with it.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

} // namespace lumeno::Look
