/*
 * Runs the tray application. AppDelegate shows the tray icon with the menu's QMenu, starts the
 * backend, and opens the settings, about and onboarding windows. Requests come from the menu, from
 * Notices, from a second start or from the launch itself. Each window is held in a QPointer,
 * created on first request, and centred on the primary screen whenever it is shown while hidden.
 */
#include "Lumeno/LumenoApp.h"

#include "Lumeno/AboutView.h"
#include "Lumeno/Notices.h"
#include "Lumeno/OnboardingView.h"
#include "LumenoCore/app/Settings.h"
#include "Lumeno/SettingsView.h"
#include "Lumeno/Symbols.h"
#include "Lumeno/Texts.h"
#include "Lumeno/TrayBackend.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace lumeno {

Notices& Notices::center()
{
    // Created on first use and shared by every poster and observer.
    static Notices notices;
    return notices;
}

AppDelegate::AppDelegate(TrayBackend& backend, QObject* parent)
    : QObject(parent), backend_(backend), menuBar_(backend)
{
    connect(&menuBar_, &MenuBarView::openWindowRequested, this, &AppDelegate::openWindow);
}

AppDelegate::~AppDelegate()
{
    // The windows have no parent, so the delegate frees them; a QPointer already cleared by a
    // closed onboarding window deletes nothing.
    delete settingsWindow_;
    delete aboutWindow_;
    delete onboardingWindow_;
}

void AppDelegate::applicationDidFinishLaunching()
{
    showTrayIcon();
    backend_.start();
    connect(&Notices::center(), &Notices::posted, this, [this](const QString& name) {
        if (name == Notices::showOnboarding)
            showOnboardingWindow();
    });
    connect(&backend_, &TrayBackend::showRequested, this, &AppDelegate::showRunningInstance);
    // The timer has this as its context, so the call is dropped if the delegate is destroyed
    // first.
    if (!Settings::booleanValue(backend_.settings(), Settings::hasCompletedOnboarding))
        QTimer::singleShot(onboardingDelayMillis, this, &AppDelegate::showOnboardingWindow);
}

void AppDelegate::showTrayIcon()
{
    trayIcon_ = new QSystemTrayIcon(Symbols::appIcon(), this);
    trayIcon_->setToolTip(QString::fromUtf8(Texts::appName));
    trayIcon_->setContextMenu(menuBar_.menu());
    // A left click opens the same menu as a right click: the menu is all there is.
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menuBar_.menu()->popup(QCursor::pos());
    });
    // Shown also without a tray host: the icon docks when one appears later.
    trayIcon_->show();
    // Without a tray host, the menu's own window is shown so the entries stay reachable.
    if (!backend_.hasSystemTray())
        menuBar_.showWindow();
}

void AppDelegate::present(QWidget* window)
{
    // Only a hidden window is centred; a shown one keeps the place the user gave it.
    // ensurePolished settles the size before it is measured.
    if (!window->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            window->ensurePolished();
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::openWindow(const QString& identifier)
{
    QPointer<QWidget>* slot = nullptr;
    if (identifier == MenuBarView::settingsWindow)
        slot = &settingsWindow_;
    else if (identifier == MenuBarView::aboutWindow)
        slot = &aboutWindow_;
    else
        return;
    // Created on first request: a SettingsView or an AboutView with the identifier as its object
    // name. Closing either one does not end the application when no other window is open.
    if (!*slot) {
        if (slot == &settingsWindow_)
            *slot = new SettingsView(backend_);
        else
            *slot = new AboutView;
        (*slot)->setAttribute(Qt::WA_QuitOnClose, false);
        (*slot)->setObjectName(identifier);
    }
    present(*slot);
}

void AppDelegate::showOnboardingWindow()
{
    if (onboardingWindow_ && onboardingWindow_->isVisible()) {
        present(onboardingWindow_);
        return;
    }
    // A closed onboarding is never reopened: a new one starts at its first screen.
    delete onboardingWindow_;
    // A hidden but still alive guide is freed just above; deleting a null QPointer does nothing.
    // WA_DeleteOnClose frees the new guide when it closes, which clears the pointer.
    auto* window = new OnboardingView(backend_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    onboardingWindow_ = window;
    present(window);
}

void AppDelegate::showRunningInstance()
{
    if (!backend_.hasSystemTray()) {
        menuBar_.showWindow();
        return;
    }
    if (!Settings::booleanValue(backend_.settings(), Settings::hasCompletedOnboarding))
        showOnboardingWindow();
    else
        openWindow(MenuBarView::settingsWindow);
}

} // namespace lumeno
