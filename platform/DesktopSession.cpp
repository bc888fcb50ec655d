#include "DesktopSession.h"

#include "AppLifecycle.h"
#include "ChildProcess.h"
#include "Clipboard.h"
#include "ConversionWorker.h"
#include "Desktop.h"
#include "GlobalHotKey.h"
#include "InstanceChannel.h"
#include "TransformRunner.h"

#include <algorithm>
#include <malloc.h>
#include <unistd.h>

namespace lumeno::platform {

namespace {

constexpr std::string_view frontEndName(DesktopSession::FrontEnd frontEnd)
{
    return frontEnd == DesktopSession::FrontEnd::tray ? "lumeno-tray" : "lumeno daemon";
}

} // namespace

struct DesktopSession::Parts {
    explicit Parts(FrontEnd end)
        : frontEnd(end)
        , desktop(openDesktop({.watchSettings = true, .logToStandardError = true, .keepsServing = true}))
        , clipboard(desktop->pasteboard())
        , worker(linux_desktop::helperExecutable())
        , hotKey(desktop->keyEventTap(), desktop->log())
        , runner({desktop->settings(), desktop->log(), clipboard, desktop->keyEventTap(), worker,
                  &desktop->notifier()})
        , lifecycle(desktop->settings(), desktop->log(), hotKey, desktop->keyEventTap(), runner)
    {
    }

    FrontEnd frontEnd;
    std::unique_ptr<Desktop> desktop;
    ClipboardManager clipboard;
    linux_desktop::ConversionWorker worker;
    GlobalHotKey hotKey;
    TransformRunner runner;
    AppLifecycle lifecycle;
    linux_desktop::InstanceChannel instance;
    std::uint64_t trimmedAfter = 0;
};

DesktopSession::Opening DesktopSession::open(FrontEnd frontEnd)
{
    // A long-running process gives the memory of each clipboard back: large
    // buffers get pages of their own, unmapped when freed, and the heap is
    // trimmed after each transform (see dispatch).
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    const auto address = linux_desktop::InstanceChannel::defaultAddress();
    linux_desktop::InstanceChannel probe;
    std::string why;
    const auto claim = probe.claim(address, &why);
    if (claim == linux_desktop::InstanceChannel::Claim::running) {
        const auto who = linux_desktop::InstanceChannel::ask(address, "who", std::chrono::milliseconds(1000));
        return {nullptr, "Lumeno is already running for this display"
                             + (who && !who->empty() ? " (" + *who + ")" : std::string()) + "."};
    }
    auto parts = std::make_unique<Parts>(frontEnd);
    // Without the channel Lumeno still runs; only a second start and
    // lumeno restore cannot reach it.
    if (claim == linux_desktop::InstanceChannel::Claim::takenByOther)
        parts->desktop->log().write("[Lumeno] ERROR: Another user holds the socket name " + address.abstractName
                                    + " that Lumeno would listen on; Lumeno runs on, but lumeno restore and a "
                                      "second start cannot reach it. Set XDG_RUNTIME_DIR to a folder of your own.");
    else if (claim == linux_desktop::InstanceChannel::Claim::failed)
        parts->desktop->log().write("[Lumeno] ERROR: Lumeno cannot listen for requests (" + why
                                    + "); it runs on, but lumeno restore and a second start cannot reach it.");
    parts->instance = std::move(probe);
    return {std::unique_ptr<DesktopSession>(new DesktopSession(std::move(parts))), {}};
}

std::optional<std::string> DesktopSession::askRunningInstance(std::string_view request)
{
    return linux_desktop::InstanceChannel::ask(linux_desktop::InstanceChannel::defaultAddress(), request,
                                               std::chrono::milliseconds(5000));
}

DesktopSession::DesktopSession(std::unique_ptr<Parts> parts) : parts_(std::move(parts))
{
    Parts& p = *parts_;
    p.runner.onFeedback = [this](const std::string& phrase) {
        if (onTriggerFeedback)
            onTriggerFeedback(phrase);
    };
    const auto changed = [this] {
        if (onStateChanged)
            onStateChanged();
    };
    p.runner.onRestoreChanged = changed;
    p.lifecycle.onStateChanged = changed;
    p.hotKey.onPasteFailed = [this] {
        if (onTriggerFeedback)
            onTriggerFeedback("Not pasted: press Ctrl+V to paste");
    };
}

DesktopSession::~DesktopSession()
{
    Parts& p = *parts_;
    p.desktop->log().write("[Lumeno] Stopping");
    p.hotKey.unregister();
    // What the last transform put on the clipboard outlives us.
    p.desktop->keepClipboardAfterExit();
}

Log& DesktopSession::log() { return parts_->desktop->log(); }
SettingsStore& DesktopSession::settings() { return parts_->desktop->settings(); }

void DesktopSession::start() { parts_->lifecycle.start(); }

std::vector<int> DesktopSession::descriptors()
{
    Parts& p = *parts_;
    std::vector<int> fds = p.desktop->descriptors();
    if (const int fd = p.worker.fileDescriptor(); fd >= 0)
        fds.push_back(fd);
    for (const int fd : p.instance.fileDescriptors())
        fds.push_back(fd);
    return fds;
}

std::optional<std::chrono::milliseconds> DesktopSession::timeout()
{
    Parts& p = *parts_;
    std::optional<std::chrono::milliseconds> timeout = p.desktop->timeout();
    const auto consider = [&](std::optional<Deadline> due) {
        if (!due)
            return;
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()));
        if (!timeout || left < *timeout)
            timeout = left;
    };
    consider(p.lifecycle.nextTimer());
    consider(p.worker.deadline());
    consider(p.instance.deadline());
    return timeout;
}

