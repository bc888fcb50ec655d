// lumeno daemon as a user meets it, on an Xvfb of its own with openbox as the
// window manager (where it is installed): a window that records the keys it
// gets, clipboard owners that behave or misbehave (tests/x11/
// clipboard_owner), xclip as the reader, and the daemon's log.
#include "tests/x11/X11TestSupport.h"
#include "tests/XvfbServer.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using lumeno::testing::TestClient;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using lumeno::test_support::readFile;

constexpr std::uint16_t modifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
const std::vector<std::uint32_t> controlShiftV = {XK_Control_L, XK_Shift_L, XK_v};

// A program run to its end, with what it printed.
struct Ran {
    int status = -1;
    std::string output;
};

Ran run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 10s)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Ran ran;
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            ran.output.append(buffer, std::size_t(n));
        }
    }
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        const auto until = Clock::now() + 2s;
        while (::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < until)
            std::this_thread::sleep_for(10ms);
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// A process we start and stop.
struct Process {
    pid_t pid = -1;
    int output = -1; // its standard output, when asked for

    void start(const std::vector<std::string>& argv, const fs::path& errors = {}, bool captureOutput = false)
    {
        int out[2] = {-1, -1};
        if (captureOutput)
            ::pipe2(out, O_CLOEXEC);
        pid = ::fork();
        if (pid == 0) {
            if (captureOutput)
                ::dup2(out[1], STDOUT_FILENO);
            if (!errors.empty()) {
                const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                ::dup2(fd, STDERR_FILENO);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (captureOutput) {
            ::close(out[1]);
            output = out[0];
        }
    }
    // Waits until the process prints `line`.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = 5s)
    {
        std::string seen;
        const auto deadline = Clock::now() + timeout;
        char c;
        while (Clock::now() < deadline) {
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if (::read(output, &c, 1) != 1)
                return false;
            if (c != '\n') {
                seen += c;
                continue;
            }
            if (seen == line)
                return true;
            seen.clear();
        }
        return false;
    }
    // SIGTERM, then the exit status.
    int stop()
    {
        if (pid <= 0)
            return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Process()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            ::close(output);
    }
};

class DesktopCare : public testing::Test {
protected:
    void SetUp() override
    {
        if (lumeno::test::findProgram("xclip").empty() || !xvfb.start())
            GTEST_SKIP() << "Xvfb or xclip is not installed";
        folder = fs::temp_directory_path() / ("lumeno-care-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        if (!lumeno::test::findProgram("openbox").empty()) {
            windowManager.start({"openbox", "--sm-disable"}, folder / "openbox.log");
            waitForWindowManager();
        }
    }
    void TearDown() override
    {
        daemon.stop();
        fs::remove_all(folder);
    }

    void waitForWindowManager()
    {
        xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool there = p && xcb_get_property_value_length(p) == 4;
            std::free(p);
            if (there)
                break;
            std::this_thread::sleep_for(20ms);
        }
        std::free(atom);
        xcb_disconnect(c);
    }

    void settings(const std::string& key, const std::string& value)
    {
        ASSERT_EQ(run({LUMENO_BINARY, "settings", "set", key, value}).status, 0);
    }
    void startDaemon()
    {
        daemon.start({LUMENO_BINARY, "daemon"}, log());
        ASSERT_TRUE(waitForLog("[Lumeno] Global hotkey registered", 5s)) << logText();
    }
    fs::path log() const { return folder / "daemon.log"; }
    std::string logText() const { return readFile(log()); }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 5s, std::size_t from = 0)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (logText().find(text, from) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // A clipboard owner of ours, serving until it loses the selection.
    void ownClipboard(Process& owner, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{CLIPBOARD_OWNER};
        argv.insert(argv.end(), args.begin(), args.end());
        owner.start(argv, folder / "owner.log", true);
        ASSERT_TRUE(owner.waitForLine("ready")) << readFile(folder / "owner.log");
    }
    std::string clipboard(const std::string& target) { return run({"xclip", "-selection", "clipboard", "-o", "-t", target}).output; }
    fs::path file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    // Presses the trigger in `window` and waits for what the window gets.
    bool pressUntil(TestClient& window, const std::vector<std::uint32_t>& keys, const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = 5s)
    {
        window.clearEvents();
        window.press(keys);
        window.release(keys);
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            window.readEvents();
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // A process of ours that serves a clipboard on this test's display.
    bool servingProcessRuns() const
    {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string command = readFile(entry.path() / "cmdline");
            const std::string environment = readFile(entry.path() / "environ");
            if (command.rfind("lumeno: serving", 0) == 0
                && environment.find("DISPLAY=" + xvfb.display() + std::string(1, '\0')) != std::string::npos)
                return true;
        }
        return false;
    }

    lumeno::test::XvfbServer xvfb;
    fs::path folder;
    Process windowManager, daemon;
};

} // namespace

