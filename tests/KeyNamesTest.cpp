#include "LumenoCore/command/HotKeySettings.h"
#include "LumenoCore/command/KeyNames.h"
#include "platform/x11/X11KeyCodes.h"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::KeyNames;

// Every key the X11 backend can grab has a name that leads back to its code,
// and no code without a key has one.
TEST(KeyNames, AgreeWithTheX11KeyTable)
{
    int named = 0;
    for (std::int64_t code = -1; code <= 200; ++code) {
        const auto name = nameForKeyCode(code);
        EXPECT_EQ(name.has_value(), platform::x11::keysymForKeyCode(code).has_value()) << code;
        if (!name)
            continue;
        ++named;
        EXPECT_EQ(keyCodeForName(*name), code) << *name;
    }
    EXPECT_GT(named, 100);
}

TEST(KeyNames, ParseAndWriteShortcuts)
{
    constexpr std::int64_t ctrl = ModifierFlags::control, alt = ModifierFlags::alt, shift = ModifierFlags::shift,
                           super = ModifierFlags::super;
    const struct {
        const char* text;
        std::int64_t keyCode, modifiers;
        const char* written;
    } cases[] = {
        {"Ctrl+Shift+V", 9, ctrl | shift, "Ctrl+Shift+V"},
        {"shift + control + v", 9, ctrl | shift, "Ctrl+Shift+V"},
        {"Super+Shift+Alt+Ctrl+F5", 0x60, ctrl | alt | shift | super, "Ctrl+Alt+Shift+Super+F5"},
        {"Alt+PgUp", 0x74, alt, "Alt+PageUp"},
        {"Ctrl+Page_Down", 0x79, ctrl, "Ctrl+PageDown"},
        {"Ctrl+-", 0x1B, ctrl, "Ctrl+-"},
        {"Ctrl+comma", 0x2B, ctrl, "Ctrl+,"},
        {"Ctrl+KP_Add", 0x45, ctrl, "Ctrl+KP_Add"},
        {"Ctrl+Enter", 0x24, ctrl, "Ctrl+Return"},
        {"F13", 0x69, 0, "F13"},
    };
    for (const auto& c : cases) {
        const auto shortcut = parseShortcut(c.text);
        ASSERT_TRUE(shortcut) << c.text;
        EXPECT_EQ(shortcut->keyCode, c.keyCode) << c.text;
        EXPECT_EQ(shortcut->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(shortcutText(*shortcut), c.written) << c.text;
    }
    for (const char* text : {"", "Ctrl+", "Ctrl++", "+V", "Meta+V", "Ctrl+VV", "V+Ctrl", "Ctrl+Shift", "F21", "Ctrl+§"})
        EXPECT_FALSE(parseShortcut(text)) << text;

    // Bits other than the four modifiers are not written; a code without a
    // key is written as its number.
    EXPECT_EQ(shortcutText({9, ctrl | shift | 0x1}), "Ctrl+Shift+V");
    EXPECT_EQ(shortcutText({200, ctrl}), "Ctrl+(key code 200)");
}
