// The portal routes of the Wayland trigger and paste, against our fake
// desktop portal on a private session bus: the real portal runs only inside
// a desktop session. Skipped where dbus-daemon is missing.
#include "LumenoCore/command/GlobalHotKey.h"
#include "platform/wayland/Portal.h"
#include "platform/wayland/WaylandKeyEventTap.h"
#include "tests/wayland/FakePortalBus.h"

#include <gtest/gtest.h>

namespace lumeno::platform::wayland {
namespace {

class RecordingLog : public Log {
public:
    std::vector<std::string> lines;
    void write(std::string_view line) override { lines.emplace_back(line); }
    bool has(std::string_view text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

constexpr KeyCombination controlShiftV{9, ModifierFlags::control | ModifierFlags::shift};

class WaylandPortalTest : public ::testing::Test {
protected:
    // A Wayland session whose compositor has no virtual keyboard and no
    // XWayland, as GNOME and KDE Plasma look to a program: every route
    // goes through the portal.
    bool startPortal(const std::vector<std::string>& options = {})
    {
        if (!bus.start(LUMENO_FAKE_PORTAL, options))
            return false;
        portal = Portal::open(log);
        if (!portal)
            return false;
        tap = std::make_unique<WaylandKeyEventTap>(
            log, WaylandKeyEventTap::Sources{.wayland = true,
                                             .connection = [] { return nullptr; },
                                             .portal = [this] { return portal.get(); },
                                             .x11 = [] { return nullptr; },
                                             .focusedApplication = {},
                                             .waitForClipboard = {}});
        return true;
    }
    // Runs the portal's events until `done` or `limit` has passed, looking
    // every few milliseconds: some conditions are in the fake's record, which
    // no message of ours wakes us for.
    template <typename Condition>
    bool pump(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(2))
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end)
            if (portal->waitUntil(std::min(end, Clock::now() + std::chrono::milliseconds(10)), done))
                return true;
        return done();
    }
    bool pumpUntilRecorded(const std::string& line)
    {
        return pump([&] { return bus.record().find(line) != std::string::npos; });
    }

    void TearDown() override
    {
        tap.reset();
        portal.reset();
    }

