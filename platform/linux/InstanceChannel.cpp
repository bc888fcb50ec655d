#include "platform/linux/InstanceChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumeno::platform::linux_desktop {

namespace {

constexpr std::size_t longestLine = 4096;

// The address of a socket file; nothing when the path does not fit.
std::optional<socklen_t> pathAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

// The address of an abstract socket: a NUL, then the name.
socklen_t abstractAddress(const std::string& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool isOwnUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// $XDG_RUNTIME_DIR when it is what the XDG rules promise: an absolute path
// to a folder of ours that nobody else may enter.
std::string runtimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/')
        return {};
    struct stat info;
    if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

// A connected socket to the address, or -1.
int connectTo(const sockaddr_un& address, socklen_t length)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one line, waiting at most `timeout` in all.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string line;
    while (line.size() < longestLine) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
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

// Sends a line without waiting: an answer is short, and a peer that does not
// take it at once is not waited for.
void sendLine(int fd, std::string line, int flags)
{
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(std::size_t(n));
    }
}

std::string displayPart()
{
    std::string display;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        display = std::string("wayland-") + wayland;
        // A WAYLAND_DISPLAY may be a path; the name must stay one file name.
        std::replace(display.begin(), display.end(), '/', '_');
    } else if (const char* x11 = std::getenv("DISPLAY"); x11 && *x11) {
        display = x11;
        // ":0" and ":0.0" are one display.
        const std::size_t colon = display.rfind(':');
        if (const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
            dot != std::string::npos)
            display.resize(dot);
        std::replace(display.begin(), display.end(), '/', '_');
        display = "x11-" + display;
    } else {
        display = "nodisplay";
    }
    return display;
}

} // namespace

InstanceChannel::Address InstanceChannel::defaultAddress()
{
    Address address;
    const std::string display = displayPart();
    if (const std::string folder = runtimeFolder(); !folder.empty()) {
        sockaddr_un probe;
        address.path = folder + "/lumeno-" + display;
        if (!pathAddress(address.path + ".lock", probe))
            address.path.clear();
    }
    address.abstractName = "lumeno-" + std::to_string(::getuid()) + "-" + display;
    return address;
}

InstanceChannel::InstanceChannel(InstanceChannel&& other) noexcept
    : listener_(other.listener_), lock_(other.lock_), path_(std::move(other.path_)),
      clients_(std::move(other.clients_))
{
    other.listener_ = other.lock_ = -1;
    other.path_.clear();
    other.clients_.clear();
}

InstanceChannel& InstanceChannel::operator=(InstanceChannel&& other) noexcept
{
    if (this != &other) {
        closeAll();
        listener_ = other.listener_;
        lock_ = other.lock_;
        path_ = std::move(other.path_);
        clients_ = std::move(other.clients_);
        other.listener_ = other.lock_ = -1;
        other.path_.clear();
        other.clients_.clear();
    }
    return *this;
}

InstanceChannel::~InstanceChannel() { closeAll(); }

void InstanceChannel::closeAll()
{
    for (const Client& client : clients_)
        ::close(client.fd);
    clients_.clear();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
    // The socket file goes while we still hold the lock: a newer instance
    // binds its own only once it has the lock.
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

InstanceChannel::Claim InstanceChannel::claim(const Address& address, std::string* why)
{
    closeAll();
    const auto failed = [&](const std::string& what) {
        if (why)
            *why = what + ": " + std::strerror(errno);
        return Claim::failed;
    };
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed("cannot make a socket");
    sockaddr_un socketAddress;

    if (!address.path.empty()) {
        // The lock is the claim; the socket file may be left from an
        // instance that was killed, and is replaced.
        const std::string lockPath = address.path + ".lock";
        lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_ < 0) {
            ::close(fd);
            return failed("cannot open " + lockPath);
        }
        if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            ::close(lock_);
            lock_ = -1;
            return held ? Claim::running : failed("cannot lock " + lockPath);
        }
        const socklen_t length = *pathAddress(address.path, socketAddress);
        ::unlink(address.path.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0 || ::listen(fd, 8) != 0) {
            const int error = errno;
            ::close(fd);
            ::close(lock_);
            lock_ = -1;
            errno = error;
            return failed("cannot listen at " + address.path);
        }
        listener_ = fd;
        path_ = address.path;
        return Claim::claimed;
    }

    const socklen_t length = abstractAddress(address.abstractName, socketAddress);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0 && ::listen(fd, 8) == 0) {
        listener_ = fd;
        return Claim::claimed;
    }
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) {
        errno = error;
        return failed("cannot listen on " + address.abstractName);
    }
    // Someone holds the name: an instance of ours, or anyone else.
    const int peer = connectTo(socketAddress, length);
    const bool ours = peer >= 0 && isOwnUser(peer);
    if (peer >= 0)
        ::close(peer);
    return ours ? Claim::running : Claim::takenByOther;
}

