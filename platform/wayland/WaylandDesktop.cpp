/*
 * Brings together what a Wayland session can offer: the compositor connection, the desktop portal,
 * XWayland's X11 display, and a clipboard that is either Wayland data-control or X11. Impl opens
 * each of them on first need, and a tried flag keeps a failed attempt from being repeated. The key
 * event tap reaches all of them through callbacks, which is why the tap must be destroyed before
 * them. dispatch() drives every source that is already open, and routes() and readiness() report
 * which trigger, clipboard and paste path work here.
 */
#include "platform/wayland/WaylandDesktop.h"

#include "platform/linux/DBusNotifier.h"
#include "platform/wayland/DataControl.h"
#include "platform/desktops/DesktopShortcut.h"
#include "platform/desktops/FocusedApplication.h"
#include "platform/linux/FileSettingsStore.h"
#include "LumenoCore/command/GlobalHotKey.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "platform/wayland/Portal.h"
#include "platform/SessionKind.h"
#include "platform/desktops/ShortcutText.h"
#include "platform/linux/SystemLog.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeyEventTap.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11KeyEventTap.h"
#include "platform/x11/X11Pasteboard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <poll.h>
#include <thread>

namespace lumeno::platform::wayland {

namespace DesktopShortcut = desktops::DesktopShortcut;
namespace ShortcutText = desktops::ShortcutText;
using desktops::FocusedApplication;

namespace {

namespace desktop = lumeno::platform::linux_desktop;

// The compositor's answer to which application has the focus.
constexpr auto focusQueryTime = std::chrono::milliseconds(250);
// After the compositor asked what we offer, a moment for it to hand our
// item to Wayland applications.
constexpr auto bridgeSettleTime = std::chrono::milliseconds(20);

// Empty when DISPLAY is unset or empty; x11() treats that as having no X11 display.
std::string displayName()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display ? display : "";
}

} // namespace

struct WaylandDesktop::Impl {
    // The clipboard that serves this desktop, whichever it is, connected on
    // first use.
    class SessionPasteboard : public Pasteboard {
    public:
        // The Pasteboard handed out by pasteboard(); every call forwards to the clipboard Impl
        // picks.
        explicit SessionPasteboard(Impl& impl) : impl_(impl) {}
        std::optional<std::string> readString(Flavor flavor) override
        {
            // clipboard() connects on the first call, so the first read may be the one that opens
            // the Wayland or X11 clipboard.
            Pasteboard* p = impl_.clipboard();
            return p ? p->readString(flavor) : std::nullopt;
        }
        void writeItem(const std::string& plain, const std::string& html) override
        {
            if (Pasteboard* p = impl_.clipboard())
                p->writeItem(plain, html);
        }
        void setReadLimits(const ReadLimits& limits) override
        {
            if (Pasteboard* p = impl_.clipboard())
                p->setReadLimits(limits);
        }
        ReadProblem readProblem() const override
        {
            // connectedClipboard() never connects, so asking about problems opens nothing; with no
            // clipboard yet it reports connectionLost.
            const Pasteboard* p = impl_.connectedClipboard();
            return p ? p->readProblem() : ReadProblem::connectionLost;
        }
        ClipboardOffer offer() override
        {
            Pasteboard* p = impl_.clipboard();
            // With no clipboard, an empty default offer is returned.
            return p ? p->offer() : ClipboardOffer{};
        }
        std::optional<ClipboardItem> readItem() override
        {
            Pasteboard* p = impl_.clipboard();
            return p ? p->readItem() : std::nullopt;
        }
        WriteResult writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                         const std::string& identity) override
        {
            Pasteboard* p = impl_.clipboard();
            // With no clipboard, the write is reported as failed rather than unchanged.
            return p ? p->writeItemIfUnchanged(plain, html, identity) : WriteResult::failed;
        }
        bool restoreItem(const ClipboardItem& item) override
        {
            Pasteboard* p = impl_.clipboard();
            return p && p->restoreItem(item);
        }

