// lumeno settings: list, get, set and delete the settings the desktop parts read.
#include "cli/CommandLine.h"
#include "platform/Process.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "LumenoCore/command/KeyNames.h"
#include "platform/SessionKind.h"
#include "LumenoCore/app/Settings.h"
#include "LumenoCore/app/SettingsFile.h"

#include <unistd.h>

namespace lumeno::cli {

namespace {

using lumeno::platform::SettingValue;

// One subcommand of `lumeno settings`: operands counts the words after the action name, which
// runSettings checks as argc == 3 + operands, and usage is what the error prints after "usage:
// lumeno settings ".
struct Action {
    std::string_view name;
    int operands;
    std::string_view usage;
};
constexpr Action actions[] = {
    {"list", 0, "list"}, {"get", 1, "get KEY"}, {"set", 2, "set KEY VALUE"}, {"delete", 1, "delete KEY"}};

// Not a key of the store: the key code and modifiers together, by name.
constexpr std::string_view shortcutKey = "shortcut";

// The names for error messages: "shortcut" first, then each name in Settings::all, joined by ", ".
std::string knownKeys()
{
    std::string names(shortcutKey);
    for (const Settings::Setting& key : Settings::all)
        names += ", " + std::string(key.name);
    return names;
}

// "an integer", "a string", "a boolean".
std::string withArticle(Settings::Type type)
{
    return (type == Settings::Type::Integer ? "an " : "a ") + std::string(Settings::typeName(type));
}

// Exit status 2, as for every refused value, with the valid values named.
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
    // The key code is removed before the modifiers; if that removal fails, && skips the second and
    // the status is 1.
    if (action == "delete")
        return store.removeValue(Settings::shortcutKeyCode) && store.removeValue(Settings::shortcutModifiers) ? 0 : 1;
    // argv[4] exists here: only set reaches this point, and runSettings has checked that set has
    // argc 5.
    const std::optional<KeyNames::Shortcut> shortcut = KeyNames::parseShortcut(argv[4]);
    if (!shortcut)
        return refuse(shortcutKey, argv[4],
                      "modifiers (Ctrl, Alt, Shift, Super) each followed by '+', then one key, as in Ctrl+Shift+V; "
                      "the keys are " + std::string(KeyNames::keyNameSummary()));
    // The key code and the modifiers are written one after the other; a failed first write skips
    // the second.
    return store.setValue(Settings::shortcutKeyCode, shortcut->keyCode)
                   && store.setValue(Settings::shortcutModifiers, shortcut->modifiers)
               ? 0
               : 1;
}

// "name = value (type)", or "(default type)" for a key that is not stored.
std::string listLine(const Settings::Setting& key, const std::optional<SettingValue>& stored)
{
    const std::string head = std::string(key.name) + " = ";
    if (!stored)
        return head + SettingsFile::formatSettingValue(key.defaultValue()) + " (default "
               + std::string(Settings::typeName(key.type)) + ")";
    // A stored value is typed by what it holds, not by the setting it sits under.
    const Settings::Type type = Settings::typeOf(*stored);
    std::string line = head + SettingsFile::formatSettingValue(*stored) + " (" + std::string(Settings::typeName(type));
    // A value of another type than the setting's is listed as stored, with the default it reads as
    // beside it.
    if (type != key.type)
        line += "; not " + withArticle(key.type) + ", so it reads as the default "
                + SettingsFile::formatSettingValue(key.defaultValue());
    return line + ")";
}

} // namespace

int runSettings(int argc, char** argv)
{
    // With no action, name is empty, which matches no entry of actions, so the needs-an-action
    // error follows.
    const std::string_view name = argc > 2 ? argv[2] : "";
    const Action* action = nullptr;
    for (const Action& each : actions)
        if (each.name == name)
            action = &each;
    if (!action)
        return fail("'settings' needs an action: list, get KEY, set KEY VALUE or delete KEY", 2);
    // list takes argc 3, get and delete take 4, and set takes 5, as in "lumeno settings set KEY
    // VALUE".
    if (argc != 3 + action->operands)
        return fail("usage: lumeno settings " + std::string(action->usage), 2);
    const std::string_view keyName = argc > 3 ? argv[3] : "";
    const Settings::Setting* key = Settings::find(keyName);
    const auto unknown = [keyName] {
        return fail("unknown setting '" + std::string(keyName) + "'; the settings are " + knownKeys(), 2);
    };
    // A set of a name that is neither a setting nor shortcut is refused before the settings file
    // is opened, unless the file's key rules accept the name.
    if (action->name == "set" && !key && keyName != shortcutKey && !SettingsFile::isValidSettingKey(keyName))
        return unknown();

    platform::SettingsFileAccess settings;
    platform::SettingsStore& store = settings.store();
    // list has no KEY (argc is 3), so keyName is empty and plays no part here.
    if (action->name == "list") {
        std::string out;
        for (const Settings::Setting& each : Settings::all)
            out += listLine(each, store.value(each.name)) + "\n";
        return writeAll(STDOUT_FILENO, out) ? 0 : 1;
    }
    // The shortcut is two stored keys, so it bypasses the single-key lookup below.
    if (keyName == shortcutKey)
        return runShortcut(action->name, argv, store);
    // A key that is not ours is stored as typed and may be read and deleted
    // again; while it is not stored it is unknown.
    const std::optional<SettingValue> stored = store.value(keyName);
    // For get and delete, an unknown name counts only while a value is stored under it.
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

    // An unknown name is stored with a type guessed from its text; the note goes out through fail
    // with status 0, and the command still succeeds.
    if (!key) {
        if (!store.setValue(keyName, Settings::parseUntyped(argv[4])))
            return 1;
        fail("note: '" + std::string(keyName) + "' is not one of the settings (" + knownKeys()
                 + "); it is stored, but nothing reads it",
             0);
        return 0;
    }
    // Settings::parse gives nothing for text the setting's type or values cannot hold, which then
    // lists the valid values.
    const std::optional<SettingValue> value = Settings::parse(*key, argv[4]);
    if (!value)
        return refuse(key->name, argv[4], Settings::validValues(*key));
    // Override mode is refused only when the platform returns a non-empty refusal text; every
    // other mode is stored as parsed.
    if (key->name == Settings::shortcutMode
        && *value == SettingValue(std::string(PasteShortcutModes::rawValue(PasteShortcutMode::overridePasteCommand))))
        if (const std::string refusal = platform::overrideModeRefusal(); !refusal.empty())
            return fail(refusal, 2);
    return store.setValue(key->name, *value) ? 0 : 1;
}

} // namespace lumeno::cli
