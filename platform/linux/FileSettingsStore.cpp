#include "platform/linux/FileSettingsStore.h"

#include "platform/FileDescriptors.h"
#include "LumenoCore/text/Unicode.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace lumeno::platform::linux_desktop {

using SettingsFile::ParsedSettings;
using SettingsFile::isValidSettingKey;
using SettingsFile::parseSettings;
using SettingsFile::serializeSettings;

namespace {

constexpr const char* fileName = "settings";
constexpr const char* brokenSuffix = ".broken";
// A settings file holds a few short lines; anything this large is not one.
constexpr off_t largestFile = 1 << 20;
// How long a change waits for another process that is changing the settings.
constexpr auto lockWait = std::chrono::seconds(2);

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

bool FileSettingsStore::FileVersion::operator==(const FileVersion& other) const
{
    if (exists != other.exists)
        return false;
    return !exists
           || (device == other.device && inode == other.inode && size == other.size
               && sameTime(modified, other.modified) && sameTime(changed, other.changed));
}

FileSettingsStore::FileSettingsStore(std::filesystem::path directory, Log& log)
    : directory_(std::move(directory))
    , path_(directory_ / fileName)
    , log_(log)
{
    refresh();
    announced_ = values_;
}

FileSettingsStore::~FileSettingsStore()
{
    if (inotifyFd_ >= 0)
        ::close(inotifyFd_);
}

std::filesystem::path FileSettingsStore::defaultDirectory()
{
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "lumeno";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user && user->pw_dir ? user->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".config" / "lumeno";
}

std::optional<SettingValue> FileSettingsStore::value(std::string_view key) const
{
    refresh();
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::optional<SettingsStore::Problem> FileSettingsStore::problem() const
{
    refresh();
    return problem_;
}

void FileSettingsStore::refresh() const
{
    struct stat info;
    FileVersion current;
    const bool present = ::stat(path_.c_str(), &info) == 0;
    const int statError = errno;
    if (present)
        current = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    if (loaded_ && current == version_)
        return;

    loaded_ = true;
    values_.clear();
    problem_.reset();
    version_ = {};
    if (!present && (statError == ENOENT || statError == ENOTDIR))
        return;
    // Only a regular file is read: opening a FIFO or a device may wait for
    // ever, and every key press reads the settings.
    if (present && !S_ISREG(info.st_mode)) {
        markBroken(current, {Problem::Kind::notSettings, 0, "it is not a regular file"});
        return;
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        markBroken(current, {Problem::Kind::unreadable, 0, std::strerror(errno)});
        return;
    }
    load(fd, current);
    ::close(fd);
}

// The file counts as holding no values; it is said once per version, and
// kept aside at the next change.
void FileSettingsStore::markBroken(const FileVersion& version, Problem problem) const
{
    problem_ = std::move(problem);
    version_ = version;
    if (reportedBroken_ == version)
        return;
    reportedBroken_ = version;
    if (problem_->kind == Problem::Kind::unreadable) {
        log_.write("[Lumeno] ERROR: Cannot read the settings file " + path_.string() + ": " + problem_->detail
                   + "; using the defaults until a setting is changed.");
        return;
    }
    const std::string where = problem_->line ? "line " + std::to_string(problem_->line) + ": " : "";
    log_.write("[Lumeno] ERROR: The settings file " + path_.string() + " is not valid (" + where + problem_->detail
               + "); using the defaults until a setting is changed.");
}

void FileSettingsStore::load(int fd, const FileVersion& statted) const
{
    // The version of the file actually read, which a rename may have made
    // newer than the one stat() saw; what was opened may also have been
    // replaced by something else than a regular file in between.
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    const FileVersion version =
        known ? FileVersion{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim} : statted;
    if (known && !S_ISREG(info.st_mode)) {
        markBroken(version, {Problem::Kind::notSettings, 0, "it is not a regular file"});
        return;
    }
    if (known && info.st_size > largestFile) {
        markBroken(version, {Problem::Kind::notSettings, 0, "it is larger than " + std::to_string(largestFile >> 10) + " KB"});
        return;
    }
    std::string text;
    if (!readAll(fd, text)) {
        markBroken(version, {Problem::Kind::unreadable, 0, std::strerror(errno)});
        return;
    }
    version_ = version;
    ParsedSettings parsed = parseSettings(text);
    if (parsed.valid) {
        values_ = std::move(parsed.values);
        return;
    }
    markBroken(version, {Problem::Kind::invalid, parsed.errorLine, std::move(parsed.error)});
}

// Where the file really is: a settings file that is a symbolic link (into a
// checkout of the user's dotfiles, say) is written through, at its target.
std::filesystem::path FileSettingsStore::target() const
{
    std::filesystem::path path = path_;
    std::error_code ec;
    // A bounded walk, as the kernel's own: a loop of links ends somewhere.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
    }
    return path;
}

void FileSettingsStore::logSaveError(const std::string& what, int error) const
{
    log_.write("[Lumeno] ERROR: Cannot save settings to " + path_.string() + " (" + what + ": "
               + std::strerror(error) + "); check that " + directory_.string() + " is a writable folder.");
}

bool FileSettingsStore::save(const SettingsMap& values)
{
    const std::filesystem::path file = target();
    const std::filesystem::path folder = file.parent_path();
    std::string temporary = (folder / ".settings.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        logSaveError("cannot create a file in the folder", errno);
        return false;
    }
    const auto fail = [&](const std::string& what, int error) {
        ::unlink(temporary.c_str());
        logSaveError(what, error);
        return false;
    };
    bool written = writeAll(fd, serializeSettings(values)) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        return fail("cannot write the new file", error);

    if (problem_ && version_.exists) {
        // Every unreadable version is kept: settings.broken, then
        // settings.broken.2 and on, never one over another.
        std::string kept = file.string() + brokenSuffix;
        int result = -1;
        for (int n = 2; n < 1000; ++n) {
            result = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
            if (result == 0 || errno != EEXIST)
                break;
            kept = file.string() + brokenSuffix + "." + std::to_string(n);
        }
        if (result != 0)
            return fail("cannot keep the unreadable file as " + kept, errno);
        log_.write("[Lumeno] Kept the settings file that could not be read as " + kept);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return fail("cannot replace the file", errno);

    // The rename itself must reach the disk too.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }

    values_ = values;
    problem_.reset();
    struct stat info;
    version_ = ::stat(path_.c_str(), &info) == 0
                   ? FileVersion{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim}
                   : FileVersion{};
    return true;
}

bool FileSettingsStore::setValue(std::string_view key, const SettingValue& value)
{
    if (!isValidSettingKey(key)) {
        log_.write("[Lumeno] ERROR: Cannot save the setting \"" + unicode::toValidUtf8(key)
                   + "\": a setting's name is ASCII letters, digits, '_', '.' and '-'.");
        return false;
    }
    if (const std::string* text = std::get_if<std::string>(&value))
        return change(key, SettingValue(unicode::toValidUtf8(*text)));
    return change(key, value);
}

bool FileSettingsStore::removeValue(std::string_view key)
{
    // Removing what is not there changes nothing, and an unreadable file
    // stays as it is.
    refresh();
    if (values_.find(key) == values_.end())
        return true;
    return change(key, std::nullopt);
}

// The folder's lock, waited for a little: a process that holds it for ever
// must not hang whoever changes a setting.
bool FileSettingsStore::lockFolder(int folder)
{
    const auto until = std::chrono::steady_clock::now() + lockWait;
    while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        ::usleep(10000);
    }
    return true;
}

bool FileSettingsStore::change(std::string_view key, const std::optional<SettingValue>& value)
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) {
        logSaveError("cannot create the folder", ec.value());
        return false;
    }
    const int folder = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        logSaveError("cannot open the folder", errno);
        return false;
    }
    // Another process (the command line while the tray runs) may change a
    // setting at the same moment: the lock on the folder keeps its change
    // from being lost between our reading the file and replacing it.
    if (!lockFolder(folder)) {
        logSaveError("another program keeps the folder locked", EWOULDBLOCK);
        ::close(folder);
        return false;
    }
    refresh();
    SettingsMap next = values_;
    if (value)
        next.insert_or_assign(std::string(key), *value);
    else if (const auto it = next.find(key); it != next.end())
        next.erase(it);
    const bool saved = save(next);
    ::close(folder);
    if (saved)
        announce();
    return saved;
}

