#include "SessionDisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace lumeno::platform {

bool hasReachableDisplay()
{
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        // A name is a socket in the runtime folder, or a path of its own.
        std::string socket = wayland;
        if (socket.front() != '/') {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            socket = std::string(runtime ? runtime : "") + "/" + socket;
        }
        struct stat info;
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool reached = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return reached;
}

} // namespace lumeno::platform
