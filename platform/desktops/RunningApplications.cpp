#include "platform/desktops/RunningApplications.h"

#include "platform/desktops/CompositorIpc.h"
#include "platform/x11/X11WindowList.h"
#include "LumenoCore/command/TransformRunner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno::platform::desktops::RunningApplications {

using CompositorIpc::JsonObject;

namespace {

// More than any system installs: a folder with more entries than this is
// read no further.
constexpr std::size_t entryLimit = 20000;
// A desktop entry larger than this (translations take the room) is read only
// this far: the keys we need come first in every entry we know.
constexpr std::streamsize entryReadLimit = 256 * 1024;

// Programs that start another one named in their arguments: an entry that
// runs one of them says nothing about which process is the application.
constexpr std::string_view launchers[] = {"sh", "bash", "flatpak", "snap", "gtk-launch", "gio",
                                          "xdg-open", "kioclient", "kioclient5", "gapplication"};

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string baseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The words of an Exec value, as the desktop entry format quotes them: a
// word in double quotes keeps its spaces, and a backslash in it takes the
// next character as it is.
std::vector<std::string> execWords(std::string_view exec)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < exec.size()) {
        if (exec[at] == ' ' || exec[at] == '\t') {
            ++at;
            continue;
        }
        std::string word;
        if (exec[at] == '"') {
            for (++at; at < exec.size() && exec[at] != '"'; ++at) {
                if (exec[at] == '\\' && at + 1 < exec.size())
                    ++at;
                word += exec[at];
            }
            ++at;
        } else {
            for (; at < exec.size() && exec[at] != ' ' && exec[at] != '\t'; ++at)
                word += exec[at];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The name of the program an Exec value runs (`env NAME=value` before it
// skipped); empty for a launcher.
std::string execProgram(std::string_view exec)
{
    const std::vector<std::string> words = execWords(exec);
    std::size_t at = 0;
    if (at < words.size() && baseName(words[at]) == "env")
        for (++at; at < words.size() && words[at].find('=') != std::string::npos;)
            ++at;
    if (at >= words.size())
        return {};
    std::string program = baseName(words[at]);
    if (std::find(std::begin(launchers), std::end(launchers), program) != std::end(launchers))
        return {};
    return program;
}

// The program an Exec value names, where PATH leads it through links to
// another file (the alternatives system, a program installed under lib/):
// the name of that file; empty otherwise.
std::string resolvedProgram(std::string_view exec)
{
    const std::vector<std::string> words = execWords(exec);
    if (words.empty())
        return {};
    std::vector<std::filesystem::path> candidates;
    if (words[0].find('/') != std::string::npos) {
        candidates.emplace_back(words[0]);
    } else {
        const std::string path = environment("PATH");
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find(':', start);
            if (end == std::string::npos)
                end = path.size();
            if (end > start)
                candidates.push_back(std::filesystem::path(path.substr(start, end - start)) / words[0]);
            start = end + 1;
        }
    }
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(candidate, error);
        if (!error)
            return real.filename().string();
    }
    return {};
}

// The names the user's processes run under: their executable's file name
// and the first word of their command line.
std::set<std::string> runningPrograms(const std::filesystem::path& processes, unsigned user, Deadline deadline)
{
    std::set<std::string> programs;
    std::error_code error;
    for (std::filesystem::directory_iterator it(processes, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        struct stat status {};
        if (::stat(it->path().c_str(), &status) != 0 || status.st_uid != user)
            continue;
        std::error_code linkError;
        const std::filesystem::path executable = std::filesystem::read_symlink(it->path() / "exe", linkError);
        if (!linkError) {
            // A program replaced while it runs is " (deleted)".
            std::string program = executable.filename().string();
            if (program.ends_with(" (deleted)"))
                program.resize(program.size() - 10);
            programs.insert(program);
        }
        std::ifstream commandLine(it->path() / "cmdline", std::ios::binary);
        std::string first;
        if (std::getline(commandLine, first, '\0') && !first.empty())
            programs.insert(baseName(first));
        if (Clock::now() >= deadline)
            break;
    }
    return programs;
}

// What of a desktop entry's main group decides whether it is listed.
struct DesktopEntry {
    bool application = false;
    bool shown = true;  // neither Hidden nor NoDisplay, not run in a terminal
    std::string exec;
};

DesktopEntry readDesktopEntry(const std::filesystem::path& file)
{
    DesktopEntry entry;
    std::ifstream in(file);
    std::string line;
    bool inMainGroup = false;
    std::streamsize read = 0;
    while (read < entryReadLimit && std::getline(in, line)) {
        read += std::streamsize(line.size()) + 1;
        if (line.starts_with('[')) {
            if (inMainGroup)
                break;
            inMainGroup = line.starts_with("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::size_t valueStart = equals + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        const std::string value = line.substr(valueStart);
        if (key == "Type")
            entry.application = value == "Application";
        else if (key == "Exec")
            entry.exec = value;
        else if ((key == "Hidden" || key == "NoDisplay" || key == "Terminal") && value == "true")
            entry.shown = false;
    }
    return entry;
}

// Case is not told apart, as the exclusion list does not tell it apart;
// names that differ only in case keep one order.
bool lessNoCase(const std::string& a, const std::string& b)
{
    const auto lowered = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string lowerA = lowered(a), lowerB = lowered(b);
    return lowerA != lowerB ? lowerA < lowerB : a < b;
}

} // namespace

std::vector<std::string> fromSwayTree(std::string_view json)
{
    std::vector<std::string> names;
    CompositorIpc::walkJson(json, [&](const JsonObject& object, const std::vector<JsonObject>&) {
        if (!object.appId.empty())
            names.push_back(object.appId);
        else if (!object.windowClass.empty())
            names.push_back(object.windowClass);
        return false;
    });
    return names;
}

std::vector<std::string> fromHyprlandClients(std::string_view json)
{
    std::vector<std::string> names;
    CompositorIpc::walkJson(json, [&](const JsonObject& object, const std::vector<JsonObject>& around) {
        if (around.empty() && !object.className.empty())
            names.push_back(object.className);
        return false;
    });
    return names;
}

std::vector<std::string> fromDesktopEntries(const std::vector<std::filesystem::path>& applicationFolders,
                                            const std::filesystem::path& processes, unsigned user, Deadline deadline)
{
    const std::set<std::string> programs = runningPrograms(processes, user, deadline);
    std::vector<std::string> ids;
    if (programs.empty())
        return ids;
    std::set<std::string> seen;
    std::size_t entries = 0;
    for (const std::filesystem::path& folder : applicationFolders) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end;
             !error && it != end && entries < entryLimit; it.increment(error), ++entries) {
            const std::filesystem::path& file = it->path();
            if (file.extension() != ".desktop" || Clock::now() >= deadline)
                continue;
            // The id: the path below the folder, with '-' for '/', less the
            // extension.
            std::string id = file.lexically_relative(folder).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            // An entry hides the one of the same id in a later folder, even
            // when it is itself hidden.
            if (!seen.insert(id).second)
                continue;
            const DesktopEntry entry = readDesktopEntry(file);
            if (!entry.application || !entry.shown)
                continue;
            const std::string program = execProgram(entry.exec);
            if (program.empty())
                continue;
            if (programs.contains(program)) {
                ids.push_back(id);
                continue;
            }
            const std::string resolved = resolvedProgram(entry.exec);
            if (!resolved.empty() && programs.contains(resolved))
                ids.push_back(id);
        }
    }
    return ids;
}

std::vector<std::filesystem::path> applicationFolders()
{
    std::vector<std::filesystem::path> folders;
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty() && !environment("HOME").empty())
        dataHome = environment("HOME") + "/.local/share";
    if (!dataHome.empty())
        folders.push_back(std::filesystem::path(dataHome) / "applications");
    std::string dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= dataDirs.size();) {
        std::size_t end = dataDirs.find(':', start);
        if (end == std::string::npos)
            end = dataDirs.size();
        if (end > start)
            folders.push_back(std::filesystem::path(dataDirs.substr(start, end - start)) / "applications");
        start = end + 1;
    }
    return folders;
}

