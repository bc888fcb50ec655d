// lumeno with no command: starts the desktop application, lumeno-tray, from
// the folder this program lies in, or else from PATH. A running instance
// takes the start over itself and shows its window.
#include "CommandLine.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace lumeno::cli {

int runTray(int, char**)
{
    constexpr const char* tray = "lumeno-tray";
    char* const arguments[] = {const_cast<char*>(tray), nullptr};
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string beside;
    if (length > 0) {
        std::string path(self, std::size_t(length));
        beside = path.substr(0, path.rfind('/') + 1) + tray;
        if (::access(beside.c_str(), X_OK) == 0) {
            ::execv(beside.c_str(), arguments);
            return fail("cannot start " + beside + ": " + std::strerror(errno), 1);
        }
    }
    ::execvp(tray, arguments);
    if (errno != ENOENT)
        return fail(std::string("cannot start lumeno-tray: ") + std::strerror(errno), 1);
    std::string message = "the desktop application lumeno-tray is neither ";
    if (!beside.empty())
        message.append("at ").append(beside).append(" nor ");
    message.append("on PATH; install Lumeno's package, or run 'lumeno --help' for the commands");
    return fail(message, 1);
}

} // namespace lumeno::cli
