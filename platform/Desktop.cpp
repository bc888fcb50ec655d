/*
 * Picks the platform services for the session at run time and forwards the desktop-level jobs to
 * the Linux pieces. openDesktop and describeSession both branch on isWaylandSession, shortcut
 * binding and the paste command go to DesktopShortcut for the detected desktop, and runHelper
 * sends the hidden "serve-clipboard" command to the Wayland or X11 pasteboard server with a system
 * log.
 */
#include "platform/Desktop.h"

#include "platform/linux/ChildProcess.h"
#include "platform/linux/ConversionWorker.h"
#include "platform/desktops/DesktopShortcut.h"
#include "platform/SessionKind.h"
#include "platform/linux/SystemLog.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Pasteboard.h"

#include <cstdlib>
#include <unistd.h>

namespace lumeno::platform {

std::unique_ptr<Desktop> openDesktop(const DesktopOptions& options)
{
    // Every session that isWaylandSession rejects gets the X11 desktop, whatever DISPLAY holds.
    if (isWaylandSession())
        return wayland::openWaylandDesktop(options);
    return x11::openX11Desktop(options);
}

std::string describeSession()
{
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    if (isWaylandSession()) {
        const std::string desktop = desktops::DesktopShortcut::name(desktops::DesktopShortcut::detect());
        // The XWayland part is added only when DISPLAY is set and non-empty, e.g. "Wayland (sway)
        // on wayland-1, XWayland on :0".
        return "Wayland (" + desktop + ") on " + waylandDisplay
               + (display && *display ? ", XWayland on " + std::string(display) : "");
    }
    // An empty DISPLAY counts as unset here, the same as a missing one.
    return display && *display ? "X11 on " + std::string(display)
                               : "no graphical session (neither WAYLAND_DISPLAY nor DISPLAY is set)";
}

ShortcutBinding bindDesktopShortcut(const KeyCombination& key, const std::string& command)
{
    using Result = desktops::DesktopShortcut::Outcome::Result;
    const auto outcome = desktops::DesktopShortcut::install(desktops::DesktopShortcut::detect(), key, command);
    // The three outcomes map one to one; any result that is neither failed nor instructions is
    // reported as bound, with the desktop's message passed through.
    return {outcome.result == Result::failed         ? ShortcutBinding::Result::failed
            : outcome.result == Result::instructions ? ShortcutBinding::Result::instructions
                                                     : ShortcutBinding::Result::bound,
            outcome.message};
}

std::string pasteCommandLine() { return desktops::DesktopShortcut::pasteCommand(); }

std::unique_ptr<Converter> openConversionWorker()
{
    return std::make_unique<linux_desktop::ConversionWorker>(linux_desktop::helperExecutable());
}

std::optional<int> runHelper(std::string_view name, std::string_view argument)
{
    if (name == "serve-clipboard") {
        linux_desktop::SystemLog log;
        // Any argument other than "wayland", including an empty one, serves the X11 clipboard.
        if (argument == "wayland")
            return wayland::WaylandPasteboard::runServer(STDIN_FILENO, STDOUT_FILENO, log);
        // The content comes in descriptor 3; standard input ends with the
        // process that started it.
        return x11::X11Pasteboard::runServer(3, STDIN_FILENO, STDOUT_FILENO, log);
    }
    // Other names give nothing, so a caller can tell an unknown helper from one that ran and
    // returned a status.
    return std::nullopt;
}

} // namespace lumeno::platform
