/*
 * Turns the configured trigger into display text and a QKeySequence, and turns one key press from
 * the settings window's recorder into a Press. The trigger helpers call HotKeySettings::load on
 * each call, and triggerText answers "Ctrl+V" in override mode whatever shortcut is stored. A
 * press goes through isModifierKey, an Escape check, keyName and KeyNames::keyCodeForName before
 * its modifier bits are gathered, and its Kind says at which step it stopped.
 */
#include "Lumeno/ShortcutKeys.h"

#include "LumenoCore/command/HotKeySettings.h"

#include <QStringList>

#include <string>

namespace lumeno::ShortcutKeys {

namespace {

// The key name of the settings for Qt's key code, or nothing.
std::optional<std::string> keyName(int key, bool keypad)
{
    // Qt's letter codes are the upper-case ones, so A to Z give one capital letter; digits get the
    // "KP_" prefix only when the keypad flag is set, e.g. keypad 7 gives "KP_7".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::string(1, char('A' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (keypad ? "KP_" : "") + std::string(1, char('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20)
        return "F" + std::to_string(key - Qt::Key_F1 + 1);
    // Checked before the general names so that keypad Return and Enter both give "KP_Enter" rather
    // than "Return".
    if (keypad) {
        switch (key) {
        case Qt::Key_Plus: return "KP_Add";
        case Qt::Key_Minus: return "KP_Subtract";
        case Qt::Key_Asterisk: return "KP_Multiply";
        case Qt::Key_Slash: return "KP_Divide";
        case Qt::Key_Period:
        case Qt::Key_Comma: return "KP_Decimal";
        case Qt::Key_Equal: return "KP_Equal";
        case Qt::Key_Enter:
        case Qt::Key_Return: return "KP_Enter";
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Space: return "Space";
    case Qt::Key_Return: return "Return";
    case Qt::Key_Enter: return "KP_Enter";
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab, so both record as Tab, with Shift kept in the modifier bits.
    case Qt::Key_Backtab: return "Tab";
    case Qt::Key_Backspace: return "Backspace";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Delete: return "Delete";
    case Qt::Key_Insert: return "Insert";
    case Qt::Key_Home: return "Home";
    case Qt::Key_End: return "End";
    case Qt::Key_PageUp: return "PageUp";
    case Qt::Key_PageDown: return "PageDown";
    case Qt::Key_Left: return "Left";
    case Qt::Key_Right: return "Right";
    case Qt::Key_Up: return "Up";
    case Qt::Key_Down: return "Down";
    case Qt::Key_VolumeUp: return "AudioRaiseVolume";
    case Qt::Key_VolumeDown: return "AudioLowerVolume";
    case Qt::Key_VolumeMute: return "AudioMute";
    default: break;
    }
    // Punctuation, and with Shift the character above it on a US keyboard.
    static constexpr std::pair<char, char> shifted[] = {
        {'<', ','}, {'>', '.'}, {'?', '/'}, {':', ';'}, {'"', '\''}, {'{', '['}, {'}', ']'}, {'|', '\\'},
        {'_', '-'}, {'+', '='}, {'~', '`'}, {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'},
        {'^', '6'}, {'&', '7'}, {'*', '8'}, {'(', '9'}, {')', '0'},
    };
    // 0x20, the space, is left out because Space is named above; shifted punctuation becomes its
    // unshifted key, e.g. '?' gives "/", while any other printable character stands for itself.
    if (key > 0x20 && key < 0x7F) {
        char c = char(key);
        for (const auto& [upper, lower] : shifted)
            if (c == upper)
                c = lower;
        return std::string(1, c);
    }
    return std::nullopt;
}

// Keys that only change or lock the others, plus 0 and Key_unknown, which name no key; recordPress
// reports them all as modifierOnly, so the recording waits for the real key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case 0:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}

} // namespace

KeyNames::Shortcut configured(const platform::SettingsStore& settings)
{
    const HotKeyConfiguration configuration = HotKeySettings::load(settings);
    return {configuration.keyCode, configuration.modifiers};
}

QString text(const KeyNames::Shortcut& shortcut)
{
    return QString::fromStdString(KeyNames::shortcutText(shortcut));
}

QString triggerText(const platform::SettingsStore& settings)
{
    if (HotKeySettings::load(settings).mode == PasteShortcutMode::overridePasteCommand)
        return QStringLiteral("Ctrl+V");
    return text(configured(settings));
}

QKeySequence triggerKeySequence(const platform::SettingsStore& settings)
{
    // Qt calls the Super key Meta.
    QStringList parts = triggerText(settings).split(QLatin1Char('+'));
    // Each '+'-separated part is compared whole, so only a part that is exactly "Super" is renamed
    // before the PortableText parse.
    for (QString& part : parts)
        if (part == QLatin1String("Super"))
            part = QStringLiteral("Meta");
    return QKeySequence::fromString(parts.join(QLatin1Char('+')), QKeySequence::PortableText);
}

// The order of checks decides the Kind. A modifier alone comes first. Escape cancels only with
// none of the four modifiers held, so Shift+Escape goes on to naming. An unnamed key gives
// unknownKey before the modifier rule is checked. Ctrl+Shift+V gives a shortcut with control and
// shift bits, and F5 alone gives a shortcut with no bits. Shift+? is named "/" but gives
// noModifier, because Shift alone does not count.
Press recordPress(int key, Qt::KeyboardModifiers modifiers)
{
    if (isModifierKey(key))
        return {Press::Kind::modifierOnly};
    const Qt::KeyboardModifiers held = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key == Qt::Key_Escape && held == Qt::NoModifier)
        return {Press::Kind::cancel};
    const std::optional<std::string> name = keyName(key, modifiers.testFlag(Qt::KeypadModifier));
    const std::optional<std::int64_t> code = name ? KeyNames::keyCodeForName(*name) : std::nullopt;
    if (!code)
        return {Press::Kind::unknownKey};
    std::int64_t bits = 0;
    if (held.testFlag(Qt::ControlModifier))
        bits |= ModifierFlags::control;
    if (held.testFlag(Qt::AltModifier))
        bits |= ModifierFlags::alt;
    if (held.testFlag(Qt::ShiftModifier))
        bits |= ModifierFlags::shift;
    if (held.testFlag(Qt::MetaModifier))
        bits |= ModifierFlags::super;
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F20;
    if (!functionKey && !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return {Press::Kind::noModifier};
    return {Press::Kind::shortcut, {*code, bits}};
}

} // namespace lumeno::ShortcutKeys
