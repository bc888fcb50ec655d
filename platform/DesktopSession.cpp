/*
 * Builds and drives one long-running Lumeno process over the session's desktop. open first claims
 * the per-user, per-display instance channel and, when another instance holds it, asks that one
 * "who" and returns only a sentence. Impl then opens the desktop and wires the clipboard,
 * conversion worker, hot key, transform runner and lifecycle over its services. The front end's
 * loop polls descriptors() and timeout(), which gather from the desktop, the worker, the channel
 * and the lifecycle timers, then calls dispatch() to serve each in turn. Requests from other
 * processes come through the channel, go to answer() and travel back as one line, "word text".
 */
#include "platform/DesktopSession.h"

#include "LumenoCore/app/AppLifecycle.h"
#include "platform/linux/Autostart.h"
#include "platform/linux/ChildProcess.h"
#include "LumenoCore/command/Clipboard.h"
#include "platform/linux/ConversionWorker.h"
#include "platform/Desktop.h"
#include "platform/desktops/RunningApplications.h"
#include "LumenoCore/command/GlobalHotKey.h"
#include "platform/linux/InstanceChannel.h"
#include "LumenoCore/command/TransformRunner.h"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace lumeno::platform {

namespace {

// Only the tray gets "lumeno-tray"; every other front end is named "lumeno daemon".
constexpr std::string_view frontEndName(DesktopSession::FrontEnd frontEnd)
{
    return frontEnd == DesktopSession::FrontEnd::tray ? "lumeno-tray" : "lumeno daemon";
}

using Reply = DesktopSession::Reply;

// The settings window waits for the list of running applications: the
// compositor's answer and the scan of the desktop entries stop by then.
constexpr std::chrono::milliseconds listingTime{300};

// A reply on the channel is one line: the status's word, a space, the text.
constexpr std::pair<Reply::Status, std::string_view> statusWords[] = {
    {Reply::Status::done, "done"},
    {Reply::Status::refused, "refused"},
    {Reply::Status::failed, "failed"},
    {Reply::Status::unknownRequest, "unknown"},
};

// noAnswer has no word in the table, so it goes out as "failed": {noAnswer, "x"} becomes "failed
// x".
std::string encode(const Reply& reply)
{
    for (const auto& [status, word] : statusWords)
        if (status == reply.status)
            return std::string(word) + " " + reply.text;
    return "failed " + reply.text;
}

// An empty line means the instance sent nothing back, which is noAnswer; otherwise the word is
// everything before the first space.
Reply decode(std::string_view line)
{
    if (line.empty())
        return {Reply::Status::noAnswer, {}};
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    // Without a space the whole line is the word and the text is empty, so "refused" decodes as
    // refused with no text.
    const std::string text(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
    for (const auto& [status, name] : statusWords)
        if (name == word)
            return {status, text};
    // An instance that speaks otherwise (another version of Lumeno).
    return {Reply::Status::failed, std::string(line)};
}

} // namespace

// Members are built in declaration order, and clipboard, hotKey, runner and lifecycle hold the
// services of desktop, so desktop must stay first; runner also takes worker and clipboard, and
// lifecycle takes hotKey and runner, so moving a field above what it uses would hand out
// references to unbuilt objects.
struct DesktopSession::Impl {
    // A session is long-running, so it watches the settings file and keeps serving what it writes
    // to the clipboard.
    explicit Impl(FrontEnd end)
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
    linux_desktop::Autostart autostart{linux_desktop::Autostart::defaultDirectory()};
    // The runner's run count at the last heap trim; dispatch trims again only once that count has
    // moved away from it.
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
    // The claim comes before Impl, so a second start opens no desktop and registers nothing.
    const auto claim = probe.claim(address, &why);
    if (claim == linux_desktop::InstanceChannel::Claim::running) {
        // The "who" question waits at most one second; without a done reply the sentence carries
        // no name in parentheses.
        const auto line = linux_desktop::InstanceChannel::ask(address, "who", std::chrono::milliseconds(1000));
        const std::optional<Reply> who = line ? std::optional<Reply>(decode(*line)) : std::nullopt;
        return {nullptr, "Lumeno is already running for this display"
                             + (who && who->status == Reply::Status::done ? " (" + who->text + ")" : std::string())
                             + "."};
    }
    // Reached for a claim that succeeded, was taken by another user or failed; only the last two
    // are logged below.
    auto impl = std::make_unique<Impl>(frontEnd);
    // Without the channel Lumeno still runs; only a second start and
    // lumeno restore cannot reach it.
    if (claim == linux_desktop::InstanceChannel::Claim::takenByOther)
        impl->desktop->log().write("[Lumeno] ERROR: Another user holds the socket name " + address.abstractName
                                   + " that Lumeno would listen on; Lumeno runs on, but lumeno restore and a "
                                     "second start cannot reach it. Set XDG_RUNTIME_DIR to a folder of your own.");
    else if (claim == linux_desktop::InstanceChannel::Claim::failed)
        impl->desktop->log().write("[Lumeno] ERROR: Lumeno cannot listen for requests (" + why
                                   + "); it runs on, but lumeno restore and a second start cannot reach it.");
    // The probe that made the claim becomes the session's channel, so descriptors() and dispatch()
    // serve it from now on.
    impl->instance = std::move(probe);
    return {std::unique_ptr<DesktopSession>(new DesktopSession(std::move(impl))), {}};
}

// Waits up to five seconds; an empty reply line decodes as noAnswer, while no line at all means no
// instance runs.
std::optional<DesktopSession::Reply> DesktopSession::askRunningInstance(std::string_view request)
{
    const std::optional<std::string> line = linux_desktop::InstanceChannel::ask(
        linux_desktop::InstanceChannel::defaultAddress(), request, std::chrono::milliseconds(5000));
    if (!line)
        return std::nullopt;
    return decode(*line);
}

// The lambdas test each public callback when they fire, not when they are wired, so a front end
// may set them after open returns.
DesktopSession::DesktopSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{
    Impl& p = *impl_;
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
    Impl& p = *impl_;
    p.desktop->log().write("[Lumeno] Stopping");
    // The shortcut is unregistered before the clipboard is handed off.
    p.hotKey.unregister();
    // What the last transform put on the clipboard outlives us.
    p.desktop->keepClipboardAfterExit();
}

Log& DesktopSession::log() { return impl_->desktop->log(); }
SettingsStore& DesktopSession::settings() { return impl_->desktop->settings(); }

void DesktopSession::start() { impl_->lifecycle.start(); }

// The worker's descriptor is added only while it is 0 or more; the channel may add several.
std::vector<int> DesktopSession::descriptors()
{
    Impl& p = *impl_;
    std::vector<int> fds = p.desktop->descriptors();
    if (const int fd = p.worker.fileDescriptor(); fd >= 0)
        fds.push_back(fd);
    for (const int fd : p.instance.fileDescriptors())
        fds.push_back(fd);
    return fds;
}

// Returns the nearest of the desktop's timeout and the lifecycle, worker and channel deadlines,
// rounded up: a desktop timeout of 500 ms and a worker deadline 120.3 ms away give 121 ms, and a
// deadline already past gives 0.
std::optional<std::chrono::milliseconds> DesktopSession::timeout()
{
    Impl& p = *impl_;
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
    Impl& p = *impl_;
    // On a lost display nothing else is served this round.
    if (p.desktop->dispatch() == Desktop::Status::displayLost)
        return Status::displayLost;
    p.worker.dispatch();
    // Each request read from the channel is answered here, during dispatch, and its Reply sent
    // back as one line.
    p.instance.dispatch([this](std::string_view request) { return encode(answer(request)); });
    p.lifecycle.runTimers();
    // The heap is trimmed once per change of the run count, not on every dispatch.
    if (p.runner.runs() != p.trimmedAfter) {
        p.trimmedAfter = p.runner.runs();
        malloc_trim(0);
    }
    return Status::running;
}

DesktopSession::Reply DesktopSession::answer(std::string_view request)
{
    Impl& p = *impl_;
    // E.g. "lumeno-tray, process 1234".
    if (request == "who")
        return {Reply::Status::done, std::string(frontEndName(p.frontEnd)) + ", process " + std::to_string(::getpid())};
    if (request == "restore") {
        // Nothing restored, as when a newer copy replaced our output, is reported as refused
        // rather than failed.
        const TransformRunner::RestoreOutcome outcome = restoreOriginal();
        return {outcome.restored ? Reply::Status::done : Reply::Status::refused, outcome.statusText};
    }
    if (request == "register") {
        // A shortcut of the desktop's own was bound meanwhile.
        p.lifecycle.registerGlobalHotKey();
        return {Reply::Status::done, "Registered."};
    }
    if (request == "paste") {
        // The desktop's own shortcut ran `lumeno paste`: what the trigger
        // does. The desktop has taken the key press, so the paste follows (of
        // the clipboard as it is when the transform did not write), except in
        // a window where it does not belong.
        p.runner.runForTrigger(Clock::now() + GlobalHotKey::defaultHandlerTimeLimit);
        // An excluded window counts as done: no paste there is the intended outcome.
        if (p.runner.lastTriggerExcluded())
            return {Reply::Status::done, "The focused application gets no paste of Lumeno's."};
        if (p.hotKey.pasteNow())
            return {Reply::Status::done, "Pasted."};
        return {Reply::Status::failed, "Lumeno could not paste here; press Control+V to paste."};
    }
    if (request == "show") {
        // A daemon, or a tray that set no onShowRequested, refuses the request.
        if (p.frontEnd != FrontEnd::tray || !onShowRequested)
            return {Reply::Status::refused, "Lumeno runs here as " + std::string(frontEndName(p.frontEnd))
                                                + ", which has no windows."};
        onShowRequested();
        return {Reply::Status::done, "Shown."};
    }
    return {Reply::Status::unknownRequest, "Lumeno does not know the request '" + std::string(request) + "'."};
}

bool DesktopSession::isDisplayLost() { return impl_->desktop->isDisplayLost(); }

bool DesktopSession::isTrusted() { return impl_->desktop->keyEventTap().isTrusted(); }
std::string DesktopSession::untrustedReason() { return impl_->desktop->keyEventTap().untrustedReason(); }
std::string DesktopSession::triggerProblem() { return impl_->lifecycle.triggerProblem(); }

bool DesktopSession::isShortcutTaken() { return impl_->lifecycle.isShortcutTaken(); }

DesktopSession::TrustGap DesktopSession::trustGap()
{
    // The environment checks below decide only why trust is missing.
    if (isTrusted())
        return TrustGap::none;
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // An empty value counts as unset; DISPLAY set yet untrusted means an X display that takes no
    // posted keys.
    if (!isSet("DISPLAY"))
        return isSet("WAYLAND_DISPLAY") ? TrustGap::waylandOnly : TrustGap::noDisplay;
    return TrustGap::noXTest;
}

bool DesktopSession::startsAtLogin() { return impl_->autostart.isEnabled(); }

bool DesktopSession::setStartsAtLogin(bool on, const std::string& program, std::string& error)
{
    // Turning it off ignores `program`; either way `error` holds the sentence when false comes
    // back.
    return on ? impl_->autostart.enable(program, error) : impl_->autostart.disable(error);
}

bool DesktopSession::startProgram(const std::vector<std::string>& argv)
{
    return linux_desktop::startDetached(argv);
}

void DesktopSession::transformFromMenu(std::function<void(const std::string& statusText, bool paste)> done)
{
    // `done` is called later from dispatch(), not from here.
    impl_->runner.runForMenu(std::move(done));
}

bool DesktopSession::isTransforming() const { return impl_->runner.isRunning(); }
bool DesktopSession::pasteNow() { return impl_->hotKey.pasteNow(); }
Desktop::Readiness DesktopSession::readiness() { return impl_->desktop->readiness(); }
std::string DesktopSession::setUpMissing()
{
    std::string outcome = impl_->desktop->setUpMissing();
    // What was bound just now takes effect at once.
    if (!outcome.empty())
        impl_->lifecycle.registerGlobalHotKey();
    return outcome;
}
bool DesktopSession::canRestore() const { return impl_->runner.canRestore(); }
TransformRunner::RestoreOutcome DesktopSession::restoreOriginal() { return impl_->runner.restoreOriginal(); }

std::vector<std::string> DesktopSession::focusedWindowClasses()
{
    return impl_->desktop->keyEventTap().focusedWindowClasses();
}

std::vector<std::string> DesktopSession::runningApplications()
{
    // The listing is given listingTime, 300 ms, from now.
    return desktops::RunningApplications::list(desktops::DesktopShortcut::detect(), Clock::now() + listingTime);
}

std::vector<Desktop::Route> DesktopSession::routes() { return impl_->desktop->routes(); }

} // namespace lumeno::platform
