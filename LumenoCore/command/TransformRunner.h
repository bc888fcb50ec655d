// Runs the transform command for the keyboard trigger and for the menu, and
// takes care of the user's clipboard while doing so:
//
//  - the trigger's whole run (read, conversion, the undo copy, write) fits in
//    the deadline the trigger gives; when it does not, the clipboard stays as
//    it was and the press goes on unchanged;
//  - clipboards larger than a limit are not read;
//  - the conversion runs in a Converter (a worker process in the desktop
//    front ends);
//  - the result is written only while the clipboard still holds the copy it
//    was made from;
//  - our own output, a secret, and a press in an excluded application are
//    pasted as they are, untransformed;
//  - the original item of the last transform is kept in memory, so that it
//    can be put back.
//
// Everything runs on the thread of the owner's event loop.
#pragma once

#include "LumenoCore/command/Clipboard.h"
#include "LumenoCore/command/Converter.h"
#include "LumenoCore/Platform.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumeno {

class TransformRunner {
public:
    // The window classes and application id of Lumeno's own windows (the
    // tray application's).
    static const std::vector<std::string>& ownWindowClasses();
    // Originals above this size are not kept for undo.
    static constexpr std::size_t undoSizeLimit = std::size_t(16) << 20;
    // The menu's transform may take this long in all.
    static constexpr std::chrono::seconds menuTimeLimit{30};

    struct Services {
        platform::SettingsStore& settings;
        platform::Log& log;
        ClipboardManager& clipboard;
        platform::KeyEventTap& tap;    // the focused window's class
        Converter& converter;
        platform::Notifier* notifier;  // may be null
        // Keep the original of each transform for undo: for a process that
        // stays to put it back, not for a one-shot command.
        bool keepOriginals = true;
    };
    explicit TransformRunner(Services services);

    // The trigger's handler (GlobalHotKey::Handler): true goes on to the
    // paste, false releases the press unchanged. Without
    // `checkFocusedApplication` (a command run from a terminal), excluded
    // applications are not looked for.
    bool runForTrigger(platform::Deadline deadline, bool checkFocusedApplication = true);

    // The menu's transform, without blocking: `done` runs once it is over
    // (perhaps before this returns) with the menu's status line and whether
    // the paste should follow.
    using MenuCompletion = std::function<void(const std::string& statusText, bool paste)>;
    void runForMenu(MenuCompletion done);
    // A menu transform is still converting.
    bool isRunning() const { return running_; }
    // The last trigger was not for us: the focused window is one of ours or
    // an excluded application. Where the desktop has taken the key press,
    // no paste may follow either.
    bool lastTriggerExcluded() const { return lastTriggerExcluded_; }
    // How many runs there were, for an owner that tidies up after each.
    std::uint64_t runs() const { return runs_; }

    // Undo: the original of the last transform, kept while our output of it
    // may still be on the clipboard.
    bool canRestore() const { return original_.has_value(); }
    // Puts the original back, unless a newer copy has replaced our output.
    struct RestoreOutcome {
        bool restored = false;
        std::string statusText;  // a short phrase for the status line
    };
    RestoreOutcome restoreOriginal();

    // A press of the trigger was refused, abandoned or skipped: a short
    // phrase for the status line. A refused or abandoned press is also shown
    // as a notification when the setting showNotifications is on; a skipped
    // one (an excluded application, a secret, our own output) never is.
    std::function<void(const std::string& phrase)> onFeedback;
    // canRestore() changed.
    std::function<void()> onRestoreChanged;

    // Whether any of the window's classes is in the list (compared without
    // regard to case). Pure.
    static bool isExcluded(const std::vector<std::string>& windowClasses, const std::vector<std::string>& excluded);

private:
    struct Read;
    enum class Caller { trigger, menu };

    // The first half of both runs: what is on the clipboard and its source.
    Read readClipboard(Caller caller, platform::Deadline deadline);
    std::optional<platform::ClipboardItem> readOriginal();
    void keepOriginal(std::optional<platform::ClipboardItem> item);
    // An empty notification shows none.
    void feedback(const std::string& phrase, const std::string& notification);
    // The original could not be read for undo before the deadline.
    void refuseLate();

    Services s_;
    bool running_ = false;
    bool lastTriggerExcluded_ = false;
    std::uint64_t runs_ = 0;
    std::optional<platform::ClipboardItem> original_;
};

} // namespace lumeno
