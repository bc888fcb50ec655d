#include "platform/wayland/WaylandConnection.h"

#include "platform/wayland/DataControl.h"
#include "virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace lumeno::platform::wayland {

namespace {

int millisecondsUntil(Deadline deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<std::chrono::milliseconds::rep>(left, 0, 60'000));
}

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(Log& log, const char* name)
{
    wl_display* display = wl_display_connect(name);
    if (!display) {
        const char* shown = name ? name : std::getenv("WAYLAND_DISPLAY");
        log.write(shown && *shown ? "[Lumeno] ERROR: Cannot reach the Wayland compositor at \"" + std::string(shown) +
                                        "\": " + std::strerror(errno) + "."
                                  : std::string("[Lumeno] ERROR: Cannot reach a Wayland compositor: WAYLAND_DISPLAY is not set."));
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, log));
    // Globals first, then a second round trip for what binding them sent.
    if (!connection->roundtrip(Clock::now() + std::chrono::seconds(2)) ||
        !connection->roundtrip(Clock::now() + std::chrono::seconds(2))) {
        log.write("[Lumeno] ERROR: The Wayland compositor did not answer.");
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, Log& log) : display_(display), log_(log)
{
    static const wl_registry_listener listener{&WaylandConnection::announceGlobal, &WaylandConnection::removeGlobal};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
}

WaylandConnection::~WaylandConnection()
{
    // Requests only on a connection that is ours alone and alive; the
    // client-side objects go in any case.
    const bool live = !abandoned_ && !hasFailed();
    if (dataControlManager_) {
        if (live)
            dataControl::destroyManager(dataControlManager_);
        else
            wl_proxy_destroy(dataControlManager_);
    }
    if (seat_) {
        if (live && wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat_);
        else
            wl_seat_destroy(seat_);
    }
    if (virtualKeyboardManager_)
        wl_proxy_destroy(virtualKeyboardManager_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (live)
        wl_display_flush(display_);
    // Disconnecting only closes our descriptor: a child serving on a copy of
    // it keeps the connection.
    wl_display_disconnect(display_);
}

void WaylandConnection::announceGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                       std::uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    self->globals_.emplace_back(interface);
    const std::string_view announced = interface;
    if (announced == wl_seat_interface.name && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 2u)));
        return;
    }
    for (const DataControlProtocol* protocol : {&extDataControl, &wlrDataControl}) {
        if (announced != protocol->name)
            continue;
        // The ext protocol wins over the wlroots one, whichever comes first.
        if (self->dataControlManager_ && self->dataControlProtocol_ == &extDataControl)
            return;
        if (self->dataControlManager_)
            wl_proxy_destroy(self->dataControlManager_);
        self->dataControlManager_ = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, protocol->manager, std::min(version, protocol->version)));
        self->dataControlProtocol_ = protocol;
        return;
    }
    if (announced == zwp_virtual_keyboard_manager_v1_interface.name && !self->virtualKeyboardManager_)
        self->virtualKeyboardManager_ =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void WaylandConnection::removeGlobal(void*, wl_registry*, std::uint32_t)
{
    // Seats and managers do not go away while a session runs.
}

int WaylandConnection::fileDescriptor() const { return wl_display_get_fd(display_); }

// A compositor that closes the connection leaves no error on the display
// with some versions of libwayland: our own note of the failure counts too.
bool WaylandConnection::hasFailed() const { return failed_ || wl_display_get_error(display_) != 0; }

void WaylandConnection::reportFailure()
{
    failed_ = true;
    if (failureReported_)
        return;
    failureReported_ = true;
    const int error = wl_display_get_error(display_);
    log_.write(std::string("[Lumeno] ERROR: The connection to the Wayland compositor failed: ") +
               (error ? std::strerror(error) : "the compositor closed it") + ".");
}

bool WaylandConnection::dispatch()
{
    return dispatchUntil(Clock::now(), [] { return false; }) || !hasFailed();
}

bool WaylandConnection::flush()
{
    // A full socket buffer (EAGAIN) empties as the compositor reads.
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            reportFailure();
            return false;
        }
        pollfd descriptor{wl_display_get_fd(display_), POLLOUT, 0};
        ::poll(&descriptor, 1, 100);
    }
    return true;
}

bool WaylandConnection::dispatchUntil(Deadline deadline, const std::function<bool()>& done)
{
    while (true) {
        if (wl_display_dispatch_pending(display_) < 0)
            break;
        if (done())
            return true;
        // Events queued meanwhile are dispatched first.
        if (wl_display_prepare_read(display_) != 0)
            continue;
        // Requests queued by the listeners go out before we wait for answers.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            break;
        }
        pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, millisecondsUntil(deadline));
        if (ready > 0) {
            if (wl_display_read_events(display_) < 0)
                break;
            continue;
        }
        wl_display_cancel_read(display_);
        if (ready < 0 && errno == EINTR)
            continue;
        if (wl_display_dispatch_pending(display_) < 0)
            break;
        return done();
    }
    reportFailure();
    return false;
}

bool WaylandConnection::roundtrip(Deadline deadline)
{
    bool answered = false;
    static const wl_callback_listener listener{[](void* data, wl_callback* callback, std::uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }};
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &listener, &answered);
    if (dispatchUntil(deadline, [&] { return answered; }))
        return true;
    // The callback may still come: let it land nowhere.
    if (!answered)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), &callbackSink_);
    return false;
}

} // namespace lumeno::platform::wayland
