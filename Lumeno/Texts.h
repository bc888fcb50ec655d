// Every text the windows and the menu show, in one place. UTF-8.
#pragma once

namespace lumeno::Texts {

// --- Window titles ---------------------------------------------------------------
inline constexpr const char* appName = "Lumeno";
inline constexpr const char* settingsTitle = "Settings";
inline constexpr const char* aboutTitle = "About";
inline constexpr const char* onboardingTitle = "Welcome to Lumeno";

// --- The menu (the tray's, and the window that stands in for it without a tray) ---
inline constexpr const char* transformClipboard = "Transform Clipboard";
inline constexpr const char* transformShortcut = "Ctrl+Shift+V";
inline constexpr const char* ready = "Ready";
inline constexpr const char* restoreOriginal = "Restore Original Clipboard";
inline constexpr const char* settingsEntry = "Settings...";
inline constexpr const char* aboutEntry = "About...";
inline constexpr const char* setupGuideEntry = "Setup Guide...";
inline constexpr const char* quit = "Quit";
inline constexpr const char* quitShortcut = "Ctrl+Q";
inline constexpr const char* alreadyRunningWithoutWindows =
    "Lumeno already runs here without windows (lumeno daemon); stop it first to start the application.";

// --- Settings ----------------------------------------------------------------------
inline constexpr const char* triggerHeading = "Trigger";
inline constexpr const char* specialLabel = "Ctrl+Shift+V";
inline constexpr const char* specialDetail = "Transform then paste";
inline constexpr const char* overrideLabel = "Override Ctrl+V";
inline constexpr const char* overrideDetail = "Transform before every paste";
inline constexpr const char* formattingHeading = "Formatting";
inline constexpr const char* emDashLabel = "Replace em dashes";
inline constexpr const char* emDashDetail = "Converts \u2014 to , in output";
inline constexpr const char* generalHeading = "General";
inline constexpr const char* startAtLoginLabel = "Start Lumeno at login";
inline constexpr const char* startAtLoginDetail = "Adds Lumeno to your desktop's startup applications";
inline constexpr const char* notificationsLabel = "Show notifications";
inline constexpr const char* notificationsDetail = "Show a notification when a paste is not transformed";
inline constexpr const char* excludedHeading = "Excluded Applications";
inline constexpr const char* excludedDetail = "The shortcut leaves pastes in these applications as they are.";
inline constexpr const char* removeExcluded = "Remove";
inline constexpr const char* addExcluded = "Add Window...";
// Followed by the seconds left.
inline constexpr const char* clickWindowToExclude = "Click the window to exclude\u2026 ";
inline constexpr const char* noWindowToExclude = "No other window had the focus; try again.";
// Followed by the settings file's path.
inline constexpr const char* cannotSaveSettings = "Cannot save the settings file; check that you may write to ";

// --- Onboarding ----------------------------------------------------------------------
inline constexpr const char* installTitle = "Install Lumeno First";
inline constexpr const char* installText =
    "Install Lumeno with its package or with cmake --install, then relaunch. "
    "This ensures it runs correctly and starts on login.";
inline constexpr const char* installedRelaunch = "I've Installed It \u2014 Relaunch";
// Followed by the path that was tried.
inline constexpr const char* noInstalledCopy = "No installed Lumeno was found at ";
inline constexpr const char* skip = "Skip";

inline constexpr const char* welcomeTitle = "Welcome to Lumeno";
inline constexpr const char* welcomeText =
    "Lumeno lives in your system tray \u2014 that icon strip in your desktop's panel. "
    "Copy anything messy, press Ctrl+Shift+V, and paste something clean.";
inline constexpr const char* welcomeTextWithoutTray =
    "Lumeno runs in the background; your desktop has no system tray, so its menu is the small Lumeno window. "
    "Copy anything messy, press Ctrl+Shift+V, and paste something clean.";
inline constexpr const char* getStarted = "Get Started";

inline constexpr const char* permissionTitle = "One permission needed";
inline constexpr const char* authorizedTitle = "You're authorized";
inline constexpr const char* permissionText =
    "Lumeno needs keyboard access to your display to intercept Ctrl+Shift+V and simulate paste. "
    "Your keystrokes are never stored or transmitted.";
inline constexpr const char* openHelp = "Open Help";
inline constexpr const char* updatesAutomatically = "This screen updates automatically once access is granted.";
inline constexpr const char* accessGranted = "Access granted";
inline constexpr const char* continueButton = "Continue";
inline constexpr const char* continueAnyway = "Continue Anyway";
inline constexpr const char* helpTitle = "Keyboard access";
inline constexpr const char* helpNoDisplay =
    "Lumeno reaches the keyboard through the X display that $DISPLAY names, and none is reachable. "
    "Start Lumeno from your desktop session (its application menu, or at login) rather than from a "
    "console or a remote shell.";
inline constexpr const char* helpWaylandOnly =
    "On Wayland no program may watch the keyboard: the desktop passes Ctrl+Shift+V to Lumeno through its "
    "shortcut settings or its GlobalShortcuts portal, and lets it paste through a virtual keyboard or its "
    "remote-desktop portal. Where your desktop offers neither, bind Ctrl+Shift+V to \"lumeno paste\" in its "
    "keyboard settings (\"lumeno shortcut install\" says how), and press Ctrl+V yourself after it.";
// The setup screen on Wayland, one row for each piece.
inline constexpr const char* waylandPermissionText =
    "On Wayland your desktop decides what Lumeno may do. Your keystrokes are never stored or transmitted.";
inline constexpr const char* pieceTrigger = "Shortcut";
inline constexpr const char* pieceClipboard = "Clipboard";
inline constexpr const char* piecePaste = "Paste";
inline constexpr const char* helpNoXTest =
    "Your X server lacks the XTEST extension, through which Lumeno posts the paste keys. "
    "XTEST is on in a normal Xorg set-up; if your X server is started with \"-extension XTEST\", "
    "start it without that option.";

inline constexpr const char* doneTitle = "You're all set";
inline constexpr const char* doneStep1 = "Copy text from anywhere";
inline constexpr const char* doneStep2 = "Press Ctrl+Shift+V to clean and paste";
inline constexpr const char* doneStep3 = "Find Lumeno in your system tray anytime";
inline constexpr const char* doneStep3WithoutTray = "Find Lumeno in its window anytime";
inline constexpr const char* startUsing = "Start Using Lumeno";

// --- About -----------------------------------------------------------------------------
inline constexpr const char* tagline = "Fixes clipboard content for Slack, docs, and anywhere else";
inline constexpr const char* whatsNew = "What's New";

} // namespace lumeno::Texts
