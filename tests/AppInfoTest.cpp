/*
 * Tests AppInfo. versionString fills in "Unknown" for an empty version or build. The built version
 * must equal the newest changelog entry. The changelog is kept newest first, with equality that
 * respects feature order. isInstalled decides by path whether a binary lies inside the bin
 * directory.
 */
#include "LumenoCore/app/AppInfo.h"

#include <gtest/gtest.h>

using namespace lumeno;

TEST(AppInfo, VersionStringShowsUnknownForWhatIsMissing)
{
    EXPECT_EQ(AppInfo::versionString("0.3.0", "412"), "Version 0.3.0 (build 412)");
    EXPECT_EQ(AppInfo::versionString("0.3.0", ""), "Version 0.3.0 (build Unknown)");
    EXPECT_EQ(AppInfo::versionString("", "412"), "Version Unknown (build 412)");
}

// Raising the app version therefore needs a new changelog entry at the front, or this test fails.
TEST(AppInfo, TheBuildIsTheNewestRelease)
{
    EXPECT_EQ(AppInfo::appVersion(), AppInfo::changelog().front().version);
    EXPECT_FALSE(AppInfo::buildNumber().empty());
    EXPECT_EQ(AppInfo::versionString(), "Version " + AppInfo::appVersion() + " (build " + AppInfo::buildNumber() + ")");
}

TEST(AppInfo, ChangelogNewestFirst)
{
    const auto& log = AppInfo::changelog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (ChangelogEntry{"0.3.0", "April 16, 2026", {"Blockquote handling in HTML conversion"}}));
    EXPECT_EQ(log[1], (ChangelogEntry{"0.2.0", "March 26, 2026", {"Em-dash replacement option"}}));
    EXPECT_EQ(log[2].version, "0.1.0");
    EXPECT_EQ(log[2].features.size(), 4u);
    EXPECT_EQ(log[2].features.front(), "Initial release");
    // Equality takes the features in order.
    ChangelogEntry reordered = log[2];
    std::swap(reordered.features[0], reordered.features[1]);
    // Swapping the first two features breaks equality, so features compare as an ordered list, not
    // as a set.
    EXPECT_NE(reordered, log[2]);
}

// The cases require a directory boundary. A path that only shares the text prefix, like
// "binaries", is not inside, and neither is the directory itself without a trailing slash. An
// empty path or an empty directory never counts.
TEST(AppInfo, InstalledMeansInsideTheBinDirectory)
{
    struct Case {
        const char* path;
        bool installed;
    };
    const Case cases[] = {
        {"/usr/local/bin/lumeno-tray", true},
        {"/usr/local/bin/sub/lumeno-tray", true},
        {"/usr/local/bin", false},
        {"/usr/local/bin/", true},
        {"/usr/local/binaries/lumeno-tray", false},
        {"/home/ada/src/lumeno/build/lumeno-tray", false},
        {"/usr/bin/lumeno-tray", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppInfo::isInstalled(c.path, "/usr/local/bin"), c.installed) << c.path;
    EXPECT_FALSE(AppInfo::isInstalled("/usr/local/bin/lumeno-tray", ""));
    EXPECT_TRUE(AppInfo::isInstalled("/usr/local/bin/lumeno-tray", "/usr/local/bin/"));
    EXPECT_FALSE(AppInfo::isInstalled("/usr/local/binaries/lumeno-tray", "/usr/local/bin/"));
    // The one-argument form checks against installBinDirectory().
    EXPECT_TRUE(AppInfo::isInstalled(std::string(AppInfo::installBinDirectory()) + "/lumeno-tray"));
}
