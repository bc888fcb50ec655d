// The commands that need the desktop (X11, Wayland, D-Bus) run in a program
// of their own, lumeno-desktop, so that the conversions need not load those
// libraries. It lies beside lumeno in the build tree, and in Lumeno's private
// folder where it is installed.
#include "cli/CommandLine.h"

#include <climits>
#include <string>
#include <unistd.h>

#ifndef LUMENO_DESKTOP_PROGRAM
#define LUMENO_DESKTOP_PROGRAM "/usr/local/libexec/lumeno/lumeno-desktop"
#endif

namespace lumeno::cli {

int runDesktopProgram(char** argv)
{
    constexpr std::string_view name = "lumeno-desktop";
    std::string beside;
    char self[PATH_MAX];
    if (const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1); length > 0) {
        const std::string_view path(self, std::size_t(length));
        beside.append(path.substr(0, path.rfind('/') + 1)).append(name);
    }
    for (const std::string& program : {beside, std::string(LUMENO_DESKTOP_PROGRAM)}) {
        if (program.empty() || ::access(program.c_str(), X_OK) != 0)
            continue;
        // The arguments as they came: argv[0] stays what the user ran, and
        // the process title is set from it.
        ::execv(program.c_str(), argv);
        return fail("cannot start " + program + ": " + std::strerror(errno), 1);
    }
    std::string message = "'" + std::string(argv[1]) + "' needs Lumeno's desktop program, which is neither ";
    if (!beside.empty())
        message.append("at ").append(beside).append(" nor ");
    message.append("at " LUMENO_DESKTOP_PROGRAM "; install Lumeno's package again");
    return fail(message, 1);
}

} // namespace lumeno::cli
