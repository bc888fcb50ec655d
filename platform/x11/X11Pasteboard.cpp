#include "X11Pasteboard.h"

#include "ChildProcess.h"
#include "ClipboardText.h"
#include "FileDescriptors.h"
#include "ProcessTitle.h"
#include "Unicode.h"
#include "Wire.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

namespace lumeno::platform::x11 {

namespace wire = linux_desktop::wire;

namespace {

// Answers above this size go in pieces, even where the server would take a
// bigger request (16 MB with BIG-REQUESTS): one huge request holds up every
// other client of the server while it is copied.
constexpr std::size_t largestPiece = std::size_t(1) << 20;
// A requestor that stops taking pieces for this long has gone away.
constexpr auto transferTimeout = std::chrono::seconds(5);
constexpr auto silentOwnerMemory = std::chrono::seconds(3);
// Content above this size is served by a process of its own, so that the
// long-running process that wrote it goes back to its idle size at once.
constexpr std::size_t delegatedSize = std::size_t(1) << 20;
// How long a server process of ours may take to claim the selection.
constexpr auto serverTimeout = std::chrono::seconds(5);
// How long a clipboard manager may take to copy what we own.
constexpr auto managerTimeout = std::chrono::seconds(3);
// Names of atoms kept at most (owners may offer any number of targets).
constexpr std::size_t mostRememberedAtoms = 4096;

std::shared_ptr<const std::string> shared(std::string text)
{
    return std::make_shared<const std::string>(std::move(text));
}

std::string hex(std::uint32_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
    return out;
}

} // namespace

std::unique_ptr<X11Pasteboard> X11Pasteboard::open(Log& log, const char* display)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* name = display ? display : std::getenv("DISPLAY");
        log.write(name && *name ? "[Lumeno] ERROR: Cannot reach the X display \"" + std::string(name) + "\"."
                                : std::string("[Lumeno] ERROR: Cannot reach an X display: DISPLAY is not set."));
        return nullptr;
    }
    auto pasteboard = std::unique_ptr<X11Pasteboard>(new X11Pasteboard(connection, log, true));
    if (display)
        pasteboard->displayName_ = display;
    return pasteboard;
}

X11Pasteboard::X11Pasteboard(xcb_connection_t* connection, Log& log)
    : X11Pasteboard(connection, log, false)
{
}

X11Pasteboard::X11Pasteboard(xcb_connection_t* connection, Log& log, bool ownsConnection)
    : connection_(connection)
    , log_(log)
    , ownsConnection_(ownsConnection)
{
    if (const char* display = std::getenv("DISPLAY"))
        displayName_ = display;
    if (xcb_connection_has_error(connection_))
        return;
    xcb_prefetch_maximum_request_length(connection_);
    xcb_prefetch_extension_data(connection_, &xcb_xfixes_id);
    internAtoms();

    // An unmapped window of our own: the selection's owner while we write,
    // and the place where owners put their answers while we read.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

    // The maximum request length counts 4-byte units; leave room for the
    // ChangeProperty header.
    const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(connection_)) * 4;
    pieceSize_ = std::min(largestPiece, maxRequest > 1024 ? maxRequest - 256 : std::size_t(4096));
    watchSelectionChanges();
    xcb_flush(connection_);
}

X11Pasteboard::~X11Pasteboard()
{
    for (linux_desktop::ChildProcess& server : servers_)
        server.release(); // each goes on serving, or hands over to a manager
    if (!xcb_connection_has_error(connection_) && window_ != XCB_NONE) {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    if (ownsConnection_)
        xcb_disconnect(connection_);
}

void X11Pasteboard::internAtoms()
{
    static constexpr const char* names[] = {
        "CLIPBOARD",      "TARGETS",         "TIMESTAMP",         "INCR",           "UTF8_STRING",
        "TEXT",           "text/html",       "text/plain;charset=utf-8", "text/plain", "LUMENO_SELECTION",
        "LUMENO_TIME",    "MULTIPLE",        "SAVE_TARGETS",      "CLIPBOARD_MANAGER", "DELETE",
        "INSERT_SELECTION", "INSERT_PROPERTY", "application/x-lumeno-output", "x-kde-passwordManagerHint",
        "chromium/x-source-url", "text/x-moz-url-priv",
    };
    xcb_atom_t* const slots[] = {
        &atoms_.clipboard,        &atoms_.targets,        &atoms_.timestamp,  &atoms_.incr,
        &atoms_.utf8String,       &atoms_.text,           &atoms_.html,       &atoms_.plainUtf8,
        &atoms_.plain,            &atoms_.property,       &atoms_.timeProbe,  &atoms_.multiple,
        &atoms_.saveTargets,      &atoms_.clipboardManager, &atoms_.deleteTarget, &atoms_.insertSelection,
        &atoms_.insertProperty,   &atoms_.ownItem,        &atoms_.secretHint,
        &atoms_.chromiumSourceURL, &atoms_.mozSourceURL,
    };
    static_assert(std::size(names) == std::size(slots));
    static_assert(std::string_view("application/x-lumeno-output") == ownItemType);
    static_assert(std::string_view("x-kde-passwordManagerHint") == secretHintType);
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto reply = take(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        *slots[i] = reply ? reply->atom : XCB_NONE;
        if (reply) {
            internedNames_.emplace(reply->atom, names[i]);
            rememberAtom(reply->atom, names[i]);
        }
    }
}

// Every change of the CLIPBOARD owner comes to us as an XFixes notice, also
// when a program copies again while it already owns the selection.
void X11Pasteboard::watchSelectionChanges()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    const auto version = take(xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    if (!version || version->major_version < 1)
        return;
    xfixesEvent_ = std::uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(connection_, window_, atoms_.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
}

void X11Pasteboard::rememberAtom(xcb_atom_t atom, const std::string& name)
{
    // Owners may list atoms without end: the names looked up are forgotten
    // now and then, those we intern ourselves kept.
    if (atomNames_.size() >= mostRememberedAtoms) {
        atomNames_.clear();
        atomsByName_.clear();
        for (const auto& [known, knownName] : internedNames_)
            atomNames_.emplace(known, knownName), atomsByName_.emplace(knownName, known);
    }
    atomNames_[atom] = name;
    atomsByName_[name] = atom;
}

std::string X11Pasteboard::atomName(xcb_atom_t atom)
{
    if (const auto it = atomNames_.find(atom); it != atomNames_.end())
        return it->second;
    const auto reply = take(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply.get()),
                                           std::size_t(xcb_get_atom_name_name_length(reply.get())))
                             : std::string();
    if (reply)
        rememberAtom(atom, name);
    return name;
}

std::vector<std::string> X11Pasteboard::atomNames(const std::vector<xcb_atom_t>& atoms)
{
    // One round trip for all the names not known yet, not one for each.
    const std::size_t count = std::min(atoms.size(), mostNamedTargets);
    std::vector<std::optional<xcb_get_atom_name_cookie_t>> cookies(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!atomNames_.count(atoms[i]))
            cookies[i] = xcb_get_atom_name(connection_, atoms[i]);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        if (!cookies[i]) {
            names.push_back(atomNames_.at(atoms[i]));
            continue;
        }
        const auto reply = take(xcb_get_atom_name_reply(connection_, *cookies[i], nullptr));
        if (!reply)
            continue; // no such atom
        std::string name(xcb_get_atom_name_name(reply.get()), std::size_t(xcb_get_atom_name_name_length(reply.get())));
        rememberAtom(atoms[i], name);
        names.push_back(std::move(name));
    }
    return names;
}

