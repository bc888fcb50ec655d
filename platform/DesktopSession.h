// The one wiring of the desktop for both front ends (lumeno daemon and
// lumeno-tray): the services of this session chosen at run time (X11 or
// Wayland, the settings file, the log, notifications), the conversion worker,
// the one-instance channel, and the application's lifecycle over them.
//
// The front end owns the event loop and drives the session from it:
//
//   - watch every descriptor of descriptors() for reading and call dispatch()
//     when one is readable, when timeout() has passed, and once before every
//     wait (connections may queue events while a call waits for a reply);
//   - after every dispatch(), watch descriptors() again: a connection made
//     later adds one;
//   - stop when dispatch() says the display is lost.
//
// Nothing here polls: idle, with the shortcut registered, timeout() is empty
// and the process sleeps until a descriptor wakes it. Everything runs on the
// thread that runs the loop.
#pragma once

#include "platform/Desktop.h"
#include "LumenoCore/Platform.h"
#include "LumenoCore/command/TransformRunner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform {

class DesktopSession {
public:
    enum class FrontEnd { daemon, tray };

    // What a new session found.
    struct Opening {
        std::unique_ptr<DesktopSession> session;
        // Set when another Lumeno instance already runs for this user and
        // display: one sentence naming it; `session` is empty then.
        std::string alreadyRunning;
    };
    // Opens the desktop services and claims the one instance per user and
    // display. Nothing is registered until start().
    static Opening open(FrontEnd frontEnd);

    // What a running instance answers: how the request came out, and one
    // sentence for a user. Callers decide by the status, never by the text.
    struct Reply {
        enum class Status {
            done,
            refused,         // not done, by design (nothing to restore, no windows to show)
            failed,          // tried, and it did not work
            unknownRequest,  // a request this instance does not know
            noAnswer,        // the instance took the request but did not answer in time
        };
        Status status;
        std::string text;
    };
    // Sends a request to the instance running for this user and display
    // ("show": show yourself; "restore": put the original clipboard back;
    // "paste": transform and paste as the trigger does; "register": register
    // the shortcut again, after one was bound in the desktop's settings;
    // "who": name yourself); nothing when no instance runs.
    static std::optional<Reply> askRunningInstance(std::string_view request);

    // Unregisters the shortcut. What we put on the clipboard outlives the
    // process (handed to a clipboard manager, or served in the background).
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    Log& log();
    SettingsStore& settings();

    // The launch: log, check trust, register the shortcut, watch the settings.
    void start();

    // --- The event loop -------------------------------------------------------
    std::vector<int> descriptors();
    // How long the loop may sleep before dispatch() is due again; nothing
    // when only a descriptor can bring work.
    std::optional<std::chrono::milliseconds> timeout();
    enum class Status { running, displayLost };
    Status dispatch();
    // Whether the display connection is gone, asked now (dispatch() finds
    // it out as it goes): for a front end whose toolkit is ending the
    // process on its own.
    bool isDisplayLost();

    // --- What a user interface shows -------------------------------------------
    // Whether keys may be intercepted and a paste posted, and if not, one
    // sentence saying what is missing.
    bool isTrusted();
    std::string untrustedReason();
    // One sentence when the shortcut is not working (not trusted, the
    // combination held by another program, ...); empty while it is registered.
    std::string triggerProblem();
    // Whether another program holds the configured shortcut.
    bool isShortcutTaken();
    // What keeps keys from being intercepted, for the help shown about it.
    enum class TrustGap {
        none,         // trusted
        noDisplay,    // neither DISPLAY nor WAYLAND_DISPLAY is set
        waylandOnly,  // a Wayland session without XWayland
        noXTest,      // an X display that lets no program post keys
    };
    TrustGap trustGap();

    // Whether trigger, clipboard and paste each work here, for a setup screen,
    // and the button that sets up what is missing.
    Desktop::Readiness readiness();
    std::string setUpMissing();

    // --- The menu ---------------------------------------------------------------
    // Transforms the clipboard without blocking the loop; `done` runs later,
    // from dispatch(), with the status line ("Transformed (3 lines, text)",
    // "Clipboard empty", or why nothing was written) and whether a paste
    // should follow. The caller posts it with pasteNow() once its own menu
    // and windows no longer have the focus.
    void transformFromMenu(std::function<void(const std::string& statusText, bool paste)> done);
    bool isTransforming() const;
    // Posts the paste command to the focused window at once; false (and a
    // feedback phrase) when this desktop lets Lumeno post none.
    bool pasteNow();

    // Undo: the clipboard as it was before the last transform, kept in memory.
    bool canRestore() const;
    // Puts it back, unless a newer copy has replaced our output.
    TransformRunner::RestoreOutcome restoreOriginal();

    // The classes of the window that has the keyboard focus (to exclude it).
    std::vector<std::string> focusedWindowClasses();
    // The names of the running applications as the exclusion list matches
    // them, sorted and each once, for a choice where no window can be
    // clicked; asks the desktop, so it may take a few hundred milliseconds.
    std::vector<std::string> runningApplications();
    // Which way trigger, clipboard and paste go on this desktop, and why.
    std::vector<Desktop::Route> routes();

    // --- The program on this desktop ---------------------------------------------
    // Whether `program` starts when the user logs in (the XDG autostart entry).
    bool startsAtLogin();
    // Makes `program` start at login, or not; false, with one sentence in
    // `error`, when the change could not be made.
    bool setStartsAtLogin(bool on, const std::string& program, std::string& error);
    // Starts a program that runs on without this process; false when it
    // could not be started.
    static bool startProgram(const std::vector<std::string>& argv);

    // --- Notices to the front end, run from dispatch() ---------------------------
    // A second start asked this instance to show itself.
    std::function<void()> onShowRequested;
    // Trust, registration or the availability of undo changed.
    std::function<void()> onStateChanged;
    // A press of the trigger was refused, abandoned or skipped: a short phrase
    // for the status line ("Skipped: secret", "Clipboard too large", ...).
    std::function<void(const std::string& phrase)> onTriggerFeedback;

private:
    struct Impl;
    explicit DesktopSession(std::unique_ptr<Impl> impl);
    Reply answer(std::string_view request);
    std::unique_ptr<Impl> impl_;
};

} // namespace lumeno::platform
