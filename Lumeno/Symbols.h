// Our own symbols and the application's icon, drawn from the SVG files in the
// resources. A symbol's file paints in "currentColor", which is replaced by
// the colour asked for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace lumeno::Symbols {

// Names of the files in :/symbols, without ".svg".
inline constexpr const char* clipboard = "clipboard";
inline constexpr const char* arrowRight = "arrow-right";
inline constexpr const char* folder = "folder";
inline constexpr const char* network = "network";
inline constexpr const char* battery = "battery";
inline constexpr const char* shieldHalf = "shield-half";
inline constexpr const char* shieldCheck = "shield-check";
inline constexpr const char* checkCircle = "check-circle";
inline constexpr const char* radioOn = "radio-on";
inline constexpr const char* radioOff = "radio-off";

// The symbol `size` pixels square (logical), sharp on the screen's pixel ratio.
QPixmap pixmap(const char* name, int size, const QColor& color, qreal pixelRatio = 1.0);
// The application's icon at the sizes panels and window lists ask for.
QIcon appIcon();

} // namespace lumeno::Symbols
