// One Lumeno instance per user and display. The running instance listens on
// a socket of the abstract namespace named for the user and the display (it
// goes away with the process, so no stale file is ever left behind); binding
// that name is what makes a process the instance. A second start asks the
// running one to do something instead ("show", "restore") over one line each
// way.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno::platform::linux_desktop {

class InstanceChannel {
public:
    // The name for this user and the display of this session (Wayland
    // display, else X11 display, its screen number left out).
    static std::string defaultName();

    InstanceChannel() = default;
    InstanceChannel(InstanceChannel&& other) noexcept : listener_(other.listener_) { other.listener_ = -1; }
    InstanceChannel& operator=(InstanceChannel&& other) noexcept;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    ~InstanceChannel();

    // Claims `name`; false when another process holds it.
    bool claim(const std::string& name);

    // Readable when a request waits.
    int fileDescriptor() const { return listener_; }
    // Answers every waiting request with `handle` (request line → answer line).
    void dispatch(const std::function<std::string(std::string_view request)>& handle);

    // Asks the instance holding `name`; nothing when none runs.
    static std::optional<std::string> ask(const std::string& name, std::string_view request,
                                          std::chrono::milliseconds timeout);

private:
    int listener_ = -1;
};

} // namespace lumeno::platform::linux_desktop
