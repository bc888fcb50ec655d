/*
 * Rewrites what ps shows for this process. initProcessTitle must run first: it records where
 * argv's strings start and how many contiguous bytes they span. setProcessTitle then sets the
 * kernel name with prctl and overwrites that span.
 */
#include "platform/linux/ProcessTitle.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/prctl.h>

namespace lumeno::platform::linux_desktop {

namespace {
char* argumentsStart = nullptr;
std::size_t argumentsRoom = 0;
} // namespace

void initProcessTitle(int argc, char** argv)
{
    if (argc < 1 || !argv[0])
        return;
    // The arguments lie one after another; their room ends where they stop
    // being contiguous.
    argumentsStart = argv[0];
    char* end = argv[0] + std::strlen(argv[0]) + 1;
    for (int i = 1; i < argc && argv[i] == end; ++i)
        end = argv[i] + std::strlen(argv[i]) + 1;
    argumentsRoom = std::size_t(end - argumentsStart);
}

void setProcessTitle(std::string_view title)
{
    const std::string name(title.substr(0, 15));
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    if (!argumentsStart || argumentsRoom < 2)
        return;
    // Always leaves at least one NUL. With 10 bytes of room, a 20-byte title is cut to 9 bytes and
    // the last byte is zeroed.
    const std::size_t length = std::min(title.size(), argumentsRoom - 1);
    std::memcpy(argumentsStart, title.data(), length);
    std::memset(argumentsStart + length, 0, argumentsRoom - length);
}

} // namespace lumeno::platform::linux_desktop
