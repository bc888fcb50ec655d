#include "platform/linux/DBusNotifier.h"

#include <string>
#include <systemd/sd-bus.h>

namespace lumeno::platform::linux_desktop {

namespace {

// The name of the desktop entry and of the icon in the icon theme.
constexpr const char* applicationId = "io.github.lumeno.Lumeno";

} // namespace

DBusNotifier::~DBusNotifier()
{
    if (bus_)
        sd_bus_flush_close_unref(bus_);
}

bool DBusNotifier::notify(std::string_view summary, std::string_view body)
{
    if (!bus_ && sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return false;
    }
    sd_bus_message* message = nullptr;
    const std::string summaryText(summary), bodyText(body);
    int r = sd_bus_message_new_method_call(bus_, &message, "org.freedesktop.Notifications",
                                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                           "Notify");
    // The application's name and icon, and its desktop entry, by which the
    // desktop groups the notification under the application.
    if (r >= 0)
        r = sd_bus_message_append(message, "susss", "Lumeno", 0u, applicationId, summaryText.c_str(), bodyText.c_str());
    if (r >= 0)
        r = sd_bus_message_append(message, "as", 0);
    if (r >= 0)
        r = sd_bus_message_append(message, "a{sv}", 1, "desktop-entry", "s", applicationId);
    if (r >= 0)
        r = sd_bus_message_append(message, "i", std::int32_t(-1));
    if (r >= 0)
        r = sd_bus_message_set_expect_reply(message, 0);
    if (r >= 0)
        r = sd_bus_send(bus_, message, nullptr);
    sd_bus_message_unref(message);
    if (r >= 0)
        r = sd_bus_flush(bus_);
    if (r < 0) {
        // The bus may have gone away; connect afresh next time.
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        return false;
    }
    return true;
}

} // namespace lumeno::platform::linux_desktop
