// The application: the tray icon with its menu (or the window standing in for
// it), the settings, about and onboarding windows, one of each, and the
// delegate that starts everything in order.
#pragma once

#include "Lumeno/MenuBarView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QSystemTrayIcon;

namespace lumeno {

class TrayBackend;

class AppDelegate : public QObject {
public:
    // Half a second after a launch with the guide not yet completed, it opens.
    static constexpr int onboardingDelayMillis = 500;

    explicit AppDelegate(TrayBackend& backend, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch, in order: the tray icon (or its window where the desktop
    // has no tray), the session's start (log, trust, registration, settings
    // watch), the onboarding notice, and the onboarding itself when due.
    void applicationDidFinishLaunching();

    // Opens the window with that identifier, or raises it when it is open.
    void openWindow(const QString& identifier);
    // Raises the visible onboarding window, or opens a new one at its first
    // screen.
    void showOnboardingWindow();
    // A second start: the menu's window without a tray, else the onboarding
    // while it is not completed, else the settings.
    void showRunningInstance();

    MenuBarView& menuBar() { return menuBar_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    QWidget* settingsWindow() const { return settingsWindow_; }
    QWidget* aboutWindow() const { return aboutWindow_; }
    QWidget* onboardingWindow() const { return onboardingWindow_; }

private:
    void showTrayIcon();
    static void present(QWidget* window);

    TrayBackend& backend_;
    MenuBarView menuBar_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QPointer<QWidget> settingsWindow_;
    QPointer<QWidget> aboutWindow_;
    QPointer<QWidget> onboardingWindow_;
};

} // namespace lumeno
