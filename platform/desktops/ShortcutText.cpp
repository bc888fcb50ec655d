/*
 * Turns a KeyCombination into the text each desktop's shortcut syntax expects, and into Qt's
 * integer form and back into words. Every writer first resolves the key code to a keysym through
 * keyName() and gives nothing when that fails. The modifier prefix comes from modifiers(), which
 * lists the set flags in a fixed super, alt, control, shift order under each syntax's own names,
 * so the writers differ only in names and separators.
 */
#include "platform/desktops/ShortcutText.h"

#include "LumenoCore/command/HotKeySettings.h"
#include "platform/x11/X11KeyCodes.h"

#include <cctype>
#include <utility>

namespace lumeno::platform::desktops::ShortcutText {

namespace {

// The modifiers in the order each syntax lists them.
constexpr std::int64_t order[] = {ModifierFlags::super, ModifierFlags::alt, ModifierFlags::control,
                                  ModifierFlags::shift};

// Appends each set modifier's name followed by the separator, so a non-empty result always ends
// with it: Control and Shift with "+" give "Ctrl+Shift+" for sway. `names` must hold four entries
// in the order of `order`.
std::string modifiers(const KeyCombination& key, const char* const names[4], const char* separator)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        if (key.modifiers & order[i])
            text += std::string(names[i]) + separator;
    return text;
}

} // namespace

std::optional<std::string> keyName(std::int64_t keyCode)
{
    const std::optional<std::uint32_t> keysym = x11::keysymForKeyCode(keyCode);
    if (!keysym)
        return std::nullopt;
    const std::uint32_t k = *keysym;
    // Lower-case letters and digits are their own keysym, so the character is the name; a
    // capital-letter keysym is folded to lower case, so both give "v".
    if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9'))
        return std::string(1, char(k));
    if (k >= 'A' && k <= 'Z')
        return std::string(1, char(std::tolower(int(k))));
    if (k >= 0xffbe && k <= 0xffd1) {  // F1 to F20
        std::string name(1, 'F');
        // Counts from F1: keysym 0xffc2 gives 0xffc2 - 0xffbe + 1 = 5, so "F5".
        name += std::to_string(k - 0xffbe + 1);
        return name;
    }
    static const std::pair<std::uint32_t, const char*> punctuation[] = {
        {' ', "space"},      {',', "comma"},        {'.', "period"},        {'/', "slash"},
        {';', "semicolon"},  {'\'', "apostrophe"},  {'[', "bracketleft"},   {']', "bracketright"},
        {'\\', "backslash"}, {'-', "minus"},        {'=', "equal"},         {'`', "grave"},
    };
    for (const auto& [symbol, name] : punctuation)
        if (k == symbol)
            return name;
    return std::nullopt;
}

std::optional<std::string> portalTrigger(const KeyCombination& key)
{
    static const char* const names[] = {"LOGO", "ALT", "CTRL", "SHIFT"};
    const auto name = keyName(key.keyCode);
    return name ? std::optional(modifiers(key, names, "+") + *name) : std::nullopt;
}

std::optional<std::string> swayBinding(const KeyCombination& key)
{
    static const char* const names[] = {"Mod4", "Mod1", "Ctrl", "Shift"};
    const auto name = keyName(key.keyCode);
    return name ? std::optional(modifiers(key, names, "+") + *name) : std::nullopt;
}

std::optional<std::string> gnomeBinding(const KeyCombination& key)
{
    static const char* const names[] = {"<Super>", "<Alt>", "<Control>", "<Shift>"};
    const auto name = keyName(key.keyCode);
    return name ? std::optional(modifiers(key, names, "") + *name) : std::nullopt;
}

std::optional<std::string> hyprlandBinding(const KeyCombination& key)
{
    static const char* const names[] = {"SUPER", "ALT", "CTRL", "SHIFT"};
    const auto name = keyName(key.keyCode);
    if (!name)
        return std::nullopt;
    // Hyprland separates modifiers with spaces and the key with a comma, so the trailing space is
    // dropped: "CTRL SHIFT " becomes "CTRL SHIFT", giving "CTRL SHIFT, v"; with no modifiers the
    // result is ", v".
    std::string mods = modifiers(key, names, " ");
    if (!mods.empty())
        mods.pop_back();
    return mods + ", " + *name;
}

std::string describe(const KeyCombination& key)
{
    static const char* const names[] = {"Super", "Alt", "Control", "Shift"};
    const auto name = keyName(key.keyCode);
    // Unlike the binding writers, this always returns text: an unnamed key falls back to its
    // number ("key code 42"), and a one-character name is upper-cased, so "v" reads "V" while "F5"
    // and "comma" stay as they are.
    std::string text = name ? *name : "key code " + std::to_string(key.keyCode);
    if (text.size() == 1)
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return modifiers(key, names, "+") + text;
}

namespace {

constexpr int qtShift = 0x02000000, qtControl = 0x04000000, qtAlt = 0x08000000, qtMeta = 0x10000000;
constexpr int qtF1 = 0x01000030;

} // namespace

std::optional<int> qtKey(const KeyCombination& key)
{
    const std::optional<std::uint32_t> keysym = x11::keysymForKeyCode(key.keyCode);
    // A key is accepted only when keyName() also names it, so Qt numbers exist for the same keys
    // the other writers handle.
    if (!keysym || !keyName(key.keyCode))
        return std::nullopt;
    // Qt numbers letters by their capital, and the rest of ASCII as is.
    int code = int(*keysym);
    if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    else if (*keysym >= 0xffbe && *keysym <= 0xffd1)
        code = qtF1 + int(*keysym - 0xffbe);
    int modifiers = 0;
    if (key.modifiers & ModifierFlags::shift)
        modifiers |= qtShift;
    if (key.modifiers & ModifierFlags::control)
        modifiers |= qtControl;
    if (key.modifiers & ModifierFlags::alt)
        modifiers |= qtAlt;
    if (key.modifiers & ModifierFlags::super)
        modifiers |= qtMeta;
    // The modifier bits lie above the key code: Control+Shift+v gives 0x04000000 | 0x02000000 |
    // 0x56 = 0x06000056.
    return modifiers | code;
}

std::optional<std::string> describeQtKey(int key)
{
    // Masks off the modifier bits, which start at 0x02000000, and keeps the key code; the
    // modifiers are then read from `key` itself, in the same super, alt, control, shift order.
    const int code = key & 0x01ffffff;
    std::string name;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        name = std::string(1, char(code));
    else if (code >= qtF1 && code < qtF1 + 20)
    {
        name = 'F';
        name += std::to_string(code - qtF1 + 1);
    }
    else if (code > ' ' && code < 0x7f)
        name = std::string(1, char(code));
    else
        return std::nullopt;
    std::string text;
    if (key & qtMeta)
        text += "Super+";
    if (key & qtAlt)
        text += "Alt+";
    if (key & qtControl)
        text += "Control+";
    if (key & qtShift)
        text += "Shift+";
    return text + name;
}

} // namespace lumeno::platform::desktops::ShortcutText
