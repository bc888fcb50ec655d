// Whether this process can reach a graphical session at all. The desktop
// application needs one before its toolkit starts, which would otherwise
// abort the process; the commands that need one say so at once.
#pragma once

#include <cstdlib>
#include <memory>

namespace lumeno::platform {

// Whether the environment names a session: WAYLAND_DISPLAY or DISPLAY.
// Inline, so that a command that only starts another program links no
// display system for it.
inline bool hasDisplayVariable()
{
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return isSet("WAYLAND_DISPLAY") || isSet("DISPLAY");
}

// A Wayland compositor's socket, or an X11 display that accepts a
// connection. The connection is held while the check lives: a bare X server
// resets when its last client leaves, and a connection made during the reset
// fails; so the check stays until the program's own connection is made.
class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    bool reachable() const { return reachable_; }
    // Lets the connection go.
    void release();

private:
    bool reachable_ = false;
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace lumeno::platform