xcb_atom_t X11Pasteboard::atomFor(const std::string& name)
{
    if (const auto it = atomsByName_.find(name); it != atomsByName_.end())
        return it->second;
    const auto reply = take(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::min<std::size_t>(name.size(), 0xFFFF)),
                                     name.data()),
        nullptr));
    if (!reply)
        return XCB_NONE;
    rememberAtom(reply->atom, name);
    return reply->atom;
}

bool X11Pasteboard::hasFailed() const { return xcb_connection_has_error(connection_) != 0; }

int X11Pasteboard::fileDescriptor() const { return xcb_get_file_descriptor(connection_); }

// --- Reading -------------------------------------------------------------------

void X11Pasteboard::setReadLimits(const ReadLimits& limits)
{
    limits_ = limits;
    // Answers are kept only for the reads of one transform.
    cache_.clear();
    cachedIdentity_.clear();
    readStartedAt_.reset();
}

Deadline X11Pasteboard::answerDeadline() const
{
    const Deadline perAnswer = Clock::now() + replyTimeout;
    return limits_.deadline ? std::min(perAnswer, *limits_.deadline) : perAnswer;
}

xcb_window_t X11Pasteboard::currentOwner()
{
    const auto owner = take(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_.clipboard), nullptr));
    // Every notice the server sent before its answer is queued now.
    while (xcb_generic_event_t* raw = xcb_poll_for_queued_event(connection_)) {
        EventPointer event(raw);
        if (!handleEvent(*event))
            setAside_.push_back(std::move(event));
    }
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    if (window != XCB_NONE && window == window_ && !owned_)
        return XCB_NONE; // our claim is being given up
    const std::string identity = identityOf(window);
    if (identity != cachedIdentity_) {
        cache_.clear();
        cachedIdentity_ = identity;
    }
    return window;
}

std::string X11Pasteboard::identityOf(xcb_window_t owner) const
{
    if (owner == XCB_NONE)
        return {};
    // Without XFixes only the owner tells copies apart; the claim time of a
    // write (readStartedAt_) still keeps a newer copy from being replaced.
    return "x11:" + hex(owner) + ":" + std::to_string(selectionChanges_);
}

bool X11Pasteboard::isReadableOwner(xcb_window_t owner)
{
    // The copy, not the window: a window that copies again, or a new
    // client's window with the same id, is asked again.
    if (identityOf(owner) == silentCopy_ && Clock::now() < silentUntil_) {
        problem_ = ReadProblem::timedOut;
        return false;
    }
    return true;
}

void X11Pasteboard::noteFailure(const Answer& answer, xcb_window_t owner)
{
    switch (answer.outcome) {
    case Answer::TimedOut:
        problem_ = ReadProblem::timedOut;
        silentCopy_ = identityOf(owner);
        silentUntil_ = Clock::now() + silentOwnerMemory;
        if (limits_.deadline && Clock::now() >= *limits_.deadline)
            log_.write("[Lumeno] ERROR: The application that holds the clipboard did not answer in time.");
        else
            log_.write("[Lumeno] ERROR: The application that holds the clipboard did not answer within a second.");
        break;
    case Answer::TooLarge: problem_ = ReadProblem::tooLarge; break;
    case Answer::Lost: problem_ = ReadProblem::connectionLost; break;
    case Answer::Converted:
    case Answer::Refused: break;
    }
}

