// Starting Lumeno at login through the XDG autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/lumeno.desktop (~/.config/autostart by default),
// which every XDG desktop runs when the user logs in. The entry is written
// atomically (a temporary file in the same folder, then a rename) and removed
// in one unlink, so a crash never leaves half of one.
#pragma once

#include <filesystem>
#include <string>

namespace lumeno::platform::linux_desktop {

class Autostart {
public:
    // The entry "lumeno.desktop" in `directory`, which need not exist yet.
    explicit Autostart(std::filesystem::path directory);

    // $XDG_CONFIG_HOME/autostart, by the same rules as the settings folder.
    static std::filesystem::path defaultDirectory();
    const std::filesystem::path& entryPath() const { return path_; }

    // Whether the entry exists and is not switched off in it (Hidden=true, or
    // X-GNOME-Autostart-enabled=false as desktops' startup tools write it).
    bool isEnabled() const;
    // Writes the entry that starts `executable`. On failure returns false and
    // sets `error` to one sentence naming the file and the cause.
    bool enable(const std::filesystem::path& executable, std::string& error);
    // Removes the entry; true when there is none afterwards.
    bool disable(std::string& error);

private:
    std::filesystem::path directory_;
    std::filesystem::path path_;
};

// The text of the entry that starts `executable`.
std::string autostartEntry(const std::filesystem::path& executable);
// A path as one argument of a desktop entry's Exec key, quoted and escaped
// where the desktop entry rules ask for it.
std::string quoteExecArgument(const std::string& argument);

} // namespace lumeno::platform::linux_desktop
