// The Wayland clipboard against a real compositor (sway, headless) with
// wl-copy and wl-paste as the other applications. Skipped where sway or
// wl-clipboard is missing.
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "tests/wayland/SwayServer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <cstdio>
#include <sys/wait.h>

namespace lumeno::platform::wayland {
namespace {

// Keeps each log line in memory instead of printing it, so the pasteboard's messages stay out of
// the test output.
class SilentLog : public Log {
public:
    std::vector<std::string> lines;
    void write(std::string_view line) override { lines.emplace_back(line); }
};

// Runs a shell command with `input` on its standard input (when given) and
// returns its standard output.
std::string run(const std::string& command, const std::string* input = nullptr)
{
    // With input, the pipe is opened for writing only, so nothing is read and an empty string
    // comes back. pclose waits for the command to exit, so the write has finished before run
    // returns.
    std::string output;
    if (input) {
        FILE* pipe = ::popen(command.c_str(), "w");
        std::fwrite(input->data(), 1, input->size(), pipe);
        ::pclose(pipe);
        return output;
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    // Reads in 4096-byte chunks until fread returns 0. For example, 300000 bytes arrive in 74
    // reads with data.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    ::pclose(pipe);
    return output;
}

void copy(const std::string& text, const std::string& type = "text/plain")
{
    // The type is single-quoted so that a type holding ';' reaches wl-copy as one argument. The
    // text goes through standard input, so it may hold any bytes.
    run("wl-copy --type '" + type + "'", &text);
}

// Runs `work` on another thread while this one serves the clipboard of
// `connection`, as a process's event loop would.
template <typename Work>
void whileServing(WaylandConnection& connection, WaylandPasteboard* pasteboard, Work work)
{
    // wl-paste blocks until the clipboard owner sends the data. When the owner is this process,
    // the blocking commands must run on another thread while this thread answers. done is atomic
    // because the worker writes it and this thread reads it.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) {
        // Returns after 20 ms or as soon as done is set, whichever comes first. The loop then runs
        // the pasteboard's transfers and checks done again.
        connection.dispatchUntil(Clock::now() + std::chrono::milliseconds(20), [&] { return done.load(); });
        if (pasteboard)
            pasteboard->processTransfers();
    }
    worker.join();
}

class WaylandPasteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without wl-clipboard, sway stays null and SetUp skips every test.
        if (test::findProgram("wl-copy").empty() || test::findProgram("wl-paste").empty())
            return;
        // One compositor serves the whole suite. If it fails to start, it is freed and set to
        // null, so every test skips.
        sway = new test::SwayServer;
        if (!sway->start()) {
            delete sway;
            sway = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete sway;
        sway = nullptr;
    }

    void SetUp() override
    {
        if (!sway)
            GTEST_SKIP() << "sway or wl-clipboard is missing";
        // Each test gets a fresh connection and pasteboard.
        connection = WaylandConnection::open(log);
        ASSERT_TRUE(connection);
        pasteboard = WaylandPasteboard::open(*connection, log);
        ASSERT_TRUE(pasteboard);
    }

