/*
 * Tests AppLifecycle with every platform piece replaced by in-memory fakes, checking its behaviour
 * through the log lines written and the keys registered on the fake tap.
 */
#include "LumenoCore/app/AppLifecycle.h"
#include "tests/fakes/MemoryKeyEventTap.h"
#include "tests/fakes/MemoryPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace lumeno;
using namespace lumeno::platform::memory;
using Disposition = lumeno::platform::KeyEventTap::Disposition;

namespace {
constexpr std::int64_t ctrlShift = ModifierFlags::control | ModifierFlags::shift;

// Members are built in declaration order, and later ones take references to earlier ones, so this
// order has to stay.
struct App {
    MemorySettingsStore settings;
    MemoryLog log;
    MemoryKeyEventTap tap;
    MemoryPasteboard pasteboard;
    ClipboardManager clipboard{pasteboard};
    InProcessConverter converter;
    GlobalHotKey hotKey{tap, log, std::chrono::milliseconds(300)};
    TransformRunner runner{{settings, log, clipboard, tap, converter, nullptr}};
    AppLifecycle app{settings, log, hotKey, tap, runner};
};
} // namespace

// Without trust, start() still tries to register and logs the failure. pollTrust() then keeps
// waiting until the tap reports trust, and registers exactly once: a later poll adds no log line.
TEST(AppLifecycle, LaunchWithoutTrustPollsUntilGranted)
{
    App a;
    a.tap.trusted = false;
    a.app.start();
    EXPECT_EQ(a.log.lines, (std::vector<std::string>{
                               "[Lumeno] App launched",
                               "[Lumeno] Input access available: false",
                               "[Lumeno] Waiting for input access...",
                               "[Lumeno] Registering hotkey mode=specialHotKey",
                               "[Lumeno] ERROR: Failed to create event tap. No display can be reached.",
                           }));
    a.app.pollTrust();
    EXPECT_TRUE(a.app.isWaitingForTrust());
    a.tap.trusted = true;
    a.log.lines.clear();
    a.app.pollTrust();
    EXPECT_FALSE(a.app.isWaitingForTrust());
    EXPECT_EQ(a.log.lines, (std::vector<std::string>{
                               "[Lumeno] Input access available \xE2\x80\x94 registering hotkey",
                               "[Lumeno] Registering hotkey mode=specialHotKey",
                               "[Lumeno] Global hotkey registered (mode=specialHotKey)",
                           }));
    a.app.pollTrust(); // no more registrations once granted
    EXPECT_EQ(a.log.lines.size(), 3u);
}

TEST(AppLifecycle, EverySettingsChangeRegistersAgain)
{
    App a;
    a.app.start();
    EXPECT_FALSE(a.app.isWaitingForTrust());
    // Switching shortcutMode re-registers at once; in this mode the tap holds a single key, code 9
    // with Control alone.
    a.settings.setValue("shortcutMode", std::string("overridePasteCommand"));
    EXPECT_EQ(a.log.lines.back(), "[Lumeno] Global hotkey registered (mode=overridePasteCommand)");
    ASSERT_EQ(a.tap.keys.size(), 1u);
    EXPECT_EQ(a.tap.keys[0].keyCode, 9);
    EXPECT_EQ(a.tap.keys[0].modifiers, ModifierFlags::control);
    a.settings.setValue("replaceEmDash", true); // any key re-registers
    EXPECT_EQ(a.log.lines.back(), "[Lumeno] Global hotkey registered (mode=overridePasteCommand)");
    EXPECT_TRUE(a.tap.installed);
}

// Key 9 with Control+Shift is swallowed and runs the transform, which leaves only the word in the
// pasteboard text, and then pastes.
TEST(AppLifecycle, TriggerTransformsThenPastes)
{
    App a;
    a.app.start();
    a.pasteboard.text = "\x1B[1mbold\x1B[0m";
    a.log.lines.clear();
    EXPECT_EQ(a.tap.press(9, ctrlShift), Disposition::swallow);
    EXPECT_EQ(a.pasteboard.text, "bold");
    EXPECT_EQ(a.log.lines, (std::vector<std::string>{"[Lumeno] Transform triggered",
                                                     "[Lumeno] Transformed 1 lines (text path)",
                                                     "[Lumeno] Simulated Ctrl+V paste"}));
    // An empty clipboard still pastes what is there, and writes nothing.
    a.pasteboard.text.reset();
    // The writes counter shows that an empty clipboard is not written back, while the paste still
    // happens.
    const int writes = a.pasteboard.writes;
    EXPECT_EQ(a.tap.press(9, ctrlShift), Disposition::swallow);
    EXPECT_EQ(a.pasteboard.writes, writes);
    EXPECT_EQ(a.tap.calls.back(), "paste");
}

// With installs failing, the notice is logged once and triggerProblem() explains the conflict.
// Retries from timers and from settings changes fail quietly. Once the install works, the problem
// text clears and no timer remains.
TEST(AppLifecycle, ATakenShortcutIsTriedAgainAndSaidOnce)
{
    App a;
    a.tap.failInstall = true;
    a.app.start();
    EXPECT_EQ(a.log.lines.back(), "[Lumeno] Trying again every 3 seconds until the shortcut is free");
    EXPECT_EQ(a.app.triggerProblem(),
              "Another program uses Ctrl+Shift+V as a shortcut; Lumeno takes it as soon as it is free.");
    const auto due = a.app.nextTimer();
    ASSERT_TRUE(due);
    a.log.lines.clear();
    a.app.runTimers(*due); // still taken: nothing more is said
    a.settings.setValue("replaceEmDash", true); // a registration of its own, failing the same way
    a.app.runTimers(*a.app.nextTimer());
    EXPECT_EQ(std::count_if(a.log.lines.begin(), a.log.lines.end(),
                            [](const std::string& l) { return l.find("Trying again") != std::string::npos; }),
              0);
    a.tap.failInstall = false;
    a.app.runTimers(*a.app.nextTimer());
    EXPECT_EQ(a.log.lines.back(), "[Lumeno] Global hotkey registered (mode=specialHotKey)");
    EXPECT_EQ(a.app.triggerProblem(), "");
    EXPECT_FALSE(a.app.nextTimer()) << "nothing left to wake up for";
    EXPECT_EQ(a.tap.press(9, ctrlShift), Disposition::swallow);
}