    private:
        Impl& impl_;
    };

    // log is declared before settings, so it already exists when settings is built with it.
    explicit Impl(const DesktopOptions& options)
        : log(options.logToStandardError)
        , settings(desktop::FileSettingsStore::defaultDirectory(), log)
        , keepsServing(options.keepsServing)
    {
        if (options.watchSettings)
            settings.startWatching();
        // Building the tap calls connection(), so the Wayland connection is opened here, during
        // construction.
        makeTap(true);
    }

    // The lambdas capture this, so Impl must outlive the tap. With withPortal false, the tap's
    // portal source always answers nullptr.
    void makeTap(bool withPortal)
    {
        tap = std::make_unique<WaylandKeyEventTap>(
            log, WaylandKeyEventTap::Sources{
                     .wayland = connection() != nullptr,
                     .connection = [this] { return connection(); },
                     .portal = [this, withPortal] { return withPortal ? portal() : nullptr; },
                     .x11 = [this] { return x11Tap(); },
                     .focusedApplication = [this] { return focusedApplication(); },
                     .waitForClipboard = [this](Deadline deadline) { waitForClipboard(deadline); }});
    }

    std::vector<std::string> focusedApplication()
    {
        // Made on the first query for the detected desktop; each query then waits at most
        // focusQueryTime, 250 ms.
        if (!focus)
            focus = std::make_unique<FocusedApplication>(DesktopShortcut::detect());
        return focus->ask(Clock::now() + focusQueryTime);
    }

    // Where the clipboard is XWayland's, the compositor hands what we took to
    // Wayland applications after asking us what it offers: a paste posted
    // before that would get the old copy.
    void waitForClipboard(Deadline deadline)
    {
        // Only an X11 clipboard that we own needs the wait; in every other case the paste may go
        // out at once.
        x11::X11Pasteboard* x11Pasteboard = x11Clipboard();
        if (!x11Pasteboard || !x11Pasteboard->ownsSelection())
            return;
        // Polls in 10 ms slices until the compositor has asked for targets, the X11 connection
        // fails, or the deadline passes. Example: a request after 30 ms takes about three slices,
        // then the 20 ms settle.
        while (x11Pasteboard->targetsAskedSinceClaim() == 0 && !x11Pasteboard->hasFailed() &&
               Clock::now() < deadline) {
            pollfd descriptor{x11Pasteboard->fileDescriptor(), POLLIN, 0};
            ::poll(&descriptor, 1, 10);
            x11Pasteboard->processEvents();
        }
        // The compositor sets the Wayland selection once our answer is in.
        if (x11Pasteboard->targetsAskedSinceClaim() > 0)
            std::this_thread::sleep_for(bridgeSettleTime);
    }

    WaylandConnection* connection()
    {
        // Tried once: after a failure the connection stays nullptr and open() is not called again.
        if (!waylandTried) {
            waylandTried = true;
            wayland = WaylandConnection::open(log);
        }
        return wayland.get();
    }
    Portal* portal()
    {
        // Tried once, like connection(); dispatch() resets portalClient after a bus loss and
        // leaves portalTried set, so the portal is not reopened.
        if (!portalTried) {
            portalTried = true;
            portalClient = Portal::open(log);
        }
        return portalClient.get();
    }
    // What XWayland serves, made on first need where there is a display.
    x11::X11Display* x11()
    {
        // There is no tried flag here: while DISPLAY is empty each call returns nullptr, and once
        // it is set the display object is made.
        if (!x11Display && !displayName().empty())
            x11Display = std::make_unique<x11::X11Display>(log, keepsServing);
        return x11Display.get();
    }
    x11::X11KeyEventTap* x11Tap()
    {
        x11::X11Display* d = x11();
        return d ? &d->keyTap() : nullptr;
    }
    // The X11 clipboard, where it serves this desktop.
    x11::X11Pasteboard* x11Clipboard() const
    {
        // A Wayland data-control clipboard takes precedence: the X11 one counts only when there is
        // none and XWayland's pasteboard is connected.
        return !waylandPasteboard && x11Display ? x11Display->connectedPasteboard() : nullptr;
    }
    Pasteboard* clipboard()
    {
        if (!clipboardTried) {
            clipboardTried = true;
            // Data-control is tried only where the compositor announced a manager; otherwise, or
            // if opening fails, the X11 pasteboard is tried.
            if (WaylandConnection* c = connection(); c && c->dataControlManager())
                waylandPasteboard = WaylandPasteboard::open(*c, log);
            if (!waylandPasteboard && !(x11() && x11Display->connectPasteboard()))
                log.write("[Lumeno] ERROR: Lumeno cannot reach the clipboard: the compositor offers no data-control "
                          "protocol and no X11 display is reachable.");
        }
        // The error above is logged once, because clipboardTried stays set whatever the outcome.
        return connectedClipboard();
    }
    Pasteboard* connectedClipboard() const
    {
        if (waylandPasteboard)
            return waylandPasteboard.get();
        return x11Clipboard() ? &x11Display->pasteboard() : nullptr;
    }

    // Members are destroyed in reverse order, so the Wayland pasteboard goes before the connection
    // it was opened on.
    desktop::SystemLog log;
    desktop::FileSettingsStore settings;
    desktop::DBusNotifier notifier;
    const bool keepsServing;
    bool waylandTried = false;
    std::unique_ptr<WaylandConnection> wayland;
    bool portalTried = false;
    std::unique_ptr<Portal> portalClient;
    std::unique_ptr<x11::X11Display> x11Display;
    bool clipboardTried = false;
    std::unique_ptr<WaylandPasteboard> waylandPasteboard;
    std::unique_ptr<FocusedApplication> focus;
    // Built with a reference to the Impl that contains it; it only stores the reference, which
    // makes this safe during construction.
    SessionPasteboard sessionPasteboard{*this};
    // Declared last and so destroyed first among the members, before anything its callbacks reach.
    std::unique_ptr<WaylandKeyEventTap> tap;
};

