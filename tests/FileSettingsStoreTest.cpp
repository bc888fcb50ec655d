#include "platform/linux/FileSettingsStore.h"
#include "tests/fakes/MemoryPlatform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumeno::platform::linux_desktop;
using lumeno::platform::SettingValue;
using lumeno::platform::memory::MemoryLog;
namespace fs = std::filesystem;

namespace {

using lumeno::test_support::readFile;

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "lumeno-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
        dir = root / "lumeno"; // not there yet: the first save creates it
    }
    void TearDown() override { fs::remove_all(root); }

    // Waits for the store's watch to report, then lets it handle what came.
    static void processChanges(FileSettingsStore& store)
    {
        pollfd p{store.fileDescriptor(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1) << "no change was reported";
        store.processEvents();
    }

    fs::path root, dir;
    MemoryLog log;
};

TEST_F(SettingsStoreTest, ValuesKeepTheirTypesAcrossProcesses)
{
    FileSettingsStore writer(dir, log);
    EXPECT_EQ(writer.value("replaceEmDash"), std::nullopt);
    EXPECT_TRUE(writer.setValue("replaceEmDash", true));
    EXPECT_TRUE(writer.setValue("shortcutKeyCode", std::string("11")));
    EXPECT_TRUE(writer.setValue("shortcutModifiers", std::int64_t(0x100000)));
    EXPECT_TRUE(writer.setValue("shortcutMode", std::string("overridePasteCommand")));

    FileSettingsStore reader(dir, log); // as another process would
    EXPECT_TRUE(reader.boolValue("replaceEmDash"));
    EXPECT_EQ(reader.value("shortcutKeyCode"), SettingValue(std::string("11")));
    EXPECT_EQ(reader.integerValue("shortcutKeyCode"), std::nullopt);
    EXPECT_EQ(reader.integerValue("shortcutModifiers"), 0x100000);
    EXPECT_EQ(reader.stringValue("shortcutMode"), "overridePasteCommand");

    // Each store sees the other's later changes without being told.
    EXPECT_TRUE(reader.removeValue("shortcutKeyCode"));
    EXPECT_TRUE(reader.removeValue("neverStored"));
    EXPECT_EQ(writer.value("shortcutKeyCode"), std::nullopt);
    EXPECT_TRUE(writer.boolValue("replaceEmDash"));

    // Saved atomically: no temporary file is left beside the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SettingsStoreTest, AFileThatCannotBeParsedIsReportedOnceAndKeptAside)
{
    const std::string broken[] = {
        "this is not a settings file\n",
        "replaceEmDash = true\nshortcutMode = \"overri", // cut off mid-write by another program
        "replaceEmDash = yes\n",
        std::string("\x89PNG\r\n\x1A\n\0\0", 10),
    };
    for (const std::string& text : broken) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeFile(dir / "settings", text);
        log.lines.clear();

        FileSettingsStore store(dir, log);
        EXPECT_EQ(store.value("replaceEmDash"), std::nullopt);
        EXPECT_FALSE(store.boolValue("replaceEmDash"));
        EXPECT_EQ(store.value("shortcutMode"), std::nullopt);
        EXPECT_TRUE(store.removeValue("replaceEmDash")); // not a change: the file stays
        ASSERT_EQ(log.lines.size(), 1u) << text;
        EXPECT_EQ(log.lines[0].rfind("[Lumeno] ERROR: The settings file " + (dir / "settings").string(), 0), 0u);
        EXPECT_EQ(readFile(dir / "settings"), text);
        // What a window shows about it: where, and what is wrong on which line.
        EXPECT_EQ(store.location(), (dir / "settings").string());
        const auto problem = store.problem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, lumeno::platform::SettingsStore::Problem::Kind::invalid);
        EXPECT_GE(problem->line, 1u);
        EXPECT_NE(log.lines[0].find("line " + std::to_string(problem->line) + ": " + problem->detail), std::string::npos);

        // The first change writes a new file and keeps the old one aside.
        EXPECT_TRUE(store.setValue("hasCompletedOnboarding", true));
        EXPECT_FALSE(store.problem().has_value());
        EXPECT_EQ(readFile(dir / "settings.broken"), text);
        FileSettingsStore later(dir, log);
        EXPECT_TRUE(later.boolValue("hasCompletedOnboarding"));
        EXPECT_EQ(later.value("replaceEmDash"), std::nullopt);
        EXPECT_EQ(log.lines.size(), 2u); // the line about keeping it aside
    }
}

