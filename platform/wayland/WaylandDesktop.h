// A Wayland desktop: the core's services with each piece taken the best way
// this compositor allows, falling back piece by piece to X11 through XWayland
// where it lacks a protocol (GNOME's compositor has no data-control protocol
// but shares the X11 CLIPBOARD with Wayland applications):
//
//   clipboard: data-control (ext, else wlroots), else the X11 CLIPBOARD;
//   trigger:   the GlobalShortcuts portal, else the desktop's own shortcut
//              running `lumeno paste` (nothing for this process to watch);
//   paste:     a virtual keyboard, else the RemoteDesktop portal, else XTest
//              while an X11 window has the focus.
//
// Every connection is made on first use. Without a Wayland compositor at all
// every piece is X11's.
#pragma once

#include "platform/Desktop.h"

#include <memory>

namespace lumeno::platform::wayland {

class WaylandDesktop : public Desktop {
public:
    explicit WaylandDesktop(const DesktopOptions& options);
    ~WaylandDesktop() override;
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    Log& log() override;
    SettingsStore& settings() override;
    Pasteboard& pasteboard() override;
    KeyEventTap& keyEventTap() override;
    Notifier& notifier() override;

    std::vector<int> descriptors() override;
    std::optional<std::chrono::milliseconds> timeout() override;
    Status dispatch() override;
    void keepClipboardAfterExit() override;
    bool isDisplayLost() override;
    std::vector<Route> routes() override;

    // Which pieces work on this compositor. The button binds the desktop's
    // shortcut where the desktop lets a program do it, and asks for the
    // remote-desktop approval where the paste needs it.
    Readiness readiness() override;
    std::string setUpMissing() override;
    bool preparePaste(Deadline deadline) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The desktop of this session, Wayland pieces first: what the factory gives
// when WAYLAND_DISPLAY is set.
std::unique_ptr<WaylandDesktop> openWaylandDesktop(const DesktopOptions& options = {});

} // namespace lumeno::platform::wayland