std::unique_ptr<WaylandDesktop> openWaylandDesktop(const DesktopOptions& options)
{
    return std::make_unique<WaylandDesktop>(options);
}

WaylandDesktop::WaylandDesktop(const DesktopOptions& options) : impl_(std::make_unique<Impl>(options)) {}

WaylandDesktop::~WaylandDesktop()
{
    // The tap lets go of its portal sessions and keyboard before they go.
    impl_->tap.reset();
}

Log& WaylandDesktop::log() { return impl_->log; }
SettingsStore& WaylandDesktop::settings() { return impl_->settings; }
Pasteboard& WaylandDesktop::pasteboard() { return impl_->sessionPasteboard; }
KeyEventTap& WaylandDesktop::keyEventTap() { return *impl_->tap; }
Notifier& WaylandDesktop::notifier() { return impl_->notifier; }

// Lists only sources that are already open; nothing is opened here, and any negative descriptor is
// dropped at the end.
std::vector<int> WaylandDesktop::descriptors()
{
    Impl& p = *impl_;
    std::vector<int> fds;
    if (p.wayland)
        fds.push_back(p.wayland->fileDescriptor());
    if (p.waylandPasteboard)
        fds.push_back(p.waylandPasteboard->transferDescriptor());
    if (p.portalClient)
        fds.push_back(p.portalClient->fileDescriptor());
    if (p.settings.fileDescriptor() >= 0)
        fds.push_back(p.settings.fileDescriptor());
    if (p.x11Display)
        p.x11Display->appendDescriptors(fds);
    std::erase_if(fds, [](int fd) { return fd < 0; });
    return fds;
}

std::optional<std::chrono::milliseconds> WaylandDesktop::timeout()
{
    // The soonest of the tap's, X11's and the portal's timeouts; nullopt when none of them has
    // one. Example: tap 500 ms and portal 200 ms give 200 ms.
    std::optional<std::chrono::milliseconds> soonest = impl_->tap->timeout();
    // A large X11 transfer that stalls is noticed now and then.
    if (impl_->x11Display)
        if (const auto x11 = impl_->x11Display->timeout(); x11 && (!soonest || *x11 < *soonest))
            soonest = x11;
    if (impl_->portalClient)
        if (const auto portal = impl_->portalClient->timeout(); portal && (!soonest || *portal < *soonest))
            soonest = portal;
    return soonest;
}

Desktop::Status WaylandDesktop::dispatch()
{
    Impl& p = *impl_;
    // A lost compositor returns at once, skipping the other sources for this round.
    if (p.wayland && !p.wayland->dispatch())
        return Status::displayLost;
    if (p.waylandPasteboard)
        p.waylandPasteboard->processTransfers();
    // The tap goes before the portal it holds sessions with, and is rebuilt with a portal source
    // that answers nullptr.
    if (p.portalClient && !p.portalClient->process()) {
        p.log.write("[Lumeno] ERROR: The connection to the session bus was lost; the desktop portal is out of reach.");
        p.tap.reset();
        p.portalClient.reset();
        p.makeTap(false);
    }
    p.settings.processEvents();
    // What XWayland serves: the clipboard where it is X11's is this
    // desktop's; the X11 key grab and paste only reach X11 windows, so a
    // lost XWayland costs them alone.
    if (p.x11Display) {
        // A failed X11 clipboard ends the session only when the clipboard is X11's; otherwise only
        // the X11 key grab and paste are lost.
        if (!p.x11Display->processClipboard() && p.x11Clipboard())
            return Status::displayLost;
        p.x11Display->processKeys();
    }
    // Timers run last, after every source has delivered its events.
    p.tap->processTimers();
    return Status::running;
}

