// One connection to the Wayland compositor: the display, the first seat, and
// the globals Lumeno can use, found once at connection time:
//
//  - a data-control manager (the ext protocol where the compositor has it,
//    else the older wlroots one), for the clipboard without a window;
//  - the virtual keyboard manager, for the paste.
//
// Events are handled by the listeners of the objects that receive them, while
// the owner calls dispatch() (when fileDescriptor() is readable, and once
// before each wait) or while a call here waits with a deadline. One thread
// uses the connection; it takes no lock.
#pragma once

#include "LumenoCore/Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_proxy;

namespace lumeno::platform::wayland {

struct DataControlProtocol;

class WaylandConnection {
public:
    // Connects to `name` (nullptr: $WAYLAND_DISPLAY, which may be a socket's
    // absolute path). Nothing, and a log line, when no compositor answers.
    static std::unique_ptr<WaylandConnection> open(Log& log, const char* name = nullptr);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // The first seat the compositor announced; nullptr when it has none.
    wl_seat* seat() const { return seat_; }
    // The data-control manager and its protocol; nullptr when the compositor
    // offers neither.
    wl_proxy* dataControlManager() const { return dataControlManager_; }
    const DataControlProtocol* dataControlProtocol() const { return dataControlProtocol_; }
    // nullptr when the compositor offers no virtual keyboards.
    wl_proxy* virtualKeyboardManager() const { return virtualKeyboardManager_; }
    // Every global interface the compositor announced, for the routes report.
    const std::vector<std::string>& globals() const { return globals_; }

    int fileDescriptor() const;
    bool hasFailed() const;
    // Sends what is queued, reads what has come and runs the listeners,
    // without blocking. False when the connection has failed.
    bool dispatch();
    // Sends what is queued, without reading; false when the connection has
    // failed.
    bool flush();
    // Dispatches until `done` holds, the compositor has failed, or the
    // deadline passes; true when `done` held.
    bool dispatchUntil(Deadline deadline, const std::function<bool()>& done);
    // Waits until the compositor has handled every request sent so far and
    // its answers have been dispatched; false at the deadline or on failure.
    bool roundtrip(Deadline deadline);

    // For a process that handed the connection to a child: frees the memory
    // without sending anything (no request may tear down the child's objects).
    void abandon() { abandoned_ = true; }

private:
    WaylandConnection(wl_display* display, Log& log);
    static void announceGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version);
    static void removeGlobal(void* data, wl_registry* registry, std::uint32_t name);
    void reportFailure();

    wl_display* display_;
    Log& log_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_proxy* dataControlManager_ = nullptr;
    const DataControlProtocol* dataControlProtocol_ = nullptr;
    wl_proxy* virtualKeyboardManager_ = nullptr;
    std::vector<std::string> globals_;
    bool failureReported_ = false;
    bool failed_ = false;
    // Where the answer to a round trip that timed out lands.
    bool callbackSink_ = false;
    bool abandoned_ = false;
};

} // namespace lumeno::platform::wayland