std::vector<std::string> tidy(std::vector<std::string> names)
{
    std::erase_if(names, [](const std::string& name) {
        return name.empty() || TransformRunner::isExcluded({name}, TransformRunner::ownWindowClasses());
    });
    std::sort(names.begin(), names.end(), lessNoCase);
    const auto same = [](const std::string& a, const std::string& b) { return TransformRunner::isExcluded({a}, {b}); };
    names.erase(std::unique(names.begin(), names.end(), same), names.end());
    return names;
}

std::vector<std::string> list(DesktopShortcut::DesktopKind desktop, Deadline deadline)
{
    constexpr std::uint32_t getTree = 4;
    if (desktop == DesktopShortcut::DesktopKind::sway)
        if (const auto tree = CompositorIpc::askSway(getTree, deadline))
            return tidy(fromSwayTree(*tree));
    if (desktop == DesktopShortcut::DesktopKind::hyprland)
        if (const auto clients = CompositorIpc::askHyprland("j/clients", deadline))
            return tidy(fromHyprlandClients(*clients));
    std::vector<std::string> names;
    if (!environment("DISPLAY").empty())
        names = x11::applicationWindowClasses();
    const std::vector<std::string> entries =
        fromDesktopEntries(applicationFolders(), "/proc", unsigned(::getuid()), deadline);
    names.insert(names.end(), entries.begin(), entries.end());
    return tidy(std::move(names));
}

} // namespace lumeno::platform::desktops::RunningApplications