bool WaylandDesktop::isDisplayLost()
{
    Impl& p = *impl_;
    // The compositor, or the X11 display where the clipboard is X11's.
    if (p.wayland && p.wayland->hasFailed())
        return true;
    // A lost X11 display matters here only where it serves the clipboard.
    return p.x11Clipboard() && p.x11Display->isDisplayLost();
}

void WaylandDesktop::keepClipboardAfterExit()
{
    Impl& p = *impl_;
    // The paste keyboard is not handed to the child: it would stay on the seat.
    p.tap->releaseKeyboard();
    // Only a pasteboard that is currently serving an item is moved to the background.
    if (p.waylandPasteboard && p.waylandPasteboard->isServing())
        p.waylandPasteboard->serveInBackground();
    if (p.x11Display)
        p.x11Display->keepClipboardAfterExit();
}

// --- What works here ---------------------------------------------------------------

std::vector<Desktop::Route> WaylandDesktop::routes()
{
    Impl& p = *impl_;
    std::vector<Route> routes;
    // Only the first of the intercepted combinations is reported and checked.
    const HotKeyConfiguration configuration = HotKeySettings::load(p.settings);
    const KeyCombination key = GlobalHotKey::interceptedKeys(configuration).front();
    const std::string combination = ShortcutText::describe(key);
    const std::string x11Display = displayName();

    // The trigger.
    if (!p.connection()) {
        // Without a compositor, the trigger depends on whether the X11 tap may grab keys.
        const bool trusted = p.tap->isTrusted();
        routes.push_back({"trigger", trusted ? "X11 key grab of " + combination + " on " + x11Display : "none",
                          trusted ? "the Wayland compositor cannot be reached, and the X11 display lets programs "
                                    "take a key combination"
                                  : p.tap->untrustedReason()});
    } else if (configuration.mode == PasteShortcutMode::overridePasteCommand) {
        routes.push_back({"trigger", "none", overrideModeRefusal(true)});
    } else {
        // The route this process registered, else each tried now.
        std::string refusal;
        // Uses the route this process already registered; otherwise tryPortalShortcut binds one
        // now and may wait up to shortcutAnswerWait, filling refusal when it fails.
        if (p.tap->triggerRoute() == WaylandKeyEventTap::TriggerRoute::portal ||
            p.tap->tryPortalShortcut(key, Clock::now() + WaylandKeyEventTap::shortcutAnswerWait, refusal)) {
            routes.push_back({"trigger", "GlobalShortcuts portal, " + combination,
                              "the desktop bound the shortcut for Lumeno and tells it of every press"});
        } else {
            const auto kind = DesktopShortcut::detect();
            const std::string desktop = DesktopShortcut::name(kind);
            const std::string command = DesktopShortcut::pasteCommand();
            // Example: "The desktop portal could not bind it." becomes "the desktop portal could
            // not bind it", which reads on after the colon below.
            if (!refusal.empty() && refusal.back() == '.')
                refusal.pop_back();
            // "The desktop portal could not ..." reads on after a colon in lower case.
            if (!refusal.empty())
                refusal[0] = char(std::tolower(static_cast<unsigned char>(refusal[0])));
            const std::string noPortal = "no shortcut through the desktop portal: " + refusal;
            // The fallbacks are checked in this order: a shortcut the desktop reports as bound,
            // GNOME or KDE where one can be added, a binding found installed, and then an unknown
            // binding.
            if (const auto bound = DesktopShortcut::boundShortcut(kind))
                routes.push_back({"trigger", desktop + "'s own shortcut " + *bound + " running '" + command + "'",
                                  noPortal + "; " + desktop + "'s shortcut settings run Lumeno"});
            else if (kind == DesktopShortcut::DesktopKind::gnome || kind == DesktopShortcut::DesktopKind::kde)
                routes.push_back({"trigger", "none",
                                  noPortal + ", and no shortcut of " + desktop + "'s own runs Lumeno yet; "
                                  "'lumeno shortcut install' binds " + combination + " to '" + command + "'"});
            else if (DesktopShortcut::isInstalled(kind, key))
                routes.push_back({"trigger", "the desktop's own shortcut running '" + command + "'",
                                  noPortal + "; " + desktop + " binds " + combination + " to lumeno paste"});
            else
                routes.push_back({"trigger", "the desktop's own shortcut running '" + command + "'",
                                  noPortal + "; Lumeno cannot tell whether " + desktop + "'s configuration binds it: "
                                  "'lumeno shortcut install' prints the line"});
        }
    }

    // The clipboard.
    p.clipboard();
    // The clipboard() call above connects first; waylandPasteboard exists only when the connection
    // does, so p.wayland is set here.
    if (p.waylandPasteboard)
        routes.push_back({"clipboard", std::string("Wayland data-control (") + p.wayland->dataControlProtocol()->name + ")",
                          "the compositor lets programs without a window read and write the clipboard"});
    else if (p.x11Clipboard())
        routes.push_back({"clipboard", "X11 CLIPBOARD selection on " + x11Display + " through XWayland",
                          "the compositor offers no data-control protocol; it shares the X11 CLIPBOARD with Wayland "
                          "applications"});
    else
        routes.push_back({"clipboard", "none",
                          "the compositor offers no data-control protocol and no X11 display is reachable"});

    // The paste.
    switch (p.tap->pasteRoute()) {
    case WaylandKeyEventTap::PasteRoute::virtualKeyboard:
        routes.push_back({"paste", "virtual keyboard (zwp_virtual_keyboard_v1) typing Control+V",
                          "the compositor lets programs add a keyboard of their own"});
        break;
    // The reason depends on whether this session's remote-desktop request has already been
    // approved.
    case WaylandKeyEventTap::PasteRoute::remoteDesktop:
        routes.push_back({"paste", "RemoteDesktop portal keyboard typing Control+V",
                          p.tap->isRemoteDesktopReady()
                              ? "the user approved this session's remote-desktop request"
                              : "the compositor offers no virtual keyboard; the desktop asks once per login to "
                                "approve Lumeno's remote-desktop session"});
        break;
    case WaylandKeyEventTap::PasteRoute::x11:
        routes.push_back({"paste", "XTest typing Control+V on " + x11Display,
                          "the compositor offers no virtual keyboard and the desktop portal no remote desktop; this "
                          "reaches only X11 windows (XWayland)"});
        break;
    case WaylandKeyEventTap::PasteRoute::none:
        routes.push_back({"paste", "by hand: Lumeno transforms the clipboard and you press Control+V",
                          "the compositor offers no virtual keyboard, the desktop portal no remote desktop, and no "
                          "X11 display is reachable"});
        break;
    }

    // Which application has the focus, for the excluded applications.
    if (p.connection()) {
        // Made here if no focus query has made it yet, so canTell() can be asked without querying.
        if (!p.focus)
            p.focus = std::make_unique<FocusedApplication>(DesktopShortcut::detect());
        const auto kind = DesktopShortcut::detect();
        // Any desktop kind other than KDE and sway gets the Hyprland label.
        if (p.focus->canTell())
            routes.push_back({"focus", kind == DesktopShortcut::DesktopKind::kde ? "KWin's scripting (the active window)"
                                       : kind == DesktopShortcut::DesktopKind::sway ? "sway's IPC (the focused window)"
                                                                                    : "Hyprland's IPC (the active window)",
                              "the desktop tells which application has the focus, so excluded applications "
                              "(terminals) are recognised"});
        else
            routes.push_back({"focus", x11Display.empty() ? "unknown" : "X11 windows only (XWayland on " + x11Display + ")",
                              p.focus->whyNot()});
    }
    return routes;
}

