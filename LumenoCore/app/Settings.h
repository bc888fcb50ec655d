// The user's settings: every setting there is, with its type, its default,
// the values it can hold and how text typed for it is read. The command line,
// the settings window, the transform and the shortcut loader read and check
// settings by this table, and the settings file reads its unquoted values by
// the same rules; nothing else is ever stored by Lumeno.
//
// Reading follows one rule: a setting that is absent, or holds a value of
// another type, reads as its default, silently. Values a setting cannot hold
// are refused where a user types them (lumeno settings set); a hand-edited
// file may still hold one, and each reader below says what it makes of it.
#pragma once

#include "LumenoCore/command/HotKeySettings.h"
#include "LumenoCore/Platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::Settings {

using platform::SettingsStore;
using platform::SettingValue;

// The names, as stored.
inline constexpr std::string_view shortcutMode = "shortcutMode";
inline constexpr std::string_view shortcutKeyCode = "shortcutKeyCode";
inline constexpr std::string_view shortcutModifiers = "shortcutModifiers";
inline constexpr std::string_view replaceEmDash = "replaceEmDash";
inline constexpr std::string_view hasCompletedOnboarding = "hasCompletedOnboarding";
// Window classes, separated by commas, in which the trigger does nothing.
inline constexpr std::string_view excludedApplications = "excludedApplications";
// A desktop notification when a press of the trigger is not transformed.
inline constexpr std::string_view showNotifications = "showNotifications";
// Clipboards larger than this many bytes are not read.
inline constexpr std::string_view clipboardSizeLimit = "clipboardSizeLimit";

// The terminal emulators of the Linux desktops: there Ctrl+Shift+V is the
// terminal's own paste and Ctrl+V a control key.
inline constexpr std::string_view defaultExcludedApplications =
    "xterm,URxvt,gnome-terminal-server,konsole,Alacritty,kitty,foot,org.wezfurlong.wezterm,xfce4-terminal,Tilix,"
    "terminator,st-256color,org.gnome.Terminal,org.kde.konsole";

enum class Type { Boolean, Integer, String };
// "boolean", "integer", "string".
std::string_view typeName(Type type);
// The type a stored value actually has.
Type typeOf(const SettingValue& value);

struct Setting {
    std::string_view name;
    Type type;
    // The default of the setting's own type; the other two fields are unused.
    bool defaultBoolean = false;
    std::int64_t defaultInteger = 0;
    std::string_view defaultString = {};

    SettingValue defaultValue() const;
};

inline constexpr std::array<Setting, 8> all = {{
    {shortcutMode, Type::String, false, 0, PasteShortcutModes::rawValue(PasteShortcutMode::specialHotKey)},
    {shortcutKeyCode, Type::Integer, false, HotKeyConfiguration::defaultSpecialKeyCode},
    {shortcutModifiers, Type::Integer, false, HotKeyConfiguration::defaultSpecialModifiers},
    {replaceEmDash, Type::Boolean, false},
    {hasCompletedOnboarding, Type::Boolean, false},
    {excludedApplications, Type::String, false, 0, defaultExcludedApplications},
    {showNotifications, Type::Boolean, false},
    {clipboardSizeLimit, Type::Integer, false, std::int64_t(32) << 20},
}};

// The entry for a name, or nullptr when the name is not one of ours.
const Setting* find(std::string_view name);

// --- Validation --------------------------------------------------------------------
// Whether the setting can hold the value: its type, and for some settings a
// range (a mode's raw value, a key code of a named key, a non-negative
// modifier mask, a positive size limit).
bool isValid(const Setting& setting, const SettingValue& value);
// What the setting can hold, in words, for a message refusing anything else.
std::string validValues(const Setting& setting);

// --- Parsing text --------------------------------------------------------------------
// "true" or "false".
std::optional<bool> parseBoolean(std::string_view text);
// A decimal integer with an optional minus sign that fits 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);
// The value the setting stores for text a user typed; nothing when it cannot
// hold it (isValid).
std::optional<SettingValue> parse(const Setting& setting, std::string_view text);
// For a name that is not one of ours: a boolean, an integer, else the text.
SettingValue parseUntyped(std::string_view text);

// A comma-separated list: its items trimmed of spaces and tabs, empty ones
// left out; and back.
std::vector<std::string> splitList(std::string_view list);
std::string joinList(const std::vector<std::string>& items);

// --- Reading ------------------------------------------------------------------------
// A setting's value, or its default when it is absent or of another type
// (the shortcut's three settings are read together by HotKeySettings::load).
bool booleanValue(const SettingsStore& store, std::string_view name);
std::int64_t integerValue(const SettingsStore& store, std::string_view name);
std::string stringValue(const SettingsStore& store, std::string_view name);
// clipboardSizeLimit in bytes; a value that is not positive reads as the
// default.
std::size_t sizeLimit(const SettingsStore& store);
// excludedApplications as a list, in the order stored.
std::vector<std::string> excludedClasses(const SettingsStore& store);

} // namespace lumeno::Settings
