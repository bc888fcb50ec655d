/*
 * Tests the Linux Autostart entry inside a fresh temporary folder: enabling writes the desktop
 * entry, disabling removes it, entries switched off by the desktop count as off, and a folder that
 * cannot be created is reported. It also tests how quoteExecArgument quotes the Exec path.
 */
#include "platform/linux/Autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace lumeno::platform::linux_desktop;
namespace fs = std::filesystem;

namespace {

// Each test gets its own directory from mkdtemp, which fills in the X's in place (hence data());
// TearDown removes the whole tree.
class AutostartTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "lumeno-autostart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
    }
    void TearDown() override { fs::remove_all(root); }

    std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root;
};

} // namespace

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt)
{
    // The folder does not exist yet; enable() must create it.
    Autostart autostart(root / "config" / "autostart");  // created on demand
    std::string error;
    EXPECT_FALSE(autostart.isEnabled());
    ASSERT_TRUE(autostart.enable("/usr/bin/lumeno-tray", error)) << error;
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_EQ(read(autostart.entryPath()), autostartEntry("/usr/bin/lumeno-tray"));
    EXPECT_NE(read(autostart.entryPath()).find("\nExec=/usr/bin/lumeno-tray\n"), std::string::npos);
    // Masking with perms::all leaves only the permission bits for comparison with 0644.
    EXPECT_EQ(fs::status(autostart.entryPath()).permissions() & fs::perms::all, fs::perms(0644));
    // Writing again replaces the entry; no temporary file stays behind.
    ASSERT_TRUE(autostart.enable("/opt/lumeno/bin/lumeno-tray", error));
    // Exactly one entry after the second enable shows that the file is replaced and nothing else
    // is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "config" / "autostart"), fs::directory_iterator()), 1);

    ASSERT_TRUE(autostart.disable(error));
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_FALSE(fs::exists(autostart.entryPath()));
    EXPECT_TRUE(autostart.disable(error));  // nothing to remove is no failure
}

// Each pass overwrites the entry with one switch-off line, so each marker is tested on its own.
TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff)
{
    Autostart autostart(root);
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        std::ofstream(autostart.entryPath()) << "[Desktop Entry]\nType=Application\nExec=lumeno-tray\n" << off << "\n";
        EXPECT_FALSE(autostart.isEnabled()) << off;
    }
}

// A regular file where the folder should be makes the creation fail; the error text must include
// that path.
TEST_F(AutostartTest, AFolderThatCannotBeMadeIsReported)
{
    std::ofstream(root / "autostart") << "a file in the folder's place";
    Autostart autostart(root / "autostart");
    std::string error;
    EXPECT_FALSE(autostart.enable("/usr/bin/lumeno-tray", error));
    EXPECT_NE(error.find((root / "autostart").string()), std::string::npos) << error;
    EXPECT_FALSE(autostart.isEnabled());
}

// A path with a space is wrapped in double quotes. Inside quotes, a dollar sign gets two
// backslashes in the resulting value. A percent sign is doubled without any quoting.
TEST(AutostartExec, PathsAreQuotedAsDesktopEntriesAsk)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/lumeno-tray", "/usr/bin/lumeno-tray"},
        {"/home/ada/My Apps/lumeno-tray", "\"/home/ada/My Apps/lumeno-tray\""},
        {"/opt/a$b/lumeno-tray", "\"/opt/a\\\\$b/lumeno-tray\""},
        {"/opt/100%/lumeno-tray", "/opt/100%%/lumeno-tray"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoteExecArgument(c.path), c.exec) << c.path;
}
