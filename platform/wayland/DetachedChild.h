// What a forked child does before it serves on its own: it leaves the
// caller's session and lets go of every descriptor but the ones it serves on,
// so that a shell waiting for the command's output, or for a file to close,
// does not wait for the child.
#pragma once

#include <vector>

namespace lumeno::platform::wayland {

// Starts a session of its own, ignores SIGHUP, moves to "/", points standard
// input, output and error at /dev/null and closes every other descriptor
// but those in `keep`.
void detachFromCaller(std::vector<int> keep);

} // namespace lumeno::platform::wayland
