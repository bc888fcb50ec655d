/*
 * Gives the application's version, build number, release notes and install directory from values
 * fixed when the build is configured, and decides whether a path lies under the install directory.
 * Each empty value passes through one helper that turns it into "Unknown", so versionString always
 * shows both parts.
 */
#include "LumenoCore/app/AppInfo.h"

#ifndef LUMENO_BUILD_NUMBER
#define LUMENO_BUILD_NUMBER ""
#endif
#ifndef LUMENO_INSTALL_BINDIR
#define LUMENO_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace lumeno::AppInfo {

namespace {

std::string orUnknown(std::string_view value)
{
    return value.empty() ? std::string("Unknown") : std::string(value);
}

} // namespace

std::string appVersion()
{
    return orUnknown(LUMENO_VERSION);
}

std::string buildNumber()
{
    return orUnknown(LUMENO_BUILD_NUMBER);
}

std::string versionString()
{
    return versionString(appVersion(), buildNumber());
}

std::string versionString(std::string_view version, std::string_view build)
{
    return "Version " + orUnknown(version) + " (build " + orUnknown(build) + ")";
}

const std::vector<ChangelogEntry>& changelog()
{
    // Built once, on the first call, and returned by reference, so every caller shares the same
    // list for the life of the program.
    static const std::vector<ChangelogEntry> entries = {
        {"0.3.0", "April 16, 2026", {"Blockquote handling in HTML conversion"}},
        {"0.2.0", "March 26, 2026", {"Em-dash replacement option"}},
        {"0.1.0",
         "March 11, 2026",
         {"Initial release", "HTML-to-Markdown conversion for web copies", "Terminal text transformation pipeline",
          "Global Ctrl+Shift+V hotkey"}},
    };
    return entries;
}

std::string_view installBinDirectory()
{
    return LUMENO_INSTALL_BINDIR;
}

bool isInstalled(std::string_view executablePath, std::string_view binDirectory)
{
    // Trailing slashes are trimmed, but a lone "/" is kept: "/usr/local/bin/" becomes
    // "/usr/local/bin", and "/" stays "/", so every longer absolute path counts as under the root.
    while (binDirectory.size() > 1 && binDirectory.back() == '/')
        binDirectory.remove_suffix(1);
    // An empty directory never matches. A path equal to the directory does not match either,
    // because the path must be longer.
    if (binDirectory.empty())
        return false;
    // "/usr/local/binaries/lumeno-tray" is not in "/usr/local/bin".
    return executablePath.size() > binDirectory.size() && executablePath.starts_with(binDirectory)
           && (binDirectory == "/" || executablePath[binDirectory.size()] == '/');
}

} // namespace lumeno::AppInfo
