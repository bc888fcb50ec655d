// Shortcut keys by name, as the desktop writes them: "V", "F5", "PageUp",
// "KP_Add", ",", and whole shortcuts such as "Ctrl+Shift+V". The key codes
// are those of the settings (the V key is 9), the modifiers the bits of
// ModifierFlags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno::KeyNames {

// The name of a key code: an uppercase letter, a digit, the character of a
// punctuation key, F1 to F20, a keypad key (KP_0, KP_Add, ...), a volume key
// or a named key (Space, Return, Tab, Backspace, Escape, Delete, Insert,
// Home, End, PageUp, PageDown, Left, Right, Up, Down). Nothing for a code
// without a key.
std::optional<std::string_view> nameForKeyCode(std::int64_t keyCode);
// The key code of a name, in any case. Besides the names above, the
// desktop's other spellings of some keys are understood (Esc, Del, Ins,
// PgUp, Page_Up, Prior, Enter for Return, Comma for ",", ...).
std::optional<std::int64_t> keyCodeForName(std::string_view name);

// The named key codes as ranges, "0-9, 11-50, 53, ...".
std::string namedKeyCodeRanges();
// The key names in brief, for messages: "A to Z, 0 to 9, F1 to F20, ...".
std::string_view keyNameSummary();

struct Shortcut {
    std::int64_t keyCode;
    std::int64_t modifiers; // ModifierFlags bits
};

// Modifiers Ctrl (or Control), Alt, Shift and Super, in any case and order,
// each followed by "+", then one key name: "Ctrl+Alt+V", "shift+f5", "V".
// Spaces around the parts are allowed. Nothing for anything else.
std::optional<Shortcut> parseShortcut(std::string_view text);
// The shortcut in the same words, its modifiers in the order Ctrl, Alt,
// Shift, Super: "Ctrl+Shift+V". Bits of the mask other than those four are
// not written; a key code without a name is written "(key code N)".
std::string shortcutText(const Shortcut& shortcut);

} // namespace lumeno::KeyNames
