// The settings schema: what each setting can hold, how typed text becomes its
// value, and what a reader makes of what is stored.
#include "tests/fakes/MemoryPlatform.h"
#include "LumenoCore/app/Settings.h"

#include <gtest/gtest.h>

using namespace lumeno;
using lumeno::platform::SettingValue;
using lumeno::platform::memory::MemorySettingsStore;

TEST(Settings, TypedTextIsParsedAndCheckedPerSetting)
{
    // Each case gives a setting name, the text typed for it, and the value Settings::parse must
    // return; nullopt means that text is refused for that setting, whether for wrong case, a value
    // out of range, the wrong type or an overflowing number.
    struct Case {
        std::string_view setting;
        std::string_view text;
        std::optional<SettingValue> value;
    } cases[] = {
        {Settings::shortcutMode, "overridePasteCommand", std::string("overridePasteCommand")},
        {Settings::shortcutMode, "OverridePasteCommand", std::nullopt},
        {Settings::shortcutKeyCode, "11", std::int64_t(11)},
        {Settings::shortcutKeyCode, "55", std::nullopt}, // the X11 key code of V names no key of ours
        {Settings::shortcutKeyCode, "9.0", std::nullopt},
        {Settings::shortcutModifiers, "1048576", std::int64_t(0x100000)},
        {Settings::shortcutModifiers, "-1", std::nullopt},
        {Settings::replaceEmDash, "true", true},
        {Settings::replaceEmDash, "yes", std::nullopt},
        {Settings::clipboardSizeLimit, "1", std::int64_t(1)},
        {Settings::clipboardSizeLimit, "0", std::nullopt},
        {Settings::clipboardSizeLimit, "99999999999999999999", std::nullopt},
        {Settings::excludedApplications, "", std::string()},
    };
    for (const Case& c : cases) {
        // A name that find does not know gives nullptr, as the "shortcut" check after the loop
        // shows.
        const Settings::Setting* setting = Settings::find(c.setting);
        ASSERT_NE(setting, nullptr) << c.setting;
        EXPECT_EQ(Settings::parse(*setting, c.text), c.value) << c.setting << " = " << c.text;
        // Each tested setting offers at least one valid value, and its own default passes isValid,
        // so a reader falling back to the default gets a value the setting can hold.
        EXPECT_FALSE(Settings::validValues(*setting).empty());
        // Every default is a value its setting can hold.
        EXPECT_TRUE(Settings::isValid(*setting, setting->defaultValue())) << c.setting;
    }
    EXPECT_EQ(Settings::find("shortcut"), nullptr);
    // With no setting to guide it, parseUntyped makes "false" a boolean and "-12" a signed
    // integer, and keeps "12 px" as text because the whole string is not a number.
    EXPECT_EQ(Settings::parseUntyped("false"), SettingValue(false));
    EXPECT_EQ(Settings::parseUntyped("-12"), SettingValue(std::int64_t(-12)));
    EXPECT_EQ(Settings::parseUntyped("12 px"), SettingValue(std::string("12 px")));
}

TEST(Settings, ReadersFallBackToTheDefault)
{
    // An empty store makes each reader return its default: off, 32 << 20 = 33554432 bytes, a list
    // starting with "xterm", and "specialHotKey".
    MemorySettingsStore store;
    EXPECT_FALSE(Settings::booleanValue(store, Settings::replaceEmDash));
    EXPECT_EQ(Settings::sizeLimit(store), std::size_t(32) << 20);
    EXPECT_EQ(Settings::excludedClasses(store).front(), "xterm");
    EXPECT_EQ(Settings::stringValue(store, Settings::shortcutMode), "specialHotKey");

    // These stored values include the wrong type (the text "true" for a boolean) and a value out
    // of range (-5 for a size limit).
    store.values = {{"replaceEmDash", std::string("true")}, // text, not a boolean
                    {"clipboardSizeLimit", std::int64_t(-5)},
                    {"excludedApplications", std::string(" kitty,\tfoot ,, ")},
                    {"shortcutKeyCode", std::int64_t(11)}};
    // A wrong-typed or out-of-range value falls back to the default, just as a missing key does.
    EXPECT_FALSE(Settings::booleanValue(store, Settings::replaceEmDash));
    EXPECT_EQ(Settings::sizeLimit(store), std::size_t(32) << 20);
    // List text is split on commas, each item is trimmed of spaces and tabs, and empty items are
    // dropped: " kitty,\tfoot ,, " gives kitty and foot.
    EXPECT_EQ(Settings::excludedClasses(store), (std::vector<std::string>{"kitty", "foot"}));
    EXPECT_EQ(Settings::integerValue(store, Settings::shortcutKeyCode), 11);

    // A stored empty string reads as an empty list, unlike a missing key, which gives the default
    // list.
    store.values = {{"excludedApplications", std::string()}};
    EXPECT_TRUE(Settings::excludedClasses(store).empty());
    EXPECT_EQ(Settings::joinList({"kitty", "foot"}), "kitty,foot");
}
