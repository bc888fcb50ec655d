// Whether this process can reach a graphical session at all: a Wayland
// compositor's socket, or an X11 display that accepts a connection. The
// desktop application needs one before its toolkit starts, which would
// otherwise abort the process.
#pragma once

namespace lumeno::platform {

bool hasReachableDisplay();

} // namespace lumeno::platform
