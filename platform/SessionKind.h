// What kind of graphical session this process runs in, and what follows for
// the shortcut modes: override mode holds every Control+V back from the
// focused application until the clipboard is transformed, which X11 allows a
// program to do and Wayland does not. The settings window, the onboarding and
// `lumeno settings` ask before they let a user choose it.
#pragma once

#include <cstdlib>
#include <string>

namespace lumeno::platform {

// A Wayland session: WAYLAND_DISPLAY names a compositor.
inline bool isWaylandSession(const char* waylandDisplay)
{
    return waylandDisplay && *waylandDisplay;
}
inline bool isWaylandSession() { return isWaylandSession(std::getenv("WAYLAND_DISPLAY")); }

// One sentence saying why override mode cannot be chosen in such a session;
// empty where it can.
inline std::string overrideModeRefusal(bool waylandSession)
{
    if (!waylandSession)
        return {};
    return "Override mode needs to hold back every Control+V on its way to the focused application, which Wayland "
           "lets no program do; use the special shortcut (Control+Shift+V) on this desktop.";
}
inline std::string overrideModeRefusal() { return overrideModeRefusal(isWaylandSession()); }

} // namespace lumeno::platform
