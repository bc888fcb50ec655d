// The commands about the desktop Lumeno runs on:
//
//   lumeno paste             what the shortcut does, once: transform the
//                            clipboard, then paste into the focused window (for
//                            desktops whose own shortcut settings run it)
//   lumeno shortcut install  bind the shortcut to `lumeno paste` on this
//                            desktop, or say how
//   lumeno doctor            which way the trigger, the clipboard and the paste
//                            go on this desktop, and why
//
// and `lumeno clipboard` in a Wayland session.
#include "CommandLine.h"
#include "DesktopShortcut.h"
#include "GlobalHotKey.h"
#include "HotKeySettings.h"
#include "SessionKind.h"
#include "TransformCommand.h"
#include "WaylandDesktop.h"

#include <cstdlib>

namespace lumeno::cli {

namespace {

namespace wayland = lumeno::platform::wayland;
using Clock = platform::Clock;

// A paste that needs the user's approval first (the remote-desktop request)
// waits this long for it.
constexpr auto approvalWait = std::chrono::seconds(60);
// The clipboard's owner gets as long to answer as on the trigger.
constexpr auto readWait = GlobalHotKey::defaultHandlerTimeLimit;

std::unique_ptr<wayland::WaylandDesktop> openSessionDesktop()
{
    return wayland::openWaylandDesktop({.watchSettings = false, .logToStandardError = true});
}

std::string session()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    const std::string desktop = wayland::DesktopShortcut::name(wayland::DesktopShortcut::detect());
    if (platform::isWaylandSession())
        return "Wayland (" + desktop + ") on " + wayland + (display && *display ? ", XWayland on " + std::string(display) : "");
    return display && *display ? "X11 on " + std::string(display) : "no graphical session (neither WAYLAND_DISPLAY nor DISPLAY is set)";
}

} // namespace

int runWaylandClipboard(int, char**)
{
    auto desktop = openSessionDesktop();
    platform::Pasteboard& pasteboard = desktop->pasteboard();
    pasteboard.setReadLimits({.deadline = Clock::now() + readWait});
    ClipboardManager clipboard(pasteboard);
    const auto result = TransformCommand::run(clipboard, desktop->settings(), &desktop->log());
    if (!result && pasteboard.readProblem() == platform::ReadProblem::connectionLost)
        return fail("cannot reach the clipboard of this desktop (see 'lumeno doctor')", 1);
    // What we wrote lives as long as a process serves it.
    desktop->keepClipboardAfterExit();
    return 0;
}

int runPaste(int argc, char** argv)
{
    if (argc > 2)
        return fail("'paste' takes no argument: '" + std::string(argv[2]) + "' (see 'lumeno --help')", 2);
    auto desktop = openSessionDesktop();
    platform::Log& log = desktop->log();
    // Where the paste needs the user's approval, it is asked for before the
    // clipboard is read: the approval dialog may take the focus for a while.
    desktop->preparePaste(Clock::now() + approvalWait);

    platform::Pasteboard& pasteboard = desktop->pasteboard();
    pasteboard.setReadLimits({.deadline = Clock::now() + readWait});
    ClipboardManager clipboard(pasteboard);
    TransformCommand::run(clipboard, desktop->settings(), &log);

    // As the trigger does: the paste follows whatever the outcome.
    const bool pasted = desktop->keyEventTap().postPaste();
    log.write(pasted ? "[Lumeno] Simulated Cmd+V paste" : "[Lumeno] ERROR: Failed to create paste events");
    desktop->keepClipboardAfterExit();
    if (!pasted)
        return fail("this desktop lets Lumeno post no paste here; press Control+V to paste (see 'lumeno doctor')", 1);
    return 0;
}

int runShortcutInstall(int argc, char** argv)
{
    if (argc != 3 || std::string_view(argv[2]) != "install")
        return fail("usage: lumeno shortcut install", 2);
    auto desktop = openSessionDesktop();
    const HotKeyConfiguration configuration = HotKeySettings::load(desktop->settings());
    if (configuration.mode == PasteShortcutMode::overridePasteCommand && platform::isWaylandSession())
        return fail(platform::overrideModeRefusal(), 2);
    const auto outcome = wayland::DesktopShortcut::install(wayland::DesktopShortcut::detect(),
                                                           GlobalHotKey::interceptedKeys(configuration).front(),
                                                           wayland::DesktopShortcut::pasteCommand());
    if (outcome.result == wayland::DesktopShortcut::Outcome::Result::failed)
        return fail(outcome.message, 1);
    return writeAll(STDOUT_FILENO, outcome.message + "\n") ? 0 : 1;
}

int runDoctor(int argc, char** argv)
{
    if (argc > 2)
        return fail("'doctor' takes no argument: '" + std::string(argv[2]) + "' (see 'lumeno --help')", 2);
    auto desktop = openSessionDesktop();
    std::string report = "session:   " + session() + "\n";
    for (const auto& route : desktop->routes()) {
        const std::string label = route.service + ":";
        report += label + std::string(11 - std::min<std::size_t>(label.size(), 10), ' ') + route.way + "\n" +
                  std::string(11, ' ') + "(" + route.why + ")\n";
    }
    return writeAll(STDOUT_FILENO, report) ? 0 : 1;
}

} // namespace lumeno::cli
