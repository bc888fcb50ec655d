// lumeno settings: list, get, set and delete the settings the desktop parts read.
#include "CommandLine.h"
#include "Desktop.h"
#include "HotKeySettings.h"
#include "KeyNames.h"
#include "SettingsFile.h"
#include "SessionKind.h"
#include "SettingsKeys.h"

#include <charconv>
#include <unistd.h>

namespace lumeno::cli {

namespace {

namespace Keys = lumeno::SettingsKeys;
using lumeno::platform::SettingValue;

struct Action {
    std::string_view name;
    int operands;
    std::string_view usage;
};
constexpr Action actions[] = {
    {"list", 0, "list"}, {"get", 1, "get KEY"}, {"set", 2, "set KEY VALUE"}, {"delete", 1, "delete KEY"}};

// Not a key of the store: the key code and modifiers together, by name.
constexpr std::string_view shortcutKey = "shortcut";

std::string knownKeys()
{
    std::string names(shortcutKey);
    for (const Keys::Key& key : Keys::all)
        names += ", " + std::string(key.name);
    return names;
}

// "an integer", "a string", "a boolean".
std::string withArticle(Keys::Type type)
{
    return (type == Keys::Type::Integer ? "an " : "a ") + std::string(Keys::typeName(type));
}

std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// A value as typed on the command line for a key that is not ours: true and
// false are booleans, a decimal integer is an integer, anything else is a
// string.
SettingValue typedValue(std::string_view text)
{
    if (text == "true" || text == "false")
        return text == "true";
    if (const std::optional<std::int64_t> number = decimalInteger(text))
        return *number;
    return std::string(text);
}

// The value a key of ours stores for the typed text, or nothing when the key
// cannot hold it.
std::optional<SettingValue> valueFor(const Keys::Key& key, std::string_view text)
{
    switch (key.type) {
    case Keys::Type::Boolean:
        if (text == "true" || text == "false")
            return text == "true";
        return std::nullopt;
    case Keys::Type::Integer: {
        const std::optional<std::int64_t> number = decimalInteger(text);
        if (!number)
            return std::nullopt;
        if (key.name == Keys::shortcutKeyCode && !KeyNames::nameForKeyCode(*number))
            return std::nullopt;
        if (key.name == Keys::shortcutModifiers && *number < 0)
            return std::nullopt;
        if (key.name == Keys::clipboardSizeLimit && *number <= 0)
            return std::nullopt;
        return *number;
    }
    case Keys::Type::String:
        if (key.name == Keys::shortcutMode && !PasteShortcutModes::fromRawValue(text))
            return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

// What a key of ours can hold, for the message that refuses anything else.
std::string validValues(const Keys::Key& key)
{
    if (key.name == Keys::shortcutMode)
        return "specialHotKey and overridePasteCommand";
    if (key.name == Keys::shortcutKeyCode)
        return "the key codes of named keys in Lumeno's own numbering (V is 9, not the X11 key code 55), "
               + KeyNames::namedKeyCodeRanges() + " (to set the key by name: lumeno settings set shortcut Ctrl+Shift+V)";
    if (key.name == Keys::shortcutModifiers)
        return "non-negative integers, sums of Shift 131072, Super 262144, Alt 524288 and Ctrl 1048576";
    if (key.name == Keys::clipboardSizeLimit)
        return "positive numbers of bytes";
    if (key.name == Keys::excludedApplications)
        return "window class names separated by commas, such as xterm,kitty";
    switch (key.type) {
    case Keys::Type::Boolean: return "true and false";
    case Keys::Type::Integer: return "decimal integers";
    case Keys::Type::String: break;
    }
    return "any text";
}

int refuse(std::string_view key, std::string_view value, const std::string& valid)
{
    return fail(std::string(key) + " cannot be '" + std::string(value) + "'; the valid values are " + valid, 2);
}

// get, set and delete of the shortcut by name.
int runShortcut(std::string_view action, char** argv, platform::SettingsStore& store)
{
    if (action == "get") {
        const HotKeyConfiguration configuration = HotKeySettings::load(store);
        return writeAll(STDOUT_FILENO, KeyNames::shortcutText({configuration.keyCode, configuration.modifiers}) + "\n")
                   ? 0
                   : 1;
    }
    if (action == "delete")
        return store.removeValue(Keys::shortcutKeyCode) && store.removeValue(Keys::shortcutModifiers) ? 0 : 1;
    const std::optional<KeyNames::Shortcut> shortcut = KeyNames::parseShortcut(argv[4]);
    if (!shortcut)
        return refuse(shortcutKey, argv[4],
                      "modifiers (Ctrl, Alt, Shift, Super) each followed by '+', then one key, as in Ctrl+Shift+V; "
                      "the keys are " + std::string(KeyNames::keyNameSummary()));
    return store.setValue(Keys::shortcutKeyCode, shortcut->keyCode)
                   && store.setValue(Keys::shortcutModifiers, shortcut->modifiers)
               ? 0
               : 1;
}

// "name = value (type)", or "(default type)" for a key that is not stored.
std::string listLine(const Keys::Key& key, const std::optional<SettingValue>& stored)
{
    const std::string head = std::string(key.name) + " = ";
    if (!stored)
        return head + SettingsFile::formatSettingValue(key.defaultValue()) + " (default "
               + std::string(Keys::typeName(key.type)) + ")";
    const Keys::Type type = Keys::typeOf(*stored);
    std::string line = head + SettingsFile::formatSettingValue(*stored) + " (" + std::string(Keys::typeName(type));
    if (type != key.type)
        line += "; not " + withArticle(key.type) + ", so it reads as the default "
                + SettingsFile::formatSettingValue(key.defaultValue());
    return line + ")";
}

} // namespace

int runSettings(int argc, char** argv)
{
    const std::string_view name = argc > 2 ? argv[2] : "";
    const Action* action = nullptr;
    for (const Action& each : actions)
        if (each.name == name)
            action = &each;
    if (!action)
        return fail("'settings' needs an action: list, get KEY, set KEY VALUE or delete KEY", 2);
    if (argc != 3 + action->operands)
        return fail("usage: lumeno settings " + std::string(action->usage), 2);
    const std::string_view keyName = argc > 3 ? argv[3] : "";
    const Keys::Key* key = Keys::find(keyName);
    const auto unknown = [keyName] {
        return fail("unknown setting '" + std::string(keyName) + "'; the settings are " + knownKeys(), 2);
    };
    if (action->name == "set" && !key && keyName != shortcutKey && !SettingsFile::isValidSettingKey(keyName))
        return unknown();

    const std::unique_ptr<platform::Desktop> desktop = platform::openDesktop();
    platform::SettingsStore& store = desktop->settings();
    if (action->name == "list") {
        std::string out;
        for (const Keys::Key& each : Keys::all)
            out += listLine(each, store.value(each.name)) + "\n";
        return writeAll(STDOUT_FILENO, out) ? 0 : 1;
    }
    if (keyName == shortcutKey)
        return runShortcut(action->name, argv, store);
    // A key that is not ours is stored as typed and may be read and deleted
    // again; while it is not stored it is unknown.
    const std::optional<SettingValue> stored = store.value(keyName);
    if (!key && action->name != "set" && !stored)
        return unknown();
    if (action->name == "get") {
        // Strings as they are, without the quotes of the file.
        const SettingValue value = stored ? *stored : key->defaultValue();
        const std::string* text = std::get_if<std::string>(&value);
        return writeAll(STDOUT_FILENO, (text ? *text : SettingsFile::formatSettingValue(value)) + "\n") ? 0 : 1;
    }
    if (action->name == "delete")
        return store.removeValue(keyName) ? 0 : 1;

    if (!key) {
        if (!store.setValue(keyName, typedValue(argv[4])))
            return 1;
        fail("note: '" + std::string(keyName) + "' is not one of the settings (" + knownKeys()
                 + "); it is stored, but nothing reads it",
             0);
        return 0;
    }
    const std::optional<SettingValue> value = valueFor(*key, argv[4]);
    if (!value)
        return refuse(key->name, argv[4], validValues(*key));
    if (key->name == "shortcutMode" && *value == SettingValue(std::string("overridePasteCommand")))
        if (const std::string refusal = platform::overrideModeRefusal(); !refusal.empty())
            return fail(refusal, 2);
    return store.setValue(key->name, *value) ? 0 : 1;
}

} // namespace lumeno::cli
