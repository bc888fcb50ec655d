// The settings-file reader, through the parser and through the file store
// that reads it from disk. A valid file gives keys of the allowed form and
// values that survive serialising and parsing again; an invalid one gives no
// value at all; and what the loader and the typed reads return for the known
// keys always has the key's own type.
#include "platform/linux/FileSettingsStore.h"
#include "fuzz/FuzzChecks.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "tests/fakes/MemoryPlatform.h"
#include "LumenoCore/app/Settings.h"
#include "LumenoCore/app/SettingsFile.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace lumeno;
using namespace lumeno::SettingsFile;
using platform::SettingValue;
using platform::linux_desktop::FileSettingsStore;

namespace {

// A folder of our own for the settings file, removed again at exit.
const std::filesystem::path& scratchDirectory()
{
    // mkdtemp creates the folder and rewrites the trailing XXXXXX of the pattern in place, so the
    // rewritten pattern is the folder's path. Being a static, it is made once, and every input
    // reuses it.
    static const std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumeno-fuzz-settings.XXXXXX").string();
        // A null return means no folder was made, so the run fails here before anything is
        // written.
        if (!::mkdtemp(pattern.data()))
            fuzz::fail("cannot create a scratch folder for the settings file");
        return std::filesystem::path(pattern);
    }();
    // Registered once the path exists, so it runs before the path is destroyed.
    static const bool removedAtExit = std::atexit([] {
        // The error_code overload of remove_all does not throw, so a failed removal at exit is
        // ignored.
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }) == 0;
    (void)removedAtExit;
    return directory;
}

void checkParsed(const ParsedSettings& parsed, std::string_view text)
{
    // An invalid parse must carry no values, a line number of at least 1, and a reason.
    if (!parsed.valid) {
        fuzz::require(parsed.values.empty(), "parseSettings: an invalid file gave values", text);
        fuzz::require(parsed.errorLine >= 1 && !parsed.error.empty(),
                      "parseSettings: an invalid file without its line and reason", text);
        return;
    }
    for (const auto& [key, value] : parsed.values) {
        fuzz::require(isValidSettingKey(key), "parseSettings: a key outside the allowed characters", key);
        // Only the string alternative is checked for valid UTF-8.
        if (const std::string* s = std::get_if<std::string>(&value))
            fuzz::require(unicode::isValidUtf8(*s), "parseSettings: a string value is not valid UTF-8", *s);
    }
    // Parsing the serialized text must succeed and give the same map. Serializing that map again
    // must give the same text, so one pass reaches a fixed point.
    const std::string serialized = serializeSettings(parsed.values);
    const ParsedSettings again = parseSettings(serialized);
    fuzz::require(again.valid, "parseSettings", "rejects what serializeSettings wrote: " + again.error, serialized);
    fuzz::require(again.values == parsed.values, "serializeSettings and parseSettings do not round-trip", serialized);
    fuzz::require(serializeSettings(again.values) == serialized, "serializeSettings is not stable", serialized);
}

// The typed reads and the shortcut loader give each known key its own type,
// the stored value when it has that type and the default otherwise.
void checkTypedReads(const platform::SettingsStore& store, const SettingsMap& values)
{
    for (const Settings::Setting& setting : Settings::all) {
        const auto stored = values.find(setting.name);
        // This is false when the key is absent or holds another alternative, such as an integer
        // stored for a string setting.
        const bool hasOwnType = stored != values.end() && Settings::typeOf(stored->second) == setting.type;
        const std::optional<SettingValue> read = store.value(setting.name);
        // The store must hold a value exactly when the parsed map holds the key. An invalid file
        // leaves the map empty, so the store must give nothing for it. The dereference of stored
        // runs only when read has a value, and the first test has then shown that stored is not
        // end().
        fuzz::require(read.has_value() == (stored != values.end()) && (!read || *read == stored->second),
                      "the store does not give back the file's value", setting.name);
        // A value of the wrong type falls back to the default, just as a missing one does.
        const SettingValue expected = hasOwnType ? stored->second : setting.defaultValue();
        switch (setting.type) {
        case Settings::Type::String:
            fuzz::require(SettingValue(Settings::stringValue(store, setting.name)) == expected,
                          "stringValue: not the stored text or the default", setting.name);
            break;
        case Settings::Type::Integer:
            fuzz::require(SettingValue(Settings::integerValue(store, setting.name)) == expected,
                          "integerValue: not the stored integer or the default", setting.name);
            break;
        case Settings::Type::Boolean:
            fuzz::require(SettingValue(Settings::booleanValue(store, setting.name)) == expected,
                          "booleanValue: not the stored boolean or the default", setting.name);
            break;
        }
    }
    // Only an int64 stored under the name counts; a missing key or any other type gives the
    // fallback.
    const auto integerOr = [&](std::string_view name, std::int64_t fallback) {
        const auto it = values.find(name);
        return it != values.end() && std::holds_alternative<std::int64_t>(it->second) ? std::get<std::int64_t>(it->second)
                                                                                      : fallback;
    };
    // The override mode is chosen only when the stored value is exactly the string for
    // overridePasteCommand. Any other text, type or absence gives specialHotKey.
    const auto mode = values.find(Settings::shortcutMode);
    const bool override = mode != values.end()
                          && mode->second == SettingValue(std::string(
                                 PasteShortcutModes::rawValue(PasteShortcutMode::overridePasteCommand)));
    const HotKeyConfiguration expected{
        override ? PasteShortcutMode::overridePasteCommand : PasteShortcutMode::specialHotKey,
        integerOr(Settings::shortcutKeyCode, HotKeyConfiguration::defaultSpecialKeyCode),
        integerOr(Settings::shortcutModifiers, HotKeyConfiguration::defaultSpecialModifiers)};
    fuzz::require(HotKeySettings::load(store) == expected, "HotKeySettings::load: not the file's values or defaults");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The text is parsed straight away, and that result is the reference for the store's reads
    // below.
    const ParsedSettings parsed = parseSettings(text);
    checkParsed(parsed, text);

    const std::filesystem::path& directory = scratchDirectory();
    {
        // trunc drops what an earlier input left in the file, and binary writes the bytes as they
        // are. The enclosing block closes the file before the store is made.
        std::ofstream file(directory / "settings", std::ios::binary | std::ios::trunc);
        file.write(text.data(), std::streamsize(text.size()));
    }
    platform::memory::MemoryLog log;
    const FileSettingsStore store(directory, log);
    checkTypedReads(store, parsed.values);
    // The log must stay empty for a valid file and must hold something for an invalid one.
    fuzz::require(parsed.valid == log.lines.empty(), "FileSettingsStore: an invalid file must be reported, once");
    const auto problem = store.problem();
    fuzz::require(problem.has_value() == !parsed.valid, "FileSettingsStore: problem() does not say whether the file is used");
    // When there is a problem, it must name the same line the parser reported.
    fuzz::require(!problem || problem->line == parsed.errorLine, "FileSettingsStore: problem() names another line");
    return 0;
}
