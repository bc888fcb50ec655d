// Desktop notifications through the notification service of the session bus
// (org.freedesktop.Notifications), which every Linux desktop runs.
#pragma once

#include "Platform.h"

#include <systemd/sd-bus.h>

namespace lumeno::platform::wayland {

class BusNotifier : public Notifier {
public:
    BusNotifier() = default;
    ~BusNotifier() override;
    BusNotifier(const BusNotifier&) = delete;
    BusNotifier& operator=(const BusNotifier&) = delete;

    // Connects on first use; false when no bus or no service answers.
    bool notify(std::string_view summary, std::string_view body) override;

private:
    sd_bus* bus_ = nullptr;
};

} // namespace lumeno::platform::wayland
