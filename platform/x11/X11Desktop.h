// The desktop of an X11 session: what an X11 display serves (the CLIPBOARD
// selection, the key grab with the XTEST paste) and the Linux services around
// it (settings file, log, notifications). The display is connected on first
// use, so that a process may start before the display is reachable and wait
// for it. A Wayland desktop keeps an X11Display of its own for what XWayland
// serves.
#pragma once

#include "platform/Desktop.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace lumeno::platform::x11 {

class X11Pasteboard;
class X11KeyEventTap;

class X11Display {
public:
    // `keepsServing`: this process stays to serve what it writes (the daemon,
    // the tray); a one-shot command hands every write to a serving process.
    X11Display(Log& log, bool keepsServing);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // The CLIPBOARD selection, connected on first use.
    Pasteboard& pasteboard();
    // The connected clipboard: nothing before the first use or where the
    // display cannot be reached.
    X11Pasteboard* connectedPasteboard() const;
    // Connects the clipboard now; nothing where the display cannot be reached.
    X11Pasteboard* connectPasteboard();
    X11KeyEventTap& keyTap();

    void appendDescriptors(std::vector<int>& descriptors) const;
    // A transfer in pieces that stalls is noticed by waking now and then.
    std::optional<std::chrono::milliseconds> timeout() const;
    // The key grab's events (a press runs the transform, which reads and
    // writes the clipboard itself); false when its connection is lost.
    bool processKeys();
    // The clipboard's events; false when its connection is lost.
    bool processClipboard();
    // What we own goes to a clipboard manager, or to a serving process.
    void keepClipboardAfterExit();
    // The display is gone: one round trip on the key grab's connection.
    bool isDisplayLost();
    // The routes of an X11 session, as lumeno doctor shows them.
    std::vector<Desktop::Route> routes();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<Desktop> openX11Desktop(const DesktopOptions& options);

} // namespace lumeno::platform::x11
