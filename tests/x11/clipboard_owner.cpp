// A clipboard owner for the tests, that can misbehave on purpose, or a small
// clipboard manager.
//
//   clipboard_owner [options] TARGET=VALUE ...
//     Owns CLIPBOARD and serves each TARGET with VALUE (VALUE "@FILE" reads
//     the bytes from FILE), until another client takes the selection.
//     --delay MS            wait MS before every answer
//     --drip BYTES:MS       send every answer in INCR pieces of BYTES, one
//                           every MS
//     --die-after BYTES     exit without a word once BYTES have gone out
//     --targets-type NAME   answer TARGETS with this type instead of ATOM
//     --no-targets          refuse TARGETS
//     --extra-targets N     list N more targets (atoms of their own) in TARGETS
//     --silent-first MS     answer nothing for MS, then copy again (the same
//                           window takes the selection anew) and answer
//   clipboard_owner --manager [--multiple]
//     Owns CLIPBOARD_MANAGER. On SAVE_TARGETS it copies every target of the
//     CLIPBOARD owner, answers, then owns CLIPBOARD and serves the copy.
//     With --multiple it copies them with one MULTIPLE request and answers
//     SAVE_TARGETS with None even when it saved them, as some managers do.
//   Both print "ready" on standard output once they own their selection.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The one connection and the window that owns selections and receives replies, shared by every
// function below.
xcb_connection_t* c;
xcb_window_t window;
// Milliseconds slept before every answer to a selection request.
int delayMs = 0;
// Zero sends each value whole; otherwise values go out in INCR pieces of this many bytes, dripMs
// apart.
std::size_t dripBytes = 0;
int dripMs = 0;
// Negative means never; otherwise the process exits once this many value bytes have been sent, and
// TARGETS lists do not count.
long long dieAfter = -1;
long long sent = 0;
// Interned anew at each TARGETS answer.
std::string targetsType = "ATOM";
bool noTargets = false;
std::vector<xcb_atom_t> extraTargets;
int silentFirstMs = 0;
bool managerMultiple = false;

xcb_atom_t atom(const std::string& name)
{
    // only_if_exists is 0, so an unknown name creates the atom; a failed request yields XCB_NONE.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

std::string atomName(xcb_atom_t a)
{
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply), std::size_t(xcb_get_atom_name_name_length(reply)))
                             : std::string();
    std::free(reply);
    return name;
}

// Returns the next event, or null once timeoutMs has passed; a negative timeout waits for ever,
// and a broken connection ends the process with status 0.
xcb_generic_event_t* waitEvent(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (auto* e = xcb_poll_for_event(c))
            return e;
        if (xcb_connection_has_error(c))
            std::exit(0);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (timeoutMs >= 0 && left <= 0)
            return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, timeoutMs < 0 ? -1 : int(left));
    }
}

// Tells the requestor its answer is ready; XCB_NONE as property means the request was refused.
void notify(const xcb_selection_request_event_t& r, xcb_atom_t property)
{
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    // xcb_send_event always sends 32 bytes, so the event is copied into a zeroed buffer of that
    // size.
    char event[32] = {};
    std::memcpy(event, &n, sizeof n);
    xcb_send_event(c, 0, r.requestor, 0, event);
    xcb_flush(c);
}

void countSent(std::size_t n)
{
    sent += static_cast<long long>(n);
    // Flushes first so what was already queued reaches the server, then leaves at once with no
    // further answers.
    if (dieAfter >= 0 && sent >= dieAfter) {
        xcb_flush(c);
        std::_Exit(0);
    }
}

// Sends `data` in INCR pieces, waiting for each deletion of the property.
void drip(const xcb_selection_request_event_t& r, xcb_atom_t property, xcb_atom_t type, const std::string& data)
{
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property-change events on the requestor's window are needed to see each deletion that asks
    // for the next piece.
    xcb_change_window_attributes(c, r.requestor, XCB_CW_EVENT_MASK, &events);
    const std::uint32_t size = std::uint32_t(data.size());
    // The INCR property holds the total size as one 32-bit item, and the notify that follows
    // starts the transfer.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, atom("INCR"), 32, 1, &size);
    notify(r, property);
    std::size_t offset = 0;
    while (true) {
        // Wait for the requestor to delete the property.
        while (true) {
            // Gives up without a word after 10 s with no event; events other than the deletion are
            // read and discarded meanwhile.
            xcb_generic_event_t* e = waitEvent(10000);
            if (!e)
                return;
            const bool deleted = (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
                                 && reinterpret_cast<xcb_property_notify_event_t*>(e)->window == r.requestor
                                 && reinterpret_cast<xcb_property_notify_event_t*>(e)->state == XCB_PROPERTY_DELETE;
            std::free(e);
            if (deleted)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(dripMs));
        // With 10 bytes and dripBytes 4 the pieces are 4, 4, 2 and then 0; the empty piece tells
        // the requestor the transfer is complete.
        const std::size_t n = std::min(dripBytes, data.size() - offset);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, type, 8, std::uint32_t(n), data.data() + offset);
        xcb_flush(c);
        offset += n;
        countSent(n);
        if (n == 0)
            return;
    }
}

