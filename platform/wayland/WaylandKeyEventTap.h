// The trigger and the paste on a Wayland desktop, where no program may watch
// or hold back another's key presses.
//
// The trigger is a shortcut the desktop itself binds for us through the
// GlobalShortcuts portal; its Activated signal is our key press. The press
// has already been taken by the desktop, so it can be neither held back nor
// passed on: a trigger that must pass on, plain Control+V (override mode), is
// refused. Where there is no such portal, the desktop's own shortcut settings
// run `lumeno paste`, and this tap intercepts nothing.
//
// The paste takes the first way this desktop offers:
//  1. a virtual keyboard of our own (wlroots compositors);
//  2. the RemoteDesktop portal's keyboard (GNOME, KDE Plasma): one session,
//     approved by the user once and kept while the process runs;
//  3. XTest through XWayland, only while an X11 window has the focus.
// Where none works, the clipboard is still transformed and the user pastes.
//
// In a session without a Wayland compositor (WAYLAND_DISPLAY unset) every
// call goes to the X11 tap.
#pragma once

#include "Platform.h"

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
    };
    // How long a paste waits for the trigger's keys to come up, when the
    // desktop tells us (Deactivated): a paste posted while the user still
    // holds Shift would reach the application as Control+Shift+V.
    static constexpr std::chrono::milliseconds releaseWait{400};

    WaylandKeyEventTap(Log& log, Sources sources);
    ~WaylandKeyEventTap() override;
    WaylandKeyEventTap(const WaylandKeyEventTap&) = delete;
    WaylandKeyEventTap& operator=(const WaylandKeyEventTap&) = delete;

    // Trusted where the desktop binds global shortcuts for us.
    bool isTrusted() override;
    std::string untrustedReason() override;
    bool install(const std::vector<KeyCombination>& keys, Callbacks callbacks) override;
    InstallFailure lastInstallFailure() const override { return failure_; }
    bool enable() override;
    void remove() override;
    bool postPaste() override;
    // The X11 classes of the focused window when it is an XWayland window;
    // Wayland tells programs nothing about other programs' windows.
    std::vector<std::string> focusedWindowClasses() override;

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

    bool onWayland();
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
