// The window picker of X11: an active grab of the pointer with the crosshair
// cursor of the cursor font, and of the keyboard for Escape, on a connection
// of its own. The click's window is the top-level child of the root under
// the pointer; the application's window inside it is the first one, breadth
// first, that carries WM_STATE (as the window manager set it), and its
// WM_CLASS names the application.
#pragma once

#include "platform/WindowPicker.h"

#include <xcb/xcb.h>

#include <string>

namespace lumeno::platform::x11 {

class X11WindowPicker : public WindowPicker {
public:
    // A picker that has taken the pointer, or the failure.
    static WindowPick start(const char* displayName = nullptr);
    ~X11WindowPicker() override;

    int descriptor() override;
    std::optional<Result> dispatch() override;

private:
    explicit X11WindowPicker(xcb_connection_t* connection, xcb_window_t root);
    bool grab();
    void release();
    Result finish(xcb_window_t clicked);
    xcb_window_t clientWindow(xcb_window_t frame);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_cursor_t cursor_ = XCB_NONE;
    bool grabbed_ = false;
    bool pressed_ = false;
    xcb_window_t clicked_ = XCB_NONE;
    std::vector<xcb_keycode_t> escape_;
};

} // namespace lumeno::platform::x11
