// Which application has the keyboard focus on a Wayland desktop, where the
// compositor tells it: Wayland itself tells a program nothing about other
// programs' windows.
//
//  - sway and other compositors with sway's IPC: the focused node of the
//    layout tree, its application id (or, for an XWayland window, its X11
//    class);
//  - Hyprland: its IPC's active window, its class;
//  - KDE Plasma: a one-line script that KWin runs, which calls us back over
//    the session bus with the active window's desktop file name and class;
//  - GNOME: mutter tells no program; XWayland's focus is all there is (the
//    caller asks X11).
#pragma once

#include "platform/desktops/DesktopShortcut.h"
#include "LumenoCore/Platform.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform::desktops {

class FocusedApplication {
public:
    explicit FocusedApplication(DesktopShortcut::DesktopKind desktop);
    ~FocusedApplication();
    FocusedApplication(const FocusedApplication&) = delete;
    FocusedApplication& operator=(const FocusedApplication&) = delete;

    // The focused window's names as the compositor gives them (application
    // id first); empty when the compositor does not tell or did not answer
    // by the deadline.
    std::vector<std::string> ask(Deadline deadline);
    // Whether this desktop tells at all, and if not, one sentence why.
    bool canTell() const;
    std::string whyNot() const;

    // The focused node's application id (or X11 class) in sway's layout
    // tree as GET_TREE gives it; empty when no window node is focused.
    static std::string fromSwayTree(std::string_view json);
    // The class of Hyprland's active window as `j/activewindow` gives it.
    static std::string fromHyprlandWindow(std::string_view json);

private:
    struct KWinScript;
    std::vector<std::string> askSway(Deadline deadline);
    std::vector<std::string> askHyprland(Deadline deadline);
    std::vector<std::string> askKWin(Deadline deadline);

    DesktopShortcut::DesktopKind desktop_;
    std::unique_ptr<KWinScript> kwin_;
};

} // namespace lumeno::platform::desktops
