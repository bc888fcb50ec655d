// The running applications as the compositors list them, and as the desktop
// entries of the user's processes name them where the compositor lists none.
#include "platform/desktops/RunningApplications.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace lumeno::platform::desktops {
namespace {

namespace fs = std::filesystem;

TEST(RunningApplicationsTest, ListsEveryWindowInTheCompositorsAnswers)
{
    struct Case {
        const char* what;
        std::string json;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // swaymsg -t get_tree with foot and an XWayland xmessage open: the
        // outputs, workspaces and the scratchpad name no application.
        {"sway, captured", test_support::readFile(fs::path(LUMENO_FIXTURES) / "desktops/sway-get-tree.json"),
         {"foot", "Xmessage"}},
        {"sway, a floating view and a split container around two views",
         R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[
              {"type":"con","app_id":null,"layout":"splitv","nodes":[
                {"type":"con","app_id":"org.gnome.Nautilus","nodes":[]},
                {"type":"con","app_id":null,"window_properties":{"class":"XTerm","instance":"xterm"},"nodes":[]}]}],
              "floating_nodes":[{"type":"floating_con","app_id":"pavucontrol","nodes":[]}]}]}]})",
         {"org.gnome.Nautilus", "XTerm", "pavucontrol"}},
        {"sway, cut short", R"({"nodes":[{"app_id":"foot"},{"app_id":"kit)", {"foot"}},
        // hyprctl clients -j: an XWayland client gives its X11 class too;
        // names inside a client (its workspace's) are not clients.
        {"Hyprland",
         R"([{"address":"0x5612a0","mapped":true,"hidden":false,"at":[10,40],"size":[1260,670],
              "workspace":{"id":1,"name":"1"},"floating":false,"monitor":0,"class":"kitty","title":"~",
              "initialClass":"kitty","initialTitle":"kitty","pid":2301,"xwayland":false,"grouped":[],"tags":[]},
             {"address":"0x5612f0","mapped":true,"hidden":false,"at":[0,0],"size":[640,480],
              "workspace":{"id":2,"name":"web"},"floating":true,"monitor":0,"class":"Gimp","title":"GIMP",
              "initialClass":"Gimp","initialTitle":"GIMP","pid":2388,"xwayland":true,"grouped":[],"tags":[]}])",
         {"kitty", "Gimp"}},
        {"Hyprland, no clients", "[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool hyprland = std::string_view(c.what).starts_with("Hyprland");
        EXPECT_EQ(hyprland ? RunningApplications::fromHyprlandClients(c.json)
                           : RunningApplications::fromSwayTree(c.json),
                  c.names);
    }
}

TEST(RunningApplicationsTest, ListsEachApplicationOnceWithoutOurOwn)
{
    EXPECT_EQ(RunningApplications::tidy({"foot", "org.gnome.Nautilus", "Foot", "io.github.lumeno.Lumeno", "",
                                         "lumeno-tray", "firefox-esr", "XTerm"}),
              (std::vector<std::string>{"firefox-esr", "Foot", "org.gnome.Nautilus", "XTerm"}));
}

// A user's and the system's applications folders, and a /proc of a few
// processes: their executables as links, their command lines.
class DesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lumeno-entries-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void entry(const std::string& folder, const std::string& name, const std::string& keys)
    {
        const fs::path file = root_ / folder / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\n"
                            << keys << "\n[Desktop Action new-window]\nExec=not-this-one\n";
    }
    void process(int pid, const std::string& executable, const std::string& commandLine)
    {
        const fs::path folder = root_ / "proc" / std::to_string(pid);
        fs::create_directories(folder);
        if (!executable.empty())
            fs::create_symlink(executable, folder / "exe");
        std::ofstream(folder / "cmdline", std::ios::binary) << commandLine;
    }
    std::vector<std::string> listed(unsigned user = unsigned(::getuid()))
    {
        return RunningApplications::tidy(RunningApplications::fromDesktopEntries(
            {root_ / "home", root_ / "system"}, root_ / "proc", user,
            platform::Clock::now() + std::chrono::seconds(10)));
    }

    fs::path root_;
};

TEST_F(DesktopEntriesTest, NamesTheEntriesOfTheProgramsTheUserRuns)
{
    process(812, "/usr/bin/gnome-text-editor", std::string("gnome-text-editor\0--gapplication-service\0", 42));
    process(940, "/usr/lib/firefox-esr/firefox-esr", std::string("/usr/lib/firefox-esr/firefox-esr\0", 33));
    // A process whose executable cannot be read is known by its command line.
    process(1001, "", std::string("/usr/bin/kate\0-b\0", 17));
    process(1120, "/opt/tool/bin/tool", "tool");
    process(1200, "/usr/bin/htop", "htop");
    process(1300, "/usr/bin/flatpak", std::string("flatpak\0update\0", 15));
    process(1400, "/usr/bin/nautilus", "nautilus");
    process(1500, "/usr/bin/lumeno-tray", "lumeno-tray");
    // A program replaced on disk while it runs.
    process(1600, "/usr/bin/gnome-calculator (deleted)", "");
    fs::create_directories(root_ / "proc" / "self");

    entry("system", "org.gnome.TextEditor.desktop", "Exec=gnome-text-editor --new-window %U");
    // The user's own entry of the same id hides the system's.
    entry("system", "firefox-esr.desktop", "Exec=/usr/lib/firefox-esr/firefox-esr %u");
    entry("home", "firefox-esr.desktop", "Hidden=true");
    entry("system", "kde/org.kde.kate.desktop", "Exec=\"/usr/bin/kate\" -b %U");
    entry("home", "tool.desktop", "Exec=env GDK_BACKEND=x11 /opt/tool/bin/tool %F");
    entry("system", "htop.desktop", "Exec=htop\nTerminal=true");
    entry("system", "com.example.App.desktop", "Exec=/usr/bin/flatpak run com.example.App");
    entry("system", "nautilus-autorun-software.desktop", "Exec=nautilus-autorun-software %u\nNoDisplay=true");
    entry("system", "org.gnome.Nautilus.desktop", "Exec = nautilus --new-window %U\nNoDisplay=false");
    entry("system", "org.gnome.Calculator.desktop", "Exec=gnome-calculator");
    entry("system", "org.gnome.Maps.desktop", "Exec=gapplication launch org.gnome.Maps");
    entry("system", "io.github.lumeno.Lumeno.desktop", "Exec=/usr/bin/lumeno-tray");
    entry("system", "not-an-entry.txt", "Exec=nautilus");

    EXPECT_EQ(listed(), (std::vector<std::string>{"kde-org.kde.kate", "org.gnome.Calculator", "org.gnome.Nautilus",
                                                  "org.gnome.TextEditor", "tool"}));
    // Another user's processes say nothing about this user's applications.
    EXPECT_EQ(listed(unsigned(::getuid()) + 1), std::vector<std::string>{});
}

} // namespace
} // namespace lumeno::platform::desktops
