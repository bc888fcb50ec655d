#include "X11Pasteboard.h"

#include "ChildProcess.h"
#include "ClipboardText.h"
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
// How long a clipboard manager may take to copy what we own.
constexpr auto managerTimeout = std::chrono::seconds(3);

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
    };
    xcb_atom_t* const slots[] = {
        &atoms_.clipboard,        &atoms_.targets,        &atoms_.timestamp,  &atoms_.incr,
        &atoms_.utf8String,       &atoms_.text,           &atoms_.html,       &atoms_.plainUtf8,
        &atoms_.plain,            &atoms_.property,       &atoms_.timeProbe,  &atoms_.multiple,
        &atoms_.saveTargets,      &atoms_.clipboardManager, &atoms_.deleteTarget, &atoms_.insertSelection,
        &atoms_.insertProperty,   &atoms_.ownItem,        &atoms_.secretHint,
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
        if (reply)
            atomNames_[reply->atom] = names[i];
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

std::string X11Pasteboard::atomName(xcb_atom_t atom)
{
    if (const auto it = atomNames_.find(atom); it != atomNames_.end())
        return it->second;
    const auto reply = take(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply.get()),
                                           std::size_t(xcb_get_atom_name_name_length(reply.get())))
                             : std::string();
    if (reply)
        atomNames_[atom] = name;
    return name;
}

xcb_atom_t X11Pasteboard::atomFor(const std::string& name)
{
    for (const auto& [atom, known] : atomNames_)
        if (known == name)
            return atom;
    const auto reply = take(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::min<std::size_t>(name.size(), 0xFFFF)),
                                     name.data()),
        nullptr));
    if (!reply)
        return XCB_NONE;
    atomNames_[reply->atom] = name;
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
    if (owner == silentOwner_ && Clock::now() < silentUntil_) {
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
        silentOwner_ = owner;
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

std::optional<std::string> X11Pasteboard::readString(Flavor flavor)
{
    problem_ = ReadProblem::none;
    if (hasFailed()) {
        problem_ = ReadProblem::connectionLost;
        return std::nullopt;
    }
    // Asked every time: another client may have taken the selection from us
    // while its SelectionClear is still on the way.
    const xcb_window_t owner = currentOwner();
    if (owner == window_ && owned_) {
        const xcb_atom_t wanted = flavor == Flavor::HTML ? atoms_.html : atoms_.plainUtf8;
        for (const Content::Entry& entry : owned_->entries)
            if (entry.target == wanted)
                return unicode::toValidUtf8(*entry.data);
        return std::nullopt;
    }
    if (owner == XCB_NONE || !isReadableOwner(owner))
        return std::nullopt;

    // Our preference among the targets that carry the flavour.
    std::vector<xcb_atom_t> candidates = flavor == Flavor::HTML
                                             ? std::vector<xcb_atom_t>{atoms_.html}
                                             : std::vector<xcb_atom_t>{atoms_.plainUtf8, atoms_.utf8String,
                                                                       atoms_.plain, XCB_ATOM_STRING};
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
        if (flavor == Flavor::HTML)
            return ClipboardText::decodeHtml(answer.bytes);
        if (answer.type == XCB_ATOM_STRING)
            return ClipboardText::decodeLatin1(answer.bytes);
        return unicode::toValidUtf8(answer.bytes);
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
        result.holder = ClipboardOffer::Holder::us;
        for (const Content::Entry& entry : owned_->entries)
            result.types.push_back(atomName(entry.target));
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
    for (const xcb_atom_t atom : *offered) {
        result.types.push_back(atomName(atom));
        if (atom == atoms_.ownItem)
            result.holder = ClipboardOffer::Holder::lumeno;
        if (atom == atoms_.secretHint) {
            const Answer hint = convert(atom);
            if (hint.outcome == Answer::Converted)
                result.isSecret = hint.bytes == "secret";
            else if (hint.outcome != Answer::Refused)
                noteFailure(hint, owner);
        }
    }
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
    targetsAsked_ = 0;
    delegated_ = false;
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
    if (!takeSelection(outputContent(plain, html), *time)) {
        owned_.reset();
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the X server did not give us the selection.");
    }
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
    if (!takeSelection(outputContent(plain, html), *time))
        return WriteResult::clipboardChanged;
    return WriteResult::written;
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
    if (!time || !takeSelection(std::move(content), *time)) {
        log_.write("[Lumeno] ERROR: Cannot restore the clipboard: the X server did not give us the selection.");
        return false;
    }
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
    const Atoms& a = atoms_;

    if (owned_ && request.selection == a.clipboard) {
        std::shared_ptr<const std::string> data;
        xcb_atom_t type = request.target;
        if (request.target == a.targets) {
            ++targetsAsked_;
            std::vector<xcb_atom_t> offered{a.targets, a.timestamp};
            for (const Content::Entry& entry : owned_->entries)
                offered.push_back(entry.target);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                std::uint32_t(offered.size()), offered.data());
            notify.property = property;
        } else if (request.target == a.timestamp) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                                32, 1, &ownedSince_);
            notify.property = property;
        } else {
            for (const Content::Entry& entry : owned_->entries) {
                if (entry.target != request.target)
                    continue;
                type = entry.type;
                data = entry.data;
                if (!data && entry.target == XCB_ATOM_STRING && owned_->latin1Source)
                    data = shared(ClipboardText::encodeLatin1(*owned_->latin1Source));
                break;
            }
        }

        if (data && data->size() > pieceSize_) {
            // Too large for one request: announce its size with an INCR
            // property, then send a piece each time the requestor deletes the
            // property (see handleEvent), and a piece of length zero at the end.
            std::erase_if(transfers_, [&](const Transfer& t) {
                return t.requestor == request.requestor && t.property == property;
            });
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
            const auto size = std::uint32_t(std::min<std::size_t>(data->size(), UINT32_MAX));
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, a.incr, 32, 1,
                                &size);
            transfers_.push_back({request.requestor, property, type, std::move(data), 0, Clock::now()});
            notify.property = property;
        } else if (data) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                std::uint32_t(data->size()), data->data());
            notify.property = property;
        }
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
        if (clear.selection == atoms_.clipboard && clear.time >= ownedSince_)
            owned_.reset();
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
    if (hasFailed() || !owned_)
        return false;
    const auto manager = take(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_.clipboardManager), nullptr));
    if (!manager || manager->owner == XCB_NONE)
        return false;
    // The manager asks us for our targets and their content while we wait;
    // its answer to SAVE_TARGETS says it has them all.
    xcb_convert_selection(connection_, window_, atoms_.clipboardManager, atoms_.saveTargets, XCB_NONE,
                          ownedSince_);
    xcb_flush(connection_);
    const auto done = waitForEvent(std::min(deadline, Clock::now() + managerTimeout),
                                   [&](const xcb_generic_event_t& event) {
                                       if (eventType(event) != XCB_SELECTION_NOTIFY)
                                           return false;
                                       const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
                                       return n.selection == atoms_.clipboardManager
                                              && n.target == atoms_.saveTargets;
                                   });
    if (!done)
        return false;
    // Pieces of a large answer may still be on their way to the manager.
    while (!transfers_.empty() && !hasFailed() && Clock::now() < deadline) {
        processEvents();
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, 100);
    }
    return reinterpret_cast<const xcb_selection_notify_event_t&>(*done).property != XCB_NONE;
}