std::optional<std::vector<xcb_atom_t>> X11Pasteboard::listTargets(Answer& answer)
{
    answer = convert(atoms_.targets);
    // A list of atoms comes with format 32 and the type ATOM (some owners
    // say TARGETS); anything else is no usable list.
    if (answer.outcome != Answer::Converted || answer.format != 32
        || (answer.type != XCB_ATOM_ATOM && answer.type != atoms_.targets))
        return std::nullopt;
    std::vector<xcb_atom_t> offered(answer.bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(offered.data(), answer.bytes.data(), offered.size() * sizeof(xcb_atom_t));
    return offered;
}

const X11Pasteboard::Content::Entry* X11Pasteboard::ownedEntry(xcb_atom_t target) const
{
    if (!owned_)
        return nullptr;
    for (const Content::Entry& entry : owned_->entries)
        if (entry.target == target)
            return &entry;
    return nullptr;
}

std::string X11Pasteboard::ownedBytes(const Content::Entry& entry) const
{
    if (entry.data)
        return *entry.data;
    return owned_->latin1Source ? ClipboardText::encodeLatin1(*owned_->latin1Source) : std::string();
}

std::optional<std::string> X11Pasteboard::readString(Flavor flavor)
{
    problem_ = ReadProblem::none;
    if (hasFailed()) {
        problem_ = ReadProblem::connectionLost;
        return std::nullopt;
    }
    // Our preference among the targets that carry the flavour.
    std::vector<xcb_atom_t> candidates =
        flavor == Flavor::HTML        ? std::vector<xcb_atom_t>{atoms_.html}
        : flavor == Flavor::SourceURL ? std::vector<xcb_atom_t>{atoms_.chromiumSourceURL, atoms_.mozSourceURL}
                                      : std::vector<xcb_atom_t>{atoms_.plainUtf8, atoms_.utf8String, atoms_.plain,
                                                                XCB_ATOM_STRING};
    const auto decode = [&](xcb_atom_t type, const std::string& bytes) {
        if (flavor == Flavor::HTML)
            return ClipboardText::decodeHtml(bytes);
        if (flavor == Flavor::SourceURL)
            return ClipboardText::decodeSourceURL(bytes);
        if (type == XCB_ATOM_STRING)
            return ClipboardText::decodeLatin1(bytes);
        return unicode::toValidUtf8(bytes);
    };
    // Asked every time: another client may have taken the selection from us
    // while its SelectionClear is still on the way.
    const xcb_window_t owner = currentOwner();
    if (owner == window_ && owned_) {
        // Ours: our output, or an item put back as it was.
        for (const xcb_atom_t target : candidates)
            if (const Content::Entry* entry = ownedEntry(target))
                return decode(entry->type, ownedBytes(*entry));
        return std::nullopt;
    }
    if (owner == XCB_NONE || !isReadableOwner(owner))
        return std::nullopt;

    Answer targets{Answer::Refused};
    const auto offered = listTargets(targets);
    if (targets.outcome != Answer::Converted && targets.outcome != Answer::Refused) {
        noteFailure(targets, owner);
        return std::nullopt;
    }
    // An owner that cannot list its targets is asked for each candidate.
    if (offered)
        std::erase_if(candidates,
                      [&](xcb_atom_t a) { return std::find(offered->begin(), offered->end(), a) == offered->end(); });
    for (const xcb_atom_t target : candidates) {
        const Answer answer = convert(target);
        if (answer.outcome == Answer::Refused)
            continue;
        if (answer.outcome != Answer::Converted) {
            noteFailure(answer, owner);
            return std::nullopt;
        }
        return decode(answer.type, answer.bytes);
    }
    return std::nullopt;
}

ClipboardOffer X11Pasteboard::offer()
{
    problem_ = ReadProblem::none;
    ClipboardOffer result;
    if (hasFailed()) {
        problem_ = ReadProblem::connectionLost;
        return result;
    }
    // The time the copy is first looked at: a write claiming the selection
    // with it is refused by the server if anyone has copied since.
    readStartedAt_ = serverTime();
    const xcb_window_t owner = currentOwner();
    if (owner == XCB_NONE)
        return result;
    result.identity = cachedIdentity_;
    if (owner == window_ && owned_) {
        // Only our output is ours: an item put back is the user's again.
        result.holder = ownedEntry(atoms_.ownItem) ? ClipboardOffer::Holder::us : ClipboardOffer::Holder::other;
        std::vector<xcb_atom_t> targets;
        for (const Content::Entry& entry : owned_->entries)
            targets.push_back(entry.target);
        result.types = atomNames(targets);
        const Content::Entry* hint = ownedEntry(atoms_.secretHint);
        result.isSecret = hint && ownedBytes(*hint) == "secret";
        return result;
    }
    result.holder = ClipboardOffer::Holder::other;
    if (!isReadableOwner(owner))
        return result;
    Answer targets{Answer::Refused};
    const auto offered = listTargets(targets);
    if (targets.outcome != Answer::Converted && targets.outcome != Answer::Refused) {
        noteFailure(targets, owner);
        return result;
    }
    if (!offered)
        return result;
    // The atoms that matter are compared by id; names are looked up for the
    // first few targets only, all in one round trip.
    for (const xcb_atom_t atom : *offered) {
        if (atom == atoms_.ownItem)
            result.holder = ClipboardOffer::Holder::lumeno;
        if (atom == atoms_.secretHint && !result.isSecret) {
            const Answer hint = convert(atom);
            if (hint.outcome == Answer::Converted)
                result.isSecret = hint.bytes == "secret";
            else if (hint.outcome != Answer::Refused) {
                noteFailure(hint, owner);
                return result;
            }
        }
    }
    result.types = atomNames(*offered);
    return result;
}

std::optional<ClipboardItem> X11Pasteboard::readItem()
{
    problem_ = ReadProblem::none;
    if (hasFailed()) {
        problem_ = ReadProblem::connectionLost;
        return std::nullopt;
    }
    const xcb_window_t owner = currentOwner();
    ClipboardItem item;
    if (owner == XCB_NONE)
        return item;
    if (owner == window_ && owned_) {
        for (const Content::Entry& entry : owned_->entries)
            item.push_back({atomName(entry.target),
                            entry.data ? *entry.data : ClipboardText::encodeLatin1(*owned_->latin1Source)});
        return item;
    }
    if (!isReadableOwner(owner))
        return std::nullopt;
    Answer targets{Answer::Refused};
    const auto offered = listTargets(targets);
    if (!offered) {
        if (targets.outcome != Answer::Converted && targets.outcome != Answer::Refused)
            noteFailure(targets, owner);
        return std::nullopt;
    }
    // Each target is a request to the owner: an item that lists more than
    // any program's real item is not copied.
    if (offered->size() > mostNamedTargets) {
        problem_ = ReadProblem::tooLarge;
        return std::nullopt;
    }
    // The ICCCM's own targets are requests about the selection, not content.
    const xcb_atom_t protocol[] = {atoms_.targets,      atoms_.timestamp,       atoms_.multiple,
                                   atoms_.saveTargets,  atoms_.deleteTarget,    atoms_.insertSelection,
                                   atoms_.insertProperty};
    itemTypes_.clear();
    std::size_t total = 0;
    for (const xcb_atom_t target : *offered) {
        if (target == XCB_NONE || std::find(std::begin(protocol), std::end(protocol), target) != std::end(protocol))
            continue;
        const Answer answer = convert(target);
        if (answer.outcome == Answer::Refused)
            continue;
        if (answer.outcome != Answer::Converted) {
            noteFailure(answer, owner);
            return std::nullopt;
        }
        if (answer.format != 8)
            continue; // lists of atoms or numbers are about the item, not in it
        total += answer.bytes.size();
        if (total > limits_.sizeLimit) {
            problem_ = ReadProblem::tooLarge;
            return std::nullopt;
        }
        std::string name = atomName(target);
        itemTypes_[name] = answer.type;
        item.push_back({std::move(name), answer.bytes});
    }
    return item;
}

X11Pasteboard::Answer X11Pasteboard::convert(xcb_atom_t target)
{
    if (const auto it = cache_.find(target); it != cache_.end())
        return it->second;
    if (hasFailed())
        return {Answer::Lost};
    xcb_convert_selection(connection_, window_, atoms_.clipboard, target, atoms_.property, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    const auto notify = waitForEvent(answerDeadline(), [&](const xcb_generic_event_t& event) {
        if (eventType(event) != XCB_SELECTION_NOTIFY)
            return false;
        const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        return n.requestor == window_ && n.selection == atoms_.clipboard && n.target == target;
    });
    if (!notify)
        return {hasFailed() ? Answer::Lost : Answer::TimedOut};
    Answer answer{Answer::Converted};
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*notify).property == XCB_NONE)
        answer.outcome = Answer::Refused;
    else if (!readProperty(answer))
        return answer;
    cache_.emplace(target, answer);
    return answer;
}