// Every key press reads the settings: a settings file that would make a
// reader wait (a FIFO nobody writes to) is never waited for, and it is kept
// aside like a broken file. A store that would hang is ended by the alarm.
TEST_F(SettingsStoreTest, NothingWaitsForAFifoOrAHeldLock)
{
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "settings").c_str(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);
        MemoryLog childLog;
        FileSettingsStore store(dir, childLog);
        const bool read = store.value("replaceEmDash") == std::nullopt && childLog.lines.size() == 1
                          && childLog.lines[0].find("is not a regular file") != std::string::npos
                          && store.problem()
                          && store.problem()->kind == lumeno::platform::SettingsStore::Problem::Kind::notSettings;
        const bool changed = store.setValue("replaceEmDash", true);
        ::_exit(read && changed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat kept;
    ASSERT_EQ(::lstat((dir / "settings.broken").c_str(), &kept), 0);
    EXPECT_TRUE(S_ISFIFO(kept.st_mode));
    EXPECT_TRUE(FileSettingsStore(dir, log).boolValue("replaceEmDash"));

    // Another program that keeps the folder locked fails the change, in time.
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const pid_t changer = ::fork();
    if (changer == 0) {
        ::alarm(5);
        MemoryLog childLog;
        FileSettingsStore store(dir, childLog);
        const bool refused = !store.setValue("replaceEmDash", false) && childLog.lines.size() == 1;
        ::_exit(refused ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(changer, &status, 0), changer);
    ::close(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(FileSettingsStore(dir, log).boolValue("replaceEmDash"));
}

TEST_F(SettingsStoreTest, EveryBrokenVersionIsKept)
{
    fs::create_directories(dir);
    FileSettingsStore store(dir, log);
    for (const char* text : {"first broken\n", "second broken\n", "third broken\n"}) {
        writeFile(dir / "settings", text);
        EXPECT_TRUE(store.setValue("replaceEmDash", true));
    }
    EXPECT_EQ(readFile(dir / "settings.broken"), "first broken\n");
    EXPECT_EQ(readFile(dir / "settings.broken.2"), "second broken\n");
    EXPECT_EQ(readFile(dir / "settings.broken.3"), "third broken\n");
}

// A settings file that is a link into a dotfiles checkout stays a link: the
// change goes to its target, and changes there are heard.
TEST_F(SettingsStoreTest, ALinkedFileIsWrittenThrough)
{
    const fs::path dotfiles = root / "dotfiles" / "lumeno";
    fs::create_directories(dotfiles);
    fs::create_directories(dir);
    writeFile(dotfiles / "settings", "replaceEmDash = false\n");
    fs::create_symlink("../dotfiles/lumeno/settings", dir / "settings");

    FileSettingsStore store(dir, log);
    ASSERT_TRUE(store.startWatching());
    int heard = 0;
    store.addObserver([&] { ++heard; });
    EXPECT_TRUE(store.setValue("replaceEmDash", true));
    EXPECT_TRUE(fs::is_symlink(dir / "settings"));
    EXPECT_TRUE(FileSettingsStore(dotfiles, log).boolValue("replaceEmDash"));
    EXPECT_EQ(heard, 1);

    // Another process changes the target.
    FileSettingsStore other(dir, log);
    EXPECT_TRUE(other.setValue("hasCompletedOnboarding", true));
    pollfd p{store.fileDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    store.processEvents();
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(store.boolValue("hasCompletedOnboarding"));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SettingsStoreTest, AnUnwritableFolderFailsChangesWithALogLine)
{
    // A file where the folder should be: even root cannot create it.
    writeFile(root / "lumeno", "");
    FileSettingsStore store(dir, log);
    int announced = 0;
    store.addObserver([&] { ++announced; });
    EXPECT_FALSE(store.setValue("replaceEmDash", true));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("[Lumeno] ERROR: Cannot save settings to ", 0), 0u);
    EXPECT_EQ(store.value("replaceEmDash"), std::nullopt);
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(store.removeValue("replaceEmDash")); // nothing stored, nothing to fail
}

TEST_F(SettingsStoreTest, ChangesFromSeveralProcessesAtOnceAreAllKept)
{
    constexpr int processes = 6, changes = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            MemoryLog childLog;
            FileSettingsStore store(dir, childLog);
            bool ok = true;
            for (int c = 0; c < changes; ++c) {
                std::string key = "p";
                key += std::to_string(p * changes + c);
                ok = store.setValue(key, std::int64_t(c)) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const lumeno::SettingsFile::ParsedSettings saved = lumeno::SettingsFile::parseSettings(readFile(dir / "settings"));
    EXPECT_TRUE(saved.valid);
    EXPECT_EQ(saved.values.size(), std::size_t(processes * changes));
}

TEST_F(SettingsStoreTest, ObserversHearEveryChangeOnce)
{
    FileSettingsStore store(dir, log);
    ASSERT_TRUE(store.startWatching());
    int announced = 0;
    const int id = store.addObserver([&] { ++announced; });

    // Our own change: announced at once, not again when its notice comes in.
    EXPECT_TRUE(store.setValue("replaceEmDash", true));
    EXPECT_EQ(announced, 1);
    processChanges(store);
    EXPECT_EQ(announced, 1);

    // An editor that writes a new file and renames it over the old one.
    writeFile(dir / "settings.tmp", "replaceEmDash = false\nshortcutKeyCode = 11\n");
    fs::rename(dir / "settings.tmp", dir / "settings");
    processChanges(store);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(store.integerValue("shortcutKeyCode"), 11);

    // One that rewrites the file in place, and one that deletes it.
    writeFile(dir / "settings", "shortcutKeyCode = 12\n");
    processChanges(store);
    EXPECT_EQ(announced, 3);
    fs::remove(dir / "settings");
    processChanges(store);
    EXPECT_EQ(announced, 4);
    EXPECT_EQ(store.value("shortcutKeyCode"), std::nullopt);

    store.removeObserver(id);
    EXPECT_TRUE(store.setValue("replaceEmDash", true));
    EXPECT_EQ(announced, 4);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
