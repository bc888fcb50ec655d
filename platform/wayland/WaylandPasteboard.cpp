/*
 * Reads and writes the Wayland clipboard through the data-control protocol, and keeps serving a
 * written item after the process goes. The device's events fill the shared state: each new offer
 * waits in introduced_ with the types it lists, and a selection event moves it to selection_ and
 * bumps copies_, which identity() turns into a change marker. Reads answer from our own source's
 * flavours when we hold the clipboard, and otherwise pull each type through a pipe. A write
 * replaces source_, and the compositor's send requests become non-blocking transfers that
 * processTransfers() drives from the caller's event loop. serveInBackground() hands the item over
 * framed pipes to a helper running runServer(), which takes the clipboard over and serves it
 * alone.
 */
#include "platform/wayland/WaylandPasteboard.h"

#include "LumenoCore/command/ClipboardText.h"
#include "platform/wayland/DataControl.h"
#include "platform/linux/ProcessTitle.h"
#include "LumenoCore/text/Unicode.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/linux/Wire.h"

#include <wayland-client-core.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace lumeno::platform::wayland {

namespace {

// The plain-text types, in our order of preference when reading; we offer
// them all when writing, as X11 clients expect to find them through XWayland.
constexpr const char* plainTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};
constexpr const char* htmlType = "text/html";
// Where browsers say which page a copy came from.
constexpr const char* sourceURLTypes[] = {"chromium/x-source-url", "text/x-moz-url-priv"};
// A reader that takes nothing for this long has gone away.
constexpr auto transferTimeout = std::chrono::seconds(5);
// The password managers' hint is one short word.
constexpr std::size_t secretHintLimit = 64;

// Picks the decoder by type: HTML and the browsers' source-URL types have their own, "STRING" is
// Latin-1, and every other type, such as "TEXT" or "UTF8_STRING", is made valid UTF-8.
std::optional<std::string> decode(const std::string& type, std::string bytes)
{
    if (type == htmlType)
        return ClipboardText::decodeHtml(bytes);
    if (std::find(std::begin(sourceURLTypes), std::end(sourceURLTypes), type) != std::end(sourceURLTypes))
        return ClipboardText::decodeSourceURL(bytes);
    if (type == "STRING")
        return ClipboardText::decodeLatin1(bytes);
    return unicode::toValidUtf8(bytes);
}