WaylandDesktop::Readiness WaylandDesktop::readiness()
{
    Impl& p = *impl_;
    Readiness r;
    const auto kind = DesktopShortcut::detect();
    const HotKeyConfiguration configuration = HotKeySettings::load(p.settings);
    const KeyCombination key = GlobalHotKey::interceptedKeys(configuration).front();
    const std::string combination = ShortcutText::describe(key);

    // The same order of checks as routes(), but with no portal binding attempted: only a route
    // already registered counts.
    const bool onWayland = p.connection() != nullptr;
    if (!onWayland) {
        r.trigger = {p.tap->isTrusted(), p.tap->isTrusted() ? "Lumeno takes " + combination + " itself."
                                                            : p.tap->untrustedReason()};
    } else if (configuration.mode == PasteShortcutMode::overridePasteCommand) {
        r.trigger = {false, overrideModeRefusal(true)};
    } else if (p.tap->triggerRoute() == WaylandKeyEventTap::TriggerRoute::portal) {
        r.trigger = {true, "Your desktop passes " + combination + " to Lumeno."};
    } else if (const auto bound = DesktopShortcut::boundShortcut(kind)) {
        r.trigger = {true, "Your desktop runs Lumeno on " + *bound + "."};
    } else if (DesktopShortcut::isInstalled(kind, key)) {
        r.trigger = {true, "Your desktop runs Lumeno on " + combination + "."};
    } else if (kind == DesktopShortcut::DesktopKind::gnome || kind == DesktopShortcut::DesktopKind::kde) {
        r.trigger = {false, "Your desktop needs a shortcut of its own that runs Lumeno on " + combination + "."};
        // A setup button is offered only where Lumeno can add the shortcut itself, on GNOME and
        // KDE.
        r.setUpLabel = "Add the Shortcut";
    } else {
        // Bound in the compositor's configuration, which a program cannot read.
        r.trigger = {false, "Your desktop needs a shortcut of its own that runs Lumeno on " + combination +
                                " ('lumeno shortcut install' prints the line for its configuration)."};
    }

    r.clipboard.works = p.clipboard() != nullptr;
    r.clipboard.text = r.clipboard.works ? "Lumeno can read and write the clipboard."
                                         : "Lumeno cannot reach the clipboard on this desktop.";

    switch (p.tap->pasteRoute()) {
    case WaylandKeyEventTap::PasteRoute::virtualKeyboard:
    case WaylandKeyEventTap::PasteRoute::x11:
        // X11 paste on a Wayland session reaches only X11 windows, so it is reported as working,
        // with a note that elsewhere the user pastes by hand.
        r.paste = {true, p.tap->pasteRoute() == WaylandKeyEventTap::PasteRoute::x11 && onWayland
                             ? "Lumeno can paste into X11 applications; elsewhere press Control+V yourself."
                             : "Lumeno pastes for you."};
        break;
    case WaylandKeyEventTap::PasteRoute::remoteDesktop:
        r.paste = {p.tap->isRemoteDesktopReady(),
                   p.tap->isRemoteDesktopReady() ? "Lumeno pastes for you."
                                                 : "Your desktop asks you once per login to let Lumeno paste."};
        if (!r.paste.works)
            r.setUpLabel = r.setUpLabel.empty() ? "Allow Pasting" : "Add the Shortcut and Allow Pasting";
        break;
    case WaylandKeyEventTap::PasteRoute::none:
        r.paste = {false, "Your desktop lets no program paste: after the shortcut, press Control+V yourself."};
        break;
    }
    return r;
}

