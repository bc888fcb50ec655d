/*
 * Shows a desktop notification through a synchronous Notify call on the user session bus. The
 * connection is opened on the first call and kept for later calls, and the destructor flushes and
 * closes it.
 */
#include "BusNotifier.h"

#include <string>

namespace lumeno::platform::wayland {

namespace {
// Caps the wait for the notification service's reply at one second.
constexpr std::uint64_t answerTimeout = 1'000'000;  // microseconds
}

BusNotifier::~BusNotifier() { sd_bus_flush_close_unref(bus_); }

bool BusNotifier::notify(std::string_view summary, std::string_view body)
{
    // A failed open leaves bus_ null, so the next notify tries to connect again.
    if (!bus_ && sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return false;
    }
    const std::string title(summary), text(body);
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    const bool shown =
        sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify") >= 0 &&
        sd_bus_message_append(call, "susssasa{sv}i", "Lumeno", std::uint32_t(0), "edit-paste", title.c_str(),
                              text.c_str(), 0, 0, std::int32_t(-1)) >= 0 &&
        sd_bus_call(bus_, call, answerTimeout, &error, &reply) >= 0;
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return shown;
}

} // namespace lumeno::platform::wayland
