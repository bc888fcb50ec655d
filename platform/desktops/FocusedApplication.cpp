#include "platform/desktops/FocusedApplication.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace lumeno::platform::desktops {

namespace {

// --- JSON, as far as the compositors' answers need ---------------------------------
//
// One pass over the text with an explicit stack of the objects open around
// the current place: no recursion, linear in the text. Each object keeps the
// few string and boolean members asked for.

struct JsonObject {
    std::string key;  // the member name this object is the value of
    std::string appId, windowClass, className;
    bool focused = false;
};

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

// Walks the text; `closed` is called for every object as it closes, with the
// objects still open around it (the innermost last).
template <typename Closed>
void walkJson(std::string_view text, Closed closed)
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
        case '}':
        case ']':
            if (containers.empty())
                return;
            if (containers.back()) {
                JsonObject done = std::move(objects.back());
                objects.pop_back();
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
            expectingKey = !containers.empty() && containers.back();
            ++at;
            break;
        case '"': {
            const auto string = readString(text, at);
            if (!string)
                return;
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

// A Unix stream socket connected to `path`, or -1.
int connectTo(const std::string& path)
{
    sockaddr_un address{};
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
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd descriptor{fd, events, 0};
        const int ready = ::poll(&descriptor, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, std::string_view data, Deadline deadline)
{
    while (!data.empty()) {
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
    while (!enough(in)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            in.append(buffer, std::size_t(got));
        } else if (got == 0) {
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

std::string FocusedApplication::fromSwayTree(std::string_view json)
{
    std::string found;
    walkJson(json, [&](const JsonObject& object, const std::vector<JsonObject>&) {
        if (!object.focused)
            return false;
        found = !object.appId.empty() ? object.appId : object.windowClass;
        return true;
    });
    return found;
}

std::string FocusedApplication::fromHyprlandWindow(std::string_view json)
{
    std::string found;
    walkJson(json, [&](const JsonObject& object, const std::vector<JsonObject>& around) {
        if (!around.empty())
            return false;
        found = object.className;
        return true;
    });
    return found;
}

// --- KWin -------------------------------------------------------------------------

// A script that KWin runs on request and that reports the active window by
// calling a method of ours on the session bus.
struct FocusedApplication::KWinScript {
    sd_bus* bus = nullptr;
    sd_bus_slot* object = nullptr;
    std::string path;  // the script file
    std::string name;  // the name KWin knows it by
    std::optional<std::vector<std::string>> reported;

    ~KWinScript()
    {
        if (!path.empty())
            ::unlink(path.c_str());
        sd_bus_slot_unref(object);
        sd_bus_flush_close_unref(bus);
    }

    static int onReport(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* self = static_cast<KWinScript*>(data);
        const char* desktopFile = nullptr;
        const char* windowClass = nullptr;
        if (sd_bus_message_read(message, "ss", &desktopFile, &windowClass) >= 0) {
            std::vector<std::string> names;
            for (const char* name : {desktopFile, windowClass})
                if (name && *name && std::find(names.begin(), names.end(), name) == names.end())
                    names.emplace_back(name);
            self->reported = std::move(names);
        }
        return sd_bus_reply_method_return(message, "");
    }

    bool open()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Report", "ss", "", &KWinScript::onReport, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        const char* unique = nullptr;
        if (sd_bus_open_user(&bus) < 0 ||
            sd_bus_add_object_vtable(bus, &object, "/io/github/lumeno/Focus", "io.github.lumeno.Focus", vtable,
                                     this) < 0 ||
            sd_bus_get_unique_name(bus, &unique) < 0)
            return false;
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        name = "lumeno-focus-" + std::to_string(::getpid());
        path = (runtime.empty() ? std::string("/tmp") : runtime) + "/" + name + ".js";
        std::ofstream script(path, std::ios::trunc);
        script << "const w = workspace.activeClient;\n"
                  "callDBus(\"" << unique << "\", \"/io/github/lumeno/Focus\", \"io.github.lumeno.Focus\", "
                  "\"Report\", w ? String(w.desktopFileName || \"\") : \"\", w ? String(w.resourceClass || \"\") : "
                  "\"\");\n";
        return bool(script.flush());
    }

    bool call(const char* objectPath, const char* interface, const char* member, sd_bus_message** reply,
              const char* types, Deadline deadline, const char* first = nullptr, const char* second = nullptr)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        sd_bus_message* message = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        bool ok = sd_bus_message_new_method_call(bus, &message, "org.kde.KWin", objectPath, interface, member) >= 0;
        if (ok && first)
            ok = second ? sd_bus_message_append(message, types, first, second) >= 0
                        : sd_bus_message_append(message, types, first) >= 0;
        ok = ok && sd_bus_call(bus, message, std::uint64_t(left), &error, reply) >= 0;
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
        return ok;
    }

    std::vector<std::string> ask(Deadline deadline)
    {
        reported.reset();
        sd_bus_message* reply = nullptr;
        std::int32_t id = -1;
        if (call("/Scripting", "org.kde.kwin.Scripting", "loadScript", &reply, "ss", deadline, path.c_str(),
                 name.c_str()))
            sd_bus_message_read(reply, "i", &id);
        reply = sd_bus_message_unref(reply);
        if (id >= 0) {
            // Plasma 5 puts the script at /ID, Plasma 6 at /Scripting/ScriptID.
            const std::string paths[] = {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)};
            for (const std::string& scriptPath : paths) {
                if (call(scriptPath.c_str(), "org.kde.kwin.Script", "run", &reply, "", deadline))
                    break;
            }
            reply = sd_bus_message_unref(reply);
            while (!reported) {
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
                if (reported || left <= 0)
                    break;
                sd_bus_wait(bus, std::uint64_t(left));
            }
        }
        // Unloaded in any case, bounded on its own: a script left loaded
        // would keep its name taken.
        call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", &reply, "s",
             std::max(deadline, Clock::now() + std::chrono::milliseconds(200)), name.c_str());
        sd_bus_message_unref(reply);
        return reported.value_or(std::vector<std::string>{});
    }
};

// --- Asking ---------------------------------------------------------------------

FocusedApplication::FocusedApplication(DesktopShortcut::DesktopKind desktop) : desktop_(desktop) {}

FocusedApplication::~FocusedApplication() = default;

bool FocusedApplication::canTell() const
{
    return desktop_ == DesktopShortcut::DesktopKind::sway || desktop_ == DesktopShortcut::DesktopKind::hyprland ||
           desktop_ == DesktopShortcut::DesktopKind::kde;
}

std::string FocusedApplication::whyNot() const
{
    switch (desktop_) {
    case DesktopShortcut::DesktopKind::gnome:
        return "GNOME tells no program which Wayland window has the focus; Lumeno knows it only for X11 windows "
               "(XWayland), so a terminal running on Wayland is not recognised";
    case DesktopShortcut::DesktopKind::otherWayland:
        return "this desktop tells no program which window has the focus; Lumeno knows it only for X11 windows "
               "(XWayland)";
    default:
        return {};
    }
}

std::vector<std::string> FocusedApplication::ask(Deadline deadline)
{
    switch (desktop_) {
    case DesktopShortcut::DesktopKind::sway: return askSway(deadline);
    case DesktopShortcut::DesktopKind::hyprland: return askHyprland(deadline);
    case DesktopShortcut::DesktopKind::kde: return askKWin(deadline);
    default: return {};
    }
}

std::vector<std::string> FocusedApplication::askSway(Deadline deadline)
{
    const int fd = connectTo(environment("SWAYSOCK"));
    if (fd < 0)
        return {};
    // "i3-ipc", the payload's length and the message type (GET_TREE, 4),
    // both in the machine's byte order, and no payload.
    std::string request = "i3-ipc";
    const std::uint32_t header[2] = {0, 4};
    request.append(reinterpret_cast<const char*>(header), sizeof header);
    std::optional<std::string> reply;
    if (sendAll(fd, request, deadline))
        reply = receive(fd, deadline, [](const std::string& in) {
            if (in.size() < 14)
                return false;
            std::uint32_t length = 0;
            std::memcpy(&length, in.data() + 6, sizeof length);
            return in.size() >= 14 + std::size_t(length);
        });
    ::close(fd);
    if (!reply || reply->size() < 14)
        return {};
    std::string id = fromSwayTree(std::string_view(*reply).substr(14));
    return id.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::move(id)};
}

std::vector<std::string> FocusedApplication::askHyprland(Deadline deadline)
{
    const std::string signature = environment("HYPRLAND_INSTANCE_SIGNATURE");
    if (signature.empty())
        return {};
    // Newer Hyprland keeps its sockets in the runtime folder, older in /tmp.
    int fd = connectTo(environment("XDG_RUNTIME_DIR") + "/hypr/" + signature + "/.socket.sock");
    if (fd < 0)
        fd = connectTo("/tmp/hypr/" + signature + "/.socket.sock");
    if (fd < 0)
        return {};
    std::optional<std::string> reply;
    if (sendAll(fd, "j/activewindow", deadline))
        reply = receive(fd, deadline, [](const std::string&) { return false; });
    ::close(fd);
    if (!reply)
        return {};
    std::string id = fromHyprlandWindow(*reply);
    return id.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::move(id)};
}

std::vector<std::string> FocusedApplication::askKWin(Deadline deadline)
{
    if (!kwin_) {
        kwin_ = std::make_unique<KWinScript>();
        if (!kwin_->open()) {
            kwin_.reset();
            return {};
        }
    }
    return kwin_->ask(deadline);
}

} // namespace lumeno::platform::desktops
