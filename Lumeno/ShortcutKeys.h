// The shortcut as the windows show and record it: the configured trigger in
// the desktop's words ("Ctrl+Shift+V"), and a key press turned into a
// shortcut of the settings' numbering (the V key is 9), as the settings
// window's recorder needs it.
#pragma once

#include "LumenoCore/command/KeyNames.h"
#include "LumenoCore/Platform.h"

#include <QKeySequence>
#include <QString>

#include <optional>

namespace lumeno::ShortcutKeys {

// The configured special shortcut.
KeyNames::Shortcut configured(const platform::SettingsStore& settings);
// What the user presses to transform and paste: the special shortcut, or
// Ctrl+V in override mode.
QString triggerText(const platform::SettingsStore& settings);
// The same as a key sequence, for a menu entry's key hint.
QKeySequence triggerKeySequence(const platform::SettingsStore& settings);
QString text(const KeyNames::Shortcut& shortcut);

// One press while recording.
struct Press {
    enum class Kind {
        modifierOnly,  // a modifier key alone: the recording goes on
        cancel,        // Escape without modifiers
        shortcut,      // a usable shortcut
        noModifier,    // a key other than a function key without Ctrl, Alt or Super
        unknownKey,    // a key without a name in the settings' numbering
    } kind;
    KeyNames::Shortcut shortcut{};
};
// `key` is Qt's key code of the press and `modifiers` its modifiers; shifted
// punctuation is read as the key that carries it on a US keyboard.
Press recordPress(int key, Qt::KeyboardModifiers modifiers);

} // namespace lumeno::ShortcutKeys
