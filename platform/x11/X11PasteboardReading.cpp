// Reading the clipboard: who owns the selection, its targets, and the answer
// to one target, in pieces where the owner sends it so.
#include "platform/x11/X11Pasteboard.h"

#include "LumenoCore/command/ClipboardText.h"
#include "LumenoCore/text/Unicode.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace lumeno::platform::x11 {

namespace {

// A copy whose owner let a request time out is not asked again for this long.
constexpr auto silentOwnerMemory = std::chrono::seconds(3);

std::string hex(std::uint32_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
    return out;
}

} // namespace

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

} // namespace lumeno::platform::x11
