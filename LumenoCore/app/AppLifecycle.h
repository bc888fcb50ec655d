// What the running application does without any window: at start it checks
// that it may intercept keys (and polls once a second until it may),
// registers the transform as the trigger's handler, registers it again on
// every change of the settings, and, while another program holds the
// shortcut, tries again every few seconds. Driven by the daemon and the tray,
// whose event loops run its timers.
#pragma once

#include "LumenoCore/command/GlobalHotKey.h"
#include "LumenoCore/Platform.h"
#include "LumenoCore/command/TransformRunner.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumeno {

class AppLifecycle {
public:
    static constexpr std::chrono::seconds trustPollInterval{1};
    static constexpr std::chrono::seconds registrationRetryInterval{3};

    AppLifecycle(platform::SettingsStore& settings, platform::Log& log, GlobalHotKey& hotKey,
                 platform::KeyEventTap& tap, TransformRunner& runner);
    ~AppLifecycle();
    AppLifecycle(const AppLifecycle&) = delete;
    AppLifecycle& operator=(const AppLifecycle&) = delete;

    // The launch: log, check trust, register, watch the settings.
    void start();
    bool isWaitingForTrust() const { return waitingForTrust_; }
    // One poll: once trusted, registers again and stops waiting.
    void pollTrust();
    // Registers the trigger with the configuration now in the settings.
    void registerGlobalHotKey();

    // When the next trust poll or registration retry is due; nothing while
    // neither is (the owner's loop then needs no timer).
    std::optional<platform::Deadline> nextTimer() const;
    // Runs the polls and retries due at `now`.
    void runTimers(platform::Deadline now = platform::Clock::now());

    // One sentence for a user while the shortcut does not work; empty while
    // it is registered.
    std::string triggerProblem() const;
    // Whether another program holds the configured combination (and the
    // registration is being tried again).
    bool isShortcutTaken() const { return retrying_; }
    // Trust or registration changed.
    std::function<void()> onStateChanged;

private:
    void requestAccessibility();
    void observeSettingsChanges();
    void noteRegistration();
    void stateChanged();

    platform::SettingsStore& settings_;
    platform::Log& log_;
    GlobalHotKey& hotKey_;
    platform::KeyEventTap& tap_;
    TransformRunner& runner_;
    bool waitingForTrust_ = false;
    platform::Deadline nextTrustPoll_{};
    bool retrying_ = false;
    platform::Deadline nextRetry_{};
    int settingsObserver_ = 0;
};

} // namespace lumeno
