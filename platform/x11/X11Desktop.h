// The desktop of an X11 session: the CLIPBOARD selection, the key grab with
// the XTEST paste, and the Linux services (settings file, log,
// notifications). The display is connected on first use, so that a process
// may start before the display is reachable and wait for it.
#pragma once

#include "Desktop.h"

#include <memory>

namespace lumeno::platform::x11 {

std::unique_ptr<Desktop> openX11Desktop(const DesktopOptions& options);

} // namespace lumeno::platform::x11
