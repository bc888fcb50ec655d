// How the trigger is written for each desktop, and GNOME's keybinding list.
#include "platform/desktops/DesktopShortcut.h"
#include "platform/desktops/FocusedApplication.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "platform/desktops/ShortcutText.h"

#include <gtest/gtest.h>

namespace lumeno::platform::desktops {
namespace {

TEST(ShortcutTextTest, WritesTheCombinationInEachDesktopsSyntax)
{
    struct Case {
        KeyCombination key;
        const char *portal, *sway, *gnome, *hyprland, *words;
    };
    const Case cases[] = {
        {{9, ModifierFlags::control | ModifierFlags::shift}, "CTRL+SHIFT+v", "Ctrl+Shift+v", "<Control><Shift>v",
         "CTRL SHIFT, v", "Control+Shift+V"},
        // Super and Alt come first, as the desktops list them; F5 is key code 96.
        {{96, ModifierFlags::super | ModifierFlags::alt | ModifierFlags::shift}, "LOGO+ALT+SHIFT+F5",
         "Mod4+Mod1+Shift+F5", "<Super><Alt><Shift>F5", "SUPER ALT SHIFT, F5", "Super+Alt+Shift+F5"},
        {{43, ModifierFlags::control}, "CTRL+comma", "Ctrl+comma", "<Control>comma", "CTRL, comma", "Control+comma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(ShortcutText::portalTrigger(c.key), c.portal);
        EXPECT_EQ(ShortcutText::swayBinding(c.key), c.sway);
        EXPECT_EQ(ShortcutText::gnomeBinding(c.key), c.gnome);
        EXPECT_EQ(ShortcutText::hyprlandBinding(c.key), c.hyprland);
        EXPECT_EQ(ShortcutText::describe(c.key), c.words);
    }
    // A key without a name here (the modifier keys themselves) cannot be offered.
    EXPECT_EQ(ShortcutText::portalTrigger({56, ModifierFlags::control}), std::nullopt);
}

TEST(DesktopShortcutTest, AddsOurKeybindingToGnomesListOnce)
{
    const std::string ours = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumeno/";
    EXPECT_EQ(DesktopShortcut::gnomeKeybindingList("@as []\n", ours), std::vector<std::string>{ours});
    EXPECT_EQ(DesktopShortcut::gnomeKeybindingList("['/a/custom0/', '/a/custom1/']\n", ours),
              (std::vector<std::string>{"/a/custom0/", "/a/custom1/", ours}));
    EXPECT_TRUE(DesktopShortcut::gnomeKeybindingList("['/a/custom0/', '" + ours + "']\n", ours).empty());
}

TEST(ShortcutTextTest, NumbersTheCombinationAsKdeStoresItAndBack)
{
    EXPECT_EQ(ShortcutText::qtKey({9, ModifierFlags::control | ModifierFlags::shift}), 0x04000000 | 0x02000000 | 0x56);
    EXPECT_EQ(ShortcutText::describeQtKey(0x04000000 | 0x02000000 | 0x56), "Control+Shift+V");
    EXPECT_EQ(ShortcutText::describeQtKey(*ShortcutText::qtKey({96, ModifierFlags::super | ModifierFlags::alt})),
              "Super+Alt+F5");
}

TEST(FocusedApplicationTest, FindsTheFocusedWindowInTheCompositorsAnswers)
{
    // sway's tree: the focused node is nested in outputs and workspaces, an
    // XWayland window names its class under window_properties, and names
    // before and after the focused node belong to other windows.
    const std::string tree = R"({"id":1,"type":"root","focused":false,"nodes":[{"type":"output","nodes":[
        {"type":"workspace","focused":false,"nodes":[
          {"type":"con","app_id":"org.gnome.Nautilus","focused":false,"nodes":[]},
          {"type":"con","app_id":"foot","name":"a {title}: [1]","focused":true,"nodes":[],"floating_nodes":[]},
          {"type":"con","app_id":null,"window_properties":{"class":"XTerm","instance":"xterm"},"focused":false}]}]}]})";
    EXPECT_EQ(FocusedApplication::fromSwayTree(tree), "foot");
    const std::string xwayland = R"({"nodes":[{"app_id":null,"focused":true,"window_properties":{"class":"XTerm"}}]})";
    EXPECT_EQ(FocusedApplication::fromSwayTree(xwayland), "XTerm");
    EXPECT_EQ(FocusedApplication::fromSwayTree(R"({"focused":false,"nodes":[]})"), "");
    EXPECT_EQ(FocusedApplication::fromSwayTree("{\"nodes\":[{\"focused\":"), "");

    // Hyprland's active window: the class of the top object, not of one inside.
    EXPECT_EQ(FocusedApplication::fromHyprlandWindow(
                  R"({"address":"0x1","workspace":{"id":1,"name":"1"},"class":"kitty","title":"~"})"),
              "kitty");
    EXPECT_EQ(FocusedApplication::fromHyprlandWindow("{}"), "");
}

} // namespace
} // namespace lumeno::platform::desktops

// The guide and lumeno doctor see a binding that the line of `lumeno shortcut
// install` made in sway's configuration.
TEST(DesktopShortcutTest, FindsOurBindingInSwaysConfiguration)
{
    using lumeno::platform::desktops::DesktopShortcut::swayConfigBinds;
    const lumeno::platform::KeyCombination ctrlShiftV{9, lumeno::ModifierFlags::control | lumeno::ModifierFlags::shift};
    const struct {
        const char* config;
        bool binds;
    } cases[] = {
        {"bindsym Ctrl+Shift+v exec /usr/bin/lumeno paste\n", true},
        {"set $mod Mod4\n  bindsym --to-code Shift+Control+V exec lumeno paste\n", true},
        {"bindsym Ctrl+Shift+v exec env A=b /opt/lumeno paste 2>>/tmp/log\n", true},
        {"bindsym Ctrl+Alt+v exec lumeno paste\n", false},
        {"bindsym Ctrl+Shift+v exec wl-paste\n", false},
        {"# bindsym Ctrl+Shift+v exec lumeno paste\n", false},
        {"bindsym Ctrl+Shift+v exec lumeno\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(swayConfigBinds(c.config, ctrlShiftV), c.binds) << c.config;
}
