// Picking a window with the mouse, as xprop and xkill do on X11: the pointer
// becomes a crosshair until the user clicks a window (or presses Escape),
// and the window's class names come back. For the front ends' "add the
// application of a window" choices.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumeno::platform {

class WindowPicker {
public:
    struct Result {
        enum class Outcome { picked, cancelled, failed } outcome = Outcome::cancelled;
        // Of a picked window: both strings of its WM_CLASS, the instance name
        // first; empty when it has none.
        std::vector<std::string> classes;
        // Why picking failed, in one sentence.
        std::string error;
    };

    virtual ~WindowPicker() = default;
    // The descriptor to watch for reading while the pick goes on.
    virtual int descriptor() = 0;
    // Handles what arrived, without blocking; the result once the pick is
    // over (the pointer and keyboard are then free again).
    virtual std::optional<Result> dispatch() = 0;
};

// Whether this session lets a window be picked with the mouse (an X11
// session; on Wayland no program may take the pointer).
bool canPickWindow();

struct WindowPick {
    std::unique_ptr<WindowPicker> picker;
    // Set instead when the pick could not start.
    std::optional<WindowPicker::Result> failure;
};
// Takes the pointer (and the keyboard, for Escape) on the display of
// $DISPLAY.
WindowPick startWindowPick();

} // namespace lumeno::platform
