/*
 * Talks to the desktop portal over the user session bus to bind global shortcuts and to type
 * keysyms through a remote-desktop session. Every portal call goes through request(), which
 * subscribes to the Response signal at the expected request path, sends the method asynchronously,
 * and lets an owned Request hand the answer's results to an Answer callback once. Sessions live in
 * sessions_ under an integer id that callbacks look up, so a session that has ended is simply not
 * found. Finished requests and ended sessions are erased only in process(), after the bus
 * callbacks have run. Callers drive the bus by polling fileDescriptor() and timeout() and calling
 * process(), or block in waitUntil().
 */
#include "platform/wayland/Portal.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace lumeno::platform::wayland {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
// Whether the portal offers an interface: asked with a property read, which
// may have to start the portal service first.
constexpr std::uint64_t offerQueryTimeout = 3'000'000;  // microseconds
// This is the keyboard bit of the portal's device-type mask: SelectDevices asks for it, and
// Start's answer is checked for it.
constexpr std::uint32_t keyboardDevice = 1;

// Appends an a{sv} of strings, numbers and booleans.
int appendOptions(sd_bus_message* message, const Portal::Results& options)
{
    // Each step runs only while r is non-negative, so the first failure becomes the return value
    // and every later step is skipped.
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [key, value] : options) {
        if (r < 0)
            return r;
        r = sd_bus_message_open_container(message, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append_basic(message, 's', key.c_str());
        if (const auto* text = std::get_if<std::string>(&value)) {
            if (r >= 0)
                r = sd_bus_message_append(message, "v", "s", text->c_str());
        } else if (const auto* number = std::get_if<std::uint32_t>(&value)) {
            if (r >= 0)
                r = sd_bus_message_append(message, "v", "u", *number);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            if (r >= 0)
                r = sd_bus_message_append(message, "v", "b", int(*flag));
        } else if (r >= 0) {
            // Any alternative that is not a string, number or boolean is taken to be the string
            // list, and is sent as a variant holding "as".
            r = sd_bus_message_open_container(message, 'v', "as");
            if (r >= 0)
                r = sd_bus_message_open_container(message, 'a', "s");
            for (const std::string& item : std::get<std::vector<std::string>>(value))
                if (r >= 0)
                    r = sd_bus_message_append_basic(message, 's', item.c_str());
            if (r >= 0)
                r = sd_bus_message_close_container(message);
            if (r >= 0)
                r = sd_bus_message_close_container(message);
        }
        if (r >= 0)
            r = sd_bus_message_close_container(message);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(message);
    return r;
}

// Reads an a{sv}, keeping the strings, object paths, numbers and booleans
// and skipping every other value.
int readResults(sd_bus_message* message, Portal::Results& results)
{
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0)
        return r;
    // enter_container returns 0 at the end of the array, which ends the loop; a negative value
    // also ends it and is returned below.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        if ((r = sd_bus_message_read_basic(message, 's', &key)) < 0 ||
            (r = sd_bus_message_peek_type(message, nullptr, &contents)) < 0)
            return r;
        // peek_type on a variant gives the signature of its contents, such as "s" or "a(sa{sv})".
        // An empty type falls through to the skip.
        const std::string type = contents ? contents : "";
        if (type == "s" || type == "o") {
            const char* text = nullptr;
            if ((r = sd_bus_message_read(message, "v", type.c_str(), &text)) < 0)
                return r;
            // A key that appears twice keeps its last value.
            results[key] = std::string(text);
        } else if (type == "u") {
            std::uint32_t number = 0;
            if ((r = sd_bus_message_read(message, "v", "u", &number)) < 0)
                return r;
            results[key] = number;
        } else if (type == "b") {
            int flag = 0;
            if ((r = sd_bus_message_read(message, "v", "b", &flag)) < 0)
                return r;
            results[key] = flag != 0;
        } else if (type == "a(sa{sv})") {
            // The ids of the pairs; their options are skipped.
            std::vector<std::string> ids;
            // The shortcuts list of a BindShortcuts answer has this form. Only the id string of
            // each pair is kept, as a string list.
            if ((r = sd_bus_message_enter_container(message, 'v', "a(sa{sv})")) < 0 ||
                (r = sd_bus_message_enter_container(message, 'a', "(sa{sv})")) < 0)
                return r;
            while ((r = sd_bus_message_enter_container(message, 'r', "sa{sv}")) > 0) {
                const char* id = nullptr;
                if ((r = sd_bus_message_read_basic(message, 's', &id)) < 0 ||
                    (r = sd_bus_message_skip(message, "a{sv}")) < 0 || (r = sd_bus_message_exit_container(message)) < 0)
                    return r;
                ids.emplace_back(id ? id : "");
            }
            if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0 ||
                (r = sd_bus_message_exit_container(message)) < 0)
                return r;
            results[key] = std::move(ids);
        } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(message)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(message);
}

