/*
 * Turns key presses from the tap into the trigger's actions. install gives the tap two callbacks:
 * each press goes through decide and handleEvent, and a switch-off goes to reenable.
 * registerHandler stores the handler and configuration before installing, so retryRegistration and
 * reenable can work from that stored state. installed_ records whether the tap holds an
 * interception, and unregister, also run by the destructor, calls the tap's remove. A handler that
 * throws or returns false lets the press through unchanged; otherwise the decision may post a
 * paste and swallow the press.
 */
#include "LumenoCore/command/GlobalHotKey.h"

#include <exception>
#include <string>

namespace lumeno {

namespace {

// The V key in the settings' key codes; with Control alone it is the plain paste command.
constexpr std::int64_t vKeyCode = 9;
constexpr std::int64_t nonControlModifiers = ModifierFlags::shift | ModifierFlags::super | ModifierFlags::alt;
// Only these four bits take part in matching; every other flag bit of a press is masked off before
// comparing.
constexpr std::int64_t allModifiers = nonControlModifiers | ModifierFlags::control;

// Rethrows the captured exception to read its message; anything not derived from std::exception
// gets a fixed text.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

GlobalHotKey::GlobalHotKey(platform::KeyEventTap& tap, platform::Log& log, std::chrono::milliseconds handlerTimeLimit)
    : tap_(&tap), log_(&log), handlerTimeLimit_(handlerTimeLimit)
{
}

GlobalHotKey::~GlobalHotKey() { unregister(); }

GlobalHotKey::Decision GlobalHotKey::decide(std::int64_t keyCode, std::int64_t flags,
                                            const HotKeyConfiguration& configuration)
{
    // Example: V (9) with flags Control|Shift is not a plain paste, since Shift survives the mask;
    // V with Control plus a bit outside the four modifiers is one.
    const bool isPlainPaste = keyCode == vKeyCode && (flags & allModifiers) == ModifierFlags::control;
    // In override mode only the plain paste runs the handler, and the original press then goes
    // through and does the pasting itself.
    if (configuration.mode == PasteShortcutMode::overridePasteCommand)
        return {.runHandler = isPlainPaste, .postPaste = false, .swallow = false};

    if (keyCode != configuration.keyCode)
        return {};
    // Control is compared on its own, then the other three bits by XOR, where a set bit means only
    // one side has that modifier. Example: configuration Control|Shift against a press with
    // Control|Shift|Alt leaves Alt set, so nothing happens.
    if ((flags & ModifierFlags::control) != (configuration.modifiers & ModifierFlags::control))
        return {};
    if (((flags ^ configuration.modifiers) & nonControlModifiers) != 0)
        return {};
    // A trigger that is itself the paste command goes on and pastes; any
    // other is replaced by one.
    if (isPlainPaste)
        return {.runHandler = true, .postPaste = false, .swallow = false};
    return {.runHandler = true, .postPaste = true, .swallow = true};
}

std::vector<platform::KeyCombination> GlobalHotKey::interceptedKeys(const HotKeyConfiguration& configuration)
{
    if (configuration.mode == PasteShortcutMode::overridePasteCommand)
        return {{vKeyCode, ModifierFlags::control}};
    // The stored modifiers are masked to the four bits, so other bits in the settings never reach
    // the tap.
    return {{configuration.keyCode, configuration.modifiers & allModifiers}};
}

void GlobalHotKey::registerHandler(Handler handler, const HotKeyConfiguration& configuration)
{
    // The old interception is removed first; handler and configuration are stored even when
    // install fails, and retryRegistration relies on that.
    unregister();
    handler_ = std::move(handler);
    configuration_ = configuration;
    if (!install(true))
        return;
    log_->write("[Lumeno] Global hotkey registered (mode=" +
                std::string(PasteShortcutModes::rawValue(configuration_.mode)) + ")");
}

bool GlobalHotKey::retryRegistration()
{
    if (installed_)
        return true;
    // A failure stays silent here, so repeated retries do not repeat the error line in the log.
    if (!install(false))
        return false;
    log_->write("[Lumeno] Global hotkey registered (mode=" +
                std::string(PasteShortcutModes::rawValue(configuration_.mode)) + ")");
    return true;
}

bool GlobalHotKey::install(bool reportFailure)
{
    // Both callbacks capture this, so they must not run after the object is gone; the destructor's
    // unregister removes the interception.
    platform::KeyEventTap::Callbacks callbacks{
        .keyPressed =
            [this](const platform::KeyPress& press) {
                return handleEvent(press) ? platform::KeyEventTap::Disposition::swallow
                                          : platform::KeyEventTap::Disposition::passOn;
            },
        .switchedOff = [this] { reenable(); },
    };
    if (!tap_->install(interceptedKeys(configuration_), std::move(callbacks))) {
        if (reportFailure)
            reportInstallFailure();
        return false;
    }
    installed_ = true;
    return true;
}

// The line says what a user can do about it on this desktop.
void GlobalHotKey::reportInstallFailure()
{
    using Failure = platform::KeyEventTap::InstallFailure;
    std::string reason;
    switch (tap_->lastInstallFailure()) {
    case Failure::keyTaken: reason = "Another program holds the shortcut."; break;
    case Failure::noSuchKey: reason = "The shortcut's key is not on this keyboard."; break;
    case Failure::notBound:
        // No tap was tried: the desktop binds the keys.
        log_->write("[Lumeno] ERROR: " + tap_->untrustedReason());
        return;
    case Failure::notTrusted:
    // If the tap gives an empty reason here, the generic line below is used instead.
    case Failure::none: reason = tap_->untrustedReason(); break;
    }
    if (reason.empty())
        reason = "The key interception could not be installed.";
    log_->write("[Lumeno] ERROR: Failed to create event tap. " + reason);
}

void GlobalHotKey::unregister()
{
    if (!installed_)
        return;
    tap_->remove();
    installed_ = false;
}

bool GlobalHotKey::pasteNow() { return simulatePaste(); }

void GlobalHotKey::reenable()
{
    if (!installed_)
        return;
    // When the tap cannot be switched back on, it is removed and installed_ is cleared, so that
    // retryRegistration can install it again.
    if (tap_->enable()) {
        log_->write("[Lumeno] Event tap re-enabled");
        return;
    }
    tap_->remove();
    installed_ = false;
    reportInstallFailure();
}

bool GlobalHotKey::handleEvent(const platform::KeyPress& press)
{
    const Decision decision = decide(press.keyCode, press.flags, configuration_);
    if (!decision.runHandler)
        return false;
    if (handler_) {
        bool goOn = false;
        // A throwing handler counts as false: the press is passed on, and no paste is posted.
        try {
            goOn = handler_(platform::Clock::now() + handlerTimeLimit_);
        } catch (...) {
            log_->write("[Lumeno] ERROR: The transform failed (" + describe(std::current_exception()) +
                        "); the key press was passed on unchanged");
        }
        if (!goOn)
            return false;
    }
    // The paste is posted while the original press is still held, and the swallowed press is then
    // replaced by it.
    if (decision.postPaste)
        simulatePaste();
    return decision.swallow;
}

bool GlobalHotKey::simulatePaste()
{
    if (tap_->postPaste()) {
        log_->write("[Lumeno] Simulated Ctrl+V paste");
        return true;
    }
    log_->write("[Lumeno] ERROR: Failed to create paste events");
    // onPasteFailed is optional; if it is unset, the failure is only logged.
    if (onPasteFailed)
        onPasteFailed();
    return false;
}

} // namespace lumeno
