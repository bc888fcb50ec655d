// The trigger and the paste on a Wayland desktop, where no program may watch
// or hold back another's key presses.
//
// The trigger is a shortcut the desktop itself binds, found by trying:
//  1. the GlobalShortcuts portal: a session is created and the shortcut
//     bound in it; the route counts only when the desktop's answer lists
//     our shortcut (a desktop may answer success and bind nothing). Its
//     Activated signal is then our key press;
//  2. else the desktop's own shortcut settings, where a shortcut runs
//     `lumeno paste`, which asks this process over the instance channel
//     (`lumeno shortcut install` binds it on GNOME and KDE Plasma, and
//     prints the line for sway and Hyprland). This tap then watches nothing.
// Either way the press has already been taken by the desktop, so it can be
// neither held back nor passed on: a trigger that must pass on, plain
// Control+V (override mode), is refused.
//
// The paste takes the first way this desktop offers:
//  1. a virtual keyboard of our own (wlroots compositors);
//  2. the RemoteDesktop portal's keyboard (GNOME, KDE Plasma): one session,
//     asked for when the shortcut is registered (the desktop may show an
//     approval dialog) and kept while the process runs;
//  3. XTest through XWayland, only while an X11 window has the focus.
// Where none works, the clipboard is still transformed and the user pastes.
//
// In a session without a Wayland compositor (WAYLAND_DISPLAY unset) every
// call goes to the X11 tap.
#pragma once

#include "LumenoCore/Platform.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumeno::platform::x11 {
class X11KeyEventTap;
}

namespace lumeno::platform::wayland {

class Portal;
class VirtualKeyboard;
class WaylandConnection;

class WaylandKeyEventTap : public KeyEventTap {
public:
    // Where the pieces come from, each asked for when first needed; each may
    // give nullptr (not reachable) and must outlive the tap.
    struct Sources {
        // The session runs on a Wayland compositor.
        bool wayland = false;
        // The connection to it, for the virtual keyboard.
        std::function<WaylandConnection*()> connection;
        std::function<Portal*()> portal;
        std::function<x11::X11KeyEventTap*()> x11;
        // The names of the focused window where the desktop tells them
        // (application id first; empty where it does not); nothing to ask
        // XWayland only.
        std::function<std::vector<std::string>()> focusedApplication;
        // Waits, until the deadline, until Wayland applications are offered
        // what we last wrote to the clipboard (GNOME hands the X11 clipboard
        // to them a moment after we take it); nothing where that is at once.
        std::function<void(Deadline)> waitForClipboard;
    };
    // How long registering waits for the desktop portal's answer to the
    // shortcut before going on (the answer may still come later).
    static constexpr std::chrono::seconds shortcutAnswerWait{3};
    // How long a paste waits for the trigger's keys to come up, when the
    // desktop tells us (Deactivated): a paste posted while the user still
    // holds Shift would reach the application as Control+Shift+V.
    static constexpr std::chrono::milliseconds releaseWait{400};

    WaylandKeyEventTap(Log& log, Sources sources);
    ~WaylandKeyEventTap() override;
    WaylandKeyEventTap(const WaylandKeyEventTap&) = delete;
    WaylandKeyEventTap& operator=(const WaylandKeyEventTap&) = delete;

    // On Wayland always: nothing is granted to a program there; whether the
    // desktop binds the trigger is what install() finds out.
    bool isTrusted() override;
    std::string untrustedReason() override;
    bool install(const std::vector<KeyCombination>& keys, Callbacks callbacks) override;
    InstallFailure lastInstallFailure() const override { return failure_; }
    bool enable() override;
    void remove() override;
    bool postPaste() override;
    // The application id of the focused window where the desktop tells it
    // (sway and other wlroots compositors, KDE Plasma, Hyprland), else the X11
    // classes of the focused window when it is an XWayland window.
    std::vector<std::string> focusedWindowClasses() override;

    enum class TriggerRoute { x11, portal, desktopShortcut, none };
    // How the trigger reaches Lumeno, as the last registration found it.
    TriggerRoute triggerRoute() const { return triggerRoute_; }
    // One sentence on the trigger's route: what the desktop bound, or what
    // is missing.
    std::string triggerDetail() const { return triggerDetail_; }
    // Tries the portal's GlobalShortcuts for `key` within the deadline: true
    // when the desktop's answer lists the shortcut. For a report; the
    // session is closed again.
    bool tryPortalShortcut(const KeyCombination& key, Deadline deadline, std::string& detail);

    enum class PasteRoute { virtualKeyboard, remoteDesktop, x11, none };
    // The way postPaste() goes on this desktop (XTest counts where an X11
    // display is reachable, whatever has the focus now).
    PasteRoute pasteRoute();
    // Makes the paste ready where it needs the user: asks for the
    // remote-desktop approval. With a deadline, waits for the answer; true
    // when the paste can be posted now.
    bool preparePaste(std::optional<Deadline> deadline = std::nullopt);
    // Whether the remote-desktop session is approved and running.
    bool isRemoteDesktopReady() const { return remoteState_ == RemoteState::ready; }
    // Lets the virtual keyboard go (before the process hands its connection
    // to a child).
    void releaseKeyboard();

    // For the event loop: a paste held back until the trigger's keys are up.
    std::optional<std::chrono::milliseconds> timeout() const;
    void processTimers();

private:
    enum class RemoteState { none, starting, ready, refused };
    enum class ShortcutState { none, binding, bound, refused };

    bool onWayland();
    bool bindThroughPortal(const std::vector<KeyCombination>& keys, const std::string& trigger);
    bool useDesktopShortcut(const KeyCombination& key);
    VirtualKeyboard* virtualKeyboard();
    bool pasteRemotely();
    void report(const std::string& line);
    void activated();
    void deactivated();

    Log& log_;
    Sources sources_;
    InstallFailure failure_ = InstallFailure::none;
    std::string lastReport_;

    std::vector<KeyCombination> keys_;
    Callbacks callbacks_;
    bool armed_ = false;
    // The portal session of the bound shortcut, kept while re-registrations
    // ask for the same combination.
    int shortcutSession_ = 0;
    std::vector<KeyCombination> boundKeys_;
    ShortcutState shortcutState_ = ShortcutState::none;
    // The combination the portal refused: not asked again.
    std::vector<KeyCombination> refusedKeys_;
    TriggerRoute triggerRoute_ = TriggerRoute::none;
    std::string triggerDetail_;
    bool triggerHeld_ = false;
    bool pastePending_ = false;
    Clock::time_point pasteDue_{};

    std::unique_ptr<VirtualKeyboard> keyboard_;
    bool keyboardTried_ = false;
    int remoteSession_ = 0;
    RemoteState remoteState_ = RemoteState::none;
    std::string remoteRefusal_;
};

} // namespace lumeno::platform::wayland
