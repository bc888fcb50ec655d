/*
 * Builds the desktop of an X11 session from a system log, a settings file store, a D-Bus notifier
 * and an X11Display, which pairs the key grab with a clipboard that opens its own display
 * connection only when first used. Each Pasteboard call passes through DeferredPasteboard, which
 * returns empty or failed results while no display can be reached. The event loop takes
 * descriptors() and timeout() to know what to wait on, then calls dispatch(). Before exit,
 * keepClipboardAfterExit() passes an owned selection on.
 */
#include "platform/x11/X11Desktop.h"

#include "platform/linux/DBusNotifier.h"
#include "platform/linux/FileSettingsStore.h"
#include "platform/linux/SystemLog.h"
#include "platform/x11/X11KeyEventTap.h"
#include "platform/x11/X11Pasteboard.h"

#include <cstdlib>

namespace lumeno::platform::x11 {

namespace {

namespace desktop = linux_desktop;

// The X11 clipboard, connected on first use.
class DeferredPasteboard : public Pasteboard {
public:
    // With keepsServing false, each connected X11Pasteboard is told that its writes are served by
    // a helper process instead of this one.
    DeferredPasteboard(Log& log, bool keepsServing) : log_(log), keepsServing_(keepsServing) {}

    // connected() never tries to connect, so the const queries below can look without opening a
    // display; connectNow() does try.
    X11Pasteboard* connected() const { return pasteboard_.get(); }
    X11Pasteboard* connectNow() { return connect() ? pasteboard_.get() : nullptr; }

    std::optional<std::string> readString(Flavor flavor) override
    {
        return connect() ? pasteboard_->readString(flavor) : std::nullopt;
    }
    void writeItem(const std::string& plain, const std::string& html) override
    {
        if (connect())
            pasteboard_->writeItem(plain, html);
    }
    void setReadLimits(const ReadLimits& limits) override
    {
        if (connect())
            pasteboard_->setReadLimits(limits);
    }
    // Being const, this cannot connect, so before the first successful use it reports
    // connectionLost.
    ReadProblem readProblem() const override
    {
        return pasteboard_ ? pasteboard_->readProblem() : ReadProblem::connectionLost;
    }
    ClipboardOffer offer() override { return connect() ? pasteboard_->offer() : ClipboardOffer{}; }
    std::optional<ClipboardItem> readItem() override { return connect() ? pasteboard_->readItem() : std::nullopt; }
    WriteResult writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                     const std::string& identity) override
    {
        return connect() ? pasteboard_->writeItemIfUnchanged(plain, html, identity) : WriteResult::failed;
    }
    bool restoreItem(const ClipboardItem& item) override { return connect() && pasteboard_->restoreItem(item); }

private:
    // While open() fails, every call tries again, so a display that becomes reachable later is
    // picked up; once open, the same pasteboard is kept for the object's life.
    bool connect()
    {
        if (!pasteboard_) {
            pasteboard_ = X11Pasteboard::open(log_);
            if (pasteboard_)
                pasteboard_->setWritesServedByHelper(!keepsServing_);
        }
        return pasteboard_ != nullptr;
    }

    Log& log_;
    bool keepsServing_;
    std::unique_ptr<X11Pasteboard> pasteboard_;
};

class X11Desktop : public Desktop {
public:
    // log_ is declared first, so it is built before settings_ and display_, which both take it.
    explicit X11Desktop(const DesktopOptions& options)
        : log_(options.logToStandardError)
        , settings_(desktop::FileSettingsStore::defaultDirectory(), log_)
        , display_(log_, options.keepsServing)
    {
        if (options.watchSettings)
            settings_.startWatching();
    }

    Log& log() override { return log_; }
    SettingsStore& settings() override { return settings_; }
    Pasteboard& pasteboard() override { return display_.pasteboard(); }
    KeyEventTap& keyEventTap() override { return display_.keyTap(); }
    Notifier& notifier() override { return notifier_; }

    // The settings descriptor is added only when it is valid (0 or above), so an unwatched store
    // adds nothing.
    std::vector<int> descriptors() override
    {
        std::vector<int> fds;
        display_.appendDescriptors(fds);
        if (settings_.fileDescriptor() >= 0)
            fds.push_back(settings_.fileDescriptor());
        return fds;
    }

