#include "X11Desktop.h"

#include "DBusNotifier.h"
#include "FileSettingsStore.h"
#include "SystemLog.h"
#include "X11KeyEventTap.h"
#include "X11Pasteboard.h"

#include <cstdlib>

namespace lumeno::platform::x11 {

namespace {

namespace desktop = linux_desktop;

// The X11 clipboard, connected on first use.
class DeferredPasteboard : public Pasteboard {
public:
    DeferredPasteboard(Log& log, bool keepsServing) : log_(log), keepsServing_(keepsServing) {}

    X11Pasteboard* connected() const { return pasteboard_.get(); }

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
    explicit X11Desktop(const DesktopOptions& options)
        : log_(options.logToStandardError)
        , settings_(desktop::FileSettingsStore::defaultDirectory(), log_)
        , pasteboard_(log_, options.keepsServing)
        , tap_(log_)
    {
        if (options.watchSettings)
            settings_.startWatching();
    }

    Log& log() override { return log_; }
    SettingsStore& settings() override { return settings_; }
    Pasteboard& pasteboard() override { return pasteboard_; }
    KeyEventTap& keyEventTap() override { return tap_; }
    Notifier& notifier() override { return notifier_; }

    std::vector<int> descriptors() override
    {
        std::vector<int> fds;
        X11Pasteboard* x11 = pasteboard_.connected();
        for (const int fd : {tap_.fileDescriptor(), x11 ? x11->fileDescriptor() : -1, settings_.fileDescriptor()})
            if (fd >= 0)
                fds.push_back(fd);
        return fds;
    }

    std::optional<std::chrono::milliseconds> timeout() override
    {
        // A transfer in pieces that stalls is noticed by waking now and then.
        X11Pasteboard* x11 = pasteboard_.connected();
        if (x11 && x11->hasTransfers())
            return std::chrono::milliseconds(1000);
        return std::nullopt;
    }

    Status dispatch() override
    {
        // The key grab first: a press runs the transform, which reads and
        // writes the clipboard itself.
        if (tap_.processEvents() == X11KeyEventTap::Status::connectionLost)
            return Status::displayLost;
        if (X11Pasteboard* x11 = pasteboard_.connected()) {
            x11->processEvents();
            if (x11->hasFailed())
                return Status::displayLost;
        }
        settings_.processEvents();
        return Status::running;
    }

    bool isDisplayLost() override { return tap_.hasLostConnection(); }

    void keepClipboardAfterExit() override
    {
        X11Pasteboard* x11 = pasteboard_.connected();
        if (!x11 || !x11->ownsSelection())
            return;
        if (!x11->handOverToClipboardManager(Clock::now() + std::chrono::seconds(3)))
            x11->serveInBackground();
    }

    std::vector<Route> routes() override
    {
        const char* display = std::getenv("DISPLAY");
        const std::string name = display && *display ? display : "(none)";
        const bool trusted = tap_.isTrusted();
        const std::string reason = tap_.untrustedReason();
        return {
            {"trigger", "X11 key grab on " + name, trusted ? "an X11 display is reachable" : reason},
            {"clipboard", "X11 CLIPBOARD selection on " + name,
             trusted ? "an X11 display is reachable" : reason},
            {"paste", "XTEST Ctrl+V on " + name, trusted ? "the X server offers XTEST" : reason},
        };
    }

private:
    desktop::SystemLog log_;
    desktop::FileSettingsStore settings_;
    DeferredPasteboard pasteboard_;
    X11KeyEventTap tap_;
    desktop::DBusNotifier notifier_;
};

} // namespace

std::unique_ptr<Desktop> openX11Desktop(const DesktopOptions& options)
{
    return std::make_unique<X11Desktop>(options);
}

} // namespace lumeno::platform::x11