DesktopSession::Status DesktopSession::dispatch()
{
    Parts& p = *parts_;
    if (p.desktop->dispatch() == Desktop::Status::displayLost)
        return Status::displayLost;
    p.worker.dispatch();
    p.instance.dispatch([this](std::string_view request) -> std::string {
        Parts& p = *parts_;
        if (request == "who")
            return std::string(frontEndName(p.frontEnd)) + ", process " + std::to_string(::getpid());
        if (request == "restore")
            return restoreOriginal();
        if (request == "register") {
            // A shortcut of the desktop's own was bound meanwhile.
            p.lifecycle.registerGlobalHotKey();
            return "registered";
        }
        if (request == "paste") {
            // The desktop's own shortcut ran `lumeno paste`: what the trigger
            // does. The desktop has taken the key press, so the paste follows
            // (of the clipboard as it is when the transform did not write),
            // except in a window where it does not belong.
            p.runner.runForTrigger(Clock::now() + GlobalHotKey::defaultHandlerTimeLimit);
            if (p.runner.lastTriggerExcluded())
                return "excluded: the focused application gets no paste of Lumeno's";
            return p.hotKey.pasteNow() ? "pasted"
                                       : "Lumeno could not paste here; press Control+V to paste.";
        }
        if (request == "show") {
            if (p.frontEnd != FrontEnd::tray || !onShowRequested)
                return "no windows: Lumeno runs as " + std::string(frontEndName(p.frontEnd));
            onShowRequested();
            return "shown";
        }
        return "unknown request";
    });
    p.lifecycle.runTimers();
    if (p.runner.runs() != p.trimmedAfter) {
        p.trimmedAfter = p.runner.runs();
        malloc_trim(0);
    }
    return Status::running;
}

bool DesktopSession::isTrusted() { return parts_->desktop->keyEventTap().isTrusted(); }
std::string DesktopSession::untrustedReason() { return parts_->desktop->keyEventTap().untrustedReason(); }
std::string DesktopSession::triggerProblem() { return parts_->lifecycle.triggerProblem(); }

bool DesktopSession::isShortcutTaken() { return parts_->lifecycle.isShortcutTaken(); }

void DesktopSession::transformFromMenu(std::function<void(const std::string& statusText, bool paste)> done)
{
    parts_->runner.runForMenu(std::move(done));
}

bool DesktopSession::isTransforming() const { return parts_->runner.isRunning(); }
bool DesktopSession::pasteNow() { return parts_->hotKey.pasteNow(); }
Desktop::Readiness DesktopSession::readiness() { return parts_->desktop->readiness(); }
std::string DesktopSession::setUpMissing()
{
    std::string outcome = parts_->desktop->setUpMissing();
    // What was bound just now takes effect at once.
    if (!outcome.empty())
        parts_->lifecycle.registerGlobalHotKey();
    return outcome;
}
bool DesktopSession::canRestore() const { return parts_->runner.canRestore(); }
std::string DesktopSession::restoreOriginal() { return parts_->runner.restoreOriginal(); }

std::vector<std::string> DesktopSession::focusedWindowClasses()
{
    return parts_->desktop->keyEventTap().focusedWindowClasses();
}

std::vector<Desktop::Route> DesktopSession::routes() { return parts_->desktop->routes(); }

} // namespace lumeno::platform
