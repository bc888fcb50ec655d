// The application's backend over the desktop session: the session's event
// sources become socket notifiers and a timer of the Qt event loop, and
// everything the views ask goes to the session (the settings, trust,
// autostart, starting the installed program) or to the window picker.
#pragma once

#include "platform/DesktopSession.h"
#include "Lumeno/TrayBackend.h"
#include "platform/WindowPicker.h"

#include <QTimer>

#include <map>
#include <memory>

class QSocketNotifier;

namespace lumeno {

class SessionBackend : public TrayBackend {
public:
    // Needs the application object: it hooks into its event loop.
    explicit SessionBackend(std::unique_ptr<platform::DesktopSession> session);
    ~SessionBackend() override;

    // Logs, once, that the display connection is gone: the session's or Qt's
    // own, whichever notices first.
    void reportDisplayLost();
    // The same, when the session finds its connection gone now: for the
    // process's end that Qt brings about when its own connection breaks.
    void reportDisplayLostIfGone();

    void start() override;
    platform::SettingsStore& settings() override { return session_->settings(); }
    std::string settingsLocation() override;
    std::string settingsProblem() override;
    bool isTrusted() override { return session_->isTrusted(); }
    std::string untrustedReason() override { return session_->untrustedReason(); }
    bool isWaylandSession() override;
    Readiness readiness() override;
    std::string setUpMissing() override { return session_->setUpMissing(); }
    std::string overrideModeRefusal() override;
    ShortcutChange changeShortcut(const KeyNames::Shortcut& shortcut) override;
    TrustGap trustGap() override;
    std::string triggerProblem() override { return session_->triggerProblem(); }
    void transformFromMenu(std::function<void(const std::string&, bool)> done) override
    {
        session_->transformFromMenu(std::move(done));
    }
    bool isTransforming() override { return session_->isTransforming(); }
    void pasteNow() override { session_->pasteNow(); }
    bool canRestore() override { return session_->canRestore(); }
    std::string restoreOriginal() override { return session_->restoreOriginal().statusText; }
    std::vector<std::string> focusedWindowClasses() override { return session_->focusedWindowClasses(); }
    bool canPickWindow() override;
    void pickWindow(std::function<void(const PickedWindow&)> done) override;
    void cancelWindowPick() override;
    std::vector<std::string> runningApplications() override;
    bool hasSystemTray() override;
    bool isInstalled() override;
    std::string installedProgram() override;
    bool relaunchInstalled() override;
    bool startsAtLogin() override { return session_->startsAtLogin(); }
    bool setStartsAtLogin(bool on, std::string& error) override;

private:
    void dispatch();
    void watch();

    std::unique_ptr<platform::DesktopSession> session_;
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
    QTimer timer_;
    // A window pick in progress.
    std::unique_ptr<platform::WindowPicker> picker_;
    std::unique_ptr<QSocketNotifier> pickNotifier_;
    std::function<void(const PickedWindow&)> pickDone_;
    bool dispatching_ = false;
    bool lost_ = false;
};

} // namespace lumeno
