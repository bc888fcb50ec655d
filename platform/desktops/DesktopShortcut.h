// The desktop's own shortcut for `lumeno paste`, where the desktop binds no
// global shortcut for programs: which desktop this is, and binding the
// combination on it where a program may (GNOME, through its custom keybindings
// in its settings schema; KDE Plasma, through its shortcut service, which
// launches a desktop entry of ours), or the line to add to its configuration
// where the user does it (sway, Hyprland and other wlroots compositors).
#pragma once

#include "LumenoCore/Platform.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform::desktops::DesktopShortcut {

enum class DesktopKind { gnome, kde, sway, hyprland, otherWayland, x11 };

// From the session's variables: XDG_CURRENT_DESKTOP, SWAYSOCK,
// HYPRLAND_INSTANCE_SIGNATURE and WAYLAND_DISPLAY.
DesktopKind detect();
// "GNOME", "KDE Plasma", "sway", ...
std::string name(DesktopKind desktop);

// The command the shortcut runs: `lumeno paste`, by the absolute path of the
// lumeno program beside the running one when there is one.
std::string pasteCommand();

struct Outcome {
    enum class Result {
        bound,         // the shortcut works now
        instructions,  // the user binds it: the message says where and how
        failed,        // the desktop refused; the message says what to do by hand
    } result;
    std::string message;  // in full sentences
};

// The lines of GNOME's custom keybindings list with ours added, from the
// list as `gsettings get` prints it ("@as []", "['/a/', '/b/']"); nothing to
// add when ours is there already.
std::vector<std::string> gnomeKeybindingList(const std::string& printed, const std::string& ours);

// Whether our shortcut is bound on this desktop, as far as a program can
// tell: on GNOME by its settings, on KDE Plasma by its shortcut service, on
// sway by the configuration it runs (swaymsg -t get_config: a bindsym of
// `key` that runs lumeno paste); elsewhere it cannot.
bool isInstalled(DesktopKind desktop, const KeyCombination& key);

// Whether sway's configuration text binds `key` to lumeno paste. Pure.
bool swayConfigBinds(std::string_view config, const KeyCombination& key);
// The combination the desktop runs Lumeno on, in words ("Control+Shift+V"),
// as the desktop itself tells it (GNOME, KDE Plasma); nothing where none is
// bound or the desktop cannot tell.
std::optional<std::string> boundShortcut(DesktopKind desktop);

// KDE Plasma's shortcut service knows our shortcut as this action of a
// component named after our desktop entry.
inline constexpr const char* kdeComponent = "lumeno-paste.desktop";
inline constexpr const char* kdeAction = "_launch";
// The desktop entry the service launches: runs `command`.
std::string kdeDesktopEntry(const std::string& command);

// Binds `key` to `command` on this desktop, or says how to.
Outcome install(DesktopKind desktop, const KeyCombination& key, const std::string& command);

} // namespace lumeno::platform::desktops::DesktopShortcut
