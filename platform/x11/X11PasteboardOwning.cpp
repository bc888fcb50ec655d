// Owning the selection: writing our output or an item put back, and
// answering the requests of other clients, large answers in pieces (INCR).
#include "platform/x11/X11Pasteboard.h"

#include "LumenoCore/command/ClipboardText.h"
#include "LumenoCore/text/Unicode.h"

#include <algorithm>
#include <cstring>

namespace lumeno::platform::x11 {

namespace {

// A requestor that stops taking pieces for this long has gone away.
constexpr auto transferTimeout = std::chrono::seconds(5);
// Content above this size is served by a process of its own, so that the
// long-running process that wrote it goes back to its idle size at once.
constexpr std::size_t delegatedSize = std::size_t(1) << 20;

} // namespace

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
    const auto text = sharedBytes(unicode::toValidUtf8(plain));
    content->entries = {
        {atoms.html, atoms.html, sharedBytes(unicode::toValidUtf8(html))},
        {atoms.plainUtf8, atoms.plainUtf8, text},
        {atoms.plain, atoms.plain, text},
        {atoms.utf8String, atoms.utf8String, text},
        {XCB_ATOM_STRING, XCB_ATOM_STRING, nullptr}, // made from the text when asked for
        {atoms.text, atoms.utf8String, text},
        {atoms.ownItem, atoms.ownItem, sharedBytes({})},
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
        content->entries.push_back({target, type, sharedBytes(flavour.bytes)});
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
        data = sharedBytes(ClipboardText::encodeLatin1(owned_->latin1Source ? *owned_->latin1Source : std::string()));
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

void X11Pasteboard::dropStalledTransfers()
{
    const auto now = Clock::now();
    for (std::size_t i = transfers_.size(); i-- > 0;)
        if (now - transfers_[i].lastActivity > transferTimeout)
            endTransfer(i, true);
}

} // namespace lumeno::platform::x11