bool contains(const std::vector<std::string>& types, std::string_view type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

// Gives nullptr, after logging why, when the compositor has no data-control manager or no seat, or
// does not answer the first round trip.
std::unique_ptr<WaylandPasteboard> WaylandPasteboard::open(WaylandConnection& connection, Log& log)
{
    if (!connection.dataControlManager()) {
        log.write("[Lumeno] ERROR: This Wayland compositor offers no data-control protocol, so Lumeno cannot reach "
                  "its clipboard directly.");
        return nullptr;
    }
    if (!connection.seat()) {
        log.write("[Lumeno] ERROR: This Wayland compositor has no seat, so it has no clipboard.");
        return nullptr;
    }
    wl_proxy* device =
        dataControl::getDevice(*connection.dataControlProtocol(), connection.dataControlManager(), connection.seat());
    std::unique_ptr<WaylandPasteboard> pasteboard(new WaylandPasteboard(connection, log, device));
    // The current selection comes right after the device is made.
    if (!connection.roundtrip(Clock::now() + readTimeout)) {
        log.write("[Lumeno] ERROR: The Wayland compositor did not answer.");
        return nullptr;
    }
    return pasteboard;
}

// The device listener is static and shared by every instance: `this`, passed as the listener data,
// routes each event to its pasteboard.
WaylandPasteboard::WaylandPasteboard(WaylandConnection& connection, Log& log, wl_proxy* device)
    : connection_(connection), log_(log), protocol_(*connection.dataControlProtocol()), device_(device)
{
    static const dataControl::DeviceListener listener{&onDataOffer, &onSelection, &onFinished, &onPrimarySelection};
    dataControl::addListener(device_, listener, this);
    transferPoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // A reader that closes its pipe early must not take the process down.
    struct sigaction current {};
    // SIGPIPE is ignored only while it still has its default action, so a handler the process set
    // is left alone; a write to a closed pipe then fails with EPIPE, which processTransfers() ends
    // like any other failed write.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

// Background servers are released, not stopped, so they outlive us. Over a failed connection no
// request can be sent, so proxies are only freed locally; otherwise the protocol's destroy request
// goes out. The device goes last, after the offers and the source made from it.
WaylandPasteboard::~WaylandPasteboard()
{
    for (linux_desktop::ChildProcess& server : servers_)
        server.release();  // each goes on serving
    for (const Transfer& transfer : transfers_)
        ::close(transfer.fd);
    if (transferPoll_ >= 0)
        ::close(transferPoll_);
    const auto drop = [this](wl_proxy* proxy) {
        if (connection_.hasFailed())
            wl_proxy_destroy(proxy);
        else
            dataControl::destroy(proxy);
    };
    for (auto& offer : introduced_)
        drop(offer->proxy);
    for (auto* offer : {selection_.get(), primarySelection_.get()})
        if (offer)
            drop(offer->proxy);
    if (source_)
        drop(source_);
    drop(device_);
}

// --- Events ---------------------------------------------------------------------

void WaylandPasteboard::onDataOffer(void* data, wl_proxy*, wl_proxy* proxy)
{
    // Each offer is kept with its types until a selection event claims it or the pasteboard is
    // destroyed; its types arrive afterwards through onOfferType.
    auto* self = static_cast<WaylandPasteboard*>(data);
    static const dataControl::OfferListener listener{&onOfferType};
    auto offer = std::make_unique<Offer>(Offer{proxy, {}});
    dataControl::addListener(proxy, listener, offer.get());
    self->introduced_.push_back(std::move(offer));
}

void WaylandPasteboard::onOfferType(void* data, wl_proxy*, const char* mimeType)
{
    auto* offer = static_cast<Offer*>(data);
    // A type listed twice is kept once.
    if (!contains(offer->types, mimeType))
        offer->types.emplace_back(mimeType);
}

// Hands ownership of the matching offer to the caller; nullptr when the proxy was never
// introduced.
std::unique_ptr<WaylandPasteboard::Offer> WaylandPasteboard::takeIntroduced(wl_proxy* proxy)
{
    for (auto i = introduced_.begin(); i != introduced_.end(); ++i) {
        if ((*i)->proxy == proxy) {
            std::unique_ptr<Offer> offer = std::move(*i);
            introduced_.erase(i);
            return offer;
        }
    }
    return nullptr;
}

void WaylandPasteboard::destroyOffer(std::unique_ptr<Offer>& offer)
{
    if (offer)
        dataControl::destroy(offer->proxy);
    offer.reset();
}

// Every selection event bumps copies_, including one that empties the clipboard or installs our
// own source, so identity() changes on each. A null proxy means the clipboard is empty.
void WaylandPasteboard::onSelection(void* data, wl_proxy*, wl_proxy* proxy)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    self->destroyOffer(self->selection_);
    self->selection_ = proxy ? self->takeIntroduced(proxy) : nullptr;
    ++self->copies_;
}

// Unlike the clipboard selection, the primary selection does not count as a copy.
void WaylandPasteboard::onPrimarySelection(void* data, wl_proxy*, wl_proxy* proxy)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    self->destroyOffer(self->primarySelection_);
    self->primarySelection_ = proxy ? self->takeIntroduced(proxy) : nullptr;
}

// The flag stops catchUp(), take() and the server loop from using the device again.
void WaylandPasteboard::onFinished(void* data, wl_proxy*)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    self->deviceFinished_ = true;
    self->log_.write("[Lumeno] ERROR: The Wayland compositor withdrew our access to its clipboard.");
}

// Only the current source's own types are answered; any other request gets its pipe closed, so the
// reader sees an empty end of file. The time feeds the quiet check of serveInBackground().
void WaylandPasteboard::onSend(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    const Flavour* flavour = source == self->source_ ? self->ownFlavour(mimeType) : nullptr;
    if (!flavour) {
        ::close(fd);
        return;
    }
    self->lastRequest_ = Clock::now();
    self->startTransfer(fd, bytesOf(*flavour));
}