// Returns empty both when the key is absent and when it holds something other than a string.
std::string text(const Portal::Results& results, const char* key)
{
    const auto value = results.find(key);
    if (value == results.end())
        return {};
    const auto* string = std::get_if<std::string>(&value->second);
    return string ? *string : std::string();
}

// A cancelled response reads as declined and any other as a portal failure. For example, a
// cancelled response with what = "bind the shortcut" gives "The request to bind the shortcut was
// declined."
std::string refusal(Portal::Response response, const char* what)
{
    return response == Portal::Response::cancelled
               ? std::string("The request to ") + what + " was declined."
               : std::string("The desktop portal could not ") + what + ".";
}

} // namespace

// Holds one pending portal call: the path its Response signal is expected at, the answer to run,
// and the two bus slots, which are released together with it.
struct Portal::Request {
    Portal* portal;
    std::string path;
    Answer answer;
    sd_bus_slot* responseSlot = nullptr;
    sd_bus_slot* callSlot = nullptr;
    bool finished = false;

    ~Request()
    {
        sd_bus_slot_unref(responseSlot);
        sd_bus_slot_unref(callSlot);
    }
    // Runs at most once, because a send failure, a method error and a Response signal can each try
    // to finish the same request.
    void finish(Response response, const Results& results)
    {
        if (finished)
            return;
        // finished is set before the answer runs, so a re-entrant finish returns at once.
        finished = true;
        // The answer may start the next request: it is called last.
        const Answer call = std::move(answer);
        if (call)
            call(response, results);
    }
};

// Holds one portal session of either kind under the id the caller holds. Only the callbacks of its
// own kind are used.
struct Portal::Session {
    enum class Kind { shortcuts, remoteDesktop } kind;
    std::string handle;  // the session's object path, once created
    bool started = false;
    // Set when closeSession runs before the handle has arrived; the creation answer then closes
    // the session instead of reporting it.
    bool closeRequested = false;
    std::string shortcutId;
    ShortcutEvents shortcutEvents;
    std::function<void(bool, const std::string&)> remoteStarted;
    std::function<void()> closed;
    // Ended sessions are dropped after the bus callbacks, never inside one.
    bool ended = false;
    // This is the userdata of the Closed signal. It leads to an id lookup rather than a Session
    // pointer, so a session that has already ended is ignored.
    struct ClosedWatch {
        Portal* portal;
        int id;
    } closedWatch{};
    sd_bus_slot* closedSlot = nullptr;

    ~Session() { sd_bus_slot_unref(closedSlot); }
};

// Returns null when no user session bus can be opened; otherwise the Portal owns the bus from here
// on.
std::unique_ptr<Portal> Portal::open(Log& log)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    return std::unique_ptr<Portal>(new Portal(bus, log));
}

Portal::Portal(sd_bus* bus, Log& log) : bus_(bus), log_(log)
{
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) {
        // ":1.42" becomes "1_42" in request and session paths.
        for (const char* c = unique + 1; *c; ++c)
            senderPath_ += *c == '.' ? '_' : *c;
    }
    // Activated and Deactivated are matched once for every shortcut session. The handlers choose
    // the session by its handle and shortcut id.
    sd_bus_match_signal(bus_, &activatedSlot_, portalService, portalPath, globalShortcutsInterface, "Activated",
                        &Portal::onActivated, this);
    sd_bus_match_signal(bus_, &deactivatedSlot_, portalService, portalPath, globalShortcutsInterface, "Deactivated",
                        &Portal::onDeactivated, this);
}