// Takes the answer out of our window's property, deleting it, and, when the
// owner sends it in pieces, each piece after it: the owner writes the next
// piece once we delete the last one, and a piece of length zero ends it. An
// answer larger than the size limit is given up as soon as that shows.
bool X11Pasteboard::readProperty(Answer& answer)
{
    const auto getProperty = [&] {
        return take(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 1, window_, atoms_.property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
    };
    const auto fail = [&](Answer::Outcome outcome) {
        answer = {hasFailed() ? Answer::Lost : outcome};
        return false;
    };
    auto reply = getProperty();
    if (!reply)
        return fail(Answer::TimedOut);
    const auto valueLength = [](const xcb_get_property_reply_t& r) {
        return std::size_t(xcb_get_property_value_length(&r));
    };
    if (reply->type != atoms_.incr) {
        if (valueLength(*reply) > limits_.sizeLimit)
            return fail(Answer::TooLarge);
        answer.type = reply->type;
        answer.format = reply->format;
        answer.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), valueLength(*reply));
        return true;
    }
    if (valueLength(*reply) >= 4) {
        std::uint32_t announced;
        std::memcpy(&announced, xcb_get_property_value(reply.get()), 4);
        // The announced size is a lower bound of what will come.
        if (announced > limits_.sizeLimit)
            return fail(Answer::TooLarge);
        answer.bytes.reserve(announced);
    }
    while (true) {
        const auto newValue = waitForEvent(answerDeadline(), [&](const xcb_generic_event_t& event) {
            if (eventType(event) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return p.window == window_ && p.atom == atoms_.property && p.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!newValue)
            return fail(Answer::TimedOut);
        const auto piece = getProperty();
        if (!piece)
            return fail(Answer::TimedOut);
        const std::size_t length = valueLength(*piece);
        answer.type = piece->type;
        answer.format = piece->format;
        if (length == 0)
            return true;
        if (answer.bytes.size() + length > limits_.sizeLimit)
            return fail(Answer::TooLarge);
        answer.bytes.append(static_cast<const char*>(xcb_get_property_value(piece.get())), length);
    }
}

X11Pasteboard::EventPointer X11Pasteboard::waitForEvent(Deadline deadline,
                                                        const std::function<bool(const xcb_generic_event_t&)>& wanted)
{
    while (true) {
        if (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
            EventPointer event(raw);
            if (wanted(*event))
                return event;
            // Someone may ask us for our own selection while we wait.
            if (!handleEvent(*event))
                setAside_.push_back(std::move(event));
            continue;
        }
        if (xcb_connection_has_error(connection_))
            return {};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(left));
    }
}

// --- Writing -------------------------------------------------------------------

std::optional<xcb_timestamp_t> X11Pasteboard::serverTime()
{
    // Appending nothing to a property changes nothing but still makes the
    // server send a PropertyNotify, which carries the server's time. The ICCCM
    // wants that time, not CurrentTime, for taking a selection.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.timeProbe, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(connection_);
    const auto notify = waitForEvent(Clock::now() + replyTimeout, [&](const xcb_generic_event_t& event) {
        if (eventType(event) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        return p.window == window_ && p.atom == atoms_.timeProbe;
    });
    if (!notify)
        return std::nullopt;
    return reinterpret_cast<const xcb_property_notify_event_t&>(*notify).time;
}

bool X11Pasteboard::takeSelection(std::unique_ptr<Content> content, xcb_timestamp_t time)
{
    xcb_set_selection_owner(connection_, window_, atoms_.clipboard, time);
    const auto owner = take(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_.clipboard), nullptr));
    if (!owner || owner->owner != window_)
        return false;
    owned_ = std::move(content);
    ownedSince_ = time;
    handedOver_ = false;
    targetsAsked_ = 0;
    cache_.clear();
    cachedIdentity_.clear();
    return true;
}

