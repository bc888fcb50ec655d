// The application's backend in memory, for the widget tests: settings in a
// MemorySettingsStore, every outward effect counted, every answer set by the
// test.
#pragma once

#include "tests/fakes/MemoryPlatform.h"
#include "Lumeno/TrayBackend.h"

namespace lumeno::test {

// A hand-driven TrayBackend: public fields set the answers, counters record calls, and two
// callbacks, for the menu transform and the window pick, stay pending until the test finishes
// them.
class MemoryTrayBackend : public TrayBackend {
public:
    platform::memory::MemorySettingsStore store;
    std::string location = "/home/ada/.config/lumeno/settings";
    std::string problemWithSettings;
    bool trusted = true;
    // Returned by untrustedReason only while trusted is false.
    std::string reason;
    TrustGap gap = TrustGap::none;
    std::string problem;
    bool tray = true;
    bool installed = true;
    bool relaunchSucceeds = false;
    bool autostart = false;
    bool autostartFails = false;
    bool restorable = false;
    std::string restorePhrase = "Restored the original clipboard";
    std::vector<std::string> focusedClasses = {"xterm", "XTerm"};
    bool wayland = false;
    Readiness ready;
    std::string setUpOutcome = "Approve the request your desktop shows to let Lumeno paste.";
    std::string refusal;
    int setUps = 0;
    // Shortcuts another program holds, by their text ("Ctrl+Alt+Left").
    std::vector<std::string> takenShortcuts;
    // The pick the next pickWindow() answers, or none for one that waits
    // until finishPick().
    bool canPick = true;
    std::optional<PickedWindow> nextPick;
    std::function<void(const PickedWindow&)> pendingPick;
    int pickCancels = 0;
    std::vector<std::string> running;

    int starts = 0;
    // Counts calls to both isTrusted and readiness.
    int trustChecks = 0;
    int pastes = 0;
    int restores = 0;
    int relaunches = 0;
    // The menu transform waiting for the test to finish it.
    std::function<void(const std::string&, bool)> pendingTransform;

    // Call only while a transform is pending, since invoking an empty std::function throws
    // bad_function_call. The callback is moved out and cleared before it runs, so isTransforming
    // reads false inside it, and a callback that starts another transform keeps the new one.
    void finishTransform(const std::string& statusText, bool paste)
    {
        auto done = std::move(pendingTransform);
        pendingTransform = nullptr;
        done(statusText, paste);
    }

    void start() override { ++starts; }
    platform::SettingsStore& settings() override { return store; }
    std::string settingsLocation() override { return location; }
    std::string settingsProblem() override { return problemWithSettings; }
    bool isTrusted() override
    {
        ++trustChecks;
        return trusted;
    }
    std::string untrustedReason() override { return trusted ? std::string() : reason; }
    TrustGap trustGap() override { return gap; }
    std::string triggerProblem() override { return problem; }
    bool isWaylandSession() override { return wayland; }
    Readiness readiness() override
    {
        ++trustChecks;
        return ready;
    }
    std::string setUpMissing() override
    {
        ++setUps;
        return setUpOutcome;
    }
    std::string overrideModeRefusal() override { return refusal; }
    // Refuses, storing nothing, when the shortcut's text equals any entry of takenShortcuts;
    // otherwise key code and modifiers are stored as two separate writes, so store observers run
    // twice.
    ShortcutChange changeShortcut(const KeyNames::Shortcut& shortcut) override
    {
        for (const std::string& taken : takenShortcuts)
            if (taken == KeyNames::shortcutText(shortcut))
                return ShortcutChange::taken;
        store.setValue("shortcutKeyCode", shortcut.keyCode);
        store.setValue("shortcutModifiers", shortcut.modifiers);
        return ShortcutChange::saved;
    }
    bool canPickWindow() override { return canPick; }
    // With nextPick set, the callback runs at once, before pickWindow returns; otherwise it waits
    // for finishPick or is dropped by cancelWindowPick.
    void pickWindow(std::function<void(const PickedWindow&)> done) override
    {
        if (nextPick)
            done(*nextPick);
        else
            pendingPick = std::move(done);
    }
    void finishPick(const PickedWindow& picked)
    {
        // Cleared before the call for the same reason as in finishTransform: the callback may
        // start a new pick.
        auto done = std::move(pendingPick);
        pendingPick = nullptr;
        done(picked);
    }
    void cancelWindowPick() override
    {
        ++pickCancels;
        pendingPick = nullptr;
    }
    std::vector<std::string> runningApplications() override { return running; }
    // Only stores the callback, so the transform counts as running until finishTransform.
    void transformFromMenu(std::function<void(const std::string&, bool)> done) override
    {
        pendingTransform = std::move(done);
    }
    // True exactly while a transform callback is held.
    bool isTransforming() override { return pendingTransform != nullptr; }
    void pasteNow() override { ++pastes; }
    bool canRestore() override { return restorable; }
    // Clears restorable, so canRestore answers false until the test sets it again.
    std::string restoreOriginal() override
    {
        ++restores;
        restorable = false;
        return restorePhrase;
    }
    std::vector<std::string> focusedWindowClasses() override { return focusedClasses; }
    bool hasSystemTray() override { return tray; }
    bool isInstalled() override { return installed; }
    std::string installedProgram() override { return "/usr/local/bin/lumeno-tray"; }
    bool relaunchInstalled() override
    {
        ++relaunches;
        return relaunchSucceeds;
    }
    bool startsAtLogin() override { return autostart; }
    // On failure only error is set, and autostart keeps its value.
    bool setStartsAtLogin(bool on, std::string& error) override
    {
        if (autostartFails) {
            error = "Cannot write /home/ada/.config/autostart/lumeno.desktop: Read-only file system.";
            return false;
        }
        autostart = on;
        return true;
    }
};

} // namespace lumeno::test
