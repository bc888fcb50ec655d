// The notification as the desktop's notification service receives it: the
// application's name, its icon and its desktop entry, watched on a private
// session bus with dbus-monitor.
#include "platform/linux/DBusNotifier.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using lumeno::test_support::readFile;

} // namespace

TEST(DBusNotifier, NamesTheApplicationItsIconAndItsDesktopEntry)
{
    // Skips rather than fails where the D-Bus tools are not installed.
    if (std::system("command -v dbus-daemon >/dev/null && command -v dbus-monitor >/dev/null") != 0)
        GTEST_SKIP() << "dbus-daemon or dbus-monitor is missing";
    // mkdtemp fills in the Xs in place, so the template must be a writable array.
    char pattern[] = "/tmp/lumeno-notify-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string folder = pattern;
    // A bus config that allows eavesdropping, so the monitor sees Notify calls addressed to
    // another name.
    std::ofstream(folder + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:path=" << folder
        << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string address = "unix:path=" + folder + "/bus";
    // With --fork the command returns once the daemon is set up; its pid goes out on descriptor 3,
    // redirected to bus.pid, for the kill at the end.
    ASSERT_EQ(std::system(("dbus-daemon --config-file=" + folder + "/bus.conf --fork --print-pid=3 3>" + folder +
                           "/bus.pid >/dev/null")
                              .c_str()),
              0);
    // The monitor runs in the background with its pid saved; the file it writes to is what the
    // checks read.
    ASSERT_EQ(std::system(("dbus-monitor --address " + address + " \"interface='org.freedesktop.Notifications'\" >" +
                           folder + "/monitor 2>&1 & echo $! >" + folder + "/monitor.pid")
                              .c_str()),
              0);
    // Polls up to 500 times at 10 ms, about five seconds, and returns the condition's last value.
    const auto waitFor = [](auto condition) {
        for (int i = 0; i < 500 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    // The monitor says hello on the bus before it watches.
    ASSERT_TRUE(waitFor([&] { return readFile(folder + "/monitor").find("NameAcquired") != std::string::npos; }));

    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    {
        // The notifier is made and destroyed while the variable names the private bus, so its
        // message goes there and not to the user's session.
        lumeno::platform::linux_desktop::DBusNotifier notifier;
        EXPECT_TRUE(notifier.notify("Lumeno", "The transform took too long and was stopped."));
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Waits for the last field expected, since the monitor writes the message on its own schedule.
    EXPECT_TRUE(waitFor([&] { return readFile(folder + "/monitor").find("desktop-entry") != std::string::npos; }));
    const std::string seen = readFile(folder + "/monitor");
    EXPECT_NE(seen.find("member=Notify"), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"Lumeno\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"io.github.lumeno.Lumeno\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"The transform took too long and was stopped.\""), std::string::npos) << seen;

    // Stops the monitor and the private daemon by their saved pids before the folder is removed.
    std::system(("kill $(cat " + folder + "/monitor.pid) $(cat " + folder + "/bus.pid) 2>/dev/null").c_str());
    std::filesystem::remove_all(folder);
}
