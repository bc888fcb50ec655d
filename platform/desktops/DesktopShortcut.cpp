/*
 * Detects which desktop the session runs and binds the paste shortcut through that desktop's own
 * means. GNOME uses gsettings, KDE Plasma uses the kglobalaccel service over the session bus, and
 * sway, Hyprland, other Wayland compositors and X11 get written instructions. install picks the
 * route from the DesktopKind that detect derives from the environment. isInstalled and
 * boundShortcut read back what the desktop holds, sway's through swaymsg and the text scan in
 * swayConfigBinds. External programs run through runProgram, whose empty result is treated as
 * failure.
 */
#include "platform/desktops/DesktopShortcut.h"

#include "platform/desktops/ShortcutText.h"
#include "platform/linux/ChildProcess.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <systemd/sd-bus.h>

namespace lumeno::platform::desktops::DesktopShortcut {

namespace {

using linux_desktop::runProgram;

constexpr const char* mediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* ourKeybinding = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumeno/";

// Matches whole items, ignoring case, so "ubuntu:GNOME" contains gnome but not gno. The loop runs
// while start <= size so a trailing empty item is checked, and the pass ends at size + 1.
bool contains(const char* variable, std::string_view word)
{
    const char* value = std::getenv(variable);
    if (!value)
        return false;
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
    const std::string_view list = value;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        std::string_view item = list.substr(start, end - start);
        if (item.size() == word.size() && std::equal(item.begin(), item.end(), word.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        start = end + 1;
    }
    return false;
}

bool isSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// A string as GVariant text: single quotes, with quotes and backslashes escaped.
std::string quoted(const std::string& text)
{
    // For example, /a/it's/ becomes '/a/it\'s/'.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// --- KDE Plasma: its shortcut service, org.kde.kglobalaccel ---------------------

constexpr const char* kdeService = "org.kde.kglobalaccel";
constexpr const char* kdePath = "/kglobalaccel";
constexpr const char* kdeInterface = "org.kde.KGlobalAccel";
// setShortcut's flags: the action is there to be run (SetPresent), and the
// keys given replace what the service remembers (NoAutoloading).
constexpr std::uint32_t setPresentNoAutoloading = 2 | 4;
constexpr std::uint64_t kdeCallTimeout = 3'000'000;  // microseconds

// One session-bus connection for a few calls, closed at the end.
struct SessionBus {
    sd_bus* bus = nullptr;
    // When the bus cannot be opened, bus stays null, and each user checks it before calling.
    SessionBus() { sd_bus_open_user(&bus); }
    ~SessionBus() { sd_bus_flush_close_unref(bus); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
};

int appendActionId(sd_bus_message* call)
{
    // The same four-string identity goes with every call, so registering, setting and reading all
    // address one action.
    return sd_bus_message_append(call, "as", 4, kdeComponent, kdeAction, "Lumeno", "Transform and paste");
}

// The keys the service has for our action, or nothing when it does not
// answer (not a KDE session, or an older Plasma).
std::optional<std::vector<int>> kdeKeys(SessionBus& session)
{
    if (!session.bus)
        return std::nullopt;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<std::vector<int>> keys;
    // Any failing step leaves keys empty, and the messages and error are released whatever
    // happened.
    if (sd_bus_message_new_method_call(session.bus, &call, kdeService, kdePath, kdeInterface, "shortcut") >= 0 &&
        appendActionId(call) >= 0 && sd_bus_call(session.bus, call, kdeCallTimeout, &error, &reply) >= 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (sd_bus_message_read_array(reply, 'i', &data, &size) >= 0) {
            const auto* numbers = static_cast<const std::int32_t*>(data);
            // The array arrives as bytes, so size / 4 gives the entries: 8 bytes give two keys.
            keys.emplace(numbers, numbers + size / sizeof(std::int32_t));
        }
    }
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return keys;
}

std::filesystem::path dataHome()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when absolute. Otherwise the path is HOME/.local/share, or
    // /.local/share when HOME is unset.
    if (data && *data == '/')
        return data;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".local" / "share";
}

Outcome installOnKde(const KeyCombination& key, const std::string& command)
{
    const std::string described = ShortcutText::describe(key);
    const std::string byHand = " Add it by hand in System Settings > Shortcuts > Add Command: the command '" + command +
                               "' on " + described + ".";
    const auto qtKey = ShortcutText::qtKey(key);
    if (!qtKey)
        return {Outcome::Result::failed, described + " cannot be bound on KDE Plasma; choose a letter, digit or function key."};

    // The service launches the desktop entry of the component's name, which
    // it finds in its own folder of the data folders.
    const std::filesystem::path folder = dataHome() / "kglobalaccel";
    std::error_code error;
    // A directory that cannot be made shows up as the failed write below.
    std::filesystem::create_directories(folder, error);
    {
        std::ofstream entry(folder / kdeComponent, std::ios::trunc);
        entry << kdeDesktopEntry(command);
        // The block closes the file before the service is asked to use the entry.
        if (!entry.flush())
            return {Outcome::Result::failed, "The desktop entry " + (folder / kdeComponent).string() +
                                                 " could not be written." + byHand};
    }

    SessionBus session;
    bool called = session.bus != nullptr;
    // doRegister runs first, then setShortcut, and only setShortcut carries the key and flags.
    // Once a step fails, every later turn breaks at once and `called` stays false.
    for (const char* method : {"doRegister", "setShortcut"}) {
        if (!called)
            break;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error failure = SD_BUS_ERROR_NULL;
        const bool setting = std::string_view(method) == "setShortcut";
        called = sd_bus_message_new_method_call(session.bus, &call, kdeService, kdePath, kdeInterface, method) >= 0 &&
                 appendActionId(call) >= 0 &&
                 (!setting || sd_bus_message_append(call, "aiu", 1, std::int32_t(*qtKey), setPresentNoAutoloading) >= 0) &&
                 sd_bus_call(session.bus, call, kdeCallTimeout, &failure, &reply) >= 0;
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&failure);
    }
    if (!called)
        return {Outcome::Result::failed, "KDE Plasma's shortcut service (kglobalaccel) did not answer." + byHand};
    // A successful call is not enough: the keys are read back, and the result is bound only when
    // the service lists the chosen key.
    const auto keys = kdeKeys(session);
    if (!keys || std::find(keys->begin(), keys->end(), *qtKey) == keys->end())
        return {Outcome::Result::failed, "KDE Plasma did not take " + described +
                                             " for Lumeno; another shortcut may use it." + byHand};
    return {Outcome::Result::bound, "KDE Plasma now runs '" + command + "' on " + described +
                                        " (System Settings > Shortcuts lists it under \"Lumeno\")."};
}

// --- GNOME: its custom keybindings ---------------------------------------------------

Outcome installOnGnome(const KeyCombination& key, const std::string& command)
{
    // A combination that GNOME's binding syntax cannot express fails before any setting is
    // touched.
    const auto binding = ShortcutText::gnomeBinding(key);
    if (!binding)
        return {Outcome::Result::failed, ShortcutText::describe(key) + " cannot be bound on GNOME; choose a letter, digit or function key."};
    // Read first because, besides feeding the list below, a failure here means gsettings itself is
    // unusable.
    const auto printed = runProgram({"gsettings", "get", mediaKeys, "custom-keybindings"});
    if (!printed)
        return {Outcome::Result::failed, "GNOME's settings could not be read (is gsettings installed?). Add the shortcut by hand in "
                       "Settings > Keyboard > Custom Shortcuts: the command '" + command + "' on " +
                           ShortcutText::describe(key) + "."};
    // The relocatable schema at our own path holds name, command and binding. The three are set in
    // that order, stopping at the first failure.
    const std::string schema = std::string(mediaKeys) + ".custom-keybinding:" + ourKeybinding;
    const bool set = runProgram({"gsettings", "set", schema, "name", "Lumeno: transform and paste"}) &&
                     runProgram({"gsettings", "set", schema, "command", command}) &&
                     runProgram({"gsettings", "set", schema, "binding", *binding});
    bool listed = set;
    // An empty list means our path is already listed, so the list is left alone and `listed` keeps
    // the result of the three sets.
    const std::vector<std::string> list = gnomeKeybindingList(*printed, ourKeybinding);
    if (set && !list.empty()) {
        std::string value = "[";
        for (const auto& path : list)
            value += (value.size() > 1 ? ", " : "") + quoted(path);
        listed = runProgram({"gsettings", "set", mediaKeys, "custom-keybindings", value + "]"}).has_value();
    }
    if (!listed)
        return {Outcome::Result::failed, "GNOME refused the new shortcut. Add it by hand in Settings > Keyboard > Custom Shortcuts: the "
                       "command '" + command + "' on " + ShortcutText::describe(key) + "."};
    return {Outcome::Result::bound, "GNOME now runs '" + command + "' on " + ShortcutText::describe(key) +
                      " (Settings > Keyboard > Custom Shortcuts lists it as \"Lumeno: transform and paste\")."};
}

} // namespace

DesktopKind detect()
{
    // Without WAYLAND_DISPLAY the session counts as X11, whatever desktop runs it. sway and
    // Hyprland are checked before GNOME and KDE, by their variables or by name.
    if (!isSet("WAYLAND_DISPLAY"))
        return DesktopKind::x11;
    if (isSet("SWAYSOCK") || contains("XDG_CURRENT_DESKTOP", "sway"))
        return DesktopKind::sway;
    if (isSet("HYPRLAND_INSTANCE_SIGNATURE") || contains("XDG_CURRENT_DESKTOP", "Hyprland"))
        return DesktopKind::hyprland;
    if (contains("XDG_CURRENT_DESKTOP", "GNOME"))
        return DesktopKind::gnome;
    if (contains("XDG_CURRENT_DESKTOP", "KDE"))
        return DesktopKind::kde;
    return DesktopKind::otherWayland;
}

std::string name(DesktopKind desktop)
{
    switch (desktop) {
    case DesktopKind::gnome: return "GNOME";
    case DesktopKind::kde: return "KDE Plasma";
    case DesktopKind::sway: return "sway";
    case DesktopKind::hyprland: return "Hyprland";
    case DesktopKind::otherWayland: return "this Wayland desktop";
    case DesktopKind::x11: return "this X11 desktop";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

std::string pasteCommand()
{
    // The desktop commands run in a program of their own, in a private
    // folder: the shortcut names the lumeno program users run.
    const std::string program = linux_desktop::ownLumenoProgram();
    // When the program's own path is unknown, the bare name lumeno is used.
    return (program.empty() ? std::string("lumeno") : program) + " paste";
}

std::vector<std::string> gnomeKeybindingList(const std::string& printed, const std::string& ours)
{
    // The printed form holds single-quoted paths; paths need no escapes.
    std::vector<std::string> paths;
    std::size_t at = 0;
    // "['/a/', '/b/']" gives /a/ and /b/. An empty list printed as "@as []" holds no quotes and
    // gives none.
    while ((at = printed.find('\'', at)) != std::string::npos) {
        const std::size_t end = printed.find('\'', at + 1);
        if (end == std::string::npos)
            break;
        paths.push_back(printed.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    // When ours is already listed, the empty result tells the caller that nothing needs writing.
    // Otherwise ours is appended after the existing paths, which keep their order.
    for (const auto& path : paths)
        if (path == ours)
            return {};
    paths.push_back(ours);
    return paths;
}

namespace {

// The parts of a sway key combination, in lower case, Control for Ctrl.
std::vector<std::string> comboParts(std::string_view combo)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= combo.size()) {
        const std::size_t end = std::min(combo.find('+', start), combo.size());
        std::string part(combo.substr(start, end - start));
        for (char& c : part)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Ctrl is the form kept, so Control and ctrl compare equal.
        if (part == "control")
            part = "ctrl";
        parts.push_back(std::move(part));
        start = end + 1;
    }
    // Sorting makes order irrelevant: Shift+Control+V and ctrl+shift+v both give ctrl, shift, v.
    std::sort(parts.begin(), parts.end());
    return parts;
}

} // namespace

bool swayConfigBinds(std::string_view config, const KeyCombination& key)
{
    const auto binding = ShortcutText::swayBinding(key);
    // A key that sway cannot express can never be found in its configuration.
    if (!binding)
        return false;
    const std::vector<std::string> wanted = comboParts(*binding);
    std::size_t start = 0;
    // A line such as "bindsym --to-code Ctrl+Shift+v exec env X=1 /usr/bin/lumeno paste" matches.
    // A line without exec right after the combination does not.
    while (start < config.size()) {
        const std::size_t end = std::min(config.find('\n', start), config.size());
        const std::string_view line = config.substr(start, end - start);
        start = end + 1;
        // "bindsym [--flags] COMBO exec COMMAND", the command ending in "lumeno paste".
        std::vector<std::string_view> words;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t from = line.find_first_not_of(" \t", at);
            if (from == std::string_view::npos)
                break;
            const std::size_t to = std::min(line.find_first_of(" \t", from), line.size());
            words.push_back(line.substr(from, to - from));
            at = to;
        }
        std::size_t i = 0;
        // Only lines whose first word is bindsym qualify; the split has already dropped leading
        // whitespace.
        if (words.empty() || words[i++] != "bindsym")
            continue;
        while (i < words.size() && words[i].starts_with("--"))
            ++i;
        // i + 2 must index a word, so at least one command word follows exec.
        if (i + 2 >= words.size() || comboParts(words[i]) != wanted || words[i + 1] != "exec")
            continue;
        // The command: the lumeno program, then "paste" (an env before it, a
        // redirection after it may be there).
        for (std::size_t w = i + 2; w + 1 < words.size(); ++w)
            if (words[w].ends_with("lumeno") && words[w + 1] == "paste")
                return true;
    }
    return false;
}

bool isInstalled(DesktopKind desktop, const KeyCombination& key)
{
    if (desktop == DesktopKind::sway) {
        // The configuration sway runs, as JSON: {"config": "..."}; the lines
        // of interest hold no quotes, and the line breaks are "\n".
        auto printed = runProgram({"swaymsg", "-t", "get_config", "-r"});
        if (!printed)
            return false;
        std::string config;
        // Only the \n and \t escapes are translated. Any other backslash pair keeps its second
        // character, so \" becomes a quote.
        for (std::size_t i = 0; i < printed->size(); ++i) {
            if ((*printed)[i] == '\\' && i + 1 < printed->size()) {
                const char next = (*printed)[++i];
                config += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else {
                config += (*printed)[i];
            }
        }
        return swayConfigBinds(config, key);
    }
    switch (desktop) {
    case DesktopKind::gnome: {
        const auto printed = runProgram({"gsettings", "get", mediaKeys, "custom-keybindings"});
        // True when the list already holds our path, which gnomeKeybindingList reports by
        // returning nothing; the key itself is not compared.
        return printed && gnomeKeybindingList(*printed, ourKeybinding).empty();
    }
    case DesktopKind::kde: {
        SessionBus session;
        const auto keys = kdeKeys(session);
        // Any key the service holds for the action counts; `key` is not compared here.
        return keys && !keys->empty();
    }
    default:
        return false;
    }
}

std::optional<std::string> boundShortcut(DesktopKind desktop)
{
    // Only GNOME and KDE can report a binding, and the empty key passed to isInstalled is not
    // compared on either.
    if ((desktop != DesktopKind::gnome && desktop != DesktopKind::kde) || !isInstalled(desktop, {}))
        return std::nullopt;
    if (desktop == DesktopKind::kde) {
        SessionBus session;
        const auto keys = kdeKeys(session);
        // The first key the service lists is the one described.
        return keys && !keys->empty() ? ShortcutText::describeQtKey(keys->front()) : std::nullopt;
    }
    // GNOME: "'<Control><Shift>v'" in our keybinding's settings.
    const auto printed = runProgram({"gsettings", "get", std::string(mediaKeys) + ".custom-keybinding:" + ourKeybinding,
                              "binding"});
    if (!printed)
        return std::nullopt;
    std::string binding = *printed;
    // '<Primary><Shift>v' followed by a newline becomes <Primary><Shift>v, and then
    // Control+Shift+V.
    std::erase_if(binding, [](char c) { return c == '\'' || c == '\n'; });
    std::string words;
    for (std::size_t at = 0; at < binding.size();) {
        if (binding[at] == '<') {
            const std::size_t end = binding.find('>', at);
            // An unclosed modifier gives nothing.
            if (end == std::string::npos)
                return std::nullopt;
            std::string modifier = binding.substr(at + 1, end - at - 1);
            // Primary and Ctrl are both written as Control.
            if (modifier == "Primary" || modifier == "Ctrl")
                modifier = "Control";
            words += modifier + "+";
            at = end + 1;
        } else {
            std::string key = binding.substr(at);
            // A one-letter key is upper-cased, while longer names such as F5 stay as written.
            if (key.size() == 1)
                key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
            return words + key;
        }
    }
    // Modifiers with no key after them give nothing.
    return std::nullopt;
}

std::string kdeDesktopEntry(const std::string& command)
{
    // The Exec key: an argument holding a space or a special character goes
    // in double quotes, with `"`, backquote, `$` and backslash escaped by a
    // backslash, itself doubled because the key's value is read as a string.
    std::string exec;
    std::vector<std::string> words;
    // pasteCommand() is "PROGRAM paste": the program path may hold spaces.
    const std::size_t split = command.rfind(' ');
    if (split != std::string::npos)
        words = {command.substr(0, split), command.substr(split + 1)};
    else
        words = {command};
    for (const std::string& word : words) {
        if (!exec.empty())
            exec += ' ';
        // Words with none of these characters go in bare.
        if (word.find_first_of(" \t\"'\\$`") == std::string::npos) {
            exec += word;
            continue;
        }
        exec += '"';
        for (const char c : word) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                exec += "\\\\";
            exec += c;
        }
        exec += '"';
    }
    return "[Desktop Entry]\nType=Application\nName=Lumeno: transform and paste\n"
           "Comment=Transforms the clipboard into clean Markdown and pastes it\nExec=" +
           exec + "\nNoDisplay=true\nX-KDE-GlobalAccel-CommandShortcut=true\n";
}

Outcome install(DesktopKind desktop, const KeyCombination& key, const std::string& command)
{
    const std::string described = ShortcutText::describe(key);
    // sway and Hyprland fall through to the general instructions when their syntax cannot express
    // the key, as does any other Wayland compositor.
    switch (desktop) {
    case DesktopKind::gnome:
        return installOnGnome(key, command);
    case DesktopKind::sway: {
        const auto binding = ShortcutText::swayBinding(key);
        if (!binding)
            break;
        // The suggested line has the bindsym COMBO exec COMMAND form that swayConfigBinds
        // recognises later.
        return {Outcome::Result::instructions, "sway binds shortcuts in its configuration file. Add this line to ~/.config/sway/config, "
                       "then run 'swaymsg reload':\n\n    bindsym " + *binding + " exec " + command + "\n"};
    }
    case DesktopKind::hyprland: {
        const auto binding = ShortcutText::hyprlandBinding(key);
        if (!binding)
            break;
        return {Outcome::Result::instructions, "Hyprland binds shortcuts in its configuration file. Add this line to "
                       "~/.config/hypr/hyprland.conf (Hyprland reloads it by itself):\n\n    bind = " + *binding +
                           ", exec, " + command + "\n"};
    }
    case DesktopKind::kde:
        return installOnKde(key, command);
    case DesktopKind::otherWayland:
        break;
    case DesktopKind::x11:
        return {Outcome::Result::instructions, "On X11, Lumeno takes " + described + " itself while it runs (lumeno daemon or the tray "
                       "application); no desktop shortcut is needed."};
    }
    // Reached by otherWayland and by the breaks above.
    return {Outcome::Result::instructions, "Bind " + described + " to the command '" + command + "' in the keyboard or shortcut settings of "
                   "your desktop (for a wlroots compositor: in its configuration file)."};
}

} // namespace lumeno::platform::desktops::DesktopShortcut