std::string readValue(const std::string& value)
{
    // Only a value starting with "@" names a file; a file that cannot be opened gives an empty
    // value.
    if (value.empty() || value[0] != '@')
        return value;
    std::ifstream in(value.substr(1), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void createWindow()
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A 1 by 1 input-only window that is never mapped; it selects property changes so serverTime
    // sees its own change.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
}

xcb_timestamp_t serverTime()
{
    // Appending zero bytes changes nothing yet still produces a PropertyNotify, whose time is the
    // server's current time; events read before it are discarded.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (true) {
        xcb_generic_event_t* e = waitEvent(-1);
        if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const xcb_timestamp_t t = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            std::free(e);
            return t;
        }
        std::free(e);
    }
}

// Serves `content` on CLIPBOARD until the selection is lost (returns), or for
// ever when `forever` (a manager keeps serving and waits for the next save).
bool own(xcb_atom_t selection);

// `content` maps each target to its type and bytes. `other` sees every event first and consumes it
// by returning true.
void serve(const std::map<xcb_atom_t, std::pair<xcb_atom_t, std::string>>& content,
           const std::function<bool(const xcb_generic_event_t&)>& other = {})
{
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS");
    if (silentFirstMs) {
        // Requests meanwhile are never answered.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(silentFirstMs);
        while (std::chrono::steady_clock::now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            // Waits at least 1 ms a round; events read in this phase are freed unanswered.
            std::free(waitEvent(int(std::max<long long>(left.count(), 1))));
        }
        // Takes the selection anew with a fresh timestamp, printing "ready" again, and gives up
        // serving if that fails.
        if (!own(clipboard))
            return;
    }
    while (true) {
        xcb_generic_event_t* e = waitEvent(-1);
        const int type = e->response_type & 0x7F;
        if (other && other(*e)) {
            std::free(e);
            continue;
        }
        // Losing CLIPBOARD ends serving; a SelectionClear for any other selection is ignored.
        if (type == XCB_SELECTION_CLEAR
            && reinterpret_cast<xcb_selection_clear_event_t*>(e)->selection == clipboard) {
            std::free(e);
            return;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto r = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            // A requestor that names no property gets the answer in a property named after the
            // target.
            const xcb_atom_t property = r.property == XCB_NONE ? r.target : r.property;
            if (delayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (r.selection != clipboard) {
                notify(r, XCB_NONE);
            } else if (r.target == targets) {
                if (noTargets) {
                    notify(r, XCB_NONE);
                } else {
                    // TARGETS comes first, then the content's targets in atom order, then the
                    // extras; two values and --extra-targets 2 give five atoms.
                    std::vector<xcb_atom_t> list{targets};
                    for (const auto& [t, value] : content)
                        list.push_back(t);
                    list.insert(list.end(), extraTargets.begin(), extraTargets.end());
                    // Only the type atom follows --targets-type; the list is always written with
                    // format 32.
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, atom(targetsType), 32,
                                        std::uint32_t(list.size()), list.data());
                    notify(r, property);
                }
            } else if (const auto it = content.find(r.target); it != content.end()) {
                // The value is written as bytes, format 8, with the type given on the command
                // line's target.
                const auto& [valueType, value] = it->second;
                if (dripBytes) {
                    drip(r, property, valueType, value);
                } else {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, valueType, 8,
                                        std::uint32_t(value.size()), value.data());
                    notify(r, property);
                    // Counted after the notify, so --die-after 0 answers the first value request
                    // and then exits.
                    countSent(value.size());
                }
            } else {
                notify(r, XCB_NONE);
            }
        }
        std::free(e);
    }
}

bool own(xcb_atom_t selection)
{
    // Takes the selection with a real server timestamp, then reads the owner back, since the
    // request itself reports no failure.
    xcb_set_selection_owner(c, window, selection, serverTime());
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner == window;
    std::free(reply);
    if (owned) {
        // The tests wait for this line; each successful call prints it again.
        std::puts("ready");
        std::fflush(stdout);
    }
    return owned;
}

