// The commands about the desktop Lumeno runs on:
//
//   lumeno paste             what the shortcut does, once: transform the
//                            clipboard, then paste into the focused window (for
//                            desktops whose own shortcut settings run it)
//   lumeno shortcut install  bind the shortcut to `lumeno paste` on this
//                            desktop, or say how
//   lumeno doctor            which way the trigger, the clipboard and the paste
//                            go on this desktop, and why
#include "cli/CommandLine.h"
#include "LumenoCore/command/Converter.h"
#include "platform/Desktop.h"
#include "platform/DesktopSession.h"
#include "LumenoCore/command/GlobalHotKey.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "platform/SessionKind.h"
#include "LumenoCore/command/TransformRunner.h"

namespace lumeno::cli {

namespace {

using Clock = platform::Clock;

// A paste that needs the user's approval first (the remote-desktop request)
// waits this long for it.
constexpr auto approvalWait = std::chrono::seconds(60);
// The whole transform fits in the trigger's time, as on a key press.
constexpr auto transformTime = GlobalHotKey::defaultHandlerTimeLimit;

} // namespace

int runPaste(int argc, char** argv)
{
    if (argc > 2)
        return fail("'paste' takes no argument: '" + std::string(argv[2]) + "' (see 'lumeno --help')", 2);
    // A running instance does it with what it holds already (the approval of
    // a remote-desktop session, the undo copy, the conversion worker).
    using Reply = platform::DesktopSession::Reply;
    const std::optional<Reply> reply = platform::DesktopSession::askRunningInstance("paste");
    // One that does not answer in time is left to itself, and the paste is done here.
    if (reply && reply->status != Reply::Status::noAnswer) {
        if (reply->status == Reply::Status::done)
            return 0;
        return fail(reply->text, 1);
    }
    const std::unique_ptr<platform::Desktop> desktop = platform::openDesktop();
    // Where the paste needs the user's approval, it is asked for before the
    // clipboard is read: the approval dialog may take the focus for a while.
    desktop->preparePaste(Clock::now() + approvalWait);

    ClipboardManager clipboard(desktop->pasteboard());
    // The conversion runs in the worker, which the deadline stops.
    const std::unique_ptr<Converter> converter = platform::openConversionWorker();
    TransformRunner runner({desktop->settings(), desktop->log(), clipboard, desktop->keyEventTap(), *converter,
                            nullptr, false});
    const bool transformed = runner.runForTrigger(Clock::now() + transformTime);
    // A terminal or a window of ours gets no Control+V from us.
    if (runner.lastTriggerExcluded())
        return 0;
    // The desktop has taken the key press already: the paste follows in any
    // case, of the clipboard as it is.
    const bool pasted = desktop->keyEventTap().postPaste();
    desktop->log().write(pasted ? "[Lumeno] Simulated Ctrl+V paste" : "[Lumeno] ERROR: Failed to create paste events");
    desktop->keepClipboardAfterExit();
    if (!pasted)
        return fail("this desktop lets Lumeno post no paste here; press Control+V to paste (see 'lumeno doctor')", 1);
    return transformed ? 0 : 1;
}

int runShortcutInstall(int argc, char** argv)
{
    if (argc != 3 || std::string_view(argv[2]) != "install")
        return fail("usage: lumeno shortcut install", 2);
    const std::unique_ptr<platform::Desktop> desktop = platform::openDesktop();
    const HotKeyConfiguration configuration = HotKeySettings::load(desktop->settings());
    if (configuration.mode == PasteShortcutMode::overridePasteCommand && platform::isWaylandSession())
        return fail(platform::overrideModeRefusal(), 2);
    const platform::ShortcutBinding outcome = platform::bindDesktopShortcut(
        GlobalHotKey::interceptedKeys(configuration).front(), platform::pasteCommandLine());
    if (outcome.result == platform::ShortcutBinding::Result::failed)
        return fail(outcome.message, 1);
    // A running Lumeno learns of the new shortcut at once.
    if (outcome.result == platform::ShortcutBinding::Result::bound)
        platform::DesktopSession::askRunningInstance("register");
    return writeAll(STDOUT_FILENO, outcome.message + "\n") ? 0 : 1;
}

int runDoctor(int argc, char** argv)
{
    if (argc > 2)
        return fail("'doctor' takes no argument: '" + std::string(argv[2]) + "' (see 'lumeno --help')", 2);
    const std::unique_ptr<platform::Desktop> desktop = platform::openDesktop();
    std::string report = "session:   " + platform::describeSession() + "\n";
    for (const auto& route : desktop->routes()) {
        const std::string label = route.service + ":";
        report += label + std::string(11 - std::min<std::size_t>(label.size(), 10), ' ') + route.way + "\n" +
                  std::string(11, ' ') + "(" + route.why + ")\n";
    }
    return writeAll(STDOUT_FILENO, report) ? 0 : 1;
}

} // namespace lumeno::cli