Portal::~Portal()
{
    // Sessions that have a handle are asked to close before the bus goes away. The flush sends
    // those calls without waiting for their replies.
    if (sd_bus_is_open(bus_) > 0) {
        for (auto& [id, session] : sessions_)
            if (!session->handle.empty() && !session->ended)
                sd_bus_call_method_async(bus_, nullptr, portalService, session->handle.c_str(), sessionInterface,
                                         "Close", nullptr, nullptr, "");
        sd_bus_flush(bus_);
    }
    // Requests and sessions are dropped before the bus, so their slots are released while the bus
    // still exists.
    requests_.clear();
    sessions_.clear();
    sd_bus_slot_unref(activatedSlot_);
    sd_bus_slot_unref(deactivatedSlot_);
    sd_bus_flush_close_unref(bus_);
}

bool Portal::offers(const char* interface)
{
    // Results are cached per interface, so the probe, which can block for seconds, runs only once
    // per interface.
    const auto known = offered_.find(interface);
    if (known != offered_.end())
        return known->second;
    // The version property says the portal has the interface at all; a
    // backend may still be missing behind it (the portal then lists the
    // interface and fails every call), so a session is created and closed
    // again: the interface counts when the portal answers with one.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_message* call = nullptr;
    bool offered = false;
    // Reads the interface's version property; any reply counts as a first yes.
    if (sd_bus_message_new_method_call(bus_, &call, portalService, portalPath, "org.freedesktop.DBus.Properties",
                                       "Get") >= 0 &&
        sd_bus_message_append(call, "ss", interface, "version") >= 0)
        offered = sd_bus_call(bus_, call, offerQueryTimeout, &error, &reply) >= 0;
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (offered) {
        // The probe session is a real Session entry, so that createSession's answer can find it by
        // id.
        const int id = nextSession_++;
        auto created = std::make_unique<Session>();
        created->kind = std::string_view(interface) == globalShortcutsInterface ? Session::Kind::shortcuts
                                                                                : Session::Kind::remoteDesktop;
        created->closedWatch = {this, id};
        sessions_[id] = std::move(created);
        std::optional<bool> answered;
        // A refusal sets answered to false and a created session sets it to true. Both lambdas
        // refer to locals of this frame.
        createSession(
            interface, id, "create a session", [&](const std::string&) { answered = false; },
            [&](const std::string&) { answered = true; });
        // Waits at most offerQueryTimeout, three seconds, for either answer.
        waitUntil(Clock::now() + std::chrono::microseconds(offerQueryTimeout), [&] { return answered.has_value(); });
        // With a handle this sends Close; without one it drops the callbacks and marks the session
        // to close once it is created.
        closeSession(id);
        // Marking the session ended makes session(id) return null, so a late answer returns before
        // it reaches the lambdas above, whose locals are gone by then.
        if (Session* s = session(id))
            s->ended = true;  // never answered: forgotten, closed if it comes
        // No answer within the wait counts as not offered.
        offered = answered.value_or(false);
    }
    offered_[interface] = offered;
    return offered;
}

// Callers poll this descriptor and call process() when it becomes readable or when timeout() has
// passed.
int Portal::fileDescriptor() const { return sd_bus_get_fd(bus_); }

// sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, or UINT64_MAX for
// none. This converts it into milliseconds from now.
std::optional<std::chrono::milliseconds> Portal::timeout() const
{
    std::uint64_t due = 0;
    if (sd_bus_get_timeout(bus_, &due) < 0 || due == UINT64_MAX)
        return std::nullopt;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Rounded up so that a poll never wakes early. For example, 1500 µs left gives 2 ms, and a due
    // time already past gives 0.
    const std::uint64_t current = std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
    return std::chrono::milliseconds(due > current ? (due - current + 999) / 1000 : 0);
}

bool Portal::process()
{
    int r;
    // Dispatches every queued message; sd_bus_process returns 0 once nothing is left.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    // Erasing here, outside any callback, lets callbacks mark requests finished and sessions ended
    // without destroying the object they are running in.
    std::erase_if(requests_, [](const std::unique_ptr<Request>& request) { return request->finished; });
    std::erase_if(sessions_, [](const auto& entry) { return entry.second->ended; });
    // Sends whatever the callbacks queued.
    sd_bus_flush(bus_);
    // False when processing failed, for example because the connection was lost.
    return r >= 0;
}