// Our output under every target a reader may ask for text by, and the mark.
std::unique_ptr<X11Pasteboard::Content> X11Pasteboard::outputContent(const std::string& plain,
                                                                     const std::string& html) const
{
    const Atoms& atoms = atoms_;
    auto content = std::make_unique<Content>();
    const auto text = shared(unicode::toValidUtf8(plain));
    content->entries = {
        {atoms.html, atoms.html, shared(unicode::toValidUtf8(html))},
        {atoms.plainUtf8, atoms.plainUtf8, text},
        {atoms.plain, atoms.plain, text},
        {atoms.utf8String, atoms.utf8String, text},
        {XCB_ATOM_STRING, XCB_ATOM_STRING, nullptr}, // made from the text when asked for
        {atoms.text, atoms.utf8String, text},
        {atoms.ownItem, atoms.ownItem, shared({})},
    };
    content->latin1Source = text;
    return content;
}

void X11Pasteboard::writeItem(const std::string& plain, const std::string& html)
{
    if (hasFailed()) {
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the connection to the X display is closed.");
        return;
    }
    const auto time = serverTime();
    if (!time) {
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the X display does not answer.");
        return;
    }
    if (place(outputContent(plain, html), *time) != WriteResult::written)
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the X server did not give us the selection.");
}

Pasteboard::WriteResult X11Pasteboard::writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                                            const std::string& identity)
{
    if (hasFailed()) {
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the connection to the X display is closed.");
        return WriteResult::failed;
    }
    const xcb_window_t owner = currentOwner();
    if (identityOf(owner) != identity)
        return WriteResult::clipboardChanged;
    // Claimed with the time the copy was first looked at: should anyone copy
    // between the check above and the claim, the server refuses the claim.
    std::optional<xcb_timestamp_t> time = readStartedAt_;
    if (!time)
        time = serverTime();
    if (!time) {
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the X display does not answer.");
        return WriteResult::failed;
    }
    return place(outputContent(plain, html), *time);
}

bool X11Pasteboard::restoreItem(const ClipboardItem& item)
{
    if (hasFailed()) {
        log_.write("[Lumeno] ERROR: Cannot restore the clipboard: the connection to the X display is closed.");
        return false;
    }
    auto content = std::make_unique<Content>();
    for (const ClipboardFlavour& flavour : item) {
        const xcb_atom_t target = atomFor(flavour.type);
        if (target == XCB_NONE)
            continue;
        // Served in the type its owner used; TEXT lets the owner choose.
        xcb_atom_t type = target == atoms_.text ? atoms_.utf8String : target;
        if (const auto it = itemTypes_.find(flavour.type); it != itemTypes_.end() && it->second != XCB_NONE)
            type = it->second;
        content->entries.push_back({target, type, shared(flavour.bytes)});
    }
    const auto time = serverTime();
    if (!time || place(std::move(content), *time) != WriteResult::written) {
        log_.write("[Lumeno] ERROR: Cannot restore the clipboard: the X server did not give us the selection.");
        return false;
    }
    return true;
}

Pasteboard::WriteResult X11Pasteboard::place(std::unique_ptr<Content> content, xcb_timestamp_t time)
{
    // Large content is served by a process of its own from the start, so
    // that a long-running process goes back to its idle size at once. It
    // claims the selection before we return: a paste posted after the write
    // finds its server in place, and no change of owner under a paste's
    // reading (which Chromium gives up on).
    if (!servesWrites_ || sizeOf(*content) >= delegatedSize)
        return placeWithServer(*content, time);
    if (!takeSelection(std::move(content), time)) {
        owned_.reset();
        return WriteResult::clipboardChanged;
    }
    return WriteResult::written;
}

// The answer to one target, put in the requestor's property; false when we
// have no such target.
bool X11Pasteboard::answerTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    const Atoms& a = atoms_;
    if (target == a.targets) {
        ++targetsAsked_;
        std::vector<xcb_atom_t> offered{a.targets, a.timestamp, a.multiple};
        for (const Content::Entry& entry : owned_->entries)
            offered.push_back(entry.target);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(offered.size()), offered.data());
        return true;
    }
    if (target == a.timestamp) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &ownedSince_);
        return true;
    }
    const Content::Entry* entry = ownedEntry(target);
    if (!entry)
        return false;
    std::shared_ptr<const std::string> data = entry->data;
    if (!data)
        data = shared(ClipboardText::encodeLatin1(owned_->latin1Source ? *owned_->latin1Source : std::string()));
    if (data->size() > pieceSize_) {
        // Too large for one request: announce its size with an INCR
        // property, then send a piece each time the requestor deletes the
        // property (see handleEvent), and a piece of length zero at the end.
        std::erase_if(transfers_,
                      [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
        const auto size = std::uint32_t(std::min<std::size_t>(data->size(), UINT32_MAX));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, a.incr, 32, 1, &size);
        transfers_.push_back({requestor, property, entry->type, std::move(data), 0, Clock::now()});
        return true;
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, entry->type, 8,
                        std::uint32_t(data->size()), data->data());
    return true;
}

