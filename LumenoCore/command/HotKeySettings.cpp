/*
 * Matches stored mode names against the known modes and reads the trigger configuration from the
 * settings store.
 */
#include "LumenoCore/command/HotKeySettings.h"

#include "LumenoCore/app/Settings.h"

namespace lumeno {

std::optional<PasteShortcutMode> PasteShortcutModes::fromRawValue(std::string_view raw)
{
    for (const PasteShortcutMode mode : allCases) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

HotKeyConfiguration HotKeySettings::load(const platform::SettingsStore& store)
{
    const std::optional<PasteShortcutMode> mode =
        PasteShortcutModes::fromRawValue(Settings::stringValue(store, Settings::shortcutMode));
    return {
        mode.value_or(PasteShortcutMode::specialHotKey),
        Settings::integerValue(store, Settings::shortcutKeyCode),
        Settings::integerValue(store, Settings::shortcutModifiers),
    };
}

} // namespace lumeno