// The cancelled source is destroyed either way; our state is cleared only when it is the current
// one, since a source take() already replaced was destroyed there.
void WaylandPasteboard::onCancelled(void* data, wl_proxy* source)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    dataControl::destroy(source);
    if (source == self->source_) {
        self->source_ = nullptr;
        self->sourceFlavours_.clear();
    }
}

// The round trip applies every pending event, so selection_, source_ and copies_ describe the
// clipboard as it is now.
bool WaylandPasteboard::catchUp()
{
    const bool answered = connection_.roundtrip(Clock::now() + readTimeout);
    if (!answered || deviceFinished_) {
        problem_ = ReadProblem::connectionLost;
        return false;
    }
    return true;
}

// Empty while the clipboard is empty; otherwise "wayland-" and the copy count, so after the third
// selection event it is "wayland-3".
std::string WaylandPasteboard::identity() const
{
    if (!source_ && !selection_)
        return {};
    return "wayland-" + std::to_string(copies_);
}

// --- Reading --------------------------------------------------------------------

std::shared_ptr<const std::string> WaylandPasteboard::bytesOf(const Flavour& flavour)
{
    return flavour.latin1 ? std::make_shared<const std::string>(ClipboardText::encodeLatin1(*flavour.bytes))
                          : flavour.bytes;
}

const WaylandPasteboard::Flavour* WaylandPasteboard::ownFlavour(const std::string& type) const
{
    for (const Flavour& flavour : sourceFlavours_)
        if (flavour.type == type)
            return &flavour;
    return nullptr;
}

// Our own flavours are answered from memory: the pipe loop below never dispatches Wayland events,
// so a request sent to ourselves would go unanswered until the deadline.
std::optional<std::string> WaylandPasteboard::receive(const std::string& type, std::size_t limit)
{
    if (const Flavour* own = source_ ? ownFlavour(type) : nullptr) {
        // The limit is checked on the stored size, before any Latin-1 encoding.
        if (own->bytes->size() > limit) {
            problem_ = ReadProblem::tooLarge;
            return std::nullopt;
        }
        return *bytesOf(*own);
    }
    if (!selection_)
        return std::nullopt;
    // A copy whose holder already timed out fails at once rather than waiting again; the next
    // selection event bumps copies_ and lifts this.
    if (silentCopy_ == copies_) {
        problem_ = ReadProblem::timedOut;
        return std::nullopt;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        log_.write(std::string("[Lumeno] ERROR: Cannot read the clipboard: ") + std::strerror(errno) + ".");
        return std::nullopt;
    }
    // Our write end is closed at once, so end of file arrives when the holder closes its own end.
    dataControl::receive(selection_->proxy, type.c_str(), fds[1]);
    ::close(fds[1]);
    // Events wait until the read is over, so that the offer stays the same
    // through a read of several types.
    if (!connection_.flush()) {
        ::close(fds[0]);
        problem_ = ReadProblem::connectionLost;
        return std::nullopt;
    }

    // The read gives up at readTimeout or the caller's deadline, whichever comes first.
    Deadline deadline = Clock::now() + readTimeout;
    if (limits_.deadline)
        deadline = std::min(deadline, *limits_.deadline);
    std::string bytes;
    char buffer[65536];
    while (true) {
        // Rounded up, so 0.3 ms left still polls for 1 ms; nothing left counts as a timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd descriptor{fds[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&descriptor, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ::close(fds[0]);
            // Marks this copy as silent for later reads.
            silentCopy_ = copies_;
            problem_ = ReadProblem::timedOut;
            log_.write("[Lumeno] ERROR: The application that holds the clipboard did not answer within a second.");
            return std::nullopt;
        }
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Checked before appending, so the buffer never holds more than the limit.
        if (bytes.size() + std::size_t(got) > limit) {
            ::close(fds[0]);
            problem_ = ReadProblem::tooLarge;
            return std::nullopt;
        }
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fds[0]);
    return bytes;
}

