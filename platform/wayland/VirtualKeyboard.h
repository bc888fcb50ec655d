// A keyboard of our own on the seat, through the virtual keyboard protocol of
// wlroots compositors: the paste is Control+V typed on it. The keyboard
// carries a small keymap of ours (the modifiers and V), so the keys mean the
// same whatever layout the user's keyboard has, and its modifier state is its
// own: modifiers the user still holds on the physical keyboard do not reach
// the application with the paste.
#pragma once

#include "LumenoCore/Platform.h"

#include <memory>
#include <vector>

struct wl_proxy;

namespace lumeno::platform::wayland {

class WaylandConnection;

class VirtualKeyboard {
public:
    enum class Key { control, shift, alt, super, v };

    // Nothing (and a log line) when the compositor offers no virtual
    // keyboards or the keymap cannot be handed over. The connection must
    // outlive the keyboard.
    static std::unique_ptr<VirtualKeyboard> open(WaylandConnection& connection, Log& log);
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // Presses the modifiers in order, presses and releases the key, releases
    // the modifiers, and waits until the compositor has taken it all. False
    // when the compositor did not answer.
    bool type(const std::vector<Key>& modifiers, Key key);
    bool paste() { return type({Key::control}, Key::v); }

    // The keymap we hand to the compositor, as xkb text.
    static const char* keymap();

private:
    VirtualKeyboard(WaylandConnection& connection, wl_proxy* keyboard);
    void send(Key key, bool down);

    WaylandConnection& connection_;
    wl_proxy* keyboard_;
    std::uint32_t modifiers_ = 0;
};

} // namespace lumeno::platform::wayland
