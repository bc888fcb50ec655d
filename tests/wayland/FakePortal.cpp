// A stand-in for the desktop portal on a private session bus: the
// GlobalShortcuts and RemoteDesktop interfaces as far as Lumeno uses them,
// answering every request at once the way the portal answers after the user
// agreed (or, with --deny-remote, declined). Each call is written as a line to
// the record file:
//
//   CreateSession GlobalShortcuts | BindShortcuts ID TRIGGER | Activate
//   CreateSession RemoteDesktop | SelectDevices TYPES | Start
//   Keysym KEYSYM STATE | Close
//
// A test plays the user with the control interface org.lumeno.test.Portal:
// Activate() presses the bound shortcut (Activated, then Deactivated), and
// CloseAll() ends every session as the desktop would.
//
// With --bind-nothing, BindShortcuts answers success without listing the
// shortcut, as a desktop does that binds nothing for a program without an
// application id. With --slow-keys, each key event is answered 30 ms late,
// and a key event that comes before the previous one was answered is
// recorded as "Overlap" (a portal may pass such calls on in any order).
//
// usage: fake_portal RECORD [--no-shortcuts] [--no-remote] [--deny-remote]
//                           [--bind-nothing] [--slow-keys]
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

FILE* record = nullptr;
bool denyRemote = false;
bool bindNothing = false;
bool slowKeys = false;
// A key event's answer held back (--slow-keys), and when it is due.
sd_bus_message* heldKey = nullptr;
std::uint64_t heldUntil = 0;

std::uint64_t now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1'000'000 + std::uint64_t(t.tv_nsec) / 1000;
}
std::vector<std::string> sessions;
std::string boundSession, boundShortcut;

void note(const std::string& line)
{
    std::fprintf(record, "%s\n", line.c_str());
    std::fflush(record);
}

// The string values of an a{sv} (numbers as decimal text); others skipped.
std::map<std::string, std::string> readOptions(sd_bus_message* m)
{
    std::map<std::string, std::string> options;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* type = nullptr;
        sd_bus_message_read_basic(m, 's', &key);
        sd_bus_message_peek_type(m, nullptr, &type);
        if (type && std::strcmp(type, "s") == 0) {
            const char* value = nullptr;
            sd_bus_message_read(m, "v", "s", &value);
            options[key] = value;
        } else if (type && std::strcmp(type, "u") == 0) {
            std::uint32_t value = 0;
            sd_bus_message_read(m, "v", "u", &value);
            options[key] = std::to_string(value);
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return options;
}

// "/org/freedesktop/portal/desktop/KIND/1_42/TOKEN" for the caller ":1.42".
std::string objectPath(sd_bus_message* m, const char* kind, const std::string& token)
{
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(portalPath) + "/" + kind + "/" + sender + "/" + token;
}

// Returns the request's path, then answers on it.
int answer(sd_bus_message* m, const std::string& token, std::uint32_t code, const char* key = nullptr,
           const char* type = nullptr, const void* value = nullptr)
{
    const std::string request = objectPath(m, "request", token);
    sd_bus_reply_method_return(m, "o", request.c_str());
    sd_bus_message* signal = nullptr;
    sd_bus* bus = sd_bus_message_get_bus(m);
    sd_bus_message_new_signal(bus, &signal, request.c_str(), "org.freedesktop.portal.Request", "Response");
    sd_bus_message_append(signal, "u", code);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    if (key) {
        sd_bus_message_open_container(signal, 'e', "sv");
        sd_bus_message_append_basic(signal, 's', key);
        sd_bus_message_open_container(signal, 'v', type);
        sd_bus_message_append_basic(signal, type[0], value);
        sd_bus_message_close_container(signal);
        sd_bus_message_close_container(signal);
    }
    sd_bus_message_close_container(signal);
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return 1;
}

int createSession(sd_bus_message* m, const char* kind)
{
    auto options = readOptions(m);
    note(std::string("CreateSession ") + kind);
    const std::string session = objectPath(m, "session", options["session_handle_token"]);
    sessions.push_back(session);
    return answer(m, options["handle_token"], 0, "session_handle", "s", session.c_str());
}

int shortcutsCreateSession(sd_bus_message* m, void*, sd_bus_error*) { return createSession(m, "GlobalShortcuts"); }

int bindShortcuts(sd_bus_message* m, void*, sd_bus_error*)
{
    const char* session = nullptr;
    sd_bus_message_read(m, "o", &session);
    std::string line = "BindShortcuts";
    sd_bus_message_enter_container(m, 'a', "(sa{sv})");
    while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
        const char* id = nullptr;
        sd_bus_message_read_basic(m, 's', &id);
        auto info = readOptions(m);
        line += std::string(" ") + id + " " + info["preferred_trigger"];
        boundShortcut = id;
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    const char* parent = nullptr;
    sd_bus_message_read(m, "s", &parent);
    auto options = readOptions(m);
    boundSession = session;
    note(line);
    // The answer lists what was bound: a(sa{sv}) under "shortcuts".
    const std::string request = objectPath(m, "request", options["handle_token"]);
    sd_bus_reply_method_return(m, "o", request.c_str());
    sd_bus_message* signal = nullptr;
    sd_bus* bus = sd_bus_message_get_bus(m);
    sd_bus_message_new_signal(bus, &signal, request.c_str(), "org.freedesktop.portal.Request", "Response");
    sd_bus_message_append(signal, "u", 0u);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    sd_bus_message_open_container(signal, 'e', "sv");
    sd_bus_message_append_basic(signal, 's', "shortcuts");
    sd_bus_message_open_container(signal, 'v', "a(sa{sv})");
    sd_bus_message_open_container(signal, 'a', "(sa{sv})");
    if (!bindNothing) {
        sd_bus_message_open_container(signal, 'r', "sa{sv}");
        sd_bus_message_append(signal, "sa{sv}", boundShortcut.c_str(), 1, "trigger_description", "s", "Ctrl+Shift+V");
        sd_bus_message_close_container(signal);
    }
    for (int i = 0; i < 4; ++i)
        sd_bus_message_close_container(signal);
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return 1;
}

int remoteCreateSession(sd_bus_message* m, void*, sd_bus_error*) { return createSession(m, "RemoteDesktop"); }

int selectDevices(sd_bus_message* m, void*, sd_bus_error*)
{
    const char* session = nullptr;
    sd_bus_message_read(m, "o", &session);
    auto options = readOptions(m);
    note("SelectDevices " + options["types"]);
    return answer(m, options["handle_token"], 0);
}

int start(sd_bus_message* m, void*, sd_bus_error*)
{
    const char* session = nullptr;
    const char* parent = nullptr;
    sd_bus_message_read(m, "os", &session, &parent);
    auto options = readOptions(m);
    note("Start");
    if (denyRemote)
        return answer(m, options["handle_token"], 1);
    const std::uint32_t keyboard = 1;
    return answer(m, options["handle_token"], 0, "devices", "u", &keyboard);
}

int keysym(sd_bus_message* m, void*, sd_bus_error*)
{
    const char* session = nullptr;
    sd_bus_message_read(m, "o", &session);
    readOptions(m);
    std::int32_t symbol = 0;
    std::uint32_t state = 0;
    sd_bus_message_read(m, "iu", &symbol, &state);
    if (heldKey)
        note("Overlap");
    note("Keysym " + std::to_string(symbol) + " " + std::to_string(state));
    if (slowKeys && !heldKey) {
        heldKey = sd_bus_message_ref(m);
        heldUntil = now() + 30'000;
        return 1;
    }
    return sd_bus_reply_method_return(m, "");
}

int closeSession(sd_bus_message* m, void*, sd_bus_error*)
{
    note("Close");
    return sd_bus_reply_method_return(m, "");
}

int activate(sd_bus_message* m, void*, sd_bus_error*)
{
    note("Activate");
    sd_bus* bus = sd_bus_message_get_bus(m);
    for (const char* member : {"Activated", "Deactivated"})
        sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "osta{sv}", boundSession.c_str(),
                           boundShortcut.c_str(), std::uint64_t(0), 0);
    return sd_bus_reply_method_return(m, "");
}

