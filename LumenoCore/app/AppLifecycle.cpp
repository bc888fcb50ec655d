/*
 * Keeps the trigger working for as long as the application runs. start() logs, checks input
 * access, registers the hotkey and subscribes to settings changes. The trust poll and the
 * registration retry are kept as deadlines: the owner's loop asks nextTimer() when to wake and
 * then calls runTimers(). That call registers again once access appears, and keeps retrying while
 * the key is taken. Every registration ends in noteRegistration, which decides whether retrying
 * goes on and notifies onStateChanged.
 */
#include "LumenoCore/app/AppLifecycle.h"

#include "LumenoCore/command/HotKeySettings.h"
#include "LumenoCore/command/KeyNames.h"

namespace lumeno {

AppLifecycle::AppLifecycle(platform::SettingsStore& settings, platform::Log& log, GlobalHotKey& hotKey,
                           platform::KeyEventTap& tap, TransformRunner& runner)
    : settings_(settings), log_(log), hotKey_(hotKey), tap_(tap), runner_(runner)
{
}

AppLifecycle::~AppLifecycle()
{
    // settingsObserver_ stays 0 until start() adds an observer. Removing it here stops the store
    // from calling into a destroyed object.
    if (settingsObserver_)
        settings_.removeObserver(settingsObserver_);
}

void AppLifecycle::start()
{
    log_.write("[Lumeno] App launched");
    // Registration is tried even when access is missing. In that case pollTrust registers again
    // once the tap reports that it is trusted.
    requestAccessibility();
    registerGlobalHotKey();
    observeSettingsChanges();
}

// On Linux the trust is the input access of the display system: an X11
// display with XTEST, or on Wayland the compositor's protocols and portals.
void AppLifecycle::requestAccessibility()
{
    const bool trusted = tap_.isTrusted();
    log_.write(std::string("[Lumeno] Input access available: ") + (trusted ? "true" : "false"));
    if (trusted)
        return;
    log_.write("[Lumeno] Waiting for input access...");
    waitingForTrust_ = true;
    nextTrustPoll_ = platform::Clock::now() + trustPollInterval;
}

void AppLifecycle::pollTrust()
{
    // isTrusted is only asked while waiting. Once access is found, waiting stops for good.
    if (!waitingForTrust_ || !tap_.isTrusted())
        return;
    log_.write("[Lumeno] Input access available \xE2\x80\x94 registering hotkey");
    waitingForTrust_ = false;
    registerGlobalHotKey();
}

void AppLifecycle::registerGlobalHotKey()
{
    const HotKeyConfiguration configuration = HotKeySettings::load(settings_);
    log_.write("[Lumeno] Registering hotkey mode=" + std::string(PasteShortcutModes::rawValue(configuration.mode)));
    // The handler captures this and passes each trigger's deadline to the runner.
    hotKey_.registerHandler([this](platform::Deadline deadline) { return runner_.runForTrigger(deadline); },
                            configuration);
    noteRegistration();
}

// While another program holds the combination, the registration is tried
// again every few seconds, and said once.
void AppLifecycle::noteRegistration()
{
    // Only a keyTaken failure starts retries. noSuchKey, notBound, notTrusted and a successful
    // registration all leave retrying_ false.
    const bool taken = !hotKey_.isRegistered()
                       && tap_.lastInstallFailure() == platform::KeyEventTap::InstallFailure::keyTaken;
    // The message is logged only on the change into retrying. Later re-registrations that hit the
    // same taken key stay silent.
    if (taken && !retrying_)
        log_.write("[Lumeno] Trying again every " + std::to_string(registrationRetryInterval.count())
                   + " seconds until the shortcut is free");
    // Each taken registration pushes the next retry three seconds past now.
    if (taken)
        nextRetry_ = platform::Clock::now() + registrationRetryInterval;
    retrying_ = taken;
    stateChanged();
}

std::optional<platform::Deadline> AppLifecycle::nextTimer() const
{
    std::optional<platform::Deadline> next;
    if (waitingForTrust_)
        next = nextTrustPoll_;
    // The earlier of the two deadlines wins: a poll due at now+1s and a retry due at now+3s give
    // now+1s.
    if (retrying_ && (!next || nextRetry_ < *next))
        next = nextRetry_;
    return next;
}

void AppLifecycle::runTimers(platform::Deadline now)
{
    if (waitingForTrust_ && now >= nextTrustPoll_) {
        // The next deadline is counted from now, not from the missed one, so a loop that wakes
        // late fires once instead of catching up.
        nextTrustPoll_ = now + trustPollInterval;
        pollTrust();
    }
    if (retrying_ && now >= nextRetry_) {
        nextRetry_ = now + registrationRetryInterval;
        // On success retrying stops and observers hear of it. On failure the next attempt is three
        // seconds later.
        if (hotKey_.retryRegistration()) {
            retrying_ = false;
            stateChanged();
        }
    }
}

std::string AppLifecycle::triggerProblem() const
{
    if (hotKey_.isRegistered())
        return {};
    if (waitingForTrust_) {
        const std::string reason = tap_.untrustedReason();
        return reason.empty() ? "Lumeno is waiting for access to the keyboard." : reason;
    }
    const HotKeyConfiguration configuration = HotKeySettings::load(settings_);
    // In override mode the text is always Ctrl+V, whatever key code is stored.
    const std::string shortcut = configuration.mode == PasteShortcutMode::overridePasteCommand
                                     ? std::string("Ctrl+V")
                                     : KeyNames::shortcutText({configuration.keyCode, configuration.modifiers});
    switch (tap_.lastInstallFailure()) {
    case platform::KeyEventTap::InstallFailure::keyTaken:
        return "Another program uses " + shortcut + " as a shortcut; Lumeno takes it as soon as it is free.";
    case platform::KeyEventTap::InstallFailure::noSuchKey:
        return "The key of " + shortcut + " is not on this keyboard; choose another shortcut.";
    case platform::KeyEventTap::InstallFailure::notBound:
    case platform::KeyEventTap::InstallFailure::notTrusted:
    case platform::KeyEventTap::InstallFailure::none:
        break;
    }
    // For notBound, notTrusted and none, the tap's own reason is used when it gives one.
    const std::string reason = tap_.untrustedReason();
    return reason.empty() ? "The shortcut " + shortcut + " could not be registered." : reason;
}

void AppLifecycle::observeSettingsChanges()
{
    if (settingsObserver_)
        settings_.removeObserver(settingsObserver_);
    // Any change to the store registers the hotkey again, even a change to an unrelated key.
    // Removing the old observer first keeps a second call from adding a second one.
    settingsObserver_ = settings_.addObserver([this] { registerGlobalHotKey(); });
}

void AppLifecycle::stateChanged()
{
    if (onStateChanged)
        onStateChanged();
}

} // namespace lumeno