// Candidates are tried in preference order and the first type the offer lists is read: an offer of
// only "TEXT" and "STRING" is read as "TEXT" and decoded as UTF-8. A failed read ends the search
// without trying later types.
std::optional<std::string> WaylandPasteboard::readString(Flavor flavor)
{
    problem_ = ReadProblem::none;
    if (!catchUp())
        return std::nullopt;
    std::vector<std::string> types;
    if (source_)
        for (const Flavour& flavour : sourceFlavours_)
            types.push_back(flavour.type);
    else if (selection_)
        types = selection_->types;
    const auto candidates =
        flavor == Flavor::HTML        ? std::vector<std::string>{htmlType}
        : flavor == Flavor::SourceURL ? std::vector<std::string>(std::begin(sourceURLTypes), std::end(sourceURLTypes))
                                      : std::vector<std::string>(std::begin(plainTypes), std::end(plainTypes));
    for (const std::string& type : candidates) {
        if (!contains(types, type))
            continue;
        std::optional<std::string> bytes = receive(type, limits_.sizeLimit);
        if (!bytes)
            return std::nullopt;
        return decode(type, std::move(*bytes));
    }
    return std::nullopt;
}

// Holder::us means our own live source holds our output; Holder::lumeno means another process
// holds an item carrying ownItemType, such as a background server.
ClipboardOffer WaylandPasteboard::offer()
{
    problem_ = ReadProblem::none;
    ClipboardOffer result;
    if (!catchUp())
        return result;
    result.identity = identity();
    if (source_) {
        for (const Flavour& flavour : sourceFlavours_)
            result.types.push_back(flavour.type);
        // Only our output is ours: an item put back is the user's again.
        result.holder = contains(result.types, ownItemType) ? ClipboardOffer::Holder::us
                                                             : ClipboardOffer::Holder::other;
    } else if (selection_) {
        result.types = selection_->types;
        result.holder = contains(result.types, ownItemType) ? ClipboardOffer::Holder::lumeno
                                                             : ClipboardOffer::Holder::other;
    }
    if (contains(result.types, secretHintType)) {
        const ReadProblem before = problem_;
        // The hint is read with a 64-byte limit, and problem_ is restored afterwards, so a failed
        // hint read does not flag the offer itself.
        const std::optional<std::string> hint = receive(std::string(secretHintType), secretHintLimit);
        result.isSecret = hint && hint->starts_with("secret");
        problem_ = before;
    }
    return result;
}

// Our own item is copied whole and checked against the limit afterwards. A foreign item is read
// type by type with what remains of the budget: with a limit of 100 and a first type of 60 bytes,
// the second may have 40. The subtraction cannot wrap, since receive() refuses anything past its
// limit.
std::optional<ClipboardItem> WaylandPasteboard::readItem()
{
    problem_ = ReadProblem::none;
    if (!catchUp())
        return std::nullopt;
    ClipboardItem item;
    std::size_t total = 0;
    if (source_) {
        for (const Flavour& flavour : sourceFlavours_) {
            total += flavour.bytes->size();
            item.push_back({flavour.type, *bytesOf(flavour)});
        }
        if (total > limits_.sizeLimit) {
            problem_ = ReadProblem::tooLarge;
            return std::nullopt;
        }
        return item;
    }
    if (!selection_)
        return item;
    // The types are copied: a new selection may arrive while we read.
    const std::vector<std::string> types = selection_->types;
    for (const std::string& type : types) {
        std::optional<std::string> bytes = receive(type, limits_.sizeLimit - total);
        if (!bytes)
            return std::nullopt;
        total += bytes->size();
        item.push_back({type, std::move(*bytes)});
    }
    return item;
}

// --- Writing --------------------------------------------------------------------

bool WaylandPasteboard::take(std::vector<Flavour> flavours)
{
    if (connection_.hasFailed() || deviceFinished_) {
        log_.write("[Lumeno] ERROR: Cannot write the clipboard: the connection to the Wayland compositor is closed.");
        return false;
    }
    static const dataControl::SourceListener listener{&onSend, &onCancelled};
    wl_proxy* source = dataControl::createSource(protocol_, connection_.dataControlManager());
    for (const Flavour& flavour : flavours)
        dataControl::offerType(source, flavour.type.c_str());
    dataControl::addListener(source, listener, this);
    dataControl::setSelection(device_, source);
    // The source we replace gets no cancel of its own once destroyed; a
    // transfer of it still under way keeps its bytes.
    if (source_)
        dataControl::destroy(source_);
    source_ = source;
    sourceFlavours_ = std::move(flavours);
    return connection_.dispatch();
}

