// Every text the windows and the menu show, in one place, in English and
// marked for translation: Texts::tr() looks each up in the translation of the
// user's language (lumeno_LANG.qm). "%1" stands for what the caller fills in,
// most often the configured shortcut ("Ctrl+Shift+V"). UTF-8.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <string>

namespace lumeno::Texts {

// The translation context of every text here.
inline constexpr const char* context = "Lumeno";

inline QString tr(const char* source) { return QCoreApplication::translate(context, source); }

// --- Window titles ---------------------------------------------------------------
inline constexpr const char* appName = "Lumeno";
inline constexpr const char* settingsTitle = QT_TRANSLATE_NOOP("Lumeno", "Settings");
inline constexpr const char* aboutTitle = QT_TRANSLATE_NOOP("Lumeno", "About");
inline constexpr const char* onboardingTitle = QT_TRANSLATE_NOOP("Lumeno", "Welcome to Lumeno");

// --- The menu (the tray's, and the window that stands in for it without a tray) ---
inline constexpr const char* transformClipboard = QT_TRANSLATE_NOOP("Lumeno", "Transform Clipboard");
inline constexpr const char* ready = QT_TRANSLATE_NOOP("Lumeno", "Ready");
inline constexpr const char* restoreOriginal = QT_TRANSLATE_NOOP("Lumeno", "Restore Original Clipboard");
inline constexpr const char* settingsEntry = QT_TRANSLATE_NOOP("Lumeno", "Settings...");
inline constexpr const char* aboutEntry = QT_TRANSLATE_NOOP("Lumeno", "About...");
inline constexpr const char* setupGuideEntry = QT_TRANSLATE_NOOP("Lumeno", "Setup Guide...");
inline constexpr const char* quit = QT_TRANSLATE_NOOP("Lumeno", "Quit");
inline constexpr const char* quitShortcut = "Ctrl+Q";
inline constexpr const char* alreadyRunningWithoutWindows =
    "Lumeno already runs here without windows (lumeno daemon); stop it first to start the application.";
inline constexpr const char* noDisplay = "No display: Lumeno needs an X11 or Wayland session";

// --- Settings ----------------------------------------------------------------------
inline constexpr const char* triggerHeading = QT_TRANSLATE_NOOP("Lumeno", "Trigger");
inline constexpr const char* specialDetail = QT_TRANSLATE_NOOP("Lumeno", "Transform then paste");
inline constexpr const char* overrideLabel = QT_TRANSLATE_NOOP("Lumeno", "Override Ctrl+V");
inline constexpr const char* overrideDetail = QT_TRANSLATE_NOOP("Lumeno", "Transform before every paste");
inline constexpr const char* changeShortcut = QT_TRANSLATE_NOOP("Lumeno", "Change...");
inline constexpr const char* changeShortcutName = QT_TRANSLATE_NOOP("Lumeno", "Change the shortcut");
inline constexpr const char* pressNewShortcut = QT_TRANSLATE_NOOP("Lumeno", "Press the new shortcut");
inline constexpr const char* escapeCancels = QT_TRANSLATE_NOOP("Lumeno", "Escape cancels.");
// %1: the shortcut pressed.
inline constexpr const char* shortcutTaken =
    QT_TRANSLATE_NOOP("Lumeno", "Another program uses %1 as a shortcut; choose another.");
inline constexpr const char* shortcutNeedsModifier = QT_TRANSLATE_NOOP(
    "Lumeno", "A shortcut needs Ctrl, Alt or Super besides its key; only a function key may stand alone.");
inline constexpr const char* shortcutKeyUnknown = QT_TRANSLATE_NOOP(
    "Lumeno", "Lumeno cannot use that key in a shortcut; choose a letter, a digit, a function key or a named key.");
inline constexpr const char* formattingHeading = QT_TRANSLATE_NOOP("Lumeno", "Formatting");
inline constexpr const char* emDashLabel = QT_TRANSLATE_NOOP("Lumeno", "Replace em dashes");
inline constexpr const char* emDashDetail = QT_TRANSLATE_NOOP("Lumeno", "Replaces \u2014 with a comma");
inline constexpr const char* generalHeading = QT_TRANSLATE_NOOP("Lumeno", "General");
inline constexpr const char* startAtLoginLabel = QT_TRANSLATE_NOOP("Lumeno", "Start Lumeno at login");
inline constexpr const char* startAtLoginDetail =
    QT_TRANSLATE_NOOP("Lumeno", "Adds Lumeno to your desktop's startup applications");
inline constexpr const char* notificationsLabel = QT_TRANSLATE_NOOP("Lumeno", "Show notifications");
inline constexpr const char* notificationsDetail =
    QT_TRANSLATE_NOOP("Lumeno", "Show a notification when a paste is refused or abandoned");
inline constexpr const char* excludedHeading = QT_TRANSLATE_NOOP("Lumeno", "Excluded Applications");
inline constexpr const char* excludedDetail =
    QT_TRANSLATE_NOOP("Lumeno", "The shortcut leaves pastes in these applications as they are.");
inline constexpr const char* removeExcluded = QT_TRANSLATE_NOOP("Lumeno", "Remove");
inline constexpr const char* addExcluded = QT_TRANSLATE_NOOP("Lumeno", "Add Window...");
inline constexpr const char* clickWindowToExclude =
    QT_TRANSLATE_NOOP("Lumeno", "Click the window to exclude. Escape cancels.");
inline constexpr const char* noWindowPicked = QT_TRANSLATE_NOOP("Lumeno", "No window was picked; nothing was added.");
inline constexpr const char* ownWindowPicked =
    QT_TRANSLATE_NOOP("Lumeno", "That is a window of Lumeno's own, which the shortcut always leaves alone; nothing was added.");
inline constexpr const char* windowWithoutClass =
    QT_TRANSLATE_NOOP("Lumeno", "That window names no application class; nothing was added.");
// %1: the class name.
inline constexpr const char* alreadyExcluded =
    QT_TRANSLATE_NOOP("Lumeno", "%1 is already on the list; nothing was added.");
// %1: why picking is not possible.
inline constexpr const char* cannotPickWindow = QT_TRANSLATE_NOOP("Lumeno", "Cannot pick a window: %1");
inline constexpr const char* chooseApplicationTitle = QT_TRANSLATE_NOOP("Lumeno", "Add Application");
inline constexpr const char* chooseApplicationText =
    QT_TRANSLATE_NOOP("Lumeno", "Choose a running application whose pastes the shortcut leaves as they are:");
inline constexpr const char* addButton = QT_TRANSLATE_NOOP("Lumeno", "Add");
inline constexpr const char* cancelButton = QT_TRANSLATE_NOOP("Lumeno", "Cancel");
inline constexpr const char* noApplicationsFound =
    QT_TRANSLATE_NOOP("Lumeno", "Your desktop names no running applications to Lumeno; nothing was added.");
// %1: the settings file's path.
inline constexpr const char* cannotSaveSettings =
    QT_TRANSLATE_NOOP("Lumeno", "Cannot save the settings file; check that you may write to %1.");
// %1: the file, %2: the line, %3: what is wrong there.
inline constexpr const char* brokenSettings = QT_TRANSLATE_NOOP(
    "Lumeno", "The settings file %1 has an error on line %2 (%3); the defaults stand in, and the file is kept as "
              "settings.broken when you change a setting.");
// %1: the file.
inline constexpr const char* notSettingsFile = QT_TRANSLATE_NOOP(
    "Lumeno", "The settings file %1 is not a settings file; the defaults stand in, and it is kept as "
              "settings.broken when you change a setting.");
// %1: the file, %2: why it cannot be read.
inline constexpr const char* unreadableSettings = QT_TRANSLATE_NOOP(
    "Lumeno", "The settings file %1 cannot be read (%2); the defaults stand in, and it is kept as "
              "settings.broken when you change a setting.");

// --- Onboarding ----------------------------------------------------------------------
inline constexpr const char* installTitle = QT_TRANSLATE_NOOP("Lumeno", "Install Lumeno First");
inline constexpr const char* installText = QT_TRANSLATE_NOOP(
    "Lumeno", "Install Lumeno with its package or with cmake --install, then relaunch. "
              "This ensures it runs correctly and starts on login.");
inline constexpr const char* installedRelaunch = QT_TRANSLATE_NOOP("Lumeno", "I've Installed It \u2014 Relaunch");
// %1: the path that was tried.
inline constexpr const char* noInstalledCopy = QT_TRANSLATE_NOOP("Lumeno", "No installed Lumeno was found at %1.");
inline constexpr const char* skip = QT_TRANSLATE_NOOP("Lumeno", "Skip");

inline constexpr const char* welcomeTitle = QT_TRANSLATE_NOOP("Lumeno", "Welcome to Lumeno");
// %1: the shortcut.
inline constexpr const char* welcomeText = QT_TRANSLATE_NOOP(
    "Lumeno", "Lumeno lives in your system tray \u2014 that icon strip in your desktop's panel. "
              "Copy anything messy, press %1, and paste something clean.");
inline constexpr const char* welcomeTextWithoutTray = QT_TRANSLATE_NOOP(
    "Lumeno", "Lumeno runs in the background; your desktop has no system tray, so its menu is the small Lumeno "
              "window. Copy anything messy, press %1, and paste something clean.");
inline constexpr const char* getStarted = QT_TRANSLATE_NOOP("Lumeno", "Get Started");

// The keyboard screen on X11, where nothing is asked for: it says what it checked.
inline constexpr const char* displayAccessMissingTitle = QT_TRANSLATE_NOOP("Lumeno", "Keyboard access needed");
inline constexpr const char* displayAccessTitle = QT_TRANSLATE_NOOP("Lumeno", "Keyboard access works");
inline constexpr const char* displayAccessChecked =
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno can read the shortcut and paste on this display");
// The keyboard screen on Wayland, where the desktop may ask the user.
inline constexpr const char* permissionTitle = QT_TRANSLATE_NOOP("Lumeno", "One permission needed");
inline constexpr const char* authorizedTitle = QT_TRANSLATE_NOOP("Lumeno", "You're authorized");
inline constexpr const char* accessGranted = QT_TRANSLATE_NOOP("Lumeno", "Access granted");
// %1: the shortcut.
inline constexpr const char* permissionText = QT_TRANSLATE_NOOP(
    "Lumeno", "Lumeno needs keyboard access to your display to intercept %1 and simulate paste. "
              "Your keystrokes are never stored or transmitted.");
inline constexpr const char* openHelp = QT_TRANSLATE_NOOP("Lumeno", "Open Help");
inline constexpr const char* updatesAutomatically =
    QT_TRANSLATE_NOOP("Lumeno", "This screen updates automatically once access is granted.");
inline constexpr const char* continueButton = QT_TRANSLATE_NOOP("Lumeno", "Continue");
inline constexpr const char* continueAnyway = QT_TRANSLATE_NOOP("Lumeno", "Continue Anyway");
inline constexpr const char* helpTitle = QT_TRANSLATE_NOOP("Lumeno", "Keyboard access");
inline constexpr const char* helpNoDisplay = QT_TRANSLATE_NOOP(
    "Lumeno", "Lumeno reaches the keyboard through the X display that $DISPLAY names, and none is reachable. "
              "Start Lumeno from your desktop session (its application menu, or at login) rather than from a "
              "console or a remote shell.");
// %1: the shortcut.
inline constexpr const char* helpWaylandOnly = QT_TRANSLATE_NOOP(
    "Lumeno", "On Wayland no program may watch the keyboard: the desktop passes %1 to Lumeno through its "
              "shortcut settings or its GlobalShortcuts portal, and lets it paste through a virtual keyboard or "
              "its remote-desktop portal.");
// What the help adds for the piece that is missing; %1: the shortcut.
inline constexpr const char* helpWaylandTrigger = QT_TRANSLATE_NOOP(
    "Lumeno", "Where your desktop offers no portal, bind %1 to \"lumeno paste\" in its keyboard settings; "
              "\"lumeno shortcut install\" does it or says how.");
inline constexpr const char* helpWaylandPaste =
    QT_TRANSLATE_NOOP("Lumeno", "Where your desktop lets no program paste, press Ctrl+V yourself after %1.");
// The setup screen on Wayland, one row for each piece.
inline constexpr const char* waylandPermissionText = QT_TRANSLATE_NOOP(
    "Lumeno", "On Wayland your desktop decides what Lumeno may do. Your keystrokes are never stored or transmitted.");
inline constexpr const char* pieceTrigger = QT_TRANSLATE_NOOP("Lumeno", "Shortcut");
inline constexpr const char* pieceClipboard = QT_TRANSLATE_NOOP("Lumeno", "Clipboard");
inline constexpr const char* piecePaste = QT_TRANSLATE_NOOP("Lumeno", "Paste");
inline constexpr const char* helpNoXTest = QT_TRANSLATE_NOOP(
    "Lumeno", "Your X server lacks the XTEST extension, through which Lumeno posts the paste keys. "
              "XTEST is on in a normal Xorg set-up; if your X server is started with \"-extension XTEST\", "
              "start it without that option.");

inline constexpr const char* doneTitle = QT_TRANSLATE_NOOP("Lumeno", "You're all set");
inline constexpr const char* doneStep1 = QT_TRANSLATE_NOOP("Lumeno", "Copy text from anywhere");
// %1: the shortcut.
inline constexpr const char* doneStep2 = QT_TRANSLATE_NOOP("Lumeno", "Press %1 to clean and paste");
inline constexpr const char* doneStep3 = QT_TRANSLATE_NOOP("Lumeno", "Find Lumeno in your system tray anytime");
inline constexpr const char* doneStep3WithoutTray = QT_TRANSLATE_NOOP("Lumeno", "Find Lumeno in its window anytime");
inline constexpr const char* startUsing = QT_TRANSLATE_NOOP("Lumeno", "Start Using Lumeno");

// --- About -----------------------------------------------------------------------------
inline constexpr const char* tagline =
    QT_TRANSLATE_NOOP("Lumeno", "Fixes clipboard content for Slack, docs, and anywhere else");
inline constexpr const char* whatsNew = QT_TRANSLATE_NOOP("Lumeno", "What's New");
// How a release date is written, as a QLocale date format: the order of day,
// month and year of the language, the month by name.
inline constexpr const char* releaseDateFormat = QT_TRANSLATE_NOOP("Lumeno", "MMMM d, yyyy");

// Texts that come from the rest of Lumeno (the status line, the reasons the
// shortcut does not work, the desktop's answers), in the user's language
// where a translation knows them; as they came otherwise.
QString fromCore(const std::string& text);

// Loads the translations of the user's language (by the locale: LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG), ours and Qt's own for its dialogs' buttons.
void installTranslations(QCoreApplication& application);

} // namespace lumeno::Texts