// MULTIPLE (ICCCM 2.6.2): the requestor's property lists pairs of a target
// and a property; each is answered as if asked alone, and a pair we cannot
// answer gets None for its property.
bool X11Pasteboard::answerMultiple(xcb_window_t requestor, xcb_atom_t property)
{
    const auto pairs = take(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    if (!pairs || pairs->format != 32 || pairs->type == XCB_NONE)
        return false;
    const std::size_t count = std::size_t(xcb_get_property_value_length(pairs.get())) / 4 / 2 * 2;
    std::vector<xcb_atom_t> list(count);
    std::memcpy(list.data(), xcb_get_property_value(pairs.get()), count * 4);
    for (std::size_t i = 0; i < count; i += 2) {
        const xcb_atom_t target = list[i];
        xcb_atom_t& answer = list[i + 1];
        if (answer == XCB_NONE || target == atoms_.multiple || !answerTarget(requestor, target, answer))
            answer = XCB_NONE;
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, pairs->type, 32,
                        std::uint32_t(count), list.data());
    return true;
}

void X11Pasteboard::answerRequest(const xcb_selection_request_event_t& request)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_NONE; // refused, unless a target below fits
    // Clients older than the ICCCM name no property; the target serves as one.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;

    if (owned_ && request.selection == atoms_.clipboard) {
        const bool answered = request.target == atoms_.multiple
                                  ? request.property != XCB_NONE && answerMultiple(request.requestor, property)
                                  : answerTarget(request.requestor, request.target, property);
        if (answered)
            notify.property = property;
    }

    // SendEvent copies 32 bytes, more than the event structure holds.
    char event[32] = {};
    std::memcpy(event, &notify, sizeof notify);
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(connection_);
}

// Sends the next piece, or the empty piece that ends the transfer; true when
// the transfer is over.
bool X11Pasteboard::sendNextPiece(Transfer& transfer)
{
    const std::size_t length = std::min(pieceSize_, transfer.data->size() - transfer.offset);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                        std::uint32_t(length), transfer.data->data() + transfer.offset);
    transfer.offset += length;
    transfer.lastActivity = Clock::now();
    return length == 0;
}

void X11Pasteboard::endTransfer(std::size_t index, bool windowAlive)
{
    const xcb_window_t requestor = transfers_[index].requestor;
    transfers_.erase(transfers_.begin() + std::ptrdiff_t(index));
    const bool stillWatched = std::any_of(transfers_.begin(), transfers_.end(),
                                          [&](const Transfer& t) { return t.requestor == requestor; });
    if (windowAlive && !stillWatched) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
    }
}

// --- Events --------------------------------------------------------------------

bool X11Pasteboard::handleEvent(const xcb_generic_event_t& event)
{
    if (xfixesEvent_ && eventType(event) == xfixesEvent_) {
        const auto& change = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (change.selection == atoms_.clipboard)
            ++selectionChanges_;
        return true;
    }
    switch (eventType(event)) {
    case XCB_SELECTION_REQUEST: {
        const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
        if (request.owner != window_)
            return false;
        answerRequest(request);
        return true;
    }
    case XCB_SELECTION_CLEAR: {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        if (clear.owner != window_)
            return false;
        // A notice about an ownership older than the current one is stale.
        if (clear.selection == atoms_.clipboard && clear.time >= ownedSince_) {
            owned_.reset();
            handedOver_ = false;
        }
        return true;
    }
    case XCB_SELECTION_NOTIFY:
        // An answer that came after its read gave up.
        return reinterpret_cast<const xcb_selection_notify_event_t&>(event).requestor == window_;
    case XCB_PROPERTY_NOTIFY: {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == window_)
            return true; // the reads wait for these themselves
        bool watched = false;
        for (std::size_t i = 0; i < transfers_.size(); ++i) {
            Transfer& transfer = transfers_[i];
            if (transfer.requestor != notify.window)
                continue;
            watched = true;
            if (notify.state == XCB_PROPERTY_DELETE && transfer.property == notify.atom) {
                if (sendNextPiece(transfer))
                    endTransfer(i, true);
                xcb_flush(connection_);
                break;
            }
        }
        return watched;
    }
    case 0: {
        // An error; one about a requestor's window means the requestor is gone.
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        bool ours = false;
        for (std::size_t i = transfers_.size(); i-- > 0;) {
            if (transfers_[i].requestor == error.resource_id) {
                endTransfer(i, false);
                ours = true;
            }
        }
        return ours;
    }
    default:
        return false;
    }
}

void X11Pasteboard::dropStalledTransfers()
{
    const auto now = Clock::now();
    for (std::size_t i = transfers_.size(); i-- > 0;)
        if (now - transfers_[i].lastActivity > transferTimeout)
            endTransfer(i, true);
}

void X11Pasteboard::processEvents(const std::function<void(const xcb_generic_event_t&)>& other)
{
    // `other` may read or write the clipboard (the key grab runs the
    // transform), and events that come in meanwhile are set aside: they are
    // older than anything still queued, so they go first.
    while (true) {
        if (!setAside_.empty()) {
            const EventPointer event = std::move(setAside_.front());
            setAside_.pop_front();
            if (other)
                other(*event);
            continue;
        }
        xcb_generic_event_t* raw = xcb_poll_for_event(connection_);
        if (!raw)
            break;
        const EventPointer event(raw);
        if (!handleEvent(*event) && other)
            other(*event);
    }
    dropStalledTransfers();
    std::erase_if(servers_, [](linux_desktop::ChildProcess& server) { return server.reap(); });
    xcb_flush(connection_);
}

// --- Serving -------------------------------------------------------------------

void X11Pasteboard::serveUntilSelectionLost()
{
    while (!hasFailed()) {
        processEvents();
        if (!isServing() || hasFailed())
            return;
        // Wake now and then while a transfer runs, to notice a stalled one.
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, transfers_.empty() ? -1 : 1000);
    }
}

