/*
 * Describes each setting in the table `all` (name, type and default), checks values against
 * per-setting rules, turns command text into typed values and reads typed values from a store.
 * Reads go through typedValue, which puts the setting's default in place of a missing or mistyped
 * stored value, so the typed getters always return something. Writes go through parse, which gives
 * a value only when the text has the setting's type and passes isValid.
 */
#include "LumenoCore/app/Settings.h"

#include "LumenoCore/command/KeyNames.h"

#include <charconv>

namespace lumeno::Settings {

std::string_view typeName(Type type)
{
    switch (type) {
    case Type::Boolean: return "boolean";
    case Type::Integer: return "integer";
    case Type::String: break;
    }
    return "string";
}

Type typeOf(const SettingValue& value)
{
    if (std::holds_alternative<bool>(value))
        return Type::Boolean;
    if (std::holds_alternative<std::int64_t>(value))
        return Type::Integer;
    return Type::String;
}

SettingValue Setting::defaultValue() const
{
    switch (type) {
    case Type::Boolean: return defaultBoolean;
    case Type::Integer: return defaultInteger;
    case Type::String: break;
    }
    return std::string(defaultString);
}

const Setting* find(std::string_view name)
{
    // A linear search in table order: the first entry with the name wins, and nullptr means the
    // name is unknown.
    for (const Setting& setting : all)
        if (setting.name == name)
            return &setting;
    return nullptr;
}

bool isValid(const Setting& setting, const SettingValue& value)
{
    // The type is checked first, so the std::get calls below always match. Only four settings have
    // further rules; any other setting accepts every value of its type.
    if (typeOf(value) != setting.type)
        return false;
    if (setting.name == shortcutMode)
        return PasteShortcutModes::fromRawValue(std::get<std::string>(value)).has_value();
    if (setting.name == shortcutKeyCode)
        return KeyNames::nameForKeyCode(std::get<std::int64_t>(value)).has_value();
    // Any non-negative sum is accepted, including 0 for no modifiers.
    if (setting.name == shortcutModifiers)
        return std::get<std::int64_t>(value) >= 0;
    // The size limit must be at least one byte.
    if (setting.name == clipboardSizeLimit)
        return std::get<std::int64_t>(value) > 0;
    return true;
}

std::string validValues(const Setting& setting)
{
    if (setting.name == shortcutMode)
        return std::string(PasteShortcutModes::rawValue(PasteShortcutMode::specialHotKey)) + " and "
               + std::string(PasteShortcutModes::rawValue(PasteShortcutMode::overridePasteCommand));
    if (setting.name == shortcutKeyCode)
        return "the key codes of named keys in Lumeno's own numbering (V is 9, not the X11 key code 55), "
               + KeyNames::namedKeyCodeRanges() + " (to set the key by name: lumeno settings set shortcut Ctrl+Shift+V)";
    if (setting.name == shortcutModifiers)
        return "non-negative integers, sums of Shift 131072, Super 262144, Alt 524288 and Ctrl 1048576";
    if (setting.name == clipboardSizeLimit)
        return "positive numbers of bytes";
    if (setting.name == excludedApplications)
        return "window class names separated by commas, such as xterm,kitty";
    switch (setting.type) {
    case Type::Boolean: return "true and false";
    case Type::Integer: return "decimal integers";
    case Type::String: break;
    }
    return "any text";
}

std::optional<bool> parseBoolean(std::string_view text)
{
    // Only lowercase "true" and "false" are booleans; "True" and "1" are not.
    if (text == "true" || text == "false")
        return text == "true";
    return std::nullopt;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    std::int64_t number = 0;
    // The whole text must be consumed, so "12abc" fails. A leading minus is accepted, but a plus
    // or a space is not, and numbers beyond the int64 range give an error.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

std::optional<SettingValue> parse(const Setting& setting, std::string_view text)
{
    std::optional<SettingValue> value;
    switch (setting.type) {
    case Type::Boolean:
        if (const auto b = parseBoolean(text))
            value = *b;
        break;
    case Type::Integer:
        if (const auto n = parseInteger(text))
            value = *n;
        break;
    case Type::String: value = std::string(text); break;
    }
    // Parsing alone is not enough: a modifiers value of -1 parses as an integer, but isValid
    // rejects it.
    if (!value || !isValid(setting, *value))
        return std::nullopt;
    return value;
}

SettingValue parseUntyped(std::string_view text)
{
    // Tried in the order boolean, integer, string: "true" becomes a bool, "042" the integer 42,
    // and "4.2" stays text.
    if (const auto b = parseBoolean(text))
        return *b;
    if (const auto n = parseInteger(text))
        return *n;
    return std::string(text);
}

std::vector<std::string> splitList(std::string_view list)
{
    // Splits on commas, trims spaces and tabs, and drops empty items: " xterm, ,kitty," gives
    // xterm and kitty.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::vector<std::string> items;
    while (true) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && isBlank(item.front()))
            item.remove_prefix(1);
        while (!item.empty() && isBlank(item.back()))
            item.remove_suffix(1);
        if (!item.empty())
            items.emplace_back(item);
        // The loop ends after the piece that follows the last comma, or after the whole text when
        // there is no comma.
        if (comma == std::string_view::npos)
            return items;
        list.remove_prefix(comma + 1);
    }
}

std::string joinList(const std::vector<std::string>& items)
{
    std::string out;
    // Items are joined with bare commas and nothing else. splitList reads them back unchanged when
    // no item holds a comma, starts or ends with a blank, or is empty.
    for (const std::string& item : items) {
        if (!out.empty())
            out += ',';
        out += item;
    }
    return out;
}

namespace {

// The stored value when it has the setting's type, else the default.
SettingValue typedValue(const SettingsStore& store, std::string_view name)
{
    const Setting* setting = find(name);
    const std::optional<SettingValue> stored = store.value(name);
    // For an unknown name the stored value is returned as it is. When nothing is stored, the
    // variant's default is returned, which is the bool false.
    if (!setting)
        return stored.value_or(SettingValue());
    // A stored value of the wrong type, such as text under an integer setting, gives way to the
    // default. isValid is not applied here, so a stored 0 limit passes through.
    return stored && typeOf(*stored) == setting->type ? *stored : setting->defaultValue();
}

} // namespace

bool booleanValue(const SettingsStore& store, std::string_view name)
{
    const SettingValue value = typedValue(store, name);
    return std::holds_alternative<bool>(value) && std::get<bool>(value);
}

std::int64_t integerValue(const SettingsStore& store, std::string_view name)
{
    const SettingValue value = typedValue(store, name);
    // A value of any other type, which can only come from an unknown name, gives 0.
    return std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0;
}

std::string stringValue(const SettingsStore& store, std::string_view name)
{
    SettingValue value = typedValue(store, name);
    return std::holds_alternative<std::string>(value) ? std::move(std::get<std::string>(value)) : std::string();
}

std::size_t sizeLimit(const SettingsStore& store)
{
    const std::int64_t limit = integerValue(store, clipboardSizeLimit);
    // A stored limit of zero or less gets past typedValue, so it is replaced here by the table's
    // default.
    return std::size_t(limit > 0 ? limit : find(clipboardSizeLimit)->defaultInteger);
}

std::vector<std::string> excludedClasses(const SettingsStore& store)
{
    return splitList(stringValue(store, excludedApplications));
}

} // namespace lumeno::Settings
