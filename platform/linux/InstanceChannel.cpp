#include "InstanceChannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumeno::platform::linux_desktop {

namespace {

constexpr std::size_t longestLine = 4096;

// The address of an abstract socket: a NUL, then the name.
socklen_t addressFor(const std::string& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Reads one line, waiting at most `timeout` in all.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (line.size() < longestLine) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        line.append(buffer, std::size_t(n));
        if (const std::size_t end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return line;
        }
    }
    return std::nullopt;
}

void writeLine(int fd, std::string line)
{
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(std::size_t(n));
    }
}

} // namespace

std::string InstanceChannel::defaultName()
{
    std::string display;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        display = std::string("wayland-") + wayland;
    } else if (const char* x11 = std::getenv("DISPLAY"); x11 && *x11) {
        display = x11;
        // ":0" and ":0.0" are one display.
        const std::size_t colon = display.rfind(':');
        if (const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
            dot != std::string::npos)
            display.resize(dot);
        display = "x11-" + display;
    } else {
        display = "nodisplay";
    }
    return "lumeno-" + std::to_string(::getuid()) + "-" + display;
}

bool InstanceChannel::claim(const std::string& name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = addressFor(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    return true;
}

InstanceChannel& InstanceChannel::operator=(InstanceChannel&& other) noexcept
{
    if (this != &other) {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = other.listener_;
        other.listener_ = -1;
    }
    return *this;
}

InstanceChannel::~InstanceChannel()
{
    if (listener_ >= 0)
        ::close(listener_);
}

void InstanceChannel::dispatch(const std::function<std::string(std::string_view request)>& handle)
{
    if (listener_ < 0)
        return;
    while (true) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // Only processes of our own user may ask us anything.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid()) {
            if (const auto request = readLine(client, std::chrono::milliseconds(500)))
                writeLine(client, handle(*request));
        }
        ::close(client);
    }
}

std::optional<std::string> InstanceChannel::ask(const std::string& name, std::string_view request,
                                                std::chrono::milliseconds timeout)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address;
    const socklen_t length = addressFor(name, address);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        writeLine(fd, std::string(request));
        answer = readLine(fd, timeout);
        // An instance that took the connection but gave no answer still runs.
        if (!answer)
            answer = std::string();
    }
    ::close(fd);
    return answer;
}

} // namespace lumeno::platform::linux_desktop