std::vector<int> InstanceChannel::fileDescriptors() const
{
    std::vector<int> fds;
    if (listener_ >= 0)
        fds.push_back(listener_);
    for (const Client& client : clients_)
        fds.push_back(client.fd);
    return fds;
}

std::optional<Deadline> InstanceChannel::deadline() const
{
    std::optional<Deadline> earliest;
    for (const Client& client : clients_)
        if (!earliest || client.deadline < *earliest)
            earliest = client.deadline;
    return earliest;
}

void InstanceChannel::drop(std::size_t index)
{
    ::close(clients_[index].fd);
    clients_.erase(clients_.begin() + std::ptrdiff_t(index));
}

void InstanceChannel::dispatch(const std::function<std::string(std::string_view request)>& handle)
{
    if (listener_ < 0)
        return;
    while (true) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        // Only processes of our own user may ask us anything.
        if (!isOwnUser(fd)) {
            ::close(fd);
            continue;
        }
        if (clients_.size() >= mostPending)
            drop(0);
        clients_.push_back({fd, {}, Clock::now() + requestTime});
    }

    // A handler may take its time (a paste runs the transform): each
    // request is taken out of the list before it is answered.
    for (std::size_t i = 0; i < clients_.size();) {
        Client& client = clients_[i];
        bool complete = false, ended = false;
        char buffer[512];
        while (!complete && !ended) {
            const ssize_t n = ::read(client.fd, buffer, sizeof buffer);
            if (n > 0) {
                client.line.append(buffer, std::size_t(n));
                if (const std::size_t end = client.line.find('\n'); end != std::string::npos) {
                    client.line.resize(end);
                    complete = true;
                } else if (client.line.size() > longestLine) {
                    ended = true;
                    client.line.clear(); // garbage: answered with nothing
                }
            } else if (n == 0) {
                // A request without its line end still counts.
                ended = true;
                complete = !client.line.empty();
            } else if (errno != EINTR) {
                ended = errno != EAGAIN;
                break;
            }
        }
        if (complete) {
            const Client taken = clients_[i];
            clients_.erase(clients_.begin() + std::ptrdiff_t(i));
            sendLine(taken.fd, handle(taken.line), MSG_DONTWAIT);
            ::close(taken.fd);
            continue; // the handler may have changed the list; `i` is the next one now
        }
        if (ended || Clock::now() >= client.deadline) {
            drop(i);
            continue;
        }
        ++i;
    }
}

std::optional<std::string> InstanceChannel::ask(const Address& address, std::string_view request,
                                                std::chrono::milliseconds timeout)
{
    sockaddr_un socketAddress;
    int fd = -1;
    if (const auto length = pathAddress(address.path, socketAddress))
        fd = connectTo(socketAddress, *length);
    if (fd < 0)
        fd = connectTo(socketAddress, abstractAddress(address.abstractName, socketAddress));
    if (fd < 0)
        return std::nullopt;
    // Whoever holds a name of the abstract namespace may be another user.
    if (!isOwnUser(fd)) {
        ::close(fd);
        return std::nullopt;
    }
    sendLine(fd, std::string(request), 0);
    std::optional<std::string> answer = readLine(fd, timeout);
    // An instance that took the connection but gave no answer still runs.
    if (!answer)
        answer = std::string();
    ::close(fd);
    return answer;
}

} // namespace lumeno::platform::linux_desktop