    static test::SwayServer* sway;
    SilentLog log;
    // connection is declared before pasteboard, so the pasteboard is destroyed first and never
    // outlives its connection.
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandPasteboard> pasteboard;
};

test::SwayServer* WaylandPasteboardTest::sway = nullptr;

TEST_F(WaylandPasteboardTest, ReadsWhatAnotherApplicationCopied)
{
    copy("<h2>Notes</h2><ul><li>one</li></ul>", "text/html");
    EXPECT_EQ(pasteboard->readString(Flavor::HTML), "<h2>Notes</h2><ul><li>one</li></ul>");
    const ClipboardOffer offer = pasteboard->offer();
    EXPECT_EQ(offer.holder, ClipboardOffer::Holder::other);
    EXPECT_FALSE(offer.identity.empty());

    // Non-ASCII bytes must come back unchanged.
    copy("plain \xC3\xA9 text");
    EXPECT_EQ(pasteboard->readString(Flavor::PlainText), "plain \xC3\xA9 text");
    // The second copy offered only plain text, so the HTML from the first copy is no longer
    // readable.
    EXPECT_EQ(pasteboard->readString(Flavor::HTML), std::nullopt);
    EXPECT_NE(pasteboard->offer().identity, offer.identity);
}

TEST_F(WaylandPasteboardTest, WritesBothFlavoursAsOneItemAndKnowsItsOwn)
{
    copy("before");
    // Once this process owns the clipboard, each wl-paste below needs this process to answer,
    // which is why the reads run inside whileServing.
    pasteboard->writeItem("## Notes", "<h2>Notes</h2>");
    std::string html, plain, types;
    whileServing(*connection, pasteboard.get(), [&] {
        html = run("wl-paste --no-newline --type text/html");
        plain = run("wl-paste --no-newline --type 'text/plain;charset=utf-8'");
        types = run("wl-paste --list-types");
    });
    EXPECT_EQ(html, "<h2>Notes</h2>");
    EXPECT_EQ(plain, "## Notes");
    EXPECT_NE(types.find("application/x-lumeno-output"), std::string::npos);
    EXPECT_NE(types.find("UTF8_STRING"), std::string::npos);

    const ClipboardOffer offer = pasteboard->offer();
    EXPECT_EQ(offer.holder, ClipboardOffer::Holder::us);
    EXPECT_EQ(pasteboard->readString(Flavor::PlainText), "## Notes");

    // Another copy takes the clipboard from us.
    copy("after");
    EXPECT_EQ(pasteboard->offer().holder, ClipboardOffer::Holder::other);
    EXPECT_FALSE(pasteboard->ownsSelection());
    // The identity from before the other copy no longer matches, so nothing is written. The read
    // below shows the clipboard still holds "after".
    EXPECT_EQ(pasteboard->writeItemIfUnchanged("x", "<p>x</p>", offer.identity),
              Pasteboard::WriteResult::clipboardChanged);
    EXPECT_EQ(pasteboard->readString(Flavor::PlainText), "after");
}

TEST_F(WaylandPasteboardTest, AnotherLumenoAndSecretsAreRecognisedAndItemsRestoredExactly)
{
    // A second process of ours, as another client of the compositor.
    SilentLog otherLog;
    auto otherConnection = WaylandConnection::open(otherLog);
    auto other = WaylandPasteboard::open(*otherConnection, otherLog);
    ASSERT_TRUE(other);

    // The other pasteboard is a separate compositor client, so its item is reported as lumeno:
    // neither our own nor another application's.
    other->writeItem("md", "<p>md</p>");
    EXPECT_EQ(pasteboard->offer().holder, ClipboardOffer::Holder::lumeno);

    const ClipboardItem secret{{"text/plain", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}};
    ASSERT_TRUE(other->restoreItem(secret));
    std::optional<ClipboardItem> item;
    // Here the other client answers while the worker thread reads through our pasteboard.
    whileServing(*otherConnection, other.get(), [&] {
        EXPECT_TRUE(pasteboard->offer().isSecret);
        item = pasteboard->readItem();
    });
    EXPECT_EQ(item, secret);

    // Put back by us, every flavour exactly, for other applications too.
    const ClipboardItem custom{{"application/x-test", std::string("a\0b", 3)}, {"text/plain", "t"}};
    // The clipboard is first given to another application, so restoreItem has to take it back.
    copy("ignored");
    ASSERT_TRUE(pasteboard->restoreItem(custom));
    // Put back, it is the user's item again, not our output.
    EXPECT_EQ(pasteboard->offer().holder, ClipboardOffer::Holder::other);
    std::string listed, bytes;
    whileServing(*connection, pasteboard.get(), [&] {
        listed = run("wl-paste --list-types");
        bytes = run("wl-paste --no-newline --type application/x-test");
    });
    // Only the restored flavours are listed, in their original order, with no extra types added.
    EXPECT_EQ(listed, "application/x-test\ntext/plain\n");
    EXPECT_EQ(bytes, std::string("a\0b", 3));
}

TEST_F(WaylandPasteboardTest, ReadsAreBoundedBySizeAndTime)
{
    copy(std::string(100000, 'x'));
    // The 50000-byte limit is below the 100000 bytes on offer, so both reads below fail as
    // tooLarge.
    pasteboard->setReadLimits({.deadline = std::nullopt, .sizeLimit = 50000});
    EXPECT_EQ(pasteboard->readString(Flavor::PlainText), std::nullopt);
    EXPECT_EQ(pasteboard->readProblem(), ReadProblem::tooLarge);
    EXPECT_EQ(pasteboard->readItem(), std::nullopt);
    EXPECT_EQ(pasteboard->readProblem(), ReadProblem::tooLarge);

    // An owner that never answers: another client that does not dispatch.
    SilentLog otherLog;
    auto otherConnection = WaylandConnection::open(otherLog);
    // This client never dispatches, so the compositor's requests for its data are never answered.
    auto silent = WaylandPasteboard::open(*otherConnection, otherLog);
    silent->writeItem("never sent", "<p>never sent</p>");
    pasteboard->setReadLimits({.deadline = Clock::now() + std::chrono::milliseconds(200)});
    const auto start = Clock::now();
    EXPECT_EQ(pasteboard->readString(Flavor::HTML), std::nullopt);
    EXPECT_EQ(pasteboard->readProblem(), ReadProblem::timedOut);
    // The plain text of the same copy is not waited for again.
    EXPECT_EQ(pasteboard->readString(Flavor::PlainText), std::nullopt);
    // One 200 ms wait plus margin: a second full wait for the plain text would push the total past
    // 600 ms less easily than one alone.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(600));
}

TEST_F(WaylandPasteboardTest, ServesFromTheBackgroundUntilAnotherCopy)
{
    // 300000 bytes cannot be written into the pipe in one go, so the child must keep writing while
    // wl-paste reads.
    const std::string large(300000, 'y');  // more than a pipe holds
    pasteboard->writeItem(large, "<p>y</p>");
    const pid_t child = pasteboard->serveInBackground();
    ASSERT_GT(child, 0);
    // Dropping this process's pasteboard and connection, pasteboard first, leaves the child as the
    // only owner that can answer.
    pasteboard.reset();
    connection.reset();

    EXPECT_EQ(run("wl-paste --no-newline --type text/plain"), large);
    EXPECT_EQ(run("wl-paste --no-newline --type text/html"), "<p>y</p>");
    copy("taken over");
    int status = 0;
    // The copy above takes the clipboard from the child. waitpid then blocks until the child has
    // exited, and a status of 0 is expected.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace lumeno::platform::wayland
