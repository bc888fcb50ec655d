/*
 * Tests the hot key in two layers: the static GlobalHotKey::decide, which maps a key code,
 * modifier flags and stored configuration to a Decision, and a GlobalHotKey instance driven
 * through MemoryKeyEventTap, a fake tap. The fake records each call it receives in tap.calls, and
 * the test handler adds its own "handler" mark there, so one list shows the order of handler,
 * paste, install and remove. Registration installs the tap for one key combination and logs a
 * line. Presses then go through the tap, which returns a disposition (swallow, passOn) or nullopt
 * when nothing is installed.
 */
#include "LumenoCore/command/GlobalHotKey.h"
#include "tests/fakes/MemoryKeyEventTap.h"
#include "tests/fakes/MemoryPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace lumeno;
using platform::KeyEventTap;
using platform::memory::MemoryKeyEventTap;
using platform::memory::MemoryLog;

namespace {

// Modifier bits, combined with | in the cases; a match needs exactly the configured subset of
// these four.
constexpr std::int64_t shift = ModifierFlags::shift;
constexpr std::int64_t super = ModifierFlags::super;
constexpr std::int64_t alt = ModifierFlags::alt;
constexpr std::int64_t ctrl = ModifierFlags::control;
// A bit outside the four modifiers; the cases below show it is ignored, both in a press and in a
// stored mask.
constexpr std::int64_t capsLock = 0x10000;
constexpr std::int64_t vKey = 9;
constexpr std::int64_t bKey = 11;

// constexpr so the case table below can build specialHotKey configurations inline.
constexpr HotKeyConfiguration special(std::int64_t keyCode, std::int64_t modifiers)
{
    return {PasteShortcutMode::specialHotKey, keyCode, modifiers};
}
// Override mode ignores the stored key and modifiers; these would match B alone.
constexpr HotKeyConfiguration overrideMode{PasteShortcutMode::overridePasteCommand, bKey, 0};


} // namespace

// Needs no tap because decide is static. none means nothing happens; passOn runs the handler but
// lets the original key through; replace also posts a paste and swallows the press. Extra bits
// such as capsLock or 0x800100 are masked off on both sides. Among the four modifiers, one too
// many fails just as one too few does: Ctrl+Shift+Alt+V misses the default Ctrl+Shift+V.
TEST(GlobalHotKeyDecision, MatchesTheFourModifiersExactly)
{
    const GlobalHotKey::Decision none{};
    const GlobalHotKey::Decision passOn{.runHandler = true};
    const GlobalHotKey::Decision replace{.runHandler = true, .postPaste = true, .swallow = true};
    // The default is specialHotKey mode on V with Ctrl+Shift, as the first cases and the
    // registration log lines confirm.
    const auto standard = HotKeyConfiguration::defaultConfiguration();
    struct Case {
        const char* name;
        HotKeyConfiguration configuration;
        std::int64_t keyCode;
        std::int64_t flags;
        GlobalHotKey::Decision expected;
    } cases[] = {
        {"default: Ctrl+Shift+V", standard, vKey, ctrl | shift, replace},
        {"default: Ctrl+V alone", standard, vKey, ctrl, none},
        {"default: Ctrl+Shift+Alt+V", standard, vKey, ctrl | shift | alt, none},
        {"default: Shift+V", standard, vKey, shift, none},
        {"default: Ctrl+Shift+B", standard, bKey, ctrl | shift, none},
        {"default: caps lock on", standard, vKey, ctrl | shift | capsLock, replace},
        {"default: other flag bits", standard, vKey, ctrl | shift | 0x800100, replace},
        {"stored mask with extra bits", special(vKey, ctrl | shift | capsLock), vKey, ctrl | shift, replace},
        {"V + ctrl: Ctrl+V passes on", special(vKey, ctrl), vKey, ctrl, passOn},
        {"V + ctrl: Ctrl+Shift+V", special(vKey, ctrl), vKey, ctrl | shift, none},
        {"bare V: V", special(vKey, 0), vKey, 0, replace},
        {"bare V: caps lock on", special(vKey, 0), vKey, capsLock, replace},
        {"bare V: Ctrl+V", special(vKey, 0), vKey, ctrl, none},
        {"B + ctrl: Ctrl+B", special(bKey, ctrl), bKey, ctrl, replace},
        {"B + ctrl: Ctrl+V", special(bKey, ctrl), vKey, ctrl, none},
        {"Super+Alt+B", special(bKey, super | alt), bKey, super | alt, replace},
        {"override: Ctrl+V", overrideMode, vKey, ctrl, passOn},
        {"override: caps lock on", overrideMode, vKey, ctrl | capsLock, passOn},
        {"override: Ctrl+Shift+V", overrideMode, vKey, ctrl | shift, none},
        {"override: Super+Ctrl+V", overrideMode, vKey, ctrl | super, none},
        {"override: Alt+Ctrl+V", overrideMode, vKey, ctrl | alt, none},
        {"override: V alone", overrideMode, vKey, 0, none},
        {"override: stored key B", overrideMode, bKey, 0, none},
    };
    // Decision is printed field by field, so a failure shows which of the three flags differs.
    for (const auto& c : cases) {
        const auto d = GlobalHotKey::decide(c.keyCode, c.flags, c.configuration);
        EXPECT_EQ(d, c.expected) << c.name << ": got run=" << d.runHandler << " paste=" << d.postPaste
                                 << " swallow=" << d.swallow;
    }
}

