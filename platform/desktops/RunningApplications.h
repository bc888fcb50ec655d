// The applications that run on this desktop, by the names the exclusion list
// matches: for a settings window where no window can be clicked (Wayland).
//
//  - sway: every view of its layout tree, by application id (an XWayland
//    view by its X11 class);
//  - Hyprland: every client of its IPC, by class;
//  - elsewhere (GNOME, KDE Plasma, and sway or Hyprland that did not
//    answer): the X11 class of every XWayland window, and the desktop
//    entries whose program the user runs, by desktop entry id
//    (org.gnome.TextEditor) — the name GNOME and KDE Plasma give a Wayland
//    window whose application installed an entry.
#pragma once

#include "platform/desktops/DesktopShortcut.h"
#include "LumenoCore/Platform.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform::desktops::RunningApplications {

// Sorted without regard to case, each once (names that differ only in case
// are one), without Lumeno's own.
std::vector<std::string> list(DesktopShortcut::DesktopKind desktop, Deadline deadline);

// Every view's application id (or X11 class) in sway's layout tree as
// GET_TREE gives it, in the order of the tree.
std::vector<std::string> fromSwayTree(std::string_view json);
// The class of every client in Hyprland's `j/clients`, in its order.
std::vector<std::string> fromHyprlandClients(std::string_view json);

// The ids of the desktop entries in `applicationFolders` (the first folder
// that holds an id wins) whose program runs as a process of `user` in
// `processes` (a /proc). Entries that are hidden, not shown in menus, run in
// a terminal or start through a launcher that names no program are left out.
// Stops at the deadline with what it found so far.
std::vector<std::string> fromDesktopEntries(const std::vector<std::filesystem::path>& applicationFolders,
                                            const std::filesystem::path& processes, unsigned user, Deadline deadline);
// The applications folders of XDG_DATA_HOME and XDG_DATA_DIRS, in the order
// they take precedence.
std::vector<std::filesystem::path> applicationFolders();

// Sorted without regard to case, each once, without Lumeno's own and empty
// names.
std::vector<std::string> tidy(std::vector<std::string> names);

} // namespace lumeno::platform::desktops::RunningApplications
