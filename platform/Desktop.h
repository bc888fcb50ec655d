// The desktop a process runs on, chosen at run time: the core's platform
// services for it and the event sources an event loop must watch. X11 and
// Wayland each give one; a Wayland session falls back piece by piece to X11
// through XWayland where the compositor lacks a protocol.
#pragma once

#include "LumenoCore/Platform.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {
class Converter;
}

namespace lumeno::platform {

class Desktop {
public:
    virtual ~Desktop() = default;

    virtual Log& log() = 0;
    virtual SettingsStore& settings() = 0;
    // Connected on first use: a process may start before the display is
    // reachable and wait for it.
    virtual Pasteboard& pasteboard() = 0;
    virtual KeyEventTap& keyEventTap() = 0;
    virtual Notifier& notifier() = 0;

    // The readable descriptors to watch, as they stand now (a connection made
    // later adds one).
    virtual std::vector<int> descriptors() = 0;
    // How long a loop may sleep before dispatch() is due again (a transfer in
    // progress that may stall); nothing when only a descriptor brings work.
    virtual std::optional<std::chrono::milliseconds> timeout() = 0;
    enum class Status { running, displayLost };
    // Handles whatever is pending on every source, without blocking.
    virtual Status dispatch() = 0;
    // Whether the display connection is gone, found out now without handling
    // any event (for a process that is ending for a reason it was not told).
    virtual bool isDisplayLost() { return false; }

    // Before the process exits: lets what it put on the clipboard outlive it,
    // handing it to a clipboard manager where one runs, else serving it from a
    // background process. Does nothing when the clipboard is not ours.
    virtual void keepClipboardAfterExit() = 0;

    // Which way each service goes on this desktop and why, for a user
    // ("clipboard: X11 CLIPBOARD selection on :0").
    struct Route {
        std::string service;  // "trigger", "clipboard", "paste"
        std::string way;      // what is used
        std::string why;      // why that one (and what is missing, if anything)
    };
    virtual std::vector<Route> routes() = 0;

    // What a setup screen shows: whether each piece works, in a sentence
    // each, and the label of the button that sets up what is missing (empty
    // when nothing can be set up from here).
    struct Piece {
        bool works = false;
        std::string text;
    };
    struct Readiness {
        Piece trigger, clipboard, paste;
        std::string setUpLabel;
    };
    // By default: all three work while the key interception is trusted.
    virtual Readiness readiness()
    {
        const bool trusted = keyEventTap().isTrusted();
        const std::string reason = keyEventTap().untrustedReason();
        const auto piece = [&](const char* works) { return Piece{trusted, trusted ? works : reason}; };
        return {piece("Lumeno watches for the shortcut."), piece("Lumeno reads and writes the clipboard."),
                piece("Lumeno pastes for you."), {}};
    }
    // The setup button: binds what the desktop lets a program bind and asks
    // for the approvals the desktop wants; one or two sentences on the
    // outcome. Nothing to do by default.
    virtual std::string setUpMissing() { return {}; }
    // Makes the paste ready before it is needed, waiting for the user's
    // approval until the deadline where the desktop asks for one; true when
    // a paste can be posted.
    virtual bool preparePaste(Deadline) { return keyEventTap().isTrusted(); }
};

struct DesktopOptions {
    // Watch the settings file for changes other processes make (the
    // long-running front ends); one-shot commands read it as it is.
    bool watchSettings = false;
    // Log lines to standard error as well as to the system log.
    bool logToStandardError = true;
    // The process stays to serve what it writes to the clipboard (the
    // long-running front ends). A one-shot command leaves that to a process
    // of its own from the start, so that a write that cannot be served
    // leaves the clipboard as it was.
    bool keepsServing = false;
};

// The desktop of this session: Wayland when WAYLAND_DISPLAY is set (with X11
// through XWayland for what the compositor does not offer), else X11.
std::unique_ptr<Desktop> openDesktop(const DesktopOptions& options = {});

// The session in one line, for a user: "X11 on :0", "Wayland (sway) on
// wayland-1, XWayland on :0".
std::string describeSession();

// Binds `key` to `command` in the desktop's own shortcut settings, where the
// desktop lets a program do so (GNOME's custom keybindings), or says how the
// user binds it (the line for sway's or Hyprland's configuration).
struct ShortcutBinding {
    enum class Result { bound, instructions, failed } result;
    std::string message;
};
ShortcutBinding bindDesktopShortcut(const KeyCombination& key, const std::string& command);
// The command line that pastes as the trigger does, for such a binding.
std::string pasteCommandLine();

// Conversions in a worker process of ours, which a deadline stops at once
// and whose crash or memory use ends only the worker.
std::unique_ptr<Converter> openConversionWorker();

// The helper process of the desktop that Lumeno starts itself, as a hidden
// command: "serve-clipboard" (serves what a process of ours handed over: the
// X11 clipboard, or with the argument "wayland" the Wayland one). Runs it on
// standard input and output and returns its exit status; nothing for any
// other name. The conversion worker is in Process.h.
std::optional<int> runHelper(std::string_view name, std::string_view argument = {});

} // namespace lumeno::platform
