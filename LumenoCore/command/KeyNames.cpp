/*
 * Maps key codes to names and back through two fixed tables, and parses and writes whole shortcuts
 * with them. Every lookup is a linear scan in which the first match wins. nameForKeyCode reads
 * only the main table, so it gives the canonical name. keyCodeForName tries the main table before
 * the aliases and ignores the case of ASCII letters. parseShortcut and shortcutText share one
 * modifier table, so text written by one reads back through the other for any named key.
 */
#include "LumenoCore/command/KeyNames.h"

#include "LumenoCore/command/HotKeySettings.h"

#include <array>

namespace lumeno::KeyNames {

namespace {

// One entry of a name table; in the alias table one code can appear several times, once for each
// spelling.
struct KeyName {
    std::int64_t code;
    std::string_view name;
};

// One name for every key code that stands for a key. The codes follow the
// physical positions of a US keyboard, which is why they are not in
// alphabetical order.
constexpr KeyName keys[] = {
    {0x00, "A"}, {0x01, "S"}, {0x02, "D"}, {0x03, "F"}, {0x04, "H"}, {0x05, "G"}, {0x06, "Z"}, {0x07, "X"},
    {0x08, "C"}, {0x09, "V"}, {0x0B, "B"}, {0x0C, "Q"}, {0x0D, "W"}, {0x0E, "E"}, {0x0F, "R"}, {0x10, "Y"},
    {0x11, "T"}, {0x12, "1"}, {0x13, "2"}, {0x14, "3"}, {0x15, "4"}, {0x16, "6"}, {0x17, "5"}, {0x18, "="},
    {0x19, "9"}, {0x1A, "7"}, {0x1B, "-"}, {0x1C, "8"}, {0x1D, "0"}, {0x1E, "]"}, {0x1F, "O"}, {0x20, "U"},
    {0x21, "["}, {0x22, "I"}, {0x23, "P"}, {0x24, "Return"}, {0x25, "L"}, {0x26, "J"}, {0x27, "'"},
    {0x28, "K"}, {0x29, ";"}, {0x2A, "\\"}, {0x2B, ","}, {0x2C, "/"}, {0x2D, "N"}, {0x2E, "M"}, {0x2F, "."},
    {0x30, "Tab"}, {0x31, "Space"}, {0x32, "`"}, {0x33, "Backspace"}, {0x35, "Escape"},
    {0x40, "F17"}, {0x41, "KP_Decimal"}, {0x43, "KP_Multiply"}, {0x45, "KP_Add"},
    {0x48, "AudioRaiseVolume"}, {0x49, "AudioLowerVolume"}, {0x4A, "AudioMute"},
    {0x4B, "KP_Divide"}, {0x4C, "KP_Enter"}, {0x4E, "KP_Subtract"}, {0x4F, "F18"}, {0x50, "F19"},
    {0x51, "KP_Equal"}, {0x52, "KP_0"}, {0x53, "KP_1"}, {0x54, "KP_2"}, {0x55, "KP_3"}, {0x56, "KP_4"},
    {0x57, "KP_5"}, {0x58, "KP_6"}, {0x59, "KP_7"}, {0x5A, "F20"}, {0x5B, "KP_8"}, {0x5C, "KP_9"},
    {0x60, "F5"}, {0x61, "F6"}, {0x62, "F7"}, {0x63, "F3"}, {0x64, "F8"}, {0x65, "F9"}, {0x67, "F11"},
    {0x69, "F13"}, {0x6A, "F16"}, {0x6B, "F14"}, {0x6D, "F10"}, {0x6F, "F12"}, {0x71, "F15"},
    {0x72, "Insert"}, {0x73, "Home"}, {0x74, "PageUp"}, {0x75, "Delete"}, {0x76, "F4"}, {0x77, "End"},
    {0x78, "F2"}, {0x79, "PageDown"}, {0x7A, "F1"}, {0x7B, "Left"}, {0x7C, "Right"}, {0x7D, "Down"},
    {0x7E, "Up"},
};

// Other spellings of the same keys: the X keysym names of the punctuation
// keys and the short forms some desktops show.
constexpr KeyName aliases[] = {
    {0x18, "equal"}, {0x1B, "minus"}, {0x1E, "bracketright"}, {0x21, "bracketleft"}, {0x27, "apostrophe"},
    {0x29, "semicolon"}, {0x2A, "backslash"}, {0x2B, "comma"}, {0x2C, "slash"}, {0x2F, "period"},
    {0x32, "grave"}, {0x24, "Enter"}, {0x35, "Esc"}, {0x75, "Del"}, {0x72, "Ins"},
    {0x74, "PgUp"}, {0x74, "Page_Up"}, {0x74, "Prior"}, {0x79, "PgDown"}, {0x79, "Page_Down"},
    {0x79, "Next"}, {0x48, "VolumeUp"}, {0x49, "VolumeDown"}, {0x4A, "VolumeMute"},
};

// A modifier bit together with the word used for it in shortcut text.
struct Modifier {
    std::int64_t bit;
    std::string_view name;
};

// In the order a shortcut is written. On Linux the flag named "command" is
// the Control key, "option" Alt and "control" the Super key.
constexpr std::array<Modifier, 4> modifiers = {{
    {ModifierFlags::control, "Ctrl"},
    {ModifierFlags::alt, "Alt"},
    {ModifierFlags::shift, "Shift"},
    {ModifierFlags::super, "Super"},
}};

// Only ASCII A to Z are folded; every other byte, including those of UTF-8 sequences, is compared
// as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // The lengths are checked first, so the loop below can index both views at the same position.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::int64_t> modifierForName(std::string_view name)
{
    // Control is accepted as a longer spelling of Ctrl; the table keeps Ctrl, so shortcutText
    // writes the short form.
    if (equalIgnoringCase(name, "Control"))
        return ModifierFlags::control;
    for (const Modifier& modifier : modifiers) {
        if (equalIgnoringCase(name, modifier.name))
            return modifier.bit;
    }
    return std::nullopt;
}

std::string_view trimSpaces(std::string_view s)
{
    // Only the space character is trimmed; a tab around a part leaves the name unknown.
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<std::string_view> nameForKeyCode(std::int64_t keyCode)
{
    // Only the main table is searched, so an alias is never returned as a name.
    for (const KeyName& key : keys) {
        if (key.code == keyCode)
            return key.name;
    }
    return std::nullopt;
}

std::optional<std::int64_t> keyCodeForName(std::string_view name)
{
    for (const KeyName& key : keys) {
        if (equalIgnoringCase(name, key.name))
            return key.code;
    }
    // Aliases are tried only after every main name; several of them can share a code, as PgUp,
    // Page_Up and Prior do for 0x74.
    for (const KeyName& alias : aliases) {
        if (equalIgnoringCase(name, alias.name))
            return alias.code;
    }
    return std::nullopt;
}

std::string namedKeyCodeRanges()
{
    std::string out;
    std::int64_t code = 0;
    // Codes 0 to 127 are scanned, and each run of consecutive named codes becomes one range.
    // Example: 0x00 to 0x09 are named and 0x0A is not, so the text starts "0-9, 11-51", and a lone
    // code such as 53 is written without a dash.
    while (code < 128) {
        if (!nameForKeyCode(code)) {
            ++code;
            continue;
        }
        std::int64_t last = code;
        // The run grows while the next code has a name; codes beyond the table have none, so the
        // scan always stops.
        while (nameForKeyCode(last + 1))
            ++last;
        if (!out.empty())
            out += ", ";
        out += std::to_string(code);
        if (last > code)
            out += "-" + std::to_string(last);
        code = last + 1;
    }
    return out;
}

std::string_view keyNameSummary()
{
    return "A to Z, 0 to 9, F1 to F20, the punctuation keys (- = [ ] ; ' \\ , . / `), Space, Return, Tab, "
           "Backspace, Escape, Delete, Insert, Home, End, PageUp, PageDown, Left, Right, Up, Down, KP_0 to KP_9, "
           "KP_Decimal, KP_Add, KP_Subtract, KP_Multiply, KP_Divide, KP_Equal, KP_Enter, AudioRaiseVolume, "
           "AudioLowerVolume and AudioMute";
}

std::optional<Shortcut> parseShortcut(std::string_view text)
{
    // Modifiers are combined with OR, so a repeated modifier is accepted and counts once.
    Shortcut shortcut{0, 0};
    while (true) {
        const std::size_t plus = text.find('+');
        const std::string_view part = trimSpaces(text.substr(0, plus));
        // The text after the last '+' must be a key name. "Ctrl+" leaves an empty part, which
        // matches no name. Example: "shift + f5" gives the Shift bit and then key F5 (0x60).
        if (plus == std::string_view::npos) {
            const std::optional<std::int64_t> code = keyCodeForName(part);
            if (!code)
                return std::nullopt;
            shortcut.keyCode = *code;
            return shortcut;
        }
        // Every part before a '+' must be a modifier; a key name in that place makes the whole
        // parse fail.
        const std::optional<std::int64_t> bit = modifierForName(part);
        if (!bit)
            return std::nullopt;
        shortcut.modifiers |= *bit;
        text.remove_prefix(plus + 1);
    }
}

std::string shortcutText(const Shortcut& shortcut)
{
    std::string out;
    // Modifiers are written in the table's order whatever the mask holds, so Control|Shift with
    // code 9 gives "Ctrl+Shift+V".
    for (const Modifier& modifier : modifiers) {
        if (shortcut.modifiers & modifier.bit) {
            out += modifier.name;
            out += '+';
        }
    }
    if (const std::optional<std::string_view> name = nameForKeyCode(shortcut.keyCode))
        out += *name;
    else
        out += "(key code " + std::to_string(shortcut.keyCode) + ")";
    return out;
}

} // namespace lumeno::KeyNames