std::string WaylandDesktop::setUpMissing()
{
    Impl& p = *impl_;
    std::string outcome;
    const Readiness before = readiness();
    // A shortcut is installed only on Wayland, when no trigger works and the configuration does
    // not override the paste command.
    if (!before.trigger.works && p.connection()) {
        const HotKeyConfiguration configuration = HotKeySettings::load(p.settings);
        if (configuration.mode != PasteShortcutMode::overridePasteCommand)
            outcome = DesktopShortcut::install(DesktopShortcut::detect(),
                                               GlobalHotKey::interceptedKeys(configuration).front(),
                                               DesktopShortcut::pasteCommand())
                          .message;
    }
    if (p.tap->pasteRoute() == WaylandKeyEventTap::PasteRoute::remoteDesktop && !p.tap->isRemoteDesktopReady()) {
        // This starts the remote-desktop request; the user's approval comes later through the
        // portal's events.
        p.tap->preparePaste();
        outcome += std::string(outcome.empty() ? "" : " ") + "Approve the request your desktop shows to let Lumeno paste.";
    }
    // Any install message and the approval request are joined with a space; with neither,
    // everything already works.
    return outcome.empty() ? "Everything Lumeno needs works on this desktop." : outcome;
}

// Forwards to the tap, which picks whichever paste route is in use.
bool WaylandDesktop::preparePaste(Deadline deadline) { return impl_->tap->preparePaste(deadline); }

} // namespace lumeno::platform::wayland