// Every plain type shares one UTF-8 string, with "STRING" marked to be Latin-1 encoded on request;
// the empty ownItemType flavour is the marker offer() recognises as our output. take()'s result is
// not returned here, so callers inspect source_.
void WaylandPasteboard::writeItem(const std::string& plain, const std::string& html)
{
    const auto text = std::make_shared<const std::string>(unicode::toValidUtf8(plain));
    std::vector<Flavour> flavours{{htmlType, std::make_shared<const std::string>(unicode::toValidUtf8(html))}};
    for (const char* type : plainTypes)
        flavours.push_back({type, text, std::string_view(type) == "STRING"});
    flavours.push_back({std::string(ownItemType), std::make_shared<const std::string>()});
    take(std::move(flavours));
}

// Gives clipboardChanged when the copy count seen by this round trip differs from what the caller
// read.
Pasteboard::WriteResult WaylandPasteboard::writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                                                const std::string& expected)
{
    if (!catchUp())
        return WriteResult::failed;
    // The protocol has no conditional write: what the compositor has told us
    // up to this round trip is the best we know.
    if (identity() != expected)
        return WriteResult::clipboardChanged;
    writeItem(plain, html);
    return source_ ? WriteResult::written : WriteResult::failed;
}

// The flavours are offered exactly as given; ownItemType is added only if the item already carried
// it.
bool WaylandPasteboard::restoreItem(const ClipboardItem& item)
{
    std::vector<Flavour> flavours;
    for (const ClipboardFlavour& flavour : item)
        flavours.push_back({flavour.type, std::make_shared<const std::string>(flavour.bytes)});
    return take(std::move(flavours));
}

// --- Serving --------------------------------------------------------------------

void WaylandPasteboard::startTransfer(int fd, std::shared_ptr<const std::string> bytes)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The pipe is made non-blocking so a slow reader never stalls the loop, and close-on-exec so
    // child processes do not inherit it. A first write is tried at once, and the rest is driven by
    // epoll readiness.
    transfers_.push_back({fd, std::move(bytes), 0, Clock::now()});
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.fd = fd;
    ::epoll_ctl(transferPoll_, EPOLL_CTL_ADD, fd, &event);
    processTransfers();
}

void WaylandPasteboard::endTransfer(std::size_t index)
{
    ::epoll_ctl(transferPoll_, EPOLL_CTL_DEL, transfers_[index].fd, nullptr);
    ::close(transfers_[index].fd);
    // The descriptor leaves the epoll set before it is closed; erasing shifts the later entries
    // down.
    transfers_.erase(transfers_.begin() + std::ptrdiff_t(index));
}

