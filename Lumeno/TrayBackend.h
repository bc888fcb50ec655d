// What the menu and the windows need of the running application: the settings
// store, the state of the shortcut, the menu's transform and undo, and the
// few things the program does on the desktop (autostart, relaunch). The
// application implements it over the desktop session; the widget tests over
// in-memory fakes.
#pragma once

#include "LumenoCore/command/KeyNames.h"
#include "LumenoCore/Platform.h"
#include "LumenoCore/command/TransformRunner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

class TrayBackend : public QObject {
    Q_OBJECT
public:
    // What keeps the shortcut from working, for the help shown about it.
    enum class TrustGap { none, noDisplay, waylandOnly, noXTest };

    using QObject::QObject;

    // The launch: log, check trust, register the shortcut, watch the settings.
    virtual void start() = 0;

    virtual platform::SettingsStore& settings() = 0;
    // Where the settings are kept, for messages.
    virtual std::string settingsLocation() = 0;
    // One sentence when the settings file cannot be used as it is (it does
    // not parse, so the defaults stand in); empty otherwise.
    virtual std::string settingsProblem() = 0;

    // The shortcut.
    virtual bool isTrusted() = 0;
    virtual std::string untrustedReason() = 0;
    virtual TrustGap trustGap() = 0;
    // One sentence while the shortcut does not work; empty while it does.
    virtual std::string triggerProblem() = 0;

    // A Wayland session: there the shortcut, the clipboard and the paste each
    // take whatever way the compositor offers, and the setup screen shows
    // which of them work.
    virtual bool isWaylandSession() = 0;
    struct Piece {
        bool works = false;
        std::string text;
    };
    struct Readiness {
        Piece trigger, clipboard, paste;
        std::string setUpLabel;  // the button that sets up what is missing; empty when nothing can be
        bool allWork() const { return trigger.works && clipboard.works && paste.works; }
    };
    virtual Readiness readiness() = 0;
    // The setup button: binds and asks for what the desktop lets a program;
    // a sentence or two on the outcome.
    virtual std::string setUpMissing() = 0;
    // Why override mode cannot be chosen on this desktop; empty where it can.
    virtual std::string overrideModeRefusal() = 0;
    // Makes `shortcut` the special shortcut, unless another program holds
    // it: then the settings keep the shortcut they had.
    enum class ShortcutChange { saved, taken };
    virtual ShortcutChange changeShortcut(const KeyNames::Shortcut& shortcut) = 0;

    // The menu. `done` runs later, on this thread, with the status line and
    // whether a paste should follow.
    virtual void transformFromMenu(std::function<void(const std::string& statusText, bool paste)> done) = 0;
    virtual bool isTransforming() = 0;
    virtual void pasteNow() = 0;
    virtual bool canRestore() = 0;
    virtual std::string restoreOriginal() = 0;
    // Both strings of the focused window's WM_CLASS; empty when unknown.
    virtual std::vector<std::string> focusedWindowClasses() = 0;
    // Picking a window to exclude, where the user can click one (X11): a
    // crosshair pointer until a click; `done` runs later, once.
    struct PickedWindow {
        enum class Outcome { picked, cancelled, failed } outcome = Outcome::cancelled;
        std::vector<std::string> classes;  // instance and class name, as the window gives them
        std::string error;                 // why picking failed
    };
    virtual bool canPickWindow() = 0;
    virtual void pickWindow(std::function<void(const PickedWindow&)> done) = 0;
    virtual void cancelWindowPick() = 0;
    // Elsewhere (Wayland), the ids of the running applications' windows,
    // sorted and each once; empty when the desktop names none.
    virtual std::vector<std::string> runningApplications() = 0;
    // Whether a window class is one of our own windows' (instance or class).
    static bool isOwnWindowClass(std::string_view name)
    {
        return TransformRunner::isExcluded({std::string(name)}, TransformRunner::ownWindowClasses());
    }

    // The program.
    virtual bool hasSystemTray() = 0;
    // Whether this program runs from the install location.
    virtual bool isInstalled() = 0;
    // The installed program's path.
    virtual std::string installedProgram() = 0;
    // Starts the installed program; false when it could not be started.
    virtual bool relaunchInstalled() = 0;
    virtual bool startsAtLogin() = 0;
    // False, with one sentence in `error`, when the change could not be made.
    virtual bool setStartsAtLogin(bool on, std::string& error) = 0;

Q_SIGNALS:
    // Trust, registration or the availability of undo changed.
    void stateChanged();
    // A press of the trigger was skipped, refused or abandoned.
    void triggerFeedback(const QString& phrase);
    // A second start asked this instance to show itself.
    void showRequested();
};

} // namespace lumeno