bool X11Pasteboard::handOverToClipboardManager(Deadline deadline)
{
    if (hasFailed() || !ownsSelection())
        return false;
    const auto manager = take(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_.clipboardManager), nullptr));
    if (!manager || manager->owner == XCB_NONE)
        return false;
    // The manager asks us for our targets and their content while we wait,
    // then takes the selection and answers SAVE_TARGETS. Its answer names a
    // property when it has saved everything; some managers answer None all
    // the same, so the selection passing to another client counts as well.
    xcb_convert_selection(connection_, window_, atoms_.clipboardManager, atoms_.saveTargets, XCB_NONE,
                          ownedSince_);
    xcb_flush(connection_);
    const Deadline until = std::min(deadline, Clock::now() + managerTimeout);
    std::optional<Deadline> graceUntil;
    bool saved = false;
    const auto taken = [&] {
        if (owned_)
            return false;
        const xcb_window_t owner = currentOwner();
        return owner != XCB_NONE && owner != window_;
    };
    while (!hasFailed()) {
        if (saved || taken())
            break;
        const auto event = waitForEvent(graceUntil ? std::min(*graceUntil, until) : until,
                                        [&](const xcb_generic_event_t& e) {
                                            if (eventType(e) == XCB_SELECTION_CLEAR)
                                                return true;
                                            if (eventType(e) != XCB_SELECTION_NOTIFY)
                                                return false;
                                            const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
                                            return n.selection == atoms_.clipboardManager
                                                   && n.target == atoms_.saveTargets;
                                        });
        if (!event)
            break;
        if (eventType(*event) == XCB_SELECTION_CLEAR) {
            handleEvent(*event);
            continue;
        }
        saved = reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property != XCB_NONE;
        // A manager that answers None may take the selection a moment later.
        if (!saved)
            graceUntil = Clock::now() + std::chrono::milliseconds(500);
    }
    if (!saved && !taken())
        return false;
    // Pieces of a large answer may still be on their way to the manager.
    while (!transfers_.empty() && !hasFailed() && Clock::now() < deadline) {
        processEvents();
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, 100);
    }
    return true;
}

namespace {

// The server's message, in a file of its own in memory (the server reads it
// at its own pace, and nothing waits for a pipe to drain): display, claim
// time, the distinct byte strings, then each target with the type it is
// served in, the byte string that answers it, and whether that string is the
// UTF-8 text that STRING is made from (in Latin-1, when asked for).
struct ServerEntry {
    std::string target, type;
    std::uint64_t data;
    bool latin1;
};

int serverMessage(const std::string& display, xcb_timestamp_t time,
                  const std::vector<std::shared_ptr<const std::string>>& data, const std::vector<ServerEntry>& entries)
{
    const int fd = ::memfd_create("lumeno-clipboard", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string head;
    wire::putBytes(head, display);
    wire::putNumber(head, time);
    wire::putNumber(head, data.size());
    bool ok = writeAll(fd, head);
    for (const auto& bytes : data) {
        head.clear();
        wire::putNumber(head, bytes->size());
        ok = ok && writeAll(fd, head) && writeAll(fd, *bytes);
    }
    head.clear();
    wire::putNumber(head, entries.size());
    for (const ServerEntry& entry : entries) {
        wire::putBytes(head, entry.target);
        wire::putBytes(head, entry.type);
        wire::putNumber(head, entry.data);
        wire::putNumber(head, entry.latin1 ? 1 : 0);
    }
    ok = ok && writeAll(fd, head) && ::lseek(fd, 0, SEEK_SET) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the message's fields from its file in order.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}
    std::optional<std::uint64_t> number()
    {
        unsigned char bytes[8];
        if (!read(reinterpret_cast<char*>(bytes), 8))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t(bytes[i]) << (8 * i);
        return value;
    }
    std::optional<std::string> bytes()
    {
        const auto length = number();
        // A length beyond the file is garbled, not a reason to reserve it.
        struct stat info;
        if (!length || ::fstat(fd_, &info) != 0 || *length > std::uint64_t(info.st_size))
            return std::nullopt;
        std::string out(std::size_t(*length), '\0');
        if (!read(out.data(), out.size()))
            return std::nullopt;
        return out;
    }

private:
    bool read(char* into, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::read(fd_, into, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            into += n;
            size -= std::size_t(n);
        }
        return true;
    }
    int fd_;
};

} // namespace

bool X11Pasteboard::startServer(linux_desktop::ChildProcess& server, const Content& content, xcb_timestamp_t time)
{
    const std::string helper = linux_desktop::helperExecutable();
    // Each byte string goes once, however many targets it answers.
    std::vector<std::shared_ptr<const std::string>> data;
    std::map<const std::string*, std::uint64_t> index;
    const auto indexOf = [&](const std::shared_ptr<const std::string>& bytes) {
        const auto [it, added] = index.emplace(bytes.get(), data.size());
        if (added)
            data.push_back(bytes);
        return it->second;
    };
    std::vector<ServerEntry> entries;
    for (const Content::Entry& entry : content.entries) {
        const bool latin1 = !entry.data;
        const auto& bytes = latin1 ? content.latin1Source : entry.data;
        entries.push_back({atomName(entry.target), atomName(entry.type),
                           indexOf(bytes ? bytes : shared({})), latin1});
    }
    const int message = serverMessage(displayName_, time, data, entries);
    const bool started = message >= 0 && !helper.empty() && server.start({helper, "serve-clipboard"}, message);
    const int error = errno;
    if (message >= 0)
        ::close(message);
    if (!started) {
        log_.write("[Lumeno] ERROR: Cannot start the process that keeps serving the clipboard"
                   + (helper.empty() ? std::string(": the lumeno program was not found.")
                                     : ": " + std::string(std::strerror(error)) + "."));
        return false;
    }
    return true;
}

X11Pasteboard::ServerAnswer X11Pasteboard::serverAnswer(linux_desktop::ChildProcess& server, wire::Receiver& answer,
                                                         std::optional<Deadline> deadline)
{
    const wire::Receiver::State state = deadline ? wire::receiveBefore(server.output(), answer, *deadline)
                                                 : answer.receive(server.output());
    if (state == wire::Receiver::State::incomplete)
        return ServerAnswer::pending;
    if (state != wire::Receiver::State::complete)
        return ServerAnswer::failed;
    if (answer.body() == "claimed")
        return ServerAnswer::claimed;
    return answer.body() == "refused" ? ServerAnswer::refused : ServerAnswer::failed;
}

Pasteboard::WriteResult X11Pasteboard::placeWithServer(const Content& content, xcb_timestamp_t time)
{
    // The server claims the selection itself: until it has, the clipboard
    // holds what it held, and should it fail, it still does.
    linux_desktop::ChildProcess server;
    if (!startServer(server, content, time))
        return WriteResult::failed;
    // Within the press's deadline where there is one (the keyboard waits),
    // but with half a second at least to start.
    Deadline until = Clock::now() + serverTimeout;
    if (limits_.deadline)
        until = std::min(until, std::max(*limits_.deadline, Clock::now() + std::chrono::milliseconds(500)));
    wire::Receiver answer;
    switch (serverAnswer(server, answer, until)) {
    case ServerAnswer::claimed:
        servers_.push_back(std::move(server));
        return WriteResult::written;
    case ServerAnswer::refused:
        return WriteResult::clipboardChanged;
    case ServerAnswer::pending:
        // Never ended: should it claim the selection after all, it serves.
        server.release();
        log_.write("[Lumeno] ERROR: The process that was to serve the clipboard did not answer in time.");
        return WriteResult::failed;
    case ServerAnswer::failed:
        break;
    }
    log_.write("[Lumeno] ERROR: The process that was to serve the clipboard did not take it; the clipboard is "
               "unchanged.");
    return WriteResult::failed;
}

std::size_t X11Pasteboard::sizeOf(const Content& content)
{
    // Each byte string counts once, however many targets it answers.
    std::set<const std::string*> counted;
    std::size_t size = 0;
    for (const Content::Entry& entry : content.entries)
        if (entry.data && counted.insert(entry.data.get()).second)
            size += entry.data->size();
    return size;
}

pid_t X11Pasteboard::delegateServing()
{
    if (hasFailed() || !ownsSelection())
        return 0;
    linux_desktop::ChildProcess server;
    if (!startServer(server, *owned_, ownedSince_))
        return -1;
    wire::Receiver answer;
    const ServerAnswer outcome = serverAnswer(server, answer, Clock::now() + serverTimeout);
    if (outcome != ServerAnswer::claimed) {
        // One that never answered may claim the selection yet, and then serves.
        if (outcome == ServerAnswer::pending)
            server.release();
        log_.write("[Lumeno] ERROR: The process that was to keep serving the clipboard did not take it over.");
        return -1;
    }
    // It owns the selection now. What we own goes once our SelectionClear
    // comes: requests that reached us before its claim are still ours.
    handedOver_ = true;
    const pid_t pid = server.pid();
    servers_.push_back(std::move(server));
    return pid;
}

pid_t X11Pasteboard::serveInBackground()
{
    if (hasFailed() || !isServing())
        return 0;
    // Transfers under way finish first: the server takes over whole answers only.
    while (!transfers_.empty() && !hasFailed()) {
        processEvents();
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, 1000);
    }
    return delegateServing();
}

