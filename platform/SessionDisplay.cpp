/*
 * Decides reachability once, at construction. A Wayland socket that exists is enough; otherwise an
 * X11 connection is tried, and when made it is held in connection_ until release() or destruction.
 */
#include "platform/SessionDisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace lumeno::platform {

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

struct DisplayCheck::Connection {
    xcb_connection_t* xcb = nullptr;
    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }
};

DisplayCheck::DisplayCheck()
{
    if (isSet("WAYLAND_DISPLAY")) {
        // A name is a socket in the runtime folder, or a path of its own.
        std::string socket = std::getenv("WAYLAND_DISPLAY");
        // front() is safe because isSet has seen a non-empty value. Without XDG_RUNTIME_DIR, a
        // relative name becomes "/name".
        if (socket.front() != '/') {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            socket = std::string(runtime ? runtime : "") + "/" + socket;
        }
        struct stat info;
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            reachable_ = true;
            return;
        }
    }
    // A Wayland name whose socket is missing still falls through to DISPLAY.
    if (!isSet("DISPLAY"))
        return;
    connection_ = std::make_unique<Connection>();
    connection_->xcb = xcb_connect(nullptr, nullptr);
    reachable_ = !xcb_connection_has_error(connection_->xcb);
}

DisplayCheck::~DisplayCheck() = default;

void DisplayCheck::release() { connection_.reset(); }

} // namespace lumeno::platform