    test::FakePortalBus bus;
    RecordingLog log;
    std::unique_ptr<Portal> portal;
    std::unique_ptr<WaylandKeyEventTap> tap;
};

TEST_F(WaylandPortalTest, TheDesktopBindsTheShortcutAndItsActivationRunsTheTrigger)
{
    if (!startPortal())
        GTEST_SKIP() << "dbus-daemon is missing";
    ASSERT_TRUE(tap->isTrusted());
    std::vector<KeyPress> presses;
    ASSERT_TRUE(tap->install({controlShiftV}, {.keyPressed = [&](const KeyPress& press) {
                                                   presses.push_back(press);
                                                   return KeyEventTap::Disposition::swallow;
                                               },
                                               .switchedOff = {}}));
    ASSERT_TRUE(pumpUntilRecorded("BindShortcuts transform-and-paste CTRL+SHIFT+v"));
    ASSERT_TRUE(pump([&] { return log.has("The desktop bound the shortcut Control+Shift+V"); }));

    // Any settings change registers again: the binding is kept, not redone.
    tap->remove();
    ASSERT_TRUE(tap->install({controlShiftV}, {.keyPressed = [&](const KeyPress& press) {
                                                   presses.push_back(press);
                                                   return KeyEventTap::Disposition::swallow;
                                               },
                                               .switchedOff = {}}));
    ASSERT_TRUE(bus.control("Activate"));
    ASSERT_TRUE(pump([&] { return !presses.empty(); }));
    EXPECT_EQ(presses.front().keyCode, 9);
    EXPECT_EQ(presses.front().flags, ModifierFlags::control | ModifierFlags::shift);
    const std::string record = bus.record();
    EXPECT_EQ(record.find("BindShortcuts"), record.rfind("BindShortcuts"));

    // A removed registration ignores the desktop's activations.
    tap->remove();
    ASSERT_TRUE(bus.control("Activate"));
    pump([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(presses.size(), 1u);
}

// A KDE Plasma session for DesktopShortcut::detect(), while a test runs.
class KdeSession {
public:
    KdeSession()
    {
        ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        ::setenv("WAYLAND_DISPLAY", "wayland-lumeno-test", 1);
    }
    ~KdeSession()
    {
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("WAYLAND_DISPLAY");
    }
};

TEST_F(WaylandPortalTest, AShortcutTheDesktopDoesNotListAsBoundLeavesTheDesktopsOwnShortcut)
{
    // KDE Plasma 5.27 answers success and binds nothing; a portal without the
    // interface binds nothing either. Either way the desktop's own shortcut
    // settings are what is left, and without one there the log says so.
    for (const char* portalOption : {"--bind-nothing", "--no-shortcuts"}) {
        SCOPED_TRACE(portalOption);
        KdeSession kde;
        if (!startPortal({portalOption}))
            GTEST_SKIP() << "dbus-daemon is missing";
        EXPECT_TRUE(tap->isTrusted());
        EXPECT_FALSE(tap->install({controlShiftV}, {}));
        EXPECT_EQ(tap->lastInstallFailure(), KeyEventTap::InstallFailure::notBound);
        EXPECT_EQ(tap->triggerRoute(), WaylandKeyEventTap::TriggerRoute::desktopShortcut);
        EXPECT_NE(tap->untrustedReason().find("run 'lumeno shortcut install'"), std::string::npos);
        EXPECT_FALSE(log.has("The desktop bound the shortcut"));
        if (std::string(portalOption) == "--bind-nothing") {
            EXPECT_TRUE(log.has("did not bind the shortcut Control+Shift+V: the desktop portal answered without "
                                "binding it"));
        }
        std::string detail;
        EXPECT_FALSE(tap->tryPortalShortcut(controlShiftV, Clock::now() + std::chrono::seconds(2), detail));
        EXPECT_FALSE(detail.empty());
        TearDown();
        bus.stop();
        log.lines.clear();
    }
}

TEST_F(WaylandPortalTest, OverrideModeIsRefused)
{
    if (!startPortal())
        GTEST_SKIP() << "dbus-daemon is missing";
    EXPECT_FALSE(tap->install({{9, ModifierFlags::control}}, {}));
    EXPECT_TRUE(log.has("override mode works only on X11"));
    EXPECT_EQ(bus.record().find("BindShortcuts"), std::string::npos);
}

TEST_F(WaylandPortalTest, PastesThroughOneApprovedRemoteDesktopSessionAfterTheTriggerIsReleased)
{
    // Each key event is answered late: the next must wait for the answer.
    if (!startPortal({"--slow-keys"}))
        GTEST_SKIP() << "dbus-daemon is missing";
    ASSERT_EQ(tap->pasteRoute(), WaylandKeyEventTap::PasteRoute::remoteDesktop);
    GlobalHotKey hotKey(*tap, log);
    // The registration asks for the approval at once, not at the first paste.
    hotKey.registerHandler([](platform::Deadline) { return true; },
                           HotKeyConfiguration::defaultConfiguration());
    ASSERT_TRUE(pumpUntilRecorded("Start"));
    ASSERT_TRUE(pump([&] { return tap->isRemoteDesktopReady(); }));
    EXPECT_NE(bus.record().find("SelectDevices 1"), std::string::npos);

    // The trigger: the paste waits for Deactivated, then Control+V goes out.
    ASSERT_TRUE(pumpUntilRecorded("BindShortcuts"));
    ASSERT_TRUE(bus.control("Activate"));
    ASSERT_TRUE(pumpUntilRecorded("Keysym 65507 0"));
    EXPECT_TRUE(log.has("[Lumeno] Simulated Ctrl+V paste"));
    const std::string record = bus.record();
    EXPECT_NE(record.find("Keysym 65507 1\nKeysym 118 1\nKeysym 118 0\nKeysym 65507 0\n"), std::string::npos);
    EXPECT_EQ(record.find("Overlap"), std::string::npos);

    // A second paste uses the same session.
    ASSERT_TRUE(tap->postPaste());
    pump([&] {
        const std::string r = bus.record();
        return r.find("Keysym 65507 0") != r.rfind("Keysym 65507 0");
    });
    const std::string after = bus.record();
    EXPECT_EQ(after.find("Start"), after.rfind("Start"));
}

TEST_F(WaylandPortalTest, ADeclinedRemoteDesktopLeavesThePasteToTheUser)
{
    if (!startPortal({"--deny-remote"}))
        GTEST_SKIP() << "dbus-daemon is missing";
    EXPECT_FALSE(tap->preparePaste(Clock::now() + std::chrono::seconds(2)));
    EXPECT_TRUE(log.has("The request to start a remote-desktop session was declined."));
    EXPECT_EQ(tap->pasteRoute(), WaylandKeyEventTap::PasteRoute::none);
    EXPECT_FALSE(tap->postPaste());
    EXPECT_TRUE(log.has("paste with Control+V"));
    EXPECT_EQ(bus.record().find("Keysym"), std::string::npos);
}

} // namespace
} // namespace lumeno::platform::wayland