    std::optional<std::chrono::milliseconds> timeout() override { return display_.timeout(); }

    // Key events are handled first, and a lost key connection skips the clipboard; either loss
    // ends the loop as displayLost, and settings events are processed only while both connections
    // hold.
    Status dispatch() override
    {
        if (!display_.processKeys() || !display_.processClipboard())
            return Status::displayLost;
        settings_.processEvents();
        return Status::running;
    }

    bool isDisplayLost() override { return display_.isDisplayLost(); }

    void keepClipboardAfterExit() override { display_.keepClipboardAfterExit(); }

    std::vector<Route> routes() override { return display_.routes(); }

private:
    desktop::SystemLog log_;
    desktop::FileSettingsStore settings_;
    X11Display display_;
    desktop::DBusNotifier notifier_;
};

} // namespace

struct X11Display::Impl {
    Impl(Log& log, bool keepsServing) : pasteboard(log, keepsServing), tap(log) {}
    DeferredPasteboard pasteboard;
    X11KeyEventTap tap;
};

X11Display::X11Display(Log& log, bool keepsServing) : impl_(std::make_unique<Impl>(log, keepsServing)) {}
X11Display::~X11Display() = default;

Pasteboard& X11Display::pasteboard() { return impl_->pasteboard; }
X11Pasteboard* X11Display::connectedPasteboard() const { return impl_->pasteboard.connected(); }
X11Pasteboard* X11Display::connectPasteboard() { return impl_->pasteboard.connectNow(); }
X11KeyEventTap& X11Display::keyTap() { return impl_->tap; }

// Before the tap or the clipboard has connected, its descriptor is -1 and is left out.
void X11Display::appendDescriptors(std::vector<int>& descriptors) const
{
    X11Pasteboard* x11 = connectedPasteboard();
    for (const int fd : {impl_->tap.fileDescriptor(), x11 ? x11->fileDescriptor() : -1})
        if (fd >= 0)
            descriptors.push_back(fd);
}

// Only while a transfer is under way does the loop wake each second; otherwise it may wait with no
// timeout.
std::optional<std::chrono::milliseconds> X11Display::timeout() const
{
    X11Pasteboard* x11 = connectedPasteboard();
    if (x11 && x11->hasTransfers())
        return std::chrono::milliseconds(1000);
    return std::nullopt;
}

bool X11Display::processKeys() { return impl_->tap.processEvents() != X11KeyEventTap::Status::connectionLost; }

bool X11Display::processClipboard()
{
    X11Pasteboard* x11 = connectedPasteboard();
    if (!x11)
        return true;
    x11->processEvents();
    return !x11->hasFailed();
}

bool X11Display::isDisplayLost() { return impl_->tap.hasLostConnection(); }

// The clipboard manager gets three seconds from now; if the handover fails, a background server
// keeps the selection.
void X11Display::keepClipboardAfterExit()
{
    X11Pasteboard* x11 = connectedPasteboard();
    if (!x11 || !x11->ownsSelection())
        return;
    if (!x11->handOverToClipboardManager(Clock::now() + std::chrono::seconds(3)))
        x11->serveInBackground();
}

// With DISPLAY set to ":0" the routes read "X11 key grab on :0"; unset or empty gives "(none)".
// isTrusted() connects the key grab if it has not yet done so.
std::vector<Desktop::Route> X11Display::routes()
{
    const char* display = std::getenv("DISPLAY");
    const std::string name = display && *display ? display : "(none)";
    const bool trusted = impl_->tap.isTrusted();
    const std::string reason = impl_->tap.untrustedReason();
    return {
        {"trigger", "X11 key grab on " + name, trusted ? "an X11 display is reachable" : reason},
        {"clipboard", "X11 CLIPBOARD selection on " + name, trusted ? "an X11 display is reachable" : reason},
        {"paste", "XTEST Ctrl+V on " + name, trusted ? "the X server offers XTEST" : reason},
    };
}

std::unique_ptr<Desktop> openX11Desktop(const DesktopOptions& options)
{
    return std::make_unique<X11Desktop>(options);
}

} // namespace lumeno::platform::x11
