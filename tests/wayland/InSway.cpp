// Runs a command inside a private headless sway: WAYLAND_DISPLAY, SWAYSOCK
// and XDG_RUNTIME_DIR point at it, and LUMENO_TEST_FOLDER at a folder that
// sway's own programs may write to too. "@FOLDER@" in a configuration line
// stands for that folder. Exits with the command's status, or 77 (a skipped
// test, to CTest) with a note when sway cannot run here.
//
// usage: in_sway [--config LINE]... -- COMMAND [ARGUMENT]...
#include "tests/wayland/SwayServer.h"

#include <cstdio>
#include <sys/wait.h>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> lines;
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i)
        if (std::string(argv[i]) == "--config" && i + 1 < argc)
            lines.emplace_back(argv[++i]);
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: in_sway [--config LINE]... -- COMMAND [ARGUMENT]...\n");
        return 2;
    }
    lumeno::test::SwayServer sway;
    std::string configuration;
    for (const auto& line : lines)
        configuration += line + "\n";
    if (!sway.start(configuration)) {
        std::printf("sway cannot run here: skipped\n");
        return 77;
    }
    ::setenv("LUMENO_TEST_FOLDER", sway.folder().c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[i + 1], argv + i + 1);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