// Checks done after each round of processing and otherwise sleeps on the bus. Returns false on a
// bus error or once the deadline has passed.
bool Portal::waitUntil(Deadline deadline, const std::function<bool()>& done)
{
    while (true) {
        if (!process())
            return false;
        if (done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // Returns early when data arrives, otherwise after the microseconds that are left.
        sd_bus_wait(bus_, std::uint64_t(left));
    }
}

// The counter makes tokens unique within the process and the pid makes them unique across
// processes; for pid 1234 the first token is "lumeno1234_1".
std::string Portal::newToken() { return "lumeno" + std::to_string(::getpid()) + "_" + std::to_string(++nextToken_); }

// Portal methods answer in two steps: a method return with a request path, then a Response signal
// at that path carrying the result code and results.
void Portal::request(const char* interface, const char* method,
                     const std::function<bool(sd_bus_message*, const Results& options)>& append, Answer answer)
{
    auto request = std::make_unique<Request>();
    request->portal = this;
    request->answer = std::move(answer);
    const std::string token = newToken();
    // The path is known in advance from the sender and the token, so the Response match exists
    // before the call is sent and no response can slip past it.
    request->path = std::string(portalPath) + "/request/" + senderPath_ + "/" + token;
    // r stays valid after the move because the unique_ptr keeps the Request at the same address,
    // and it is erased only in process().
    Request& r = *request;
    requests_.push_back(std::move(request));

    sd_bus_message* call = nullptr;
    // append receives the handle_token option and must add it to the call's options. Each step
    // runs only if the previous one succeeded, and the Request is the userdata of both callbacks.
    const bool sent =
        sd_bus_match_signal(bus_, &r.responseSlot, portalService, r.path.c_str(), requestInterface, "Response",
                            &Portal::onResponse, &r) >= 0 &&
        sd_bus_message_new_method_call(bus_, &call, portalService, portalPath, interface, method) >= 0 &&
        append(call, {{"handle_token", token}}) &&
        sd_bus_call_async(bus_, &r.callSlot, call, &Portal::onMethodReturn, &r, 0) >= 0;
    sd_bus_message_unref(call);
    // A request that could not be sent still answers, synchronously, with failed.
    if (!sent)
        r.finish(Response::failed, {});
    sd_bus_flush(bus_);
}

// Handles the method's immediate reply: an error ends the request as failed, and a returned
// request path may move the Response match.
int Portal::onMethodReturn(sd_bus_message* message, void* data, sd_bus_error*)
{
    auto& request = *static_cast<Request*>(data);
    if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
        request.portal->log_.write(std::string("[Lumeno] ERROR: The desktop portal refused a request: ") +
                                   (error->message ? error->message : error->name) + ".");
        request.finish(Response::failed, {});
        return 0;
    }
    const char* path = nullptr;
    // Portals older than the handle_token option answer at a path of their own.
    if (sd_bus_message_read(message, "o", &path) >= 0 && path && request.path != path) {
        // The old match is dropped and a new one is made at the path the portal returned.
        request.path = path;
        sd_bus_slot_unref(request.responseSlot);
        request.responseSlot = nullptr;
        sd_bus_match_signal(request.portal->bus_, &request.responseSlot, portalService, path, requestInterface,
                            "Response", &Portal::onResponse, &request);
    }
    return 0;
}

int Portal::onResponse(sd_bus_message* message, void* data, sd_bus_error*)
{
    auto& request = *static_cast<Request*>(data);
    // An answer that cannot be read is given code 2.
    std::uint32_t code = 2;
    Results results;
    if (sd_bus_message_read(message, "u", &code) < 0 || readResults(message, results) < 0)
        code = 2;
    // Any code above 2 is treated as 2, the same value used for an unreadable answer.
    request.finish(Response(std::min<std::uint32_t>(code, 2)), results);
    return 0;
}