namespace {

// The server's message: display, claim time, and each target with the type
// it is served in and its bytes.
std::string serverMessage(const std::string& display, xcb_timestamp_t time,
                          const std::vector<std::tuple<std::string, std::string, std::string>>& entries)
{
    std::string body;
    wire::putBytes(body, display);
    wire::putNumber(body, time);
    wire::putNumber(body, entries.size());
    for (const auto& [target, type, bytes] : entries) {
        wire::putBytes(body, target);
        wire::putBytes(body, type);
        wire::putBytes(body, bytes);
    }
    return wire::frame(body);
}

} // namespace

pid_t X11Pasteboard::delegateServing()
{
    if (hasFailed() || !owned_)
        return 0;
    const std::string helper = linux_desktop::helperExecutable();
    linux_desktop::ChildProcess server;
    if (helper.empty() || !server.start({helper, "serve-clipboard"})) {
        log_.write("[Lumeno] ERROR: Cannot start the process that keeps serving the clipboard"
                   + std::string(helper.empty() ? ": the lumeno program was not found." : "."));
        return -1;
    }
    std::vector<std::tuple<std::string, std::string, std::string>> entries;
    for (const Content::Entry& entry : owned_->entries) {
        std::string bytes = entry.data ? *entry.data
                            : owned_->latin1Source ? ClipboardText::encodeLatin1(*owned_->latin1Source)
                                                   : std::string();
        entries.emplace_back(atomName(entry.target), atomName(entry.type), std::move(bytes));
    }
    // The server claims the selection with our own claim time, which the X
    // server grants only while nobody has copied since.
    const std::string message = serverMessage(displayName_, ownedSince_, entries);
    entries.clear();
    const Deadline deadline = Clock::now() + std::chrono::seconds(5);
    wire::Receiver answer;
    if (!wire::sendBefore(server.input(), message, deadline)
        || wire::receiveBefore(server.output(), answer, deadline) != wire::Receiver::State::complete
        || answer.body() != "claimed") {
        log_.write("[Lumeno] ERROR: The process that was to keep serving the clipboard did not take it over.");
        return -1;
    }
    // It owns the selection now: our SelectionClear is on its way.
    owned_.reset();
    const pid_t pid = server.pid();
    servers_.push_back(std::move(server));
    return pid;
}

bool X11Pasteboard::shouldDelegate() const
{
    if (!owned_ || delegated_)
        return false;
    std::size_t size = 0;
    for (const Content::Entry& entry : owned_->entries)
        size += entry.data ? entry.data->size() : 0;
    return size >= delegatedSize;
}

void X11Pasteboard::delegateIfLarge()
{
    if (!shouldDelegate())
        return;
    delegated_ = true; // tried once, whatever comes of it
    delegateServing();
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
    return owned_ ? delegateServing() : 0;
}

int X11Pasteboard::runServer(int input, int output, Log& log)
{
    wire::Receiver receiver;
    if (wire::receiveBefore(input, receiver, std::nullopt) != wire::Receiver::State::complete)
        return 1;
    wire::Reader reader(receiver.body());
    const auto display = reader.bytes();
    const auto time = reader.number();
    const auto count = reader.number();
    if (!display || !time || !count)
        return 1;
    auto pasteboard = open(log, display->empty() ? nullptr : display->c_str());
    if (!pasteboard)
        return 1;
    auto content = std::make_unique<Content>();
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto target = reader.bytes();
        auto type = reader.bytes();
        auto bytes = reader.bytes();
        if (!target || !type || !bytes)
            return 1;
        content->entries.push_back({pasteboard->atomFor(*target), pasteboard->atomFor(*type), shared(std::move(*bytes))});
    }
    receiver.clear();
    const bool claimed = pasteboard->takeSelection(std::move(content), xcb_timestamp_t(*time));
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
