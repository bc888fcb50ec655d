// One Lumeno instance per user and display. The running instance listens on
// a socket named for the display; holding that socket is what makes a process
// the instance. A second start asks the running one to do something instead
// ("show", "restore") over one line each way.
//
// The socket lies in $XDG_RUNTIME_DIR, a folder only its user can enter,
// beside a lock file that tells a live instance from a socket left behind by
// one that was killed. Without a usable runtime folder the socket is a name
// of the abstract namespace, which anyone on the machine may bind: there
// both sides check who is at the other end (SO_PEERCRED), a name held by
// another user is passed over, and Lumeno then starts without the channel.
//
// The channel never blocks its owner's loop: requests are read without
// blocking, per connection, as their bytes come in, and a connection that
// does not send its line in time is dropped.
#pragma once

#include "LumenoCore/Platform.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform::linux_desktop {

class InstanceChannel {
public:
    // Where the instance for this user and display listens.
    struct Address {
        std::string path;          // in $XDG_RUNTIME_DIR; empty when there is no usable one
        std::string abstractName;  // the abstract-namespace name, used without a path
    };
    // The address for the display of this session (Wayland display, else X11
    // display, its screen number left out).
    static Address defaultAddress();

    // How long a connection may take to send its request.
    static constexpr std::chrono::milliseconds requestTime{500};
    // Connections waiting for their request at once; more push out the oldest.
    static constexpr std::size_t mostPending = 16;

    InstanceChannel() = default;
    InstanceChannel(InstanceChannel&& other) noexcept;
    InstanceChannel& operator=(InstanceChannel&& other) noexcept;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    ~InstanceChannel();

    enum class Claim {
        claimed,
        running,       // an instance of this user holds the address
        takenByOther,  // another user holds the abstract name: start without a channel
        failed,        // no socket could be made (and a reason in `why`)
    };
    Claim claim(const Address& address, std::string* why = nullptr);
    bool isClaimed() const { return listener_ >= 0; }

    // The descriptors to watch for reading: the listener and every
    // connection whose request is not complete yet.
    std::vector<int> fileDescriptors() const;
    // When the oldest of those connections is dropped, unless it completes.
    std::optional<Deadline> deadline() const;
    // Takes new connections, reads what has come on each, answers every
    // complete request with `handle` (request line → answer line) and drops
    // connections that ran out of time. Never waits.
    void dispatch(const std::function<std::string(std::string_view request)>& handle);

    // Asks the instance of this user at `address`; nothing when none runs
    // (a socket held by another user is no instance of ours).
    static std::optional<std::string> ask(const Address& address, std::string_view request,
                                          std::chrono::milliseconds timeout);

private:
    struct Client {
        int fd;
        std::string line;
        Deadline deadline;
    };
    void closeAll();
    void drop(std::size_t index);

    int listener_ = -1;
    int lock_ = -1;
    std::string path_;  // the socket file to remove at the end
    std::vector<Client> clients_;
};

} // namespace lumeno::platform::linux_desktop
