// What the application says about itself: its version and build, the release
// notes of the about window, and whether the running program is the installed
// one. The values come from the build's configuration; nothing here reads the
// system beyond the path it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// One release as the about window lists it.
struct ChangelogEntry {
    std::string version;  // "0.3.0"
    std::string date;     // display text, "April 16, 2026"
    std::vector<std::string> features;

    friend bool operator==(const ChangelogEntry&, const ChangelogEntry&) = default;
};

namespace AppInfo {

// The release number of the build (the project's version); "Unknown" when the
// build gives none.
std::string appVersion();
// The build number fixed when the build was configured (the count of commits
// of the source tree); "Unknown" where there is none.
std::string buildNumber();
// "Version " + appVersion() + " (build " + buildNumber() + ")".
std::string versionString();
// The same text for given values, each empty one shown as "Unknown".
std::string versionString(std::string_view version, std::string_view build);

// The releases, newest first.
const std::vector<ChangelogEntry>& changelog();

// The directory the build installs its programs to.
std::string_view installBinDirectory();
// Whether a program at executablePath counts as installed: it lies in the
// install directory or below it. The path is taken as given (no links are
// followed); a sibling folder whose name merely begins the same way
// ("/usr/local/binaries" beside "/usr/local/bin") is not the directory.
bool isInstalled(std::string_view executablePath, std::string_view binDirectory = installBinDirectory());

} // namespace AppInfo
} // namespace lumeno