int X11Pasteboard::runServer(int content, int input, int output, Log& log)
{
    // Each byte string is a mapping of its own, given back whole when the
    // selection is lost.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    MessageReader reader(content);
    const auto display = reader.bytes();
    const auto time = reader.number();
    const auto count = reader.number();
    if (!display || !time || !count)
        return 1;
    std::vector<std::shared_ptr<const std::string>> data;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto bytes = reader.bytes();
        if (!bytes)
            return 1;
        data.push_back(shared(std::move(*bytes)));
    }
    const auto entries = reader.number();
    if (!entries)
        return 1;
    auto pasteboard = open(log, display->empty() ? nullptr : display->c_str());
    if (!pasteboard)
        return 1;
    auto served = std::make_unique<Content>();
    for (std::uint64_t i = 0; i < *entries; ++i) {
        const auto target = reader.bytes();
        const auto type = reader.bytes();
        const auto which = reader.number();
        const auto latin1 = reader.number();
        if (!target || !type || !which || !latin1 || *which >= data.size())
            return 1;
        if (*latin1)
            served->latin1Source = data[*which];
        served->entries.push_back(
            {pasteboard->atomFor(*target), pasteboard->atomFor(*type), *latin1 ? nullptr : data[*which]});
    }
    ::close(content);
    data.clear();
    const bool claimed = pasteboard->takeSelection(std::move(served), xcb_timestamp_t(*time));
    // Whether or not the starter still listens, a claim once made is served.
    wire::sendBefore(output, wire::frame(claimed ? "claimed" : "refused"), std::nullopt);
    ::close(output);
    if (!claimed)
        return 0;
    linux_desktop::setProcessTitle("lumeno: serving clipboard");

    // Serves until the selection is lost. Once the process that started us
    // has gone (our input ends), a clipboard manager that runs takes over.
    bool starterGone = false;
    while (!pasteboard->hasFailed()) {
        pasteboard->processEvents();
        if (!pasteboard->isServing())
            return 0;
        pollfd fds[2] = {{pasteboard->fileDescriptor(), POLLIN, 0}, {starterGone ? -1 : input, POLLIN, 0}};
        ::poll(fds, 2, pasteboard->hasTransfers() ? 1000 : -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char byte;
            if (::read(input, &byte, 1) <= 0) {
                starterGone = true;
                if (pasteboard->handOverToClipboardManager(Clock::now() + managerTimeout))
                    return 0;
            }
        }
    }
    return 0;
}

} // namespace lumeno::platform::x11
