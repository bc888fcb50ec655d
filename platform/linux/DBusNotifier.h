// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), over sd-bus.
#pragma once

#include "LumenoCore/Platform.h"

struct sd_bus;

namespace lumeno::platform::linux_desktop {

class DBusNotifier : public Notifier {
public:
    DBusNotifier() = default;
    ~DBusNotifier() override;
    DBusNotifier(const DBusNotifier&) = delete;
    DBusNotifier& operator=(const DBusNotifier&) = delete;

    // Sends the notification without waiting for an answer, so that a key
    // press never waits on the bus. False when no session bus is reachable.
    bool notify(std::string_view summary, std::string_view body) override;

private:
    sd_bus* bus_ = nullptr;
};

} // namespace lumeno::platform::linux_desktop
