/*
 * Starts an X11 window pick where the session allows one, or returns a failed result without a
 * picker.
 */
#include "platform/WindowPicker.h"

#include "platform/SessionKind.h"
#include "platform/x11/X11WindowPicker.h"

#include <cstdlib>

namespace lumeno::platform {

bool canPickWindow()
{
    const char* display = std::getenv("DISPLAY");
    // Wayland wins even when DISPLAY is also set, as under XWayland.
    return !isWaylandSession() && display && *display;
}

WindowPick startWindowPick()
{
    if (!canPickWindow())
        return {nullptr, WindowPicker::Result{WindowPicker::Result::Outcome::failed, {},
                                              "this desktop lets no program take the mouse."}};
    return x11::X11WindowPicker::start();
}

} // namespace lumeno::platform