// Returns null for unknown ids and for sessions that have already ended, so callbacks for those
// sessions do nothing.
Portal::Session* Portal::session(int id)
{
    const auto found = sessions_.find(id);
    return found == sessions_.end() || found->second->ended ? nullptr : found->second.get();
}

void Portal::watchSessionClosed(Session& session)
{
    // The userdata is closedWatch, owned by the session; the slot is released when the session is
    // destroyed.
    sd_bus_match_signal(bus_, &session.closedSlot, portalService, session.handle.c_str(), sessionInterface, "Closed",
                        &Portal::onSessionClosed, &session.closedWatch);
}

int Portal::onSessionClosed(sd_bus_message*, void* data, sd_bus_error*)
{
    const auto& watch = *static_cast<Session::ClosedWatch*>(data);
    Session* s = watch.portal->session(watch.id);
    if (!s)
        return 0;
    s->ended = true;
    // The callback is copied first, so it stays alive even if running it clears the session's
    // callbacks, as closeSession does.
    const auto closed = s->kind == Session::Kind::shortcuts ? s->shortcutEvents.closed : s->closed;
    if (closed)
        closed();
    return 0;
}

// With a handle this sends Close and marks the session ended. Without one it only records the
// close and drops the callbacks, so the pending creation ends without reporting anything.
void Portal::closeSession(int id)
{
    Session* s = session(id);
    if (!s)
        return;
    if (!s->handle.empty()) {
        sd_bus_call_method_async(bus_, nullptr, portalService, s->handle.c_str(), sessionInterface, "Close", nullptr,
                                 nullptr, "");
        sd_bus_flush(bus_);
        s->ended = true;
        return;
    }
    // Still being created: closed as soon as its handle comes.
    s->closeRequested = true;
    s->closed = nullptr;
    s->shortcutEvents = {};
    s->remoteStarted = nullptr;
}

// Creates the portal session of `id` on `interface`; `created` runs with its
// handle once it is there and being watched, `failed` with the reason when the
// portal refuses. A session closed meanwhile is closed as soon as it exists.
void Portal::createSession(const char* interface, int id, const char* purpose,
                           std::function<void(const std::string& why)> failed,
                           std::function<void(const std::string& handle)> created)
{
    // A second token names the session object that the portal will create.
    const std::string sessionToken = newToken();
    request(
        interface, "CreateSession",
        [&](sd_bus_message* call, const Results& options) {
            // This runs before request() returns, while sessionToken still exists.
            Results all = options;
            all["session_handle_token"] = sessionToken;
            return appendOptions(call, all) >= 0;
        },
        [this, id, purpose, failed = std::move(failed), created = std::move(created)](Response response,
                                                                                      const Results& results) {
            Session* s = session(id);
            if (!s)
                return;
            // The handle is read even on refusal, so an empty handle also counts as failure.
            s->handle = text(results, "session_handle");
            if (response != Response::done || s->handle.empty())
                return failed(refusal(response, purpose));
            // A close requested while the session was being created happens now, and no callback
            // runs.
            if (s->closeRequested)
                return closeSession(id);
            // Closed is watched at the session's handle before the caller learns of it.
            watchSessionClosed(*s);
            created(s->handle);
        });
}

// --- GlobalShortcuts ---------------------------------------------------------------

