/*
 * Adapts a platform desktop session to the Qt event loop. Session callbacks are forwarded as Qt
 * signals. The session's descriptors are watched with socket notifiers and its next deadline with
 * a single-shot timer; both, and every moment the loop is about to block, lead to dispatch, after
 * which watch brings the notifiers and timer back in line with what the session now reports. A
 * lost display stops all watching, is logged once and ends the application with code 1. The
 * remaining methods translate platform results into TrayBackend types, and a window pick runs
 * asynchronously with its own notifier and callback.
 */
#include "Lumeno/SessionBackend.h"

#include "platform/SessionKind.h"

#include "LumenoCore/app/AppInfo.h"
#include "LumenoCore/command/HotKeySettings.h"
#include "LumenoCore/app/Settings.h"
#include "Lumeno/Texts.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <set>

namespace lumeno {

SessionBackend::SessionBackend(std::unique_ptr<platform::DesktopSession> session)
    : session_(std::move(session))
{
    // These callbacks capture this, which is valid because the session is owned by this object and
    // goes with it.
    session_->onShowRequested = [this] { Q_EMIT showRequested(); };
    session_->onStateChanged = [this] { Q_EMIT stateChanged(); };
    session_->onTriggerFeedback = [this](const std::string& phrase) {
        Q_EMIT triggerFeedback(QString::fromStdString(phrase));
    };
    timer_.setSingleShot(true);
    // A coarse timer may fire a little early, before the session's work is
    // due, and wake the process twice for it.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SessionBackend::dispatch);
    // Connections may hold events in their queues that no descriptor
    // announces: the session looks at them before every wait of the loop.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &SessionBackend::dispatch);
}

SessionBackend::~SessionBackend()
{
    // The pending pick is cancelled first so its callback is dropped rather than called during
    // destruction; the notifiers are removed explicitly here, before the members are destroyed.
    cancelWindowPick();
    notifiers_.clear();
}

void SessionBackend::start()
{
    session_->start();
    // The descriptors exist only once the session has started, so they are registered right after.
    watch();
}

void SessionBackend::dispatch()
{
    // A notice handler that runs a nested loop (a dialog) must not re-enter.
    if (dispatching_ || lost_)
        return;
    dispatching_ = true;
    const platform::DesktopSession::Status status = session_->dispatch();
    dispatching_ = false;
    // Clearing the notifiers and stopping the timer leaves nothing that calls dispatch, and lost_,
    // set in reportDisplayLost, makes the aboutToBlock calls that still come return at once.
    if (status == platform::DesktopSession::Status::displayLost) {
        notifiers_.clear();
        timer_.stop();
        reportDisplayLost();
        QCoreApplication::exit(1);
        return;
    }
    // Each dispatch may open or close connections or move the next deadline, so the watch is
    // renewed after every one.
    watch();
}

void SessionBackend::reportDisplayLost()
{
    // The loss is logged only once, whether it is first seen by dispatch or by
    // reportDisplayLostIfGone.
    if (lost_)
        return;
    lost_ = true;
    session_->log().write("[Lumeno] ERROR: The connection to the X server was lost; Lumeno stops.");
}

void SessionBackend::reportDisplayLostIfGone()
{
    // Unlike dispatch, this only records and logs the loss; it neither stops the watch nor exits.
    if (!lost_ && session_->isDisplayLost())
        reportDisplayLost();
}

void SessionBackend::watch()
{
    // The notifiers are brought in line with the descriptors: with notifiers for 3 and 5 and
    // descriptors 5 and 7, the one for 3 is erased, 5 is kept and 7 gets a new one.
    const std::vector<int> current = session_->descriptors();
    const std::set<int> wanted(current.begin(), current.end());
    for (auto it = notifiers_.begin(); it != notifiers_.end();)
        it = wanted.count(it->first) ? std::next(it) : notifiers_.erase(it);
    for (const int fd : wanted) {
        if (notifiers_.count(fd))
            continue;
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, &SessionBackend::dispatch);
        notifiers_.emplace(fd, std::move(notifier));
    }
    // A deadline already past gives a negative timeout, clamped to zero so the timer fires on the
    // next turn of the loop; no deadline stops the timer.
    if (const std::optional<std::chrono::milliseconds> timeout = session_->timeout())
        timer_.start(std::max<std::chrono::milliseconds>(*timeout, std::chrono::milliseconds(0)));
    else
        timer_.stop();
}

std::string SessionBackend::settingsLocation() { return session_->settings().location(); }

std::string SessionBackend::settingsProblem()
{
    const std::optional<platform::SettingsStore::Problem> problem = session_->settings().problem();
    // An empty string means the settings have no problem.
    if (!problem)
        return {};
    const QString path = QString::fromStdString(settingsLocation());
    const QString detail = QString::fromStdString(problem->detail);
    using Kind = platform::SettingsStore::Problem::Kind;
    switch (problem->kind) {
    case Kind::invalid:
        return Texts::tr(Texts::brokenSettings).arg(path, QString::number(problem->line), detail).toStdString();
    case Kind::notSettings: return Texts::tr(Texts::notSettingsFile).arg(path).toStdString();
    // Unreadable settings, and any kind not listed, share the message after the switch.
    case Kind::unreadable: break;
    }
    return Texts::tr(Texts::unreadableSettings).arg(path, detail).toStdString();
}

