/*
 * Manages a single autostart entry file in a given folder: isEnabled() reads it, enable() writes
 * it and disable() deletes it. enable() builds the text with autostartEntry(), which passes the
 * executable path through quoteExecArgument() for the Exec key. It writes that text to a uniquely
 * named temporary file beside the entry, then renames the file over the entry, so readers see
 * either the old file or the whole new one.
 */
#include "platform/linux/Autostart.h"

#include "platform/FileDescriptors.h"
#include "platform/linux/FileSettingsStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace lumeno::platform::linux_desktop {

namespace {

constexpr const char* entryName = "lumeno.desktop";

std::string failure(const std::string& what, const std::filesystem::path& path, int error)
{
    return "Cannot " + what + " " + path.string() + ": " + std::strerror(error) + ".";
}

// Whether the file holds the line, trailing blanks aside.
bool hasLine(const std::filesystem::path& path, std::string_view line)
{
    // Matching is exact apart from trailing spaces and carriage returns, so "Hidden=true " counts
    // but "Hidden = true" does not; a file that cannot be opened holds no lines.
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
            text.pop_back();
        if (text == line)
            return true;
    }
    return false;
}

} // namespace

Autostart::Autostart(std::filesystem::path directory)
    : directory_(std::move(directory)), path_(directory_ / entryName)
{
}

std::filesystem::path Autostart::defaultDirectory()
{
    return FileSettingsStore::defaultDirectory().parent_path() / "autostart";
}

bool Autostart::isEnabled() const
{
    if (::access(path_.c_str(), F_OK) != 0)
        return false;
    return !hasLine(path_, "Hidden=true") && !hasLine(path_, "X-GNOME-Autostart-enabled=false");
}

bool Autostart::enable(const std::filesystem::path& executable, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) {
        error = failure("create the folder", directory_, ec.value());
        return false;
    }
    std::string temporary = (directory_ / ".lumeno.desktop.XXXXXX").string();
    // The XXXXXX suffix is replaced in place with a unique name in the same folder, which lets the
    // later rename replace the entry in one step.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = failure("write in", directory_, errno);
        return false;
    }
    const bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, autostartEntry(executable)) && ::fsync(fd) == 0;
    // errno is saved before close(), which can change it, so a failed write reports the cause from
    // the write steps.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        // When the writes succeeded, the failure was rename's; either way the temporary file is
        // deleted, so no stray file remains.
        const int cause = written ? errno : writeError;
        ::unlink(temporary.c_str());
        error = failure("write", path_, cause);
        return false;
    }
    return true;
}

bool Autostart::disable(std::string& error)
{
    // A missing entry already means autostart is off, so ENOENT counts as success.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        error = failure("remove", path_, errno);
        return false;
    }
    return true;
}

std::string quoteExecArgument(const std::string& argument)
{
    // Characters that make the desktop entry rules ask for quoting, and the
    // four that must be escaped inside the quotes.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    // There are two layers: first a double quote, backquote, dollar sign or backslash gets a
    // backslash, and the whole argument is quoted only if a reserved character appears; then every
    // backslash is doubled again for the string value. So a$b becomes "a\$b", written as "a\\$b",
    // and 50% becomes 50%%.
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    if (argument.find_first_of(reserved) != std::string::npos)
        out = '"' + out + '"';
    // Then the escapes of any string value, and the field-code sign.
    std::string value;
    for (const char c : out) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string autostartEntry(const std::filesystem::path& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumeno\n"
           "Comment=Clean up the clipboard before you paste\n"
           "Exec=" + quoteExecArgument(executable.string()) + "\n"
           "Icon=io.github.lumeno.Lumeno\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

} // namespace lumeno::platform::linux_desktop
