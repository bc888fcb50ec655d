// lumeno with no command: starts the desktop application, lumeno-tray, from
// the folder this program lies in, or else from PATH. A running instance
// takes the start over itself and shows its window.
#include "cli/CommandLine.h"
#include "platform/SessionDisplay.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace lumeno::cli {

namespace {

std::vector<std::string> searchPath()
{
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        folders.emplace_back(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

} // namespace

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
            if (!platform::hasDisplayVariable())
                return fail(noDisplay, 1);
            ::execv(beside.c_str(), arguments);
            return fail("cannot start " + beside + ": " + std::strerror(errno), 1);
        }
    }
    if (!platform::hasDisplayVariable()) {
        // Said only where the application is there to start.
        for (const std::string& folder : searchPath())
            if (::access((folder + "/" + tray).c_str(), X_OK) == 0)
                return fail(noDisplay, 1);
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