// Walks backwards, so ending a transfer erases only entries already visited. Each transfer writes
// until done or the pipe is full; a zero write or any error other than EAGAIN ends it, and so does
// a reader that took nothing for transferTimeout.
void WaylandPasteboard::processTransfers()
{
    const auto now = Clock::now();
    for (std::size_t i = transfers_.size(); i-- > 0;) {
        Transfer& transfer = transfers_[i];
        bool failed = false;
        while (transfer.offset < transfer.bytes->size()) {
            const ssize_t written =
                ::write(transfer.fd, transfer.bytes->data() + transfer.offset, transfer.bytes->size() - transfer.offset);
            if (written > 0) {
                transfer.offset += std::size_t(written);
                transfer.lastProgress = now;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            failed = !(written < 0 && errno == EAGAIN);
            break;
        }
        if (failed || transfer.offset == transfer.bytes->size() || now - transfer.lastProgress > transferTimeout)
            endTransfer(i);
    }
}

namespace {

// How long the server has to take the clipboard over.
constexpr auto handOverTime = std::chrono::seconds(5);
// Before a hand-over: how long without a request counts as quiet, how long
// to wait for a first one, and for quiet at most.
constexpr auto handOverQuiet = std::chrono::milliseconds(150);
// Used together at the start of serveInBackground(): at least 100 ms wait for a first request, and
// 150 ms without requests ends the wait, for 1.5 s at most.
constexpr auto handOverFirstWait = std::chrono::milliseconds(100);
constexpr auto handOverQuietLimit = std::chrono::milliseconds(1500);

// Reads exactly `size` bytes into `out` from a pipe, by the deadline.
bool readExactly(int fd, char* out, std::size_t size, Deadline deadline)
{
    // Works on blocking and non-blocking pipes: EAGAIN or EINTR waits in poll for the time left,
    // while end of file or any other error fails.
    while (size > 0) {
        const ssize_t got = ::read(fd, out, size);
        if (got > 0) {
            out += got;
            size -= std::size_t(got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd descriptor{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&descriptor, 1, int(left)) == 0)
            return false;
    }
    return true;
}

// One framed message, read no further than its end: the frames that follow
// stay in the pipe.
std::optional<std::string> readFrame(int fd, Deadline deadline)
{
    // An 8-byte length comes first; lengths above 2^32 are refused, so the allocation stays
    // bounded, and only the body is read, leaving the next frame in the pipe.
    char header[8];
    if (!readExactly(fd, header, sizeof header, deadline))
        return std::nullopt;
    const auto length = linux_desktop::wire::Reader(std::string_view(header, sizeof header)).number();
    if (!length || *length > (std::uint64_t(1) << 32))
        return std::nullopt;
    std::string body(std::size_t(*length), '\0');
    if (!readExactly(fd, body.data(), body.size(), deadline))
        return std::nullopt;
    return body;
}

} // namespace

// The hand-over, as frames on the server's standard input: first the display
// and the count of flavours, then one frame per flavour (its type, whether it
// is Latin-1 made from text, its bytes), so that neither side holds the whole
// item twice at once. The server answers "claimed" or "refused".
pid_t WaylandPasteboard::serveInBackground()
{
    // Gives 0 when there is nothing to hand over, -1 when the hand-over failed, else the server's
    // pid.
    if (connection_.hasFailed())
        return 0;
    // Transfers under way finish first (their pipes die with us), and a
    // reader that has just begun (a paste posted a moment ago reads one
    // flavour after another from the offer it has) is answered to the end:
    // the hand-over replaces the offer, and an old one answers nothing.
    const Deadline transfersEnd = Clock::now() + transferTimeout;
    const Deadline quietEnd = Clock::now() + handOverQuietLimit;
    const auto busy = [&] {
        return !transfers_.empty() ||
               (Clock::now() < quietEnd && Clock::now() - lastRequest_ < handOverQuiet);
    };
    // Moves the last request to no more than 50 ms ago: with no recent requests, busy() then holds
    // for another 100 ms; a request 20 ms ago is kept and holds for 130 ms.
    lastRequest_ = std::max(lastRequest_, Clock::now() - handOverQuiet + handOverFirstWait);
    // Pending events and transfers are served here while waiting, bounded by the 5-second transfer
    // deadline.
    while (busy() && Clock::now() < transfersEnd && !connection_.hasFailed()) {
        pollfd descriptors[] = {{connection_.fileDescriptor(), POLLIN, 0}, {transferPoll_, POLLIN, 0}};
        ::poll(descriptors, 2, 100);
        connection_.dispatch();
        processTransfers();
    }
    // The source may have been cancelled while we waited, by another program's copy.
    if (!catchUp() || !source_)
        return 0;

    const std::string helper = linux_desktop::helperExecutable();
    linux_desktop::ChildProcess server;
    if (helper.empty() || !server.start({helper, "serve-clipboard", "wayland"})) {
        log_.write("[Lumeno] ERROR: Cannot start the process that keeps serving the clipboard" +
                   std::string(helper.empty() ? ": the lumeno program was not found." : "."));
        return -1;
    }
    const Deadline deadline = Clock::now() + handOverTime;
    // The display name lets the server join the same compositor; an empty name leaves the choice
    // to the connection's default.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    std::string header;
    linux_desktop::wire::putBytes(header, display ? display : "");
    linux_desktop::wire::putNumber(header, sourceFlavours_.size());
    // One frame per flavour is sent after the header, and the first failed send stops the rest.
    bool sent = linux_desktop::wire::sendBefore(server.input(), linux_desktop::wire::frame(header), deadline);
    for (const Flavour& flavour : sourceFlavours_) {
        if (!sent)
            break;
        std::string body;
        linux_desktop::wire::putBytes(body, flavour.type);
        linux_desktop::wire::putNumber(body, flavour.latin1 ? 1 : 0);
        linux_desktop::wire::putBytes(body, *flavour.bytes);
        sent = linux_desktop::wire::sendBefore(server.input(), linux_desktop::wire::frame(body), deadline);
    }
    linux_desktop::wire::Receiver answer;
    // Only the exact answer "claimed", received in time, counts as a hand-over.
    if (!sent || linux_desktop::wire::receiveBefore(server.output(), answer, deadline) !=
                     linux_desktop::wire::Receiver::State::complete ||
        answer.body() != "claimed") {
        log_.write("[Lumeno] ERROR: The process that was to keep serving the clipboard did not take it over.");
        return -1;
    }
    // Its selection replaces our source: the cancel is on its way.
    catchUp();
    const pid_t pid = server.pid();
    // Kept so the destructor can release it.
    servers_.push_back(std::move(server));
    return pid;
}

// The server's side of the hand-over. It returns 1 on a malformed or late hand-over and 0
// otherwise, whether it refused or served to the end.
int WaylandPasteboard::runServer(int input, int output, Log& log)
{
    namespace wire = linux_desktop::wire;
    const auto header = readFrame(input, Clock::now() + handOverTime);
    if (!header)
        return 1;
    std::optional<std::string> display;
    std::optional<std::uint64_t> count;
    {
        wire::Reader reader(*header);
        display = reader.bytes();
        count = reader.number();
    }
    if (!display || !count)
        return 1;
    std::vector<Flavour> flavours;
    std::vector<std::string> types;
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::optional<std::string> body = readFrame(input, Clock::now() + handOverTime);
        if (!body)
            return 1;
        wire::Reader reader(*body);
        auto type = reader.bytes();
        const auto latin1 = reader.number();
        auto bytes = reader.bytes();
        // The frame is freed before the next one is read, so at most one copy of each flavour is
        // held.
        body.reset();
        if (!type || !latin1 || !bytes)
            return 1;
        // Flavours made from the same text share it.
        std::shared_ptr<const std::string> shared;
        // Sizes are compared before contents; the Latin-1 flavour carries the same UTF-8 text as
        // the plain ones, so all of them end up sharing one string.
        for (const Flavour& earlier : flavours)
            if (!shared && earlier.bytes->size() == bytes->size() && *earlier.bytes == *bytes)
                shared = earlier.bytes;
        if (!shared)
            shared = std::make_shared<const std::string>(std::move(*bytes));
        types.push_back(*type);
        flavours.push_back({std::move(*type), std::move(shared), *latin1 != 0});
    }

    auto connection = WaylandConnection::open(log, display->empty() ? nullptr : display->c_str());
    auto pasteboard = connection ? open(*connection, log) : nullptr;
    // Taken only while the clipboard still offers what we were handed: a
    // copy made meanwhile stays.
    const bool claimed = pasteboard && pasteboard->catchUp() && pasteboard->selection_ &&
                         pasteboard->selection_->types == types && pasteboard->take(std::move(flavours)) &&
                         connection->roundtrip(Clock::now() + readTimeout) && pasteboard->source_;
    // The output is closed after the answer so the parent's read ends there.
    wire::sendBefore(output, wire::frame(claimed ? "claimed" : "refused"), Clock::now() + handOverTime);
    ::close(output);
    if (!claimed)
        return 0;
    linux_desktop::setProcessTitle("lumeno: serving clipboard");
    // Serves on when the terminal that started a command closes.
    ::setsid();
    std::signal(SIGHUP, SIG_IGN);
    while (pasteboard->isServing() && !connection->hasFailed() && !pasteboard->deviceFinished_) {
        pollfd descriptors[] = {{connection->fileDescriptor(), POLLIN, 0}, {pasteboard->transferPoll_, POLLIN, 0}};
        ::poll(descriptors, 2, pasteboard->transfers_.empty() ? -1 : 1000);
        connection->dispatch();
        pasteboard->processTransfers();
    }
    return 0;
}

} // namespace lumeno::platform::wayland
