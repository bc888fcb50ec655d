#include "WaylandPasteboard.h"

#include "ClipboardText.h"
#include "DataControl.h"
#include "DetachedChild.h"
#include "Unicode.h"
#include "WaylandConnection.h"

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

WaylandPasteboard::WaylandPasteboard(WaylandConnection& connection, Log& log, wl_proxy* device)
    : connection_(connection), log_(log), protocol_(*connection.dataControlProtocol()), device_(device)
{
    static const dataControl::DeviceListener listener{&onDataOffer, &onSelection, &onFinished, &onPrimarySelection};
    dataControl::addListener(device_, listener, this);
    transferPoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // A reader that closes its pipe early must not take the process down.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

WaylandPasteboard::~WaylandPasteboard()
{
    for (const Transfer& transfer : transfers_)
        ::close(transfer.fd);
    if (transferPoll_ >= 0)
        ::close(transferPoll_);
    // After a hand-over the child's objects must live on: free ours without a
    // word to the compositor.
    const auto drop = [this](wl_proxy* proxy) {
        if (handedOver_ || connection_.hasFailed())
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
    auto* self = static_cast<WaylandPasteboard*>(data);
    static const dataControl::OfferListener listener{&onOfferType};
    auto offer = std::make_unique<Offer>(Offer{proxy, {}});
    dataControl::addListener(proxy, listener, offer.get());
    self->introduced_.push_back(std::move(offer));
}

void WaylandPasteboard::onOfferType(void* data, wl_proxy*, const char* mimeType)
{
    auto* offer = static_cast<Offer*>(data);
    if (!contains(offer->types, mimeType))
        offer->types.emplace_back(mimeType);
}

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

void WaylandPasteboard::onSelection(void* data, wl_proxy*, wl_proxy* proxy)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    self->destroyOffer(self->selection_);
    self->selection_ = proxy ? self->takeIntroduced(proxy) : nullptr;
    ++self->copies_;
}

void WaylandPasteboard::onPrimarySelection(void* data, wl_proxy*, wl_proxy* proxy)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    self->destroyOffer(self->primarySelection_);
    self->primarySelection_ = proxy ? self->takeIntroduced(proxy) : nullptr;
}

void WaylandPasteboard::onFinished(void* data, wl_proxy*)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    self->deviceFinished_ = true;
    self->log_.write("[Lumeno] ERROR: The Wayland compositor withdrew our access to its clipboard.");
}

void WaylandPasteboard::onSend(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    const Flavour* flavour = source == self->source_ ? self->ownFlavour(mimeType) : nullptr;
    if (!flavour) {
        ::close(fd);
        return;
    }
    self->startTransfer(fd, flavour->bytes);
}

void WaylandPasteboard::onCancelled(void* data, wl_proxy* source)
{
    auto* self = static_cast<WaylandPasteboard*>(data);
    dataControl::destroy(source);
    if (source == self->source_) {
        self->source_ = nullptr;
        self->sourceFlavours_.clear();
    }
}

bool WaylandPasteboard::catchUp()
{
    if (handedOver_)
        return false;
    const bool answered = connection_.roundtrip(Clock::now() + readTimeout);
    if (!answered || deviceFinished_) {
        problem_ = ReadProblem::connectionLost;
        return false;
    }
    return true;
}

std::string WaylandPasteboard::identity() const
{
    if (!source_ && !selection_)
        return {};
    return "wayland-" + std::to_string(copies_);
}

// --- Reading --------------------------------------------------------------------

const WaylandPasteboard::Flavour* WaylandPasteboard::ownFlavour(const std::string& type) const
{
    for (const Flavour& flavour : sourceFlavours_)
        if (flavour.type == type)
            return &flavour;
    return nullptr;
}

std::optional<std::string> WaylandPasteboard::receive(const std::string& type, std::size_t limit)
{
    if (const Flavour* own = source_ ? ownFlavour(type) : nullptr) {
        if (own->bytes->size() > limit) {
            problem_ = ReadProblem::tooLarge;
            return std::nullopt;
        }
        return *own->bytes;
    }
    if (!selection_)
        return std::nullopt;
    if (silentCopy_ == copies_) {
        problem_ = ReadProblem::timedOut;
        return std::nullopt;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        log_.write(std::string("[Lumeno] ERROR: Cannot read the clipboard: ") + std::strerror(errno) + ".");
        return std::nullopt;
    }
    dataControl::receive(selection_->proxy, type.c_str(), fds[1]);
    ::close(fds[1]);
    // Events wait until the read is over, so that the offer stays the same
    // through a read of several types.
    if (!connection_.flush()) {
        ::close(fds[0]);
        problem_ = ReadProblem::connectionLost;
        return std::nullopt;
    }

    Deadline deadline = Clock::now() + readTimeout;
    if (limits_.deadline)
        deadline = std::min(deadline, *limits_.deadline);
    std::string bytes;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd descriptor{fds[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&descriptor, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ::close(fds[0]);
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
        const std::optional<std::string> hint = receive(std::string(secretHintType), secretHintLimit);
        result.isSecret = hint && hint->starts_with("secret");
        problem_ = before;
    }
    return result;
}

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
            item.push_back({flavour.type, *flavour.bytes});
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
    if (handedOver_ || connection_.hasFailed() || deviceFinished_) {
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

void WaylandPasteboard::writeItem(const std::string& plain, const std::string& html)
{
    const auto text = std::make_shared<const std::string>(unicode::toValidUtf8(plain));
    std::vector<Flavour> flavours{{htmlType, std::make_shared<const std::string>(unicode::toValidUtf8(html))}};
    for (const char* type : plainTypes)
        flavours.push_back({type, std::string_view(type) == "STRING"
                                      ? std::make_shared<const std::string>(ClipboardText::encodeLatin1(*text))
                                      : text});
    flavours.push_back({std::string(ownItemType), std::make_shared<const std::string>()});
    take(std::move(flavours));
}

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
    transfers_.erase(transfers_.begin() + std::ptrdiff_t(index));
}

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

pid_t WaylandPasteboard::serveInBackground()
{
    if (handedOver_ || !isServing() || connection_.hasFailed())
        return 0;
    // Nothing of ours may sit in a buffer that both processes would send.
    connection_.dispatch();
    const pid_t child = ::fork();
    if (child < 0) {
        log_.write(std::string("[Lumeno] ERROR: Cannot keep serving the clipboard in the background: ") +
                   std::strerror(errno));
        return -1;
    }
    if (child > 0) {
        handedOver_ = true;
        connection_.abandon();
        return child;
    }

    std::vector<int> keep{connection_.fileDescriptor(), transferPoll_};
    for (const Transfer& transfer : transfers_)
        keep.push_back(transfer.fd);
    detachFromCaller(keep);
    while (isServing() && !connection_.hasFailed() && !deviceFinished_) {
        pollfd descriptors[] = {{connection_.fileDescriptor(), POLLIN, 0}, {transferPoll_, POLLIN, 0}};
        ::poll(descriptors, 2, transfers_.empty() ? -1 : 1000);
        connection_.dispatch();
        processTransfers();
    }
    ::_exit(0);
}

} // namespace lumeno::platform::wayland
