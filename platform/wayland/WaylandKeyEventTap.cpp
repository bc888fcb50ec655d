/*
 * Sets up the paste trigger and sends the paste keystrokes on a Wayland session, and hands every
 * call to the X11 tap when sources_.wayland is false. install checks the combination, then tries
 * the GlobalShortcuts portal through bindThroughPortal and falls back to useDesktopShortcut. The
 * portal's callbacks drive activated and deactivated, which forward the press to keyPressed and
 * may release a deferred paste. postPaste asks pasteRoute on each call whether to use a virtual
 * keyboard, the RemoteDesktop session typing keysyms, or X11. A deferred remote paste needs the
 * owner to honour timeout() and call processTimers(), and the portal sessions outlive remove()
 * until destruction.
 */
#include "platform/wayland/WaylandKeyEventTap.h"

#include "platform/desktops/DesktopShortcut.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "platform/wayland/Portal.h"
#include "platform/desktops/ShortcutText.h"
#include "platform/wayland/VirtualKeyboard.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/x11/X11KeyEventTap.h"

#include <algorithm>

namespace lumeno::platform::wayland {

namespace DesktopShortcut = desktops::DesktopShortcut;
namespace ShortcutText = desktops::ShortcutText;

namespace {

// bindThroughPortal and tryPortalShortcut both use this id, so a test binding names the same
// shortcut as the real one.
constexpr const char* shortcutId = "transform-and-paste";
constexpr const char* shortcutDescription = "Transform the clipboard into clean Markdown and paste it";
constexpr std::uint32_t controlKeysym = 0xffe3;  // Control_L
constexpr std::uint32_t vKeysym = 0x76;          // v
constexpr std::int64_t vKeyCode = 9;
// The four key events of a paste, each answered before the next is sent.
constexpr auto keyTypingTime = std::chrono::milliseconds(500);
// How long a paste waits for Wayland applications to be offered our item.
constexpr auto clipboardWait = std::chrono::milliseconds(300);

// True when the key code is vKeyCode and, among the modifier bits the mask keeps, control is the
// only one set; bits outside the mask do not count.
bool isPlainPaste(const KeyCombination& key)
{
    return key.keyCode == vKeyCode && (key.modifiers & 0x1E0000) == ModifierFlags::control;
}

} // namespace

// Each member of sources_ is an accessor called on every use; callers test the accessor before
// calling it, and the call may still yield null.
WaylandKeyEventTap::WaylandKeyEventTap(Log& log, Sources sources) : log_(log), sources_(std::move(sources)) {}

WaylandKeyEventTap::~WaylandKeyEventTap()
{
    // remove() runs first so that a closed callback reached while the sessions close finds the tap
    // disarmed and calls no switchedOff.
    remove();
    Portal* portal = sources_.portal ? sources_.portal() : nullptr;
    if (portal) {
        if (shortcutSession_)
            portal->closeSession(shortcutSession_);
        if (remoteSession_)
            portal->closeSession(remoteSession_);
    }
}

// Every public method branches on this flag; when it is false, the X11 tap does all the work.
bool WaylandKeyEventTap::onWayland() { return sources_.wayland; }

// Only a line equal to the last one reported is dropped; any other line in between lets it be
// logged again.
void WaylandKeyEventTap::report(const std::string& line)
{
    // A failure that repeats on every registration is logged once.
    if (line == lastReport_)
        return;
    lastReport_ = line;
    log_.write(line);
}

// On Wayland nothing is checked here and the answer is true; a trigger that could not be bound
// shows up instead through untrustedReason.
bool WaylandKeyEventTap::isTrusted()
{
    if (!onWayland()) {
        x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
        return x11 && x11->isTrusted();
    }
    return true;
}

std::string WaylandKeyEventTap::untrustedReason()
{
    if (!onWayland()) {
        x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
        return x11 ? x11->untrustedReason() : "No Wayland compositor and no X11 display can be reached.";
    }
    // Only the notBound failure gives a reason; after keyTaken or noSuchKey this is empty,
    // although triggerDetail_ holds their message.
    return failure_ == InstallFailure::notBound ? triggerDetail_ : std::string();
}

bool WaylandKeyEventTap::install(const std::vector<KeyCombination>& keys, Callbacks callbacks)
{
    // Disarms the previous registration but keeps its portal session, which bindThroughPortal may
    // reuse.
    remove();
    failure_ = InstallFailure::none;
    if (!onWayland()) {
        x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
        const bool installed = x11 && x11->install(keys, std::move(callbacks));
        // Without an X11 tap the failure is reported as notTrusted.
        failure_ = x11 ? x11->lastInstallFailure() : InstallFailure::notTrusted;
        triggerRoute_ = installed ? TriggerRoute::x11 : TriggerRoute::none;
        return installed;
    }
    // An empty key list is refused the same way as Control+V, with the same message.
    if (keys.empty() || std::any_of(keys.begin(), keys.end(), isPlainPaste)) {
        failure_ = InstallFailure::keyTaken;
        triggerRoute_ = TriggerRoute::none;
        triggerDetail_ = "Wayland lets no program take Control+V on its way to the focused application, so override "
                         "mode works only on X11; switch to the special shortcut.";
        report("[Lumeno] ERROR: " + triggerDetail_);
        return false;
    }
    // Only the first combination is offered to the desktop; the rest are stored in keys_ but bind
    // nothing.
    const std::optional<std::string> trigger = ShortcutText::portalTrigger(keys.front());
    if (!trigger) {
        failure_ = InstallFailure::noSuchKey;
        triggerRoute_ = TriggerRoute::none;
        triggerDetail_ = ShortcutText::describe(keys.front()) +
                         " cannot be offered to the desktop as a shortcut; choose a letter, digit or function key.";
        report("[Lumeno] ERROR: " + triggerDetail_);
        return false;
    }
    keys_ = keys;
    callbacks_ = std::move(callbacks);
    // Armed before binding, so the portal's outcome and activation callbacks that arrive during
    // the wait are acted on.
    armed_ = true;
    // Cleared so that a failure after this point is logged even when it repeats the last one.
    lastReport_.clear();
    // The remote-desktop approval, where the paste needs it, is asked for
    // now, at start, rather than at the first paste (the desktop may show a
    // dialog), whichever way the trigger comes.
    if (pasteRoute() == PasteRoute::remoteDesktop)
        preparePaste();
    // Falls through to the desktop's own shortcut when the portal is missing, when it refused
    // within the wait, or when it had already refused these keys.
    if (bindThroughPortal(keys, *trigger))
        return true;
    return useDesktopShortcut(keys.front());
}

// The portal's way: true when the desktop bound the shortcut, or has not
// answered yet (its answer may still refuse it; then the desktop's own
// shortcut is what is left, said in the log).
bool WaylandKeyEventTap::bindThroughPortal(const std::vector<KeyCombination>& keys, const std::string& trigger)
{
    Portal* portal = sources_.portal ? sources_.portal() : nullptr;
    // A combination the portal refused once is not asked for again until the keys change.
    if (!portal || !portal->offers(Portal::globalShortcutsInterface) || refusedKeys_ == keys)
        return false;
    // The same keys on a live session that was not refused need no new request, which is what a
    // re-registration after a settings change hits.
    if (shortcutSession_ && boundKeys_ == keys && shortcutState_ != ShortcutState::refused) {
        triggerRoute_ = TriggerRoute::portal;
        return true;
    }
    // A session bound to other keys is closed before the new request.
    if (shortcutSession_)
        portal->closeSession(shortcutSession_);
    boundKeys_ = keys;
    shortcutState_ = ShortcutState::binding;
    const std::string described = ShortcutText::describe(keys.front());
    shortcutSession_ = portal->bindShortcut(
        {shortcutId, shortcutDescription, trigger},
        {.activated = [this] { activated(); },
         .deactivated = [this] { deactivated(); },
         .outcome =
             [this, described](bool bound, const std::string& detail) {
                 // True only when the answer comes after the wait ended with the request still
                 // pending and the portal route chosen, so install has already returned true; a
                 // refusal then switches to the desktop's own shortcut.
                 const bool late = shortcutState_ == ShortcutState::binding && triggerRoute_ == TriggerRoute::portal;
                 shortcutState_ = bound ? ShortcutState::bound : ShortcutState::refused;
                 if (bound) {
                     triggerDetail_ = "The desktop bound the shortcut " + described + " for Lumeno.";
                     log_.write("[Lumeno] The desktop bound the shortcut " + described + ".");
                     return;
                 }
                 // Remembered so that the next install with the same keys skips the portal.
                 refusedKeys_ = boundKeys_;
                 report("[Lumeno] ERROR: The desktop portal did not bind the shortcut " + described + ": " + detail);
                 // Refused after registering went on: the desktop's own
                 // shortcut is what is left.
                 if (late && armed_ && !keys_.empty())
                     useDesktopShortcut(keys_.front());
             },
         .closed =
             [this] {
                 // Forgets the session so that the next install binds anew; switchedOff tells an
                 // armed owner that the trigger is gone.
                 shortcutSession_ = 0;
                 boundKeys_.clear();
                 shortcutState_ = ShortcutState::none;
                 if (armed_ && callbacks_.switchedOff)
                     callbacks_.switchedOff();
             }});
    // The predicate reads state that only the outcome callback sets, so waitUntil has to run the
    // portal's callbacks for the wait to end before shortcutAnswerWait.
    portal->waitUntil(Clock::now() + shortcutAnswerWait, [this] { return shortcutState_ != ShortcutState::binding; });
    if (shortcutState_ == ShortcutState::refused)
        return false;
    triggerRoute_ = TriggerRoute::portal;
    // Still unanswered at the end of the wait: the portal route is kept and the detail says the
    // answer is pending.
    if (shortcutState_ == ShortcutState::binding)
        triggerDetail_ = "The desktop has not yet answered Lumeno's request to bind " + described + ".";
    return true;
}

// The desktop's own shortcut settings run `lumeno paste`, which reaches this
// process; nothing to watch here. Fails (notBound) where the desktop can tell
// that no such shortcut is bound.
bool WaylandKeyEventTap::useDesktopShortcut(const KeyCombination& key)
{
    const DesktopShortcut::DesktopKind kind = DesktopShortcut::detect();
    const std::string desktop = DesktopShortcut::name(kind);
    const std::string command = DesktopShortcut::pasteCommand();
    triggerRoute_ = TriggerRoute::desktopShortcut;
    // When the desktop reports a shortcut running the paste command, the trigger counts as set.
    if (const auto bound = DesktopShortcut::boundShortcut(kind)) {
        triggerDetail_ = desktop + " runs '" + command + "' on " + *bound + ".";
        log_.write("[Lumeno] " + triggerDetail_ + " Lumeno answers it.");
        return true;
    }
    const std::string described = ShortcutText::describe(key);
    // On these two desktop kinds a missing binding can be told apart, so it is a notBound failure;
    // on any other kind the binding is assumed and the call returns true.
    if (kind == DesktopShortcut::DesktopKind::gnome || kind == DesktopShortcut::DesktopKind::kde) {
        failure_ = InstallFailure::notBound;
        triggerDetail_ = desktop + " binds no global shortcut for programs, and no shortcut of its own runs Lumeno "
                                   "yet: run 'lumeno shortcut install' (or use the setup guide) to bind " +
                         described + " to '" + command + "'.";
        report("[Lumeno] ERROR: " + triggerDetail_);
        return false;
    }
    triggerDetail_ = "On " + desktop + ", " + described + " is a binding of its own configuration that runs '" +
                     command + "' ('lumeno shortcut install' prints the line); Lumeno cannot tell whether it is there.";
    log_.write("[Lumeno] " + triggerDetail_ + " Lumeno answers it.");
    return true;
}

// A one-off test binding, separate from shortcutSession_: the session is closed right after the
// answer or the deadline, and process() runs once more to handle the close. detail is overwritten
// with the reason.
bool WaylandKeyEventTap::tryPortalShortcut(const KeyCombination& key, Deadline deadline, std::string& detail)
{
    Portal* portal = sources_.portal ? sources_.portal() : nullptr;
    const std::optional<std::string> trigger = ShortcutText::portalTrigger(key);
    if (!portal || !portal->offers(Portal::globalShortcutsInterface)) {
        detail = "the desktop portal offers no GlobalShortcuts interface";
        return false;
    }
    if (!trigger) {
        detail = ShortcutText::describe(key) + " cannot be offered to the desktop as a shortcut";
        return false;
    }
    std::optional<bool> outcome;
    const int session = portal->bindShortcut({shortcutId, shortcutDescription, *trigger},
                                             {.activated = {},
                                              .deactivated = {},
                                              .outcome =
                                                  [&](bool bound, const std::string& why) {
                                                      outcome = bound;
                                                      detail = why;
                                                  },
                                              .closed = {}});
    portal->waitUntil(deadline, [&] { return outcome.has_value(); });
    portal->closeSession(session);
    portal->process();
    // The deadline passed without an answer: the result is false with this reason.
    if (!outcome)
        detail = "the desktop portal did not answer the request to bind it";
    return outcome.value_or(false);
}

bool WaylandKeyEventTap::enable()
{
    if (!onWayland()) {
        x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
        return x11 && x11->enable();
    }
    // Nothing is registered since the last remove, so there is nothing to re-enable.
    if (keys_.empty())
        return false;
    // Copies, because install begins with remove(), which clears keys_ and callbacks_.
    auto keys = keys_;
    auto callbacks = callbacks_;
    return install(keys, std::move(callbacks));
}

void WaylandKeyEventTap::remove()
{
    if (!onWayland()) {
        if (x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr)
            x11->remove();
        return;
    }
    // The portal session stays: a registration that follows with the same
    // combination (any settings change re-registers) needs no new binding.
    armed_ = false;
    keys_.clear();
    callbacks_ = {};
}

void WaylandKeyEventTap::activated()
{
    // Set even while disarmed, so that postPaste knows whether the key is still down.
    triggerHeld_ = true;
    if (!armed_ || keys_.empty() || !callbacks_.keyPressed)
        return;
    // A copy: the callback may register anew and so replace callbacks_.
    const auto keyPressed = callbacks_.keyPressed;
    // The reported press is always the first registered combination, whatever the portal
    // activated.
    keyPressed(KeyPress{keys_.front().keyCode, keys_.front().modifiers});
}

void WaylandKeyEventTap::deactivated()
{
    triggerHeld_ = false;
    // Releasing the trigger sends a deferred paste at once rather than at pasteDue_.
    if (pastePending_) {
        pastePending_ = false;
        pasteRemotely();
    }
}

std::optional<std::chrono::milliseconds> WaylandKeyEventTap::timeout() const
{
    if (!pastePending_)
        return std::nullopt;
    // Rounds the time left up to whole milliseconds and never goes below zero: 120.3 ms left gives
    // 121, and a past deadline gives 0; nullopt means no timer.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(pasteDue_ - Clock::now()));
}

void WaylandKeyEventTap::processTimers()
{
    // The release never came by pasteDue_: paste anyway and treat the trigger as released.
    if (pastePending_ && Clock::now() >= pasteDue_) {
        pastePending_ = false;
        triggerHeld_ = false;
        pasteRemotely();
    }
}

// --- The paste -------------------------------------------------------------------

VirtualKeyboard* WaylandKeyEventTap::virtualKeyboard()
{
    // Opened once; a failed open is not retried until releaseKeyboard resets keyboardTried_.
    if (!keyboard_ && !keyboardTried_) {
        keyboardTried_ = true;
        if (WaylandConnection* wayland = sources_.connection ? sources_.connection() : nullptr) {
            keyboard_ = VirtualKeyboard::open(*wayland, log_);
            // The compositor learns the keymap before the first key.
            if (keyboard_)
                wayland->roundtrip(Clock::now() + std::chrono::seconds(1));
        }
    }
    return keyboard_.get();
}

void WaylandKeyEventTap::releaseKeyboard()
{
    // Drops the keyboard and lets the next virtualKeyboard() call open it again.
    keyboard_.reset();
    keyboardTried_ = false;
}

WaylandKeyEventTap::PasteRoute WaylandKeyEventTap::pasteRoute()
{
    x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
    const bool hasX11 = x11 && x11->isTrusted();
    // Off Wayland only X11 can paste, and only when the X11 tap reports isTrusted.
    if (!onWayland())
        return hasX11 ? PasteRoute::x11 : PasteRoute::none;
    WaylandConnection* wayland = sources_.connection ? sources_.connection() : nullptr;
    // The order is virtual keyboard, then RemoteDesktop unless refused, then X11; it is worked out
    // afresh on every call, so a refusal changes the route the next time.
    if (wayland && wayland->virtualKeyboardManager() && wayland->seat())
        return PasteRoute::virtualKeyboard;
    Portal* portal = sources_.portal ? sources_.portal() : nullptr;
    if (portal && portal->offers(Portal::remoteDesktopInterface) && remoteState_ != RemoteState::refused)
        return PasteRoute::remoteDesktop;
    return hasX11 ? PasteRoute::x11 : PasteRoute::none;
}

bool WaylandKeyEventTap::preparePaste(std::optional<Deadline> deadline)
{
    // Without a deadline the remote request is only started and the result is true only if the
    // session is already approved, so install does not block on the desktop's dialog.
    switch (pasteRoute()) {
    case PasteRoute::virtualKeyboard: return virtualKeyboard() != nullptr;
    case PasteRoute::x11: return true;
    case PasteRoute::none: return false;
    case PasteRoute::remoteDesktop: break;
    }
    Portal* portal = sources_.portal();
    // Only one request runs at a time; a starting or approved session is left alone, and a refused
    // one never reaches here because pasteRoute skips it.
    if (remoteState_ == RemoteState::none) {
        remoteState_ = RemoteState::starting;
        remoteSession_ = portal->startRemoteDesktop(
            [this](bool approved, const std::string& detail) {
                remoteState_ = approved ? RemoteState::ready : RemoteState::refused;
                remoteRefusal_ = detail;
                if (approved)
                    log_.write("[Lumeno] The remote-desktop session is approved: Lumeno can paste.");
                else
                    report("[Lumeno] ERROR: Lumeno cannot paste for you: " + detail);
            },
            [this] {
                // The desktop closed the session: the next preparePaste starts a new request.
                remoteState_ = RemoteState::none;
                remoteSession_ = 0;
                log_.write("[Lumeno] The desktop ended the remote-desktop session; the next paste asks for it again.");
            });
    }
    if (deadline)
        portal->waitUntil(*deadline, [this] { return remoteState_ != RemoteState::starting; });
    return remoteState_ == RemoteState::ready;
}

bool WaylandKeyEventTap::pasteRemotely()
{
    Portal* portal = sources_.portal ? sources_.portal() : nullptr;
    // Waits up to clipboardWait for Wayland applications to be offered the clipboard before
    // typing, so the paste does not pick up older content.
    if (sources_.waitForClipboard)
        sources_.waitForClipboard(Clock::now() + clipboardWait);
    // Presses Control, then v, and releases them in reverse order, all within keyTypingTime;
    // without a portal nothing is sent and the result is false.
    const bool sent = portal && portal->typeKeysyms(remoteSession_,
                                                    {{controlKeysym, true},
                                                     {vKeysym, true},
                                                     {vKeysym, false},
                                                     {controlKeysym, false}},
                                                    Clock::now() + keyTypingTime);
    if (portal)
        portal->process();
    return sent;
}

bool WaylandKeyEventTap::postPaste()
{
    x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
    if (!onWayland())
        return x11 && x11->postPaste();
    switch (pasteRoute()) {
    case PasteRoute::virtualKeyboard:
        if (VirtualKeyboard* keyboard = virtualKeyboard())
            return keyboard->paste();
        break;
    case PasteRoute::remoteDesktop:
        // Not approved yet: the request is started or left running, and this paste fails so that
        // the user pastes by hand.
        if (remoteState_ != RemoteState::ready) {
            preparePaste();
            report("[Lumeno] ERROR: Lumeno can paste once its remote-desktop request is approved; paste with "
                   "Control+V this time.");
            return false;
        }
        // The paste waits until the user lets go of the trigger.
        if (triggerHeld_) {
            // Returns true before anything is typed; the keys go out on release in deactivated, or
            // at pasteDue_ through processTimers.
            pastePending_ = true;
            pasteDue_ = Clock::now() + releaseWait;
            return true;
        }
        return pasteRemotely();
    case PasteRoute::x11:
        // On Wayland the X11 route posts only when an X11 window has the focus, that is, when the
        // X11 tap sees a focused window class.
        if (!x11->focusedWindowClasses().empty())
            return x11->postPaste();
        report("[Lumeno] ERROR: Lumeno can paste only into X11 windows on this desktop; paste with Control+V.");
        return false;
    case PasteRoute::none:
        break;
    }
    report("[Lumeno] ERROR: This desktop lets Lumeno post no paste; the clipboard is ready, paste with Control+V.");
    return false;
}

std::vector<std::string> WaylandKeyEventTap::focusedWindowClasses()
{
    // The Wayland source is asked first; an empty answer falls back to the X11 tap's view of the
    // focus.
    if (onWayland() && sources_.focusedApplication)
        if (std::vector<std::string> names = sources_.focusedApplication(); !names.empty())
            return names;
    x11::X11KeyEventTap* x11 = sources_.x11 ? sources_.x11() : nullptr;
    return x11 && x11->isTrusted() ? x11->focusedWindowClasses() : std::vector<std::string>{};
}

} // namespace lumeno::platform::wayland