// Asks the CLIPBOARD owner for one target; the bytes and their type.
bool fetch(xcb_atom_t target, xcb_atom_t& type, std::string& bytes)
{
    const xcb_atom_t clipboard = atom("CLIPBOARD"), property = atom("MANAGER_COPY");
    // The answer lands in MANAGER_COPY on our own window.
    xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (true) {
        // Three seconds without any event counts as failure; unrelated events read meanwhile are
        // discarded.
        xcb_generic_event_t* e = waitEvent(3000);
        if (!e)
            return false;
        if ((e->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
            const auto n = *reinterpret_cast<xcb_selection_notify_event_t*>(e);
            std::free(e);
            if (n.property == XCB_NONE)
                return false;
            // delete is 1, so the property is removed once read; UINT32_MAX / 4 long words asks
            // for the whole value.
            auto* p = xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
            if (!p)
                return false;
            type = p->type;
            bytes.assign(static_cast<const char*>(xcb_get_property_value(p)), std::size_t(xcb_get_property_value_length(p)));
            const bool incr = p->type == atom("INCR");
            std::free(p);
            return !incr; // the test manager copies small items only
        }
        std::free(e);
    }
}

// Asks the CLIPBOARD owner for several targets with one MULTIPLE request;
// the bytes of each that came, with their type.
std::map<xcb_atom_t, std::pair<xcb_atom_t, std::string>> fetchMultiple(const std::vector<xcb_atom_t>& wanted)
{
    // A MULTIPLE request names an ATOM_PAIR property of target and property pairs; the owner fills
    // each property and sets its entry to None for targets it refuses.
    const xcb_atom_t clipboard = atom("CLIPBOARD"), multiple = atom("MULTIPLE"), pairsProperty = atom("MANAGER_PAIRS");
    std::vector<xcb_atom_t> pairs;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        pairs.push_back(wanted[i]);
        // Wanted {UTF8_STRING, STRING} gives the pairs UTF8_STRING, MANAGER_PART_0, STRING,
        // MANAGER_PART_1.
        pairs.push_back(atom("MANAGER_PART_" + std::to_string(i)));
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pairsProperty, atom("ATOM_PAIR"), 32,
                        std::uint32_t(pairs.size()), pairs.data());
    xcb_convert_selection(c, window, clipboard, multiple, pairsProperty, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::map<xcb_atom_t, std::pair<xcb_atom_t, std::string>> saved;
    while (true) {
        xcb_generic_event_t* e = waitEvent(3000);
        if (!e)
            return saved;
        if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) {
            std::free(e);
            continue;
        }
        const auto n = *reinterpret_cast<xcb_selection_notify_event_t*>(e);
        std::free(e);
        if (n.property == XCB_NONE)
            return saved;
        // Reads the pair list back, as the owner left it, without deleting it.
        auto* answer = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, pairsProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
        if (!answer)
            return saved;
        std::vector<xcb_atom_t> result(std::size_t(xcb_get_property_value_length(answer)) / 4);
        std::memcpy(result.data(), xcb_get_property_value(answer), result.size() * 4);
        std::free(answer);
        // Steps pair by pair; a trailing lone atom is ignored, and a pair whose property became
        // None is skipped.
        for (std::size_t i = 0; i + 1 < result.size(); i += 2) {
            if (result[i + 1] == XCB_NONE)
                continue;
            auto* p = xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, result[i + 1], XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
            // Each part is deleted as it is read; INCR answers and failed reads leave no entry.
            if (p && p->type != atom("INCR"))
                saved[result[i]] = {p->type, std::string(static_cast<const char*>(xcb_get_property_value(p)),
                                                         std::size_t(xcb_get_property_value_length(p)))};
            std::free(p);
        }
        return saved;
    }
}

