/*
 * Talks to sway and Hyprland over non-blocking Unix sockets under one deadline, and scans their
 * JSON answers for a handful of members. sendAll and receive retry on EAGAIN or EINTR through
 * waitFor, which polls only for the time left. askSway reads until its framed length has arrived,
 * while askHyprland reads until the peer closes. walkJson tokenizes with a stack rather than
 * parsing, keeping the last key seen.
 */
#include "platform/desktops/CompositorIpc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumeno::platform::desktops::CompositorIpc {

namespace {

// Reads a string starting at text[at] == '"'; moves `at` past it. Escapes
// other than \uXXXX are kept as their character; \uXXXX below 0x80 as is,
// anything else as '?' (the names we look for are ASCII).
std::optional<std::string> readString(std::string_view text, std::size_t& at)
{
    std::string out;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= text.size())
            return std::nullopt;
        if (text[at] == 'u') {
            if (at + 4 >= text.size())
                return std::nullopt;
            const unsigned code = unsigned(std::strtoul(std::string(text.substr(at + 1, 4)).c_str(), nullptr, 16));
            out += code < 0x80 ? char(code) : '?';
            at += 4;
        } else {
            const char escaped = text[at];
            out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        }
    }
    return std::nullopt;
}

} // namespace

void walkJson(std::string_view text,
              const std::function<bool(const JsonObject& object, const std::vector<JsonObject>& around)>& closed)
{
    std::vector<JsonObject> objects;
    // What the containers open are: true for an object, false for an array.
    std::vector<bool> containers;
    std::string key;
    bool expectingKey = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        switch (c) {
        case '{':
            // An object takes the pending key only when it is the value of an object member;
            // inside an array its key is empty.
            objects.push_back({containers.empty() || !containers.back() ? std::string() : key, {}, {}, {}, false});
            containers.push_back(true);
            expectingKey = true;
            ++at;
            break;
        case '[':
            containers.push_back(false);
            expectingKey = false;
            ++at;
            break;
        // Both closers pop whatever container is innermost, and a closer with nothing open ends
        // the walk.
        case '}':
        case ']':
            if (containers.empty())
                return;
            if (containers.back()) {
                JsonObject done = std::move(objects.back());
                objects.pop_back();
                // Lifts a nested class to its parent. In {"window_properties":{"class":"Foo"}},
                // the outer object gets windowClass Foo before the inner one is passed to
                // `closed`.
                if (!objects.empty() && done.key == "window_properties")
                    objects.back().windowClass = done.className;
                if (closed(done, objects))
                    return;
            }
            containers.pop_back();
            expectingKey = false;
            ++at;
            break;
        case ',':
            // After a comma in an object the next string is a key; in an array it is a value.
            expectingKey = !containers.empty() && containers.back();
            ++at;
            break;
        case '"': {
            const auto string = readString(text, at);
            if (!string)
                return;
            // A key's string is never stored as a value. Values are kept only for app_id and
            // class, and only when the innermost container is an object, so strings in arrays are
            // ignored.
            if (expectingKey) {
                key = *string;
                expectingKey = false;
            } else if (!objects.empty() && !containers.empty() && containers.back()) {
                if (key == "app_id")
                    objects.back().appId = *string;
                else if (key == "class")
                    objects.back().className = *string;
            }
            break;
        }
        // Strings are consumed by readString, so a bare t here starts a literal; `at` moves four
        // places either way.
        case 't':
            if (text.substr(at, 4) == "true" && !objects.empty() && !containers.empty() && containers.back() &&
                key == "focused")
                objects.back().focused = true;
            at += 4;
            break;
        default:
            ++at;
            break;
        }
    }
}

namespace {

// A Unix stream socket connected to `path`, or -1.
int connectTo(const std::string& path)
{
    sockaddr_un address{};
    // sun_path needs room for the terminating zero, which the zero-initialised address supplies
    // after the copy.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool waitFor(int fd, short events, Deadline deadline)
{
    while (true) {
        // Rounded up, so a remainder below a millisecond still waits one rather than spinning at
        // zero. It is recomputed each turn, so retries after EINTR never extend the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd descriptor{fd, events, 0};
        const int ready = ::poll(&descriptor, 1, int(left));
        // Any event counts, including an error or hang-up; the next send or recv then reports it.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, std::string_view data, Deadline deadline)
{
    while (!data.empty()) {
        // With MSG_NOSIGNAL, a closed peer yields an error instead of SIGPIPE.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(std::size_t(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads until `enough` holds or the peer closes; nothing at the deadline.
template <typename Enough>
std::optional<std::string> receive(int fd, Deadline deadline, Enough enough)
{
    std::string in;
    char buffer[16384];
    // enough is checked before each read, so a reply that already holds enough is not waited on
    // further.
    while (!enough(in)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            in.append(buffer, std::size_t(got));
        } else if (got == 0) {
            // When the peer closes, whatever came so far is returned, complete or not.
            break;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitFor(fd, POLLIN, deadline))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return in;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::optional<std::string> askSway(std::uint32_t type, Deadline deadline)
{
    const int fd = connectTo(environment("SWAYSOCK"));
    if (fd < 0)
        return std::nullopt;
    // "i3-ipc", the payload's length and the message type, both in the
    // machine's byte order, and no payload.
    std::string request = "i3-ipc";
    // Zero payload length, then the type, making 6 + 4 + 4 = 14 bytes of header.
    const std::uint32_t header[2] = {0, type};
    request.append(reinterpret_cast<const char*>(header), sizeof header);
    std::optional<std::string> reply;
    if (sendAll(fd, request, deadline))
        reply = receive(fd, deadline, [](const std::string& in) {
            // The reply's header has the same shape, with its length at bytes 6 to 9, so a
            // 100-byte payload is complete at 114 bytes.
            if (in.size() < 14)
                return false;
            std::uint32_t length = 0;
            std::memcpy(&length, in.data() + 6, sizeof length);
            return in.size() >= 14 + std::size_t(length);
        });
    ::close(fd);
    // A peer that closed before sending a whole header yields nothing.
    if (!reply || reply->size() < 14)
        return std::nullopt;
    return reply->substr(14);
}

std::optional<std::string> askHyprland(std::string_view request, Deadline deadline)
{
    const std::string signature = environment("HYPRLAND_INSTANCE_SIGNATURE");
    if (signature.empty())
        return std::nullopt;
    // Newer Hyprland keeps its sockets in the runtime folder, older in /tmp.
    int fd = connectTo(environment("XDG_RUNTIME_DIR") + "/hypr/" + signature + "/.socket.sock");
    if (fd < 0)
        fd = connectTo("/tmp/hypr/" + signature + "/.socket.sock");
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> reply;
    if (sendAll(fd, request, deadline))
        reply = receive(fd, deadline, [](const std::string&) { return false; });
    ::close(fd);
    return reply;
}

} // namespace lumeno::platform::desktops::CompositorIpc