int Portal::bindShortcut(const Shortcut& shortcut, ShortcutEvents events)
{
    // The id is returned at once, and the shortcut's outcome callback reports the result later.
    const int id = nextSession_++;
    auto created = std::make_unique<Session>();
    created->kind = Session::Kind::shortcuts;
    created->closedWatch = {this, id};
    created->shortcutId = shortcut.id;
    created->shortcutEvents = std::move(events);
    sessions_[id] = std::move(created);

    // Reports to outcome only while the session still exists, and copies the callback before
    // running it.
    const auto fail = [this, id](const std::string& detail) {
        Session* s = session(id);
        if (!s)
            return;
        const auto outcome = s->shortcutEvents.outcome;
        if (outcome)
            outcome(false, detail);
    };
    createSession(globalShortcutsInterface, id, "create a global shortcut session", fail,
        [this, id, shortcut, fail](const std::string& handle) {
            request(
                globalShortcutsInterface, "BindShortcuts",
                [&](sd_bus_message* call, const Results& options) {
                    // Builds BindShortcuts(session, [(id, {description, preferred_trigger})],
                    // parent_window "", options), where options carries the handle_token.
                    return sd_bus_message_append(call, "o", handle.c_str()) >= 0 &&
                           sd_bus_message_open_container(call, 'a', "(sa{sv})") >= 0 &&
                           sd_bus_message_open_container(call, 'r', "sa{sv}") >= 0 &&
                           sd_bus_message_append_basic(call, 's', shortcut.id.c_str()) >= 0 &&
                           appendOptions(call, {{"description", shortcut.description},
                                                {"preferred_trigger", shortcut.preferredTrigger}}) >= 0 &&
                           sd_bus_message_close_container(call) >= 0 && sd_bus_message_close_container(call) >= 0 &&
                           sd_bus_message_append_basic(call, 's', "") >= 0 && appendOptions(call, options) >= 0;
                },
                [this, id, fail](Response response, const Results& results) {
                    Session* s = session(id);
                    if (!s)
                        return;
                    if (response != Response::done)
                        return fail(refusal(response, "bind the shortcut"));
                    // A desktop may answer success and bind nothing: the
                    // answer lists what it bound.
                    const auto bound = results.find("shortcuts");
                    const auto* ids = bound == results.end() ? nullptr
                                                             : std::get_if<std::vector<std::string>>(&bound->second);
                    // The shortcut counts as unbound when the answer has no shortcuts list or when
                    // the list lacks this session's shortcut id.
                    if (!ids || std::find(ids->begin(), ids->end(), s->shortcutId) == ids->end())
                        return fail("the desktop portal answered without binding it; a desktop that binds shortcuts "
                                    "per application binds none for a program it knows no application id of, "
                                    "which is every program not installed as a sandboxed app.");
                    // started is what lets onActivated deliver activations to this session.
                    s->started = true;
                    const auto outcome = s->shortcutEvents.outcome;
                    if (outcome)
                        outcome(true, {});
                });
        });
    return id;
}

int Portal::onActivated(sd_bus_message* message, void* data, sd_bus_error*)
{
    auto* self = static_cast<Portal*>(data);
    const char* handle = nullptr;
    const char* shortcut = nullptr;
    std::uint64_t timestamp = 0;
    // The signal carries the session handle, the shortcut id and a timestamp; a signal that cannot
    // be read is ignored.
    if (sd_bus_message_read(message, "ost", &handle, &shortcut, &timestamp) < 0)
        return 0;
    for (auto& [id, s] : self->sessions_) {
        // Only started sessions receive activations, and the first matching session wins.
        if (s->kind == Session::Kind::shortcuts && s->started && !s->ended && s->handle == handle &&
            s->shortcutId == shortcut) {
            const auto activated = s->shortcutEvents.activated;
            if (activated)
                activated();
            break;
        }
    }
    return 0;
}

int Portal::onDeactivated(sd_bus_message* message, void* data, sd_bus_error*)
{
    auto* self = static_cast<Portal*>(data);
    const char* handle = nullptr;
    const char* shortcut = nullptr;
    std::uint64_t timestamp = 0;
    if (sd_bus_message_read(message, "ost", &handle, &shortcut, &timestamp) < 0)
        return 0;
    for (auto& [id, s] : self->sessions_) {
        // Unlike Activated, this does not require the session to have started.
        if (s->kind == Session::Kind::shortcuts && !s->ended && s->handle == handle && s->shortcutId == shortcut) {
            const auto deactivated = s->shortcutEvents.deactivated;
            if (deactivated)
                deactivated();
            break;
        }
    }
    return 0;
}

// --- RemoteDesktop -----------------------------------------------------------------

