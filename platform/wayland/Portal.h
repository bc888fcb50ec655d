// The desktop portal (xdg-desktop-portal) on the session bus, over sd-bus:
// what a program without special rights may ask of a Wayland desktop.
//
// Portal methods that may need the user (a dialog) answer in two steps: the
// call returns the path of a request object at once, and that object later
// sends a Response signal with a code (0 done, 1 cancelled by the user, 2
// failed) and the results. We listen at the request's path before calling,
// as the portal's documentation asks, so that no answer is missed.
//
// Two services are used:
//  - GlobalShortcuts: a session whose shortcut the desktop binds (asking the
//    user where it likes) and then announces with Activated and Deactivated;
//  - RemoteDesktop: a session, approved by the user once, through which key
//    presses are posted to the focused window.
//
// The owner's event loop watches fileDescriptor() and calls process() when it
// is readable, when timeout() has passed and before each wait. One thread
// uses the object; it takes no lock.
#pragma once

#include "LumenoCore/Platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>
#include <variant>
#include <vector>


namespace lumeno::platform::wayland {

class Portal {
public:
    static constexpr const char* globalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char* remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";

    // Connects to the session bus; nothing when there is none.
    static std::unique_ptr<Portal> open(Log& log);
    ~Portal();
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    // Whether the portal offers the interface; asked once (which may start
    // the portal service), then remembered.
    bool offers(const char* interface);

    int fileDescriptor() const;
    // How long until process() is due without the descriptor waking us.
    std::optional<std::chrono::milliseconds> timeout() const;
    // Handles everything pending without blocking; false when the bus is lost.
    bool process();
    // Processes until `done` holds or the deadline passes.
    bool waitUntil(Deadline deadline, const std::function<bool()>& done);

    // Values of the result and option dictionaries we use.
    // A list of strings stands for an array of (id, options) pairs, of which
    // only the ids are kept (the shortcuts a desktop bound).
    using Value = std::variant<std::string, std::uint32_t, bool, std::vector<std::string>>;
    using Results = std::map<std::string, Value>;
    enum class Response : std::uint32_t { done = 0, cancelled = 1, failed = 2, noAnswer = 3 };
    using Answer = std::function<void(Response, const Results&)>;

    // --- GlobalShortcuts --------------------------------------------------------
    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferredTrigger;  // in the form of the XDG shortcuts specification: "CTRL+SHIFT+v"
    };
    struct ShortcutEvents {
        std::function<void()> activated;
        std::function<void()> deactivated;
        // The desktop bound the shortcut (with the trigger it describes), or
        // refused or failed: one sentence why.
        std::function<void(bool bound, const std::string& detail)> outcome;
        // The desktop ended the session.
        std::function<void()> closed;
    };
    // Creates a session and binds the shortcut in it. Returns a session
    // number for closeSession(); the events come from process().
    int bindShortcut(const Shortcut& shortcut, ShortcutEvents events);

    // --- RemoteDesktop -----------------------------------------------------------
    // Creates a session for the keyboard and starts it, which asks the user
    // once. `started` tells whether the user approved; `closed` runs when
    // the desktop ends the session later.
    int startRemoteDesktop(std::function<void(bool approved, const std::string& detail)> started,
                           std::function<void()> closed);
    // Posts key presses and releases by their X keysyms, one after the
    // other: each is sent only once the portal has answered the one before,
    // since a portal may pass on calls that overlap in any order. When one
    // fails or the deadline passes, the keys still down are released. False
    // when the session is not started or not every event went out.
    struct KeyEvent {
        std::uint32_t keysym;
        bool down;
    };
    bool typeKeysyms(int session, const std::vector<KeyEvent>& events, Deadline deadline);

    // Ends a session of either kind.
    void closeSession(int session);

private:
    struct Request;
    struct Session;

    Portal(sd_bus* bus, Log& log);
    // Calls a request-style method; `append` adds the arguments and is given
    // the options to put in the method's option dictionary.
    void request(const char* interface, const char* method,
                 const std::function<bool(sd_bus_message*, const Results& options)>& append, Answer answer);
    std::string newToken();
    void createSession(const char* interface, int id, const char* purpose,
                       std::function<void(const std::string& why)> failed,
                       std::function<void(const std::string& handle)> created);
    Session* session(int id);
    void watchSessionClosed(Session& session);
    static int onResponse(sd_bus_message* message, void* data, sd_bus_error* error);
    static int onMethodReturn(sd_bus_message* message, void* data, sd_bus_error* error);
    static int onActivated(sd_bus_message* message, void* data, sd_bus_error* error);
    static int onDeactivated(sd_bus_message* message, void* data, sd_bus_error* error);
    static int onSessionClosed(sd_bus_message* message, void* data, sd_bus_error* error);

    sd_bus* bus_;
    Log& log_;
    std::string senderPath_;  // our unique name as request paths spell it
    std::map<std::string, bool> offered_;
    int nextToken_ = 0;
    std::vector<std::unique_ptr<Request>> requests_;
    std::map<int, std::unique_ptr<Session>> sessions_;
    int nextSession_ = 1;
    sd_bus_slot* activatedSlot_ = nullptr;
    sd_bus_slot* deactivatedSlot_ = nullptr;
};

} // namespace lumeno::platform::wayland
