// The trigger combination written the way each desktop reads shortcuts: the
// desktop portal's preferred trigger, sway's bindsym, GNOME's accelerators,
// Hyprland's bind, and words for a user. The key codes are the shortcut
// numbering (V is 9), the modifiers ModifierFlags bits.
#pragma once

#include "LumenoCore/Platform.h"

#include <optional>
#include <string>

namespace lumeno::platform::desktops::ShortcutText {

// The key's keysym name ("v", "F5", "comma"); nothing for keys without one
// here (letters, digits, function keys and the common punctuation have one).
std::optional<std::string> keyName(std::int64_t keyCode);

// "CTRL+SHIFT+v", as the XDG shortcuts specification writes triggers.
std::optional<std::string> portalTrigger(const KeyCombination& key);
// "Ctrl+Shift+v"
std::optional<std::string> swayBinding(const KeyCombination& key);
// "<Control><Shift>v"
std::optional<std::string> gnomeBinding(const KeyCombination& key);
// "CTRL SHIFT, v"
std::optional<std::string> hyprlandBinding(const KeyCombination& key);
// "Control+Shift+V", for messages.
std::string describe(const KeyCombination& key);

// The combination as Qt numbers a key with its modifiers, as KDE's shortcut
// service (kglobalaccel) stores it: Control+Shift+V is 0x04000000 |
// 0x02000000 | 0x56.
std::optional<int> qtKey(const KeyCombination& key);
// Such a number in words ("Control+Shift+V"); nothing for a key outside the
// keys keyName() knows.
std::optional<std::string> describeQtKey(int key);

} // namespace lumeno::platform::desktops::ShortcutText