// A fresh tap and log for each test; no test shares hot key state.
class GlobalHotKeyTest : public ::testing::Test {
protected:
    MemoryKeyEventTap tap;
    MemoryLog log;
    // Each handler run leaves a mark among the tap's calls, so that the order
    // of handler and paste shows.
    GlobalHotKey::Handler recordingHandler()
    {
        // Returning true accepts the run. The refusing test below shows that false makes the press
        // pass on with no paste.
        return [this](platform::Deadline) {
            tap.calls.emplace_back("handler");
            return true;
        };
    }
};

TEST_F(GlobalHotKeyTest, RegistrationReplacesTheEarlierOne)
{
    GlobalHotKey hotKey(tap, log);
    // The capsLock bit in the stored mask is dropped before install, so the tap is asked only for
    // Ctrl+Shift+V.
    hotKey.registerHandler(recordingHandler(), special(vKey, ctrl | shift | capsLock));
    EXPECT_EQ(tap.keys, (std::vector<platform::KeyCombination>{{vKey, ctrl | shift}}));

    hotKey.registerHandler(recordingHandler(), overrideMode);
    // The second registration removes the first tap before installing again, so at most one tap is
    // live. Override mode always listens for Ctrl+V.
    EXPECT_EQ(tap.calls, (std::vector<std::string>{"install", "remove", "install"}));
    EXPECT_EQ(tap.keys, (std::vector<platform::KeyCombination>{{vKey, ctrl}}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[Lumeno] Global hotkey registered (mode=specialHotKey)",
                                                   "[Lumeno] Global hotkey registered (mode=overridePasteCommand)"}));
    EXPECT_TRUE(hotKey.isRegistered());

    hotKey.unregister();
    EXPECT_FALSE(tap.installed);
    EXPECT_FALSE(hotKey.isRegistered());
}

TEST_F(GlobalHotKeyTest, FailedRegistrationAfterAGoodOneLeavesNone)
{
    GlobalHotKey hotKey(tap, log);
    hotKey.registerHandler(recordingHandler(), HotKeyConfiguration::defaultConfiguration());
    // The first tap is removed before the failing install. The failure therefore leaves no
    // registration at all, and a press finds nothing to intercept (nullopt).
    tap.failInstall = true;
    hotKey.registerHandler(recordingHandler(), HotKeyConfiguration::defaultConfiguration());

    EXPECT_EQ(tap.calls, (std::vector<std::string>{"install", "remove", "install"}));
    EXPECT_FALSE(tap.installed);
    EXPECT_FALSE(hotKey.isRegistered());
    EXPECT_EQ(log.lines.back(), "[Lumeno] ERROR: Failed to create event tap. Another program holds the shortcut.");
    EXPECT_EQ(tap.press(vKey, ctrl | shift), std::nullopt);
}

TEST_F(GlobalHotKeyTest, TriggerRunsTheHandlerBeforeThePasteAndOnEveryRepeat)
{
    GlobalHotKey hotKey(tap, log);
    hotKey.registerHandler(recordingHandler(), HotKeyConfiguration::defaultConfiguration());
    // Cleared so that only the presses below are counted, not the install.
    tap.calls.clear();

    EXPECT_EQ(tap.press(vKey, ctrl | shift), KeyEventTap::Disposition::swallow);
    // An auto-repeat is treated as a new trigger: handler and paste run again.
    EXPECT_EQ(tap.press(vKey, ctrl | shift), KeyEventTap::Disposition::swallow); // auto-repeat
    // Ctrl+V alone does not match Ctrl+Shift+V, so the handler does not run.
    EXPECT_EQ(tap.press(vKey, ctrl), KeyEventTap::Disposition::passOn);
    EXPECT_EQ(tap.calls, (std::vector<std::string>{"handler", "paste", "handler", "paste"}));
    EXPECT_EQ(log.lines.back(), "[Lumeno] Simulated Ctrl+V paste");
}

TEST_F(GlobalHotKeyTest, OverrideModeRunsTheHandlerAndLetsThePasteThrough)
{
    GlobalHotKey hotKey(tap, log);
    hotKey.registerHandler(recordingHandler(), overrideMode);
    tap.calls.clear();

    EXPECT_EQ(tap.press(vKey, ctrl), KeyEventTap::Disposition::passOn);
    EXPECT_EQ(tap.calls, std::vector<std::string>{"handler"});
}

