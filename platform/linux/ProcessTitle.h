// What ps and top show for this process, for the helper processes that stay
// behind after a command ends ("lumeno: serving clipboard").
#pragma once

#include <string_view>

namespace lumeno::platform::linux_desktop {

// Call first thing in main: remembers where the arguments lie, whose room
// the title reuses.
void initProcessTitle(int argc, char** argv);
// Sets the name (cut to the kernel's 15 bytes) and, as far as the room of the
// original arguments allows, the whole command line shown.
void setProcessTitle(std::string_view title);

} // namespace lumeno::platform::linux_desktop
