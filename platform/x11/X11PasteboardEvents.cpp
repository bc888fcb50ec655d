// Event dispatch: the selection traffic of the connection is handled here,
// everything else handed on to the caller in order; and the bounded wait of
// a read for the one event it needs.
#include "platform/x11/X11Pasteboard.h"

#include <xcb/xfixes.h>

#include <poll.h>

namespace lumeno::platform::x11 {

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

} // namespace lumeno::platform::x11
