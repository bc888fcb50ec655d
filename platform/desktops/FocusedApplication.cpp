/*
 * Asks the running compositor which application has the keyboard focus, by whatever route the
 * desktop offers. sway and Hyprland are asked over their IPC, and the JSON reply is searched for
 * the focused node or the active window. KDE Plasma is asked by a small script that KWin loads,
 * runs and unloads. The script calls back a Report method that this process serves on the session
 * bus. The script file and bus connection are made on the first KDE question and kept for later
 * ones. Other desktops get an empty answer, and GNOME and other Wayland desktops also get a
 * sentence saying why.
 */
#include "platform/desktops/FocusedApplication.h"

#include "platform/desktops/CompositorIpc.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace lumeno::platform::desktops {

using CompositorIpc::JsonObject;
using CompositorIpc::walkJson;

namespace {

// Gives an empty string for an unset variable, so callers only test for emptiness.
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
        // The application id is preferred; the X11 class stands in when the id is empty, as it is
        // for an XWayland window.
        found = !object.appId.empty() ? object.appId : object.windowClass;
        return true;
    });
    return found;
}

std::string FocusedApplication::fromHyprlandWindow(std::string_view json)
{
    std::string found;
    walkJson(json, [&](const JsonObject& object, const std::vector<JsonObject>& around) {
        // Only an object with an empty `around` is taken, so objects inside the window object
        // cannot set the class.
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
    // Stays empty until Report arrives. After that it holds the names, possibly none, and ask()
    // waits on it.
    std::optional<std::vector<std::string>> reported;

    ~KWinScript()
    {
        // The script file is removed first, and the object slot is released before its bus is
        // closed.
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
            // The desktop file name comes first, with empty and repeated names dropped. For
            // example, "firefox","firefox" gives one name, and "","xterm" gives only "xterm".
            for (const char* name : {desktopFile, windowClass})
                if (name && *name && std::find(names.begin(), names.end(), name) == names.end())
                    names.emplace_back(name);
            self->reported = std::move(names);
        }
        // The reply is sent even when reading fails, so KWin's callDBus still gets an answer.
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
        // The script calls this connection by its unique name, so the object has to be registered
        // on it before the name is written into the script.
        if (sd_bus_open_user(&bus) < 0 ||
            sd_bus_add_object_vtable(bus, &object, "/io/github/lumeno/Focus", "io.github.lumeno.Focus", vtable,
                                     this) < 0 ||
            sd_bus_get_unique_name(bus, &unique) < 0)
            return false;
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        // The process id keeps two running Lumenos from loading scripts under the same name. The
        // file goes in XDG_RUNTIME_DIR, or in /tmp when that is unset.
        name = "lumeno-focus-" + std::to_string(::getpid());
        path = (runtime.empty() ? std::string("/tmp") : runtime) + "/" + name + ".js";
        std::ofstream script(path, std::ios::trunc);
        // With no active window the script sends two empty strings, so Report always gets its "ss"
        // arguments.
        script << "const w = workspace.activeClient;\n"
                  "callDBus(\"" << unique << "\", \"/io/github/lumeno/Focus\", \"io.github.lumeno.Focus\", "
                  "\"Report\", w ? String(w.desktopFileName || \"\") : \"\", w ? String(w.resourceClass || \"\") : "
                  "\"\");\n";
        return bool(script.flush());
    }

    bool call(const char* objectPath, const char* interface, const char* member, sd_bus_message** reply,
              const char* types, Deadline deadline, const char* first = nullptr, const char* second = nullptr)
    {
        // The time left becomes sd_bus_call's timeout in microseconds. A deadline already passed
        // returns false before calling, because a timeout of zero would mean the bus default.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        sd_bus_message* message = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        bool ok = sd_bus_message_new_method_call(bus, &message, "org.kde.KWin", objectPath, interface, member) >= 0;
        // Arguments are appended only when `first` is given, and `second` chooses the two-argument
        // form.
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
        // Cleared so that an answer from an earlier ask is never returned.
        reported.reset();
        sd_bus_message* reply = nullptr;
        std::int32_t id = -1;
        // `id` stays -1 when loadScript fails or its reply cannot be read, and then the script is
        // not run.
        if (call("/Scripting", "org.kde.kwin.Scripting", "loadScript", &reply, "ss", deadline, path.c_str(),
                 name.c_str()))
            sd_bus_message_read(reply, "i", &id);
        reply = sd_bus_message_unref(reply);
        if (id >= 0) {
            // Plasma 5 puts the script at /ID, Plasma 6 at /Scripting/ScriptID.
            const std::string paths[] = {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)};
            for (const std::string& scriptPath : paths) {
                // The first path that accepts `run` is used, and the other is not tried.
                if (call(scriptPath.c_str(), "org.kde.kwin.Script", "run", &reply, "", deadline))
                    break;
            }
            reply = sd_bus_message_unref(reply);
            while (!reported) {
                // Dispatching pending messages runs onReport, which sets `reported`. Waiting then
                // blocks only for the time left.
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
        // Gives an empty list when nothing was reported by the deadline.
        return reported.value_or(std::vector<std::string>{});
    }
};

// --- Asking ---------------------------------------------------------------------

FocusedApplication::FocusedApplication(DesktopShortcut::DesktopKind desktop) : desktop_(desktop) {}

// Defaulted here because KWinScript is complete only in this file, as unique_ptr's deleter needs.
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
        // Covers the desktops that do tell, and X11, whose focus the caller asks X11 for.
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
    // The message type of sway's GET_TREE request.
    constexpr std::uint32_t getTree = 4;
    const std::optional<std::string> tree = CompositorIpc::askSway(getTree, deadline);
    std::string id = tree ? fromSwayTree(*tree) : std::string();
    // An empty id gives an empty list rather than a list holding one empty name.
    return id.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::move(id)};
}

std::vector<std::string> FocusedApplication::askHyprland(Deadline deadline)
{
    const std::optional<std::string> window = CompositorIpc::askHyprland("j/activewindow", deadline);
    std::string id = window ? fromHyprlandWindow(*window) : std::string();
    return id.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::move(id)};
}

std::vector<std::string> FocusedApplication::askKWin(Deadline deadline)
{
    if (!kwin_) {
        kwin_ = std::make_unique<KWinScript>();
        if (!kwin_->open()) {
            // A failed open is discarded, so the next ask tries again from scratch.
            kwin_.reset();
            return {};
        }
    }
    return kwin_->ask(deadline);
}

} // namespace lumeno::platform::desktops