// In a terminal, Ctrl+Shift+V is the terminal's own paste: it goes there as
// it was pressed, and the clipboard stays as it was.
TEST_F(DesktopCare, ATerminalGetsItsOwnPasteUntouched)
{
    Process owner;
    ownClipboard(owner, {"UTF8_STRING=\x1B[1mbold\x1B[0m"});
    TestClient terminal(xvfb.display(), "xterm");
    ASSERT_TRUE(terminal.waitForFocus(3s));
    startDaemon();

    ASSERT_TRUE(pressUntil(terminal, controlShiftV, [&] { return !terminal.pressesOf(XK_v).empty(); }));
    EXPECT_EQ(terminal.pressesOf(XK_v)[0].state & modifierBits, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_TRUE(waitForLog("[Lumeno] xterm is an excluded application; the key press was passed on unchanged"))
        << logText();
    EXPECT_EQ(clipboard("UTF8_STRING"), "\x1B[1mbold\x1B[0m");
}

// Our own output is pasted as it is: a second press pastes the same bytes.
TEST_F(DesktopCare, ASecondPressPastesTheSameBytes)
{
    Process owner;
    ownClipboard(owner, {"UTF8_STRING=  \"quoted\" text that was\n  wrapped by the terminal at a narrow width\n"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();

    const auto pasted = [&] { return !chat.pressesOf(XK_v).empty(); };
    ASSERT_TRUE(pressUntil(chat, controlShiftV, pasted));
    const std::string first = clipboard("UTF8_STRING");
    const std::string firstHtml = clipboard("text/html");
    ASSERT_TRUE(pressUntil(chat, controlShiftV, pasted));
    EXPECT_TRUE(waitForLog("[Lumeno] The clipboard already holds Lumeno's output; pasted as it is")) << logText();
    EXPECT_EQ(clipboard("UTF8_STRING"), first);
    EXPECT_EQ(clipboard("text/html"), firstHtml);
    EXPECT_EQ(chat.pressesOf(XK_v)[0].state & modifierBits, XCB_MOD_MASK_CONTROL) << "the synthetic paste";
}

// lumeno restore puts back every target of the original owner, byte for byte.
TEST_F(DesktopCare, RestoreGivesBackEveryTarget)
{
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    Process owner;
    ownClipboard(owner, {"text/html=<ul><li>one</li><li>two</li></ul>", "UTF8_STRING=one two",
                         "image/png=@" + file("picture.png", png).string(), "application/x-notes=kept \xF0\x9F\x93\x9D"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    ASSERT_EQ(clipboard("UTF8_STRING"), "- one\n- two");

    const Ran restored = run({LUMENO_BINARY, "restore"});
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(restored.output, "Restored the original clipboard\n");
    EXPECT_EQ(clipboard("text/html"), "<ul><li>one</li><li>two</li></ul>");
    EXPECT_EQ(clipboard("UTF8_STRING"), "one two");
    EXPECT_EQ(clipboard("image/png"), png);
    EXPECT_EQ(clipboard("application/x-notes"), "kept \xF0\x9F\x93\x9D");
    // Nothing more to restore.
    EXPECT_EQ(run({LUMENO_BINARY, "restore"}).status, 1);
    // What was put back is the user's copy, not our output: a press
    // transforms it again.
    const std::size_t from = logText().size();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    EXPECT_TRUE(waitForLog("[Lumeno] Transformed 2 lines (HTML path)", 2s, from)) << logText().substr(from);
    EXPECT_EQ(clipboard("UTF8_STRING"), "- one\n- two");
}

// A password is pasted as it is, never transformed, kept or logged.
TEST_F(DesktopCare, ASecretIsPastedUnchangedAndNeverLogged)
{
    Process owner;
    ownClipboard(owner, {"x-kde-passwordManagerHint=secret", "UTF8_STRING=hunter2\x1B[0m  -- pass"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    EXPECT_EQ(chat.pressesOf(XK_v)[0].state & modifierBits, XCB_MOD_MASK_CONTROL) << "the paste still follows";
    EXPECT_EQ(clipboard("UTF8_STRING"), "hunter2\x1B[0m  -- pass");
    EXPECT_EQ(run({LUMENO_BINARY, "restore"}).status, 1) << "nothing of it was kept";
    daemon.stop();
    EXPECT_EQ(logText().find("hunter2"), std::string::npos) << logText();
}

// With a clipboard manager running, the daemon's last item goes to it when
// the daemon ends, and no process of ours stays behind to serve it: also a
// manager that asks for every target at once (MULTIPLE) and answers the
// save with None, as Xfce's does.
TEST_F(DesktopCare, AClipboardManagerKeepsTheItemAfterTheDaemonEnds)
{
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    for (const std::vector<std::string>& kind :
         {std::vector<std::string>{"--manager"}, std::vector<std::string>{"--manager", "--multiple"}}) {
        SCOPED_TRACE(kind.back());
        Process manager;
        ownClipboard(manager, kind);
        Process owner;
        ownClipboard(owner, {"UTF8_STRING=\x1B[32mgreen\x1B[0m text"});
        fs::remove(log());
        startDaemon();
        ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
        ASSERT_EQ(clipboard("UTF8_STRING"), "green text");

        EXPECT_EQ(daemon.stop(), 0);
        EXPECT_TRUE(manager.waitForLine("saved 7"));
        EXPECT_EQ(clipboard("UTF8_STRING"), "green text");
        EXPECT_FALSE(servingProcessRuns()) << "a serving process of ours is left";
    }
}

// An owner that sends a 20 KB answer in 1 KB pieces, one every 0.9 s: the
// keyboard is released within about a second, with the press unchanged, and
// the clipboard stays as it was.
TEST_F(DesktopCare, ASlowOwnerDoesNotHoldTheKeyboard)
{
    Process owner;
    ownClipboard(owner, {"--drip", "1024:900", "UTF8_STRING=@" + file("big.txt", std::string(20000, 'x')).string()});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    const auto pressed = Clock::now();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    const auto held = Clock::now() - pressed;
    EXPECT_LT(held, 1600ms);
    EXPECT_EQ(chat.pressesOf(XK_v)[0].state & modifierBits, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_TRUE(waitForLog("[Lumeno] ERROR: Reading the clipboard ran out of time")) << logText();
    EXPECT_EQ(logText().find("[Lumeno] Transformed"), std::string::npos);
}

// Owners that list their targets oddly, or offer more than the limit.
TEST_F(DesktopCare, MisbehavingOrLargeOwners)
{
    settings("clipboardSizeLimit", "1000");
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    const auto pasted = [&] { return !chat.pressesOf(XK_v).empty(); };
    {
        // TARGETS answered with the wrong type: the flavours are asked for directly.
        Process owner;
        ownClipboard(owner, {"--targets-type", "STRING", "UTF8_STRING=one\ntwo"});
        ASSERT_TRUE(pressUntil(chat, controlShiftV, pasted));
        EXPECT_EQ(clipboard("UTF8_STRING"), "one two");
    }
    {
        Process owner;
        ownClipboard(owner, {"UTF8_STRING=@" + file("large.txt", std::string(5000, 'y')).string()});
        const std::size_t from = logText().size();
        ASSERT_TRUE(pressUntil(chat, controlShiftV, pasted));
        EXPECT_EQ(chat.pressesOf(XK_v)[0].state & modifierBits, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        EXPECT_TRUE(waitForLog("[Lumeno] ERROR: The clipboard holds more than 1000 bytes", 2s, from)) << logText();
        EXPECT_EQ(clipboard("UTF8_STRING"), std::string(5000, 'y'));
    }
}

// The X server going away in the middle of a read: one line says so, and
// nothing misleading comes before it.
TEST_F(DesktopCare, ALostDisplayIsSaidOnce)
{
    Process owner;
    ownClipboard(owner, {"--drip", "1024:200", "UTF8_STRING=@" + file("big.txt", std::string(20000, 'x')).string()});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    chat.press(controlShiftV);
    ASSERT_TRUE(waitForLog("[Lumeno] Transform triggered"));
    std::this_thread::sleep_for(300ms);
    const std::size_t from = logText().size();
    xvfb.stop();
    int status = 0;
    const auto deadline = Clock::now() + 5s;
    while (::waitpid(daemon.pid, &status, WNOHANG) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    daemon.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(logText().substr(from), "[Lumeno] ERROR: The connection to the display was lost; the daemon stops.\n"
                                      "[Lumeno] Stopping\n");
}

namespace {

// The abstract socket name an instance of this user listens on for `display`
// where it has no runtime folder.
std::string abstractInstanceName(const std::string& display)
{
    return "lumeno-" + std::to_string(::getuid()) + "-x11-" + display;
}

sockaddr_un abstractAddress(const std::string& name, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// A connection to the running instance, wherever it listens.
int connectToInstance(const std::string& display)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = 0;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string path = std::string(runtime) + "/lumeno-x11-" + display;
        std::memcpy(address.sun_path, path.data(), path.size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return fd;
    }
    address = abstractAddress(abstractInstanceName(display), length);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

// Connections to the instance that never send a request are no reason to
// hold a press: forty of them (of the same user) and the keyboard still
// comes back at once.
TEST_F(DesktopCare, SilentConnectionsToTheInstanceDoNotHoldThePress)
{
    Process owner;
    ownClipboard(owner, {"UTF8_STRING=one\ntwo"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectToInstance(xvfb.display());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    const auto pressed = Clock::now();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }, 30s));
    EXPECT_LT(Clock::now() - pressed, 1500ms);
    EXPECT_EQ(clipboard("UTF8_STRING"), "one two");
    // The instance still answers.
    const Ran restored = run({LUMENO_BINARY, "restore"});
    EXPECT_EQ(restored.status, 0) << restored.output;
    for (const int fd : silent)
        ::close(fd);
}

// Another user who binds the name Lumeno listens on first neither stops it
// nor answers for it.
TEST_F(DesktopCare, AnotherUserCannotAnswerForLumeno)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to listen as another user";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const std::string name = abstractInstanceName(xvfb.display());
    Process squatter;
    squatter.pid = ::fork();
    if (squatter.pid == 0) {
        // nobody, answering every request as an instance would.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        socklen_t length = 0;
        const sockaddr_un address = abstractAddress(name, length);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0)
            ::_exit(1);
        ::write(ready[1], "r", 1);
        while (true) {
            const int client = ::accept(fd, nullptr, nullptr);
            const char answer[] = "done Restored the original clipboard\n";
            ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    for (const bool runtimeFolder : {false, true}) {
        SCOPED_TRACE(runtimeFolder ? "with XDG_RUNTIME_DIR" : "without XDG_RUNTIME_DIR");
        if (runtimeFolder) {
            fs::create_directories(folder / "run");
            fs::permissions(folder / "run", fs::perms::owner_all);
            ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove(log());
        daemon.start({LUMENO_BINARY, "daemon"}, log());
        ASSERT_TRUE(waitForLog("[Lumeno] Global hotkey registered", 5s)) << logText();
        const Ran restored = run({LUMENO_BINARY, "restore"});
        EXPECT_EQ(restored.status, 1);
        EXPECT_EQ(restored.output.find("Restored"), std::string::npos) << restored.output;
        EXPECT_EQ(daemon.stop(), 0) << logText();
    }
}

namespace {

// Lines of prose, `size` bytes or a little more.
std::string prose(std::size_t size)
{
    std::string text;
    for (int n = 0; text.size() < size; ++n)
        text += "Line " + std::to_string(n) + " of the notes, with a few more words to read.\n\n";
    return text;
}

} // namespace

// An owner that lists a huge number of targets: the press still comes back
// within the deadline, transformed.
TEST_F(DesktopCare, AHugeListOfTargetsDoesNotHoldThePress)
{
    Process owner;
    ownClipboard(owner, {"--extra-targets", "200000", "UTF8_STRING=one\ntwo"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    const auto pressed = Clock::now();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }, 30s));
    EXPECT_LT(Clock::now() - pressed, 1200ms);
    EXPECT_EQ(clipboard("UTF8_STRING"), "one two");
}

// An owner that answers each request after 300 ms: reading the original
// for undo runs past the deadline, and then nothing is written; the
// original stays where it was.
TEST_F(DesktopCare, PastTheDeadlineNothingIsWritten)
{
    Process owner;
    ownClipboard(owner, {"--delay", "300", "UTF8_STRING=one\ntwo", "text/plain=one\ntwo", "application/x-a=a",
                         "application/x-b=b"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    EXPECT_EQ(chat.pressesOf(XK_v)[0].state & modifierBits, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_TRUE(waitForLog("ran out of time")) << logText();
    EXPECT_EQ(logText().find("[Lumeno] Transformed"), std::string::npos) << logText();
    std::this_thread::sleep_for(1500ms); // an owner with a backlog of requests
    EXPECT_EQ(clipboard("UTF8_STRING"), "one\ntwo");
}

// An owner that did not answer one press and copies again from the same
// window is asked again at the next press.
TEST_F(DesktopCare, AnOwnerThatCopiesAgainIsAskedAgain)
{
    Process owner;
    ownClipboard(owner, {"--silent-first", "1500", "UTF8_STRING=one\ntwo"});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    EXPECT_TRUE(waitForLog("[Lumeno] ERROR: Reading the clipboard ran out of time")) << logText();
    ASSERT_TRUE(owner.waitForLine("ready")) << "the owner did not copy again";
    const std::size_t from = logText().size();
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    EXPECT_TRUE(waitForLog("[Lumeno] Transformed 1 lines (text path)", 2s, from)) << logText().substr(from);
    EXPECT_EQ(clipboard("UTF8_STRING"), "one two");
}

// lumeno clipboard converts in the worker, within its deadline.
TEST_F(DesktopCare, TheClipboardCommandConvertsInTheWorker)
{
    Process owner;
    // Twenty megabytes of prose full of brackets keep cmark busy for seconds.
    std::string brackets;
    while (brackets.size() < (20u << 20))
        brackets += "a [b ";
    brackets.resize(20u << 20);
    ownClipboard(owner, {"--drip", "1000000:0", "UTF8_STRING=@" + file("brackets.txt", brackets).string()});
    const auto start = Clock::now();
    const Ran ran = run({"sh", "-c", std::string(LUMENO_BINARY) + " clipboard 2>" + log().string()}, 30s);
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(logText().find("[Lumeno] ERROR: The transform ran out of time and was stopped"), std::string::npos)
        << logText();
    EXPECT_EQ(clipboard("UTF8_STRING").size(), std::size_t(20 << 20));
}

// A one-shot command whose result cannot be served leaves the original on
// the clipboard and says it failed; a result that can be served outlives it.
TEST_F(DesktopCare, AOneShotResultThatCannotBeServedLeavesTheOriginal)
{
    const std::string text = prose(1 << 20);
    Process owner;
    ownClipboard(owner, {"UTF8_STRING=@" + file("large.txt", text).string()});
    // A lumeno whose serving process cannot start: a copy of the program
    // where no lumeno lies beside it, and one on PATH that refuses to serve.
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "fake");
    fs::copy_file(LUMENO_BINARY, folder / "bin" / "lumeno-copy");
    std::ofstream(folder / "fake" / "lumeno") << "#!/bin/sh\n[ \"$1\" = serve-clipboard ] && exit 1\nexec "
                                              << LUMENO_BINARY << " \"$@\"\n";
    fs::permissions(folder / "fake" / "lumeno", fs::perms::owner_all);
    const Ran failed = run({"sh", "-c", "PATH=" + (folder / "fake").string() + ":$PATH " +
                                            (folder / "bin" / "lumeno-copy").string() + " clipboard 2>" + log().string()},
                           30s);
    EXPECT_EQ(failed.status, 1) << logText();
    EXPECT_TRUE(clipboard("UTF8_STRING") == text) << "the original is gone";

    const Ran served = run({"sh", "-c", std::string(LUMENO_BINARY) + " clipboard 2>" + log().string()}, 30s);
    EXPECT_EQ(served.status, 0) << logText();
    const std::string result = clipboard("UTF8_STRING");
    EXPECT_GT(result.size(), text.size() / 2);
    EXPECT_EQ(result.rfind("Line 0 of the notes", 0), 0u);
}

namespace {

xcb_window_t clipboardOwner(xcb_connection_t* c)
{
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(atom);
    std::free(owner);
    return window;
}

} // namespace

// A large result is served by a process of its own: that process holds the
// clipboard by the time the paste arrives, and nobody takes it over while
// the application reads it (Chromium gives up a read when the owner changes).
TEST_F(DesktopCare, APasteFindsItsServerInPlace)
{
    Process owner;
    ownClipboard(owner, {"UTF8_STRING=@" + file("large.txt", prose(700 << 10)).string()});
    TestClient chat(xvfb.display(), "Chat");
    ASSERT_TRUE(chat.waitForFocus(3s));
    startDaemon();
    xcb_connection_t* probe = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_TRUE(pressUntil(chat, controlShiftV, [&] { return !chat.pressesOf(XK_v).empty(); }));
    const xcb_window_t atPaste = clipboardOwner(probe);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(clipboardOwner(probe), atPaste) << "the clipboard changed hands under the paste";
    EXPECT_TRUE(servingProcessRuns());
    EXPECT_EQ(clipboard("UTF8_STRING").rfind("Line 0 of the notes", 0), 0u);
    xcb_disconnect(probe);
}
