#include "DetachedChild.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumeno::platform::wayland {

void detachFromCaller(std::vector<int> keep)
{
    ::setsid();
    std::signal(SIGHUP, SIG_IGN);
    if (::chdir("/") != 0) {
        // Staying in the caller's folder only keeps it busy; serve anyway.
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // Close the gaps between the kept descriptors, above standard error.
    std::erase_if(keep, [](int fd) { return fd <= STDERR_FILENO; });
    std::sort(keep.begin(), keep.end());
    unsigned first = STDERR_FILENO + 1;
    for (const int fd : keep) {
        if (unsigned(fd) > first)
            ::close_range(first, unsigned(fd) - 1, 0);
        first = unsigned(fd) + 1;
    }
    ::close_range(first, ~0U, 0);
}

} // namespace lumeno::platform::wayland