TEST_F(GlobalHotKeyTest, WithoutHandlerTheTriggerStillPastes)
{
    GlobalHotKey hotKey(tap, log);
    // With a null handler the trigger still posts the paste. When the paste fails, only the error
    // is logged; the press is still swallowed.
    hotKey.registerHandler(nullptr, HotKeyConfiguration::defaultConfiguration());
    tap.calls.clear();
    tap.failPaste = true;

    EXPECT_EQ(tap.press(vKey, ctrl | shift), KeyEventTap::Disposition::swallow);
    EXPECT_EQ(tap.calls, std::vector<std::string>{"paste"});
    EXPECT_EQ(log.lines.back(), "[Lumeno] ERROR: Failed to create paste events");
}

TEST_F(GlobalHotKeyTest, RefusingOrFailingHandlerReleasesThePressUnchanged)
{
    // The third argument is the time limit. Each run gets one deadline, press time plus 250 ms;
    // the checks allow 100 ms of slack above that.
    GlobalHotKey hotKey(tap, log, std::chrono::milliseconds(250));
    platform::Deadline given{};
    // A handler that returns false and one that throws both end the same way: passOn and no paste.
    // The throw also logs its message.
    for (const bool throws : {false, true}) {
        hotKey.registerHandler(
            [&, throws](platform::Deadline deadline) -> bool {
                given = deadline;
                if (throws)
                    throw std::runtime_error("no converter");
                return false;
            },
            HotKeyConfiguration::defaultConfiguration());
        tap.calls.clear();
        const auto pressed = platform::Clock::now();
        EXPECT_EQ(tap.press(vKey, ctrl | shift), KeyEventTap::Disposition::passOn);
        EXPECT_TRUE(tap.calls.empty()) << "no paste";
        // One deadline for the whole run, the time limit after the press.
        EXPECT_GE(given - pressed, std::chrono::milliseconds(250));
        EXPECT_LT(given - pressed, std::chrono::milliseconds(350));
    }
    EXPECT_EQ(log.lines.back(), "[Lumeno] ERROR: The transform failed (no converter); the key press was passed on unchanged");
    // A later run is not affected.
    hotKey.registerHandler(recordingHandler(), HotKeyConfiguration::defaultConfiguration());
    EXPECT_EQ(tap.press(vKey, ctrl | shift), KeyEventTap::Disposition::swallow);
}

TEST_F(GlobalHotKeyTest, RetryRegistersQuietlyOnceTheKeyIsFree)
{
    GlobalHotKey hotKey(tap, log);
    tap.failInstall = true;
    hotKey.registerHandler(recordingHandler(), HotKeyConfiguration::defaultConfiguration());
    EXPECT_EQ(log.lines.back(), "[Lumeno] ERROR: Failed to create event tap. Another program holds the shortcut.");
    const std::size_t lines = log.lines.size();
    // While install keeps failing, a retry returns false and adds no log line, so repeated retries
    // stay quiet.
    EXPECT_FALSE(hotKey.retryRegistration());
    EXPECT_EQ(log.lines.size(), lines) << "a failed retry says nothing";
    tap.failInstall = false;
    EXPECT_TRUE(hotKey.retryRegistration());
    EXPECT_EQ(log.lines.back(), "[Lumeno] Global hotkey registered (mode=specialHotKey)");
    EXPECT_EQ(tap.press(vKey, ctrl | shift), KeyEventTap::Disposition::swallow);
}

TEST_F(GlobalHotKeyTest, SwitchedOffInterceptionIsEnabledAgain)
{
    GlobalHotKey hotKey(tap, log);
    hotKey.registerHandler(recordingHandler(), HotKeyConfiguration::defaultConfiguration());
    // switchOff stands for the system disabling the tap. The hot key re-enables it and stays
    // registered. If enabling fails, it drops the registration and removes the tap.
    tap.switchOff();
    EXPECT_EQ(tap.calls.back(), "enable");
    EXPECT_EQ(log.lines.back(), "[Lumeno] Event tap re-enabled");
    EXPECT_TRUE(hotKey.isRegistered());

    tap.failEnable = true;
    tap.switchOff();
    EXPECT_EQ(log.lines.back(), "[Lumeno] ERROR: Failed to create event tap. The key interception could not be installed.");
    EXPECT_FALSE(hotKey.isRegistered());
    EXPECT_FALSE(tap.installed);
}

TEST_F(GlobalHotKeyTest, PasteNowPostsWithoutRegistration)
{
    // pasteNow goes straight to the tap's paste and needs no registered handler.
    GlobalHotKey hotKey(tap, log);
    hotKey.pasteNow();
    EXPECT_EQ(tap.calls, std::vector<std::string>{"paste"});
    EXPECT_EQ(log.lines, std::vector<std::string>{"[Lumeno] Simulated Ctrl+V paste"});
}