TrayBackend::TrustGap SessionBackend::trustGap()
{
    using Gap = platform::DesktopSession::TrustGap;
    switch (session_->trustGap()) {
    case Gap::none: return TrustGap::none;
    case Gap::noDisplay: return TrustGap::noDisplay;
    case Gap::waylandOnly: return TrustGap::waylandOnly;
    case Gap::noXTest: break;
    }
    // noXTest, and any value not listed, maps to noXTest.
    return TrustGap::noXTest;
}

bool SessionBackend::isWaylandSession() { return platform::isWaylandSession(); }

TrayBackend::Readiness SessionBackend::readiness()
{
    const platform::Desktop::Readiness r = session_->readiness();
    return {{r.trigger.works, r.trigger.text}, {r.clipboard.works, r.clipboard.text}, {r.paste.works, r.paste.text},
            r.setUpLabel};
}

std::string SessionBackend::overrideModeRefusal() { return platform::overrideModeRefusal(); }

// The new shortcut is tried the way the session takes every change of the
// settings: it registers it at once. Where another program holds it, the
// settings get back what they held, and with it the shortcut that worked.
TrayBackend::ShortcutChange SessionBackend::changeShortcut(const KeyNames::Shortcut& shortcut)
{
    platform::SettingsStore& store = settings();
    // The old values are kept, possibly absent, so they can be put back if the new shortcut is
    // taken.
    const std::optional<platform::SettingValue> keyCode = store.value(Settings::shortcutKeyCode);
    const std::optional<platform::SettingValue> modifiers = store.value(Settings::shortcutModifiers);
    store.setValue(Settings::shortcutKeyCode, shortcut.keyCode);
    store.setValue(Settings::shortcutModifiers, shortcut.modifiers);
    // In override mode the registration is of Ctrl+V, and says nothing of the new shortcut.
    const bool special = HotKeySettings::load(store).mode == PasteShortcutMode::specialHotKey;
    // Outside the special hot-key mode the change is saved without the taken check.
    if (!special || !session_->isShortcutTaken())
        return ShortcutChange::saved;
    // A key that was absent before is removed again instead of being written with some value.
    const auto put = [&store](std::string_view key, const std::optional<platform::SettingValue>& value) {
        if (value)
            store.setValue(key, *value);
        else
            store.removeValue(key);
    };
    put(Settings::shortcutKeyCode, keyCode);
    put(Settings::shortcutModifiers, modifiers);
    return ShortcutChange::taken;
}

bool SessionBackend::canPickWindow() { return platform::canPickWindow(); }

void SessionBackend::pickWindow(std::function<void(const PickedWindow&)> done)
{
    // Starting a pick drops any earlier one, whose callback is then never called.
    cancelWindowPick();
    const auto convert = [](const platform::WindowPicker::Result& result) {
        using Outcome = platform::WindowPicker::Result::Outcome;
        PickedWindow picked;
        picked.outcome = result.outcome == Outcome::picked      ? PickedWindow::Outcome::picked
                         : result.outcome == Outcome::cancelled ? PickedWindow::Outcome::cancelled
                                                                : PickedWindow::Outcome::failed;
        picked.classes = result.classes;
        picked.error = result.error;
        return picked;
    };
    platform::WindowPick pick = platform::startWindowPick();
    if (!pick.picker) {
        // Without a picker the callback is called at once, with the reported failure or a default
        // result.
        done(convert(pick.failure.value_or(platform::WindowPicker::Result{})));
        return;
    }
    picker_ = std::move(pick.picker);
    pickDone_ = std::move(done);
    pickNotifier_ = std::make_unique<QSocketNotifier>(picker_->descriptor(), QSocketNotifier::Read);
    connect(pickNotifier_.get(), &QSocketNotifier::activated, this, [this, convert] {
        // No result means the pick is still in progress, so the notifier keeps listening.
        const std::optional<platform::WindowPicker::Result> result = picker_ ? picker_->dispatch() : std::nullopt;
        if (!result)
            return;
        // The callback is moved out and the picker reset before it runs, so the callback may start
        // a new pick.
        auto done = std::move(pickDone_);
        picker_.reset();
        // The notifier is the sender of this very call.
        pickNotifier_.release()->deleteLater();
        if (done)
            done(convert(*result));
    });
}

void SessionBackend::cancelWindowPick()
{
    pickDone_ = nullptr;
    pickNotifier_.reset();
    picker_.reset();
}

std::vector<std::string> SessionBackend::runningApplications() { return session_->runningApplications(); }

bool SessionBackend::hasSystemTray()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SessionBackend::isInstalled()
{
    // The program counts as installed by the path of the running executable.
    return AppInfo::isInstalled(QCoreApplication::applicationFilePath().toStdString());
}

std::string SessionBackend::installedProgram()
{
    // The installed program is lumeno-tray in the install bin directory.
    return std::string(AppInfo::installBinDirectory()) + "/lumeno-tray";
}

bool SessionBackend::relaunchInstalled()
{
    // The new instance waits for this one to hand the instance over by quitting.
    return platform::DesktopSession::startProgram({installedProgram(), "--relaunched"});
}

bool SessionBackend::setStartsAtLogin(bool on, std::string& error)
{
    // The path passed is that of the running executable.
    return session_->setStartsAtLogin(on, QCoreApplication::applicationFilePath().toStdString(), error);
}

} // namespace lumeno