int FileSettingsStore::addObserver(Observer observer)
{
    observers_.emplace(nextObserverId_, std::move(observer));
    return nextObserverId_++;
}

void FileSettingsStore::removeObserver(int id) { observers_.erase(id); }

void FileSettingsStore::announce()
{
    announced_ = values_;
    // A copy, so that an observer may add or remove observers.
    const auto current = observers_;
    for (const auto& [id, observer] : current)
        observer();
}

bool FileSettingsStore::startWatching()
{
    if (inotifyFd_ >= 0)
        return watch_ >= 0;
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) {
        log_.write(std::string("[Lumeno] ERROR: Cannot watch the settings file for changes: ") + std::strerror(errno));
        return false;
    }
    addWatch();
    return watch_ >= 0;
}

void FileSettingsStore::addWatch()
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    // Watching the folder, not the file: editors and our own saves replace the
    // file by a rename, which a watch on the old file would never see.
    constexpr std::uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_MOVE_SELF
                                     | IN_DELETE_SELF | IN_ONLYDIR;
    watch_ = ::inotify_add_watch(inotifyFd_, directory_.c_str(), events);
    if (watch_ < 0)
        log_.write("[Lumeno] ERROR: Cannot watch " + directory_.string() + " for settings changes: "
                   + std::strerror(ec ? ec.value() : errno));
    // A file that is a link changes where its target lies.
    const std::filesystem::path file = target();
    targetName_.clear();
    if (file != path_ && file.parent_path() != directory_) {
        targetWatch_ = ::inotify_add_watch(inotifyFd_, file.parent_path().c_str(), events);
        targetName_ = file.filename().string();
    }
}

void FileSettingsStore::processEvents()
{
    if (inotifyFd_ < 0)
        return;
    bool changed = false;
    bool watchGone = false;
    alignas(inotify_event) char buffer[4096];
    while (true) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                changed = true;
            if (event->len > 0 && std::strcmp(event->name, fileName) == 0)
                changed = true;
            if (event->len > 0 && event->wd == targetWatch_ && targetName_ == event->name)
                changed = true;
            // A moved folder keeps its watch; watch the path again instead.
            if (event->mask & IN_MOVE_SELF)
                ::inotify_rm_watch(inotifyFd_, event->wd);
            if (event->mask & IN_IGNORED) {
                if (event->wd == targetWatch_)
                    targetWatch_ = -1;
                else
                    watchGone = true;
                changed = true;
            }
        }
    }
    if (watchGone) {
        watch_ = -1;
        if (targetWatch_ >= 0)
            ::inotify_rm_watch(inotifyFd_, targetWatch_);
        targetWatch_ = -1;
        addWatch();
    }
    if (!changed)
        return;
    refresh();
    if (values_ != announced_)
        announce();
}

} // namespace lumeno::platform::linux_desktop