int closeAll(sd_bus_message* m, void*, sd_bus_error*)
{
    sd_bus* bus = sd_bus_message_get_bus(m);
    for (const std::string& session : sessions)
        sd_bus_emit_signal(bus, session.c_str(), "org.freedesktop.portal.Session", "Closed", "a{sv}", 0);
    sessions.clear();
    return sd_bus_reply_method_return(m, "");
}

int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
    return sd_bus_message_append(reply, "u", std::uint32_t(1));
}

const sd_bus_vtable shortcutsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", shortcutsCreateSession, 0),
    SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", bindShortcuts, 0),
    SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
    SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable remoteTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", remoteCreateSession, 0),
    SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", selectDevices, 0),
    SD_BUS_METHOD("Start", "osa{sv}", "o", start, 0),
    SD_BUS_METHOD("NotifyKeyboardKeysym", "oa{sv}iu", "", keysym, 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable sessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", closeSession, 0),
    SD_BUS_SIGNAL("Closed", "a{sv}", 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable controlTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "", "", activate, 0),
    SD_BUS_METHOD("CloseAll", "", "", closeAll, 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    record = std::fopen(argv[1], "w");
    bool shortcuts = true, remote = true;
    for (int i = 2; i < argc; ++i) {
        shortcuts = shortcuts && std::strcmp(argv[i], "--no-shortcuts") != 0;
        remote = remote && std::strcmp(argv[i], "--no-remote") != 0;
        denyRemote = denyRemote || std::strcmp(argv[i], "--deny-remote") == 0;
        bindNothing = bindNothing || std::strcmp(argv[i], "--bind-nothing") == 0;
        slowKeys = slowKeys || std::strcmp(argv[i], "--slow-keys") == 0;
    }
    sd_bus* bus = nullptr;
    if (!record || sd_bus_open_user(&bus) < 0)
        return 1;
    if (shortcuts)
        sd_bus_add_object_vtable(bus, nullptr, portalPath, shortcutsInterface, shortcutsTable, nullptr);
    if (remote)
        sd_bus_add_object_vtable(bus, nullptr, portalPath, "org.freedesktop.portal.RemoteDesktop", remoteTable, nullptr);
    sd_bus_add_object_vtable(bus, nullptr, portalPath, "org.lumeno.test.Portal", controlTable, nullptr);
    sd_bus_add_fallback_vtable(bus, nullptr, "/org/freedesktop/portal/desktop/session",
                               "org.freedesktop.portal.Session", sessionTable, nullptr, nullptr);
    if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0)
        return 1;
    note("ready");
    while (true) {
        if (heldKey && now() >= heldUntil) {
            sd_bus_reply_method_return(heldKey, "");
            heldKey = sd_bus_message_unref(heldKey);
        }
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return 0;
        if (r == 0 && sd_bus_wait(bus, heldKey ? (heldUntil > now() ? heldUntil - now() : 0) : UINT64_MAX) < 0)
            return 0;
    }
}