int Portal::startRemoteDesktop(std::function<void(bool, const std::string&)> started, std::function<void()> closed)
{
    // Chains three steps: CreateSession, then SelectDevices asking for the keyboard, then Start. A
    // refusal at any step ends in started(false, reason).
    const int id = nextSession_++;
    auto created = std::make_unique<Session>();
    created->kind = Session::Kind::remoteDesktop;
    created->closedWatch = {this, id};
    created->remoteStarted = std::move(started);
    created->closed = std::move(closed);
    sessions_[id] = std::move(created);

    // started records approval, so typeKeysyms accepts the session only after Start has confirmed
    // a keyboard.
    const auto finish = [this, id](bool approved, const std::string& detail) {
        Session* s = session(id);
        if (!s)
            return;
        s->started = approved;
        const auto call = s->remoteStarted;
        if (call)
            call(approved, detail);
    };
    createSession(remoteDesktopInterface, id, "create a remote-desktop session",
        [finish](const std::string& why) { finish(false, why); },
        [this, id, finish](const std::string& handle) {
            request(
                remoteDesktopInterface, "SelectDevices",
                [&](sd_bus_message* call, const Results& options) {
                    Results all = options;
                    // types is the device mask, and here it holds only the keyboard bit.
                    all["types"] = keyboardDevice;
                    return sd_bus_message_append(call, "o", handle.c_str()) >= 0 && appendOptions(call, all) >= 0;
                },
                [this, id, handle, finish](Response response, const Results&) {
                    // handle is captured by value because this answer runs after the callback that
                    // received it has returned.
                    if (!session(id))
                        return;
                    if (response != Response::done)
                        return finish(false, refusal(response, "choose the keyboard for a remote-desktop session"));
                    request(
                        remoteDesktopInterface, "Start",
                        [&](sd_bus_message* call, const Results& options) {
                            // Builds Start(session, parent_window "", options).
                            return sd_bus_message_append(call, "os", handle.c_str(), "") >= 0 &&
                                   appendOptions(call, options) >= 0;
                        },
                        [finish](Response response, const Results& results) {
                            // Approval needs a done response whose devices mask includes the
                            // keyboard bit.
                            const auto devices = results.find("devices");
                            const bool keyboard = devices != results.end() &&
                                                  std::holds_alternative<std::uint32_t>(devices->second) &&
                                                  (std::get<std::uint32_t>(devices->second) & keyboardDevice);
                            if (response == Response::done && keyboard)
                                return finish(true, {});
                            finish(false, response == Response::done
                                              ? "The remote-desktop session was started without a keyboard."
                                              : refusal(response, "start a remote-desktop session"));
                        });
                });
        });
    return id;
}

// Sends each event as a blocking NotifyKeyboardKeysym call, each bounded by what is left of the
// deadline, and stops at the first failure.
bool Portal::typeKeysyms(int id, const std::vector<KeyEvent>& events, Deadline deadline)
{
    Session* s = session(id);
    if (!s || s->kind != Session::Kind::remoteDesktop || !s->started)
        return false;
    const std::string handle = s->handle;
    const auto send = [&](const KeyEvent& event) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The arguments are the session handle, empty options, the keysym, and a state of 1 for
        // press or 0 for release.
        const bool answered =
            sd_bus_message_new_method_call(bus_, &call, portalService, portalPath, remoteDesktopInterface,
                                           "NotifyKeyboardKeysym") >= 0 &&
            sd_bus_message_append(call, "oa{sv}iu", handle.c_str(), 0, int(event.keysym),
                                  std::uint32_t(event.down ? 1 : 0)) >= 0 &&
            sd_bus_call(bus_, call, std::uint64_t(left), &error, &reply) >= 0;
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return answered;
    };
    // Holds the keys pressed and not yet released, in the order they were pressed.
    std::vector<std::uint32_t> down;
    bool sent = true;
    for (const KeyEvent& event : events) {
        if (!send(event)) {
            sent = false;
            break;
        }
        if (event.down)
            down.push_back(event.keysym);
        else
            std::erase(down, event.keysym);
    }
    // Never leave a key down: a key held by the desktop repeats until it
    // comes up. These go out even past the deadline, bounded on their own.
    if (!down.empty()) {
        // For example, a deadline that has already passed becomes now plus 500 ms, while a later
        // deadline is kept.
        deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(500));
        // Keys are released in the reverse order of pressing.
        for (auto key = down.rbegin(); key != down.rend(); ++key)
            send({*key, false});
    }
    // Returns false when any listed event failed, even if the releases went out.
    return sent;
}

} // namespace lumeno::platform::wayland