// Serves until the process ends; returns only 1, when CLIPBOARD_MANAGER cannot be owned.
int runManager()
{
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER"), saveTargets = atom("SAVE_TARGETS"),
                     targets = atom("TARGETS"), clipboard = atom("CLIPBOARD");
    if (!own(manager))
        return 1;
    std::map<xcb_atom_t, std::pair<xcb_atom_t, std::string>> saved;
    while (true) {
        xcb_generic_event_t* e = waitEvent(-1);
        if ((e->response_type & 0x7F) != XCB_SELECTION_REQUEST) {
            std::free(e);
            continue;
        }
        const auto r = *reinterpret_cast<xcb_selection_request_event_t*>(e);
        std::free(e);
        if (r.selection == manager && r.target == saveTargets) {
            // Each save starts from nothing, so a failed fetch of TARGETS leaves nothing saved.
            saved.clear();
            xcb_atom_t type;
            std::string bytes;
            if (fetch(targets, type, bytes)) {
                // The TARGETS answer is read as 32-bit atoms; trailing bytes short of four are
                // dropped.
                std::vector<xcb_atom_t> list(bytes.size() / 4), wanted;
                std::memcpy(list.data(), bytes.data(), list.size() * 4);
                for (const xcb_atom_t t : list) {
                    const std::string name = atomName(t);
                    // These targets describe the selection rather than hold data, so they are not
                    // copied.
                    if (name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS")
                        continue;
                    wanted.push_back(t);
                }
                if (managerMultiple) {
                    saved = fetchMultiple(wanted);
                } else {
                    for (const xcb_atom_t t : wanted)
                        if (fetch(t, type, bytes))
                            saved[t] = {type, bytes};
                }
            }
            // ICCCM: the answer names the property, or None on failure; the
            // property holds nothing. Some managers answer None whatever.
            const xcb_atom_t property = r.property == XCB_NONE ? saveTargets : r.property;
            // The property is replaced by an empty NULL-typed one, so the answer's property holds
            // nothing.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, atom("NULL"), 32, 0, nullptr);
            // With --multiple, CLIPBOARD is owned before the answer, so a requestor that sees None
            // already finds the manager owning it; otherwise ownership follows the answer.
            if (managerMultiple && !saved.empty())
                own(clipboard);
            // None when nothing was saved, and always with --multiple.
            notify(r, saved.empty() || managerMultiple ? XCB_NONE : property);
            if (!saved.empty()) {
                if (!managerMultiple)
                    own(clipboard);
                std::printf("saved %zu\n", saved.size());
                std::fflush(stdout);
                // serve returns once another client takes CLIPBOARD; the loop then waits for the
                // next SAVE_TARGETS.
                serve(saved, [&](const xcb_generic_event_t& event) {
                    // Further saves while we serve are answered as done.
                    if ((event.response_type & 0x7F) != XCB_SELECTION_REQUEST)
                        return false;
                    const auto& q = reinterpret_cast<const xcb_selection_request_event_t&>(event);
                    if (q.selection != manager)
                        return false;
                    notify(q, XCB_NONE);
                    return true;
                });
            }
        } else {
            // Any other request to the manager is refused.
            notify(r, XCB_NONE);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A null display name uses DISPLAY from the environment.
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "clipboard_owner: no display\n");
        return 1;
    }
    createWindow();
    std::map<xcb_atom_t, std::pair<xcb_atom_t, std::string>> content;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument; a missing one gives an empty string, which atoi and atoll
        // read as 0.
        const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--manager") {
            // --manager starts the manager at once, ignoring every later argument except a
            // --multiple right after it.
            managerMultiple = i + 1 < argc && std::string(argv[i + 1]) == "--multiple";
            return runManager();
        }
        if (arg == "--delay") {
            delayMs = std::atoi(next().c_str());
        } else if (arg == "--drip") {
            const std::string v = next();
            // atoll stops at the colon, so "4096:50" gives 4096-byte pieces every 50 ms; with no
            // colon, find gives npos, npos + 1 wraps to 0, and "4096" also means 4096 ms.
            dripBytes = std::size_t(std::atoll(v.c_str()));
            dripMs = std::atoi(v.substr(v.find(':') + 1).c_str());
        } else if (arg == "--die-after") {
            dieAfter = std::atoll(next().c_str());
        } else if (arg == "--targets-type") {
            targetsType = next();
        } else if (arg == "--no-targets") {
            noTargets = true;
        } else if (arg == "--extra-targets") {
            // Interned all at once: one round trip, not one per atom.
            const long count = std::atol(next().c_str());
            std::vector<xcb_intern_atom_cookie_t> cookies;
            for (long n = 0; n < count; ++n) {
                const std::string name = "x-lumeno-test-target-" + std::to_string(n);
                cookies.push_back(xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()));
            }
            for (const auto cookie : cookies) {
                auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
                if (reply)
                    extraTargets.push_back(reply->atom);
                std::free(reply);
            }
        } else if (arg == "--silent-first") {
            silentFirstMs = std::atoi(next().c_str());
        } else if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            // The part before "=" names the target; a later argument with the same target replaces
            // the earlier one, and arguments matching nothing are ignored.
            const xcb_atom_t target = atom(arg.substr(0, eq));
            // Every branch yields the target's own atom as its type, so text/plain is served with
            // type text/plain.
            content[target] = {target == XCB_ATOM_STRING ? xcb_atom_t(XCB_ATOM_STRING)
                               : arg.substr(0, eq) == "UTF8_STRING" ? atom("UTF8_STRING")
                                                                   : target,
                               readValue(arg.substr(eq + 1))};
        }
    }
    // Exits with 1 if CLIPBOARD cannot be owned.
    if (!own(atom("CLIPBOARD")))
        return 1;
    // Returns once another client takes CLIPBOARD, and the process then exits with 0.
    serve(content);
    return 0;
}
