// The conversion worker process: the real one converts as the core does; one
// that crashes or hangs is a failed transform, stopped at the deadline, and
// the next job still gets a fresh worker.
#include "platform/linux/ConversionWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using lumeno::Converter;
using lumeno::TransformCommand::Road;
using lumeno::TransformCommand::Source;
using lumeno::platform::Clock;
using lumeno::platform::linux_desktop::ConversionWorker;
namespace fs = std::filesystem;

namespace {

// A stand-in for the lumeno program whose worker misbehaves.
fs::path fakeProgram(const std::string& name, const std::string& body)
{
    const fs::path path = fs::temp_directory_path() / ("lumeno-fake-" + name + "-" + std::to_string(::getpid()));
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace

TEST(ConversionWorker, ConvertsAsTheCoreDoesOneJobPerWorker)
{
    ConversionWorker worker(LUMENO_BINARY);
    for (int i = 0; i < 3; ++i) {
        const auto outcome = worker.convert({Road::text, "\x1B[1mone\x1B[0m\ntwo"}, false, Clock::now() + 5s);
        ASSERT_TRUE(std::holds_alternative<lumeno::TransformCommand::Result>(outcome));
        const auto& result = std::get<lumeno::TransformCommand::Result>(outcome);
        EXPECT_EQ(result.markdown, "one two");
        EXPECT_EQ(result.html, "<p>one two</p>\n");
        EXPECT_EQ(result.lineCount, 1);
    }
    // The HTML road, with the plain text along for a refused document and
    // the page's address.
    const auto outcome = worker.convert(
        {Road::HTML, "<ul><li><a href='/x'>a</a></li></ul>", std::string("a"), "https://e.example/p"}, false,
        Clock::now() + 5s);
    ASSERT_TRUE(std::holds_alternative<lumeno::TransformCommand::Result>(outcome));
    EXPECT_EQ(std::get<lumeno::TransformCommand::Result>(outcome).markdown, "- [a](https://e.example/x)");
}

TEST(ConversionWorker, CrashesAndHangsAreFailedTransforms)
{
    const fs::path crashing = fakeProgram("crash", "cat >/dev/null; kill -SEGV $$");
    ConversionWorker crashes(crashing);
    const auto crashed = crashes.convert({Road::text, "x"}, false, Clock::now() + 5s);
    ASSERT_TRUE(std::holds_alternative<Converter::Failure>(crashed));
    EXPECT_EQ(std::get<Converter::Failure>(crashed).kind, Converter::Failure::Kind::crashed);
    EXPECT_NE(std::get<Converter::Failure>(crashed).detail.find("signal 11"), std::string::npos)
        << std::get<Converter::Failure>(crashed).detail;

    const fs::path hanging = fakeProgram("hang", "cat >/dev/null; exec sleep 60");
    ConversionWorker hangs(hanging);
    const auto start = Clock::now();
    const auto timedOut = hangs.convert({Road::text, "x"}, false, start + 300ms);
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_TRUE(std::holds_alternative<Converter::Failure>(timedOut));
    EXPECT_EQ(std::get<Converter::Failure>(timedOut).kind, Converter::Failure::Kind::timedOut);

    // Started without waiting, the deadline stops it the same way.
    bool done = false;
    hangs.start({Road::text, "x"}, false, Clock::now() + 200ms, [&](Converter::Outcome outcome) {
        done = true;
        EXPECT_TRUE(std::holds_alternative<Converter::Failure>(outcome));
    });
    EXPECT_TRUE(hangs.isBusy());
    while (!done && Clock::now() < start + 3s) {
        std::this_thread::sleep_for(20ms);
        hangs.dispatch();
    }
    EXPECT_TRUE(done);
    fs::remove(crashing);
    fs::remove(hanging);
}

// A waiting worker that dies (the out-of-memory killer, a stray kill) is
// noticed by the loop at once, reaped and replaced, so that the next press
// finds a worker ready; one that dies as soon as it starts is not started
// again more than once a second.
TEST(ConversionWorker, AWorkerThatDiesWhileWaitingIsReplacedAtOnce)
{
    ConversionWorker worker(LUMENO_BINARY);
    const pid_t first = worker.pid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_GE(worker.fileDescriptor(), 0) << "nothing to watch while the worker waits";
    pollfd ended{worker.fileDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 2000), 1);
    worker.dispatch();
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1) << "the dead worker was not reaped";
    EXPECT_GT(worker.pid(), 0);
    EXPECT_NE(worker.pid(), first);
    const auto outcome = worker.convert({Road::text, "one\ntwo"}, false, Clock::now() + 5s);
    EXPECT_TRUE(std::holds_alternative<lumeno::TransformCommand::Result>(outcome));

    const fs::path dying = fakeProgram("die", "exit 0");
    ConversionWorker dies(dying);
    std::set<pid_t> started{dies.pid()};
    const auto until = Clock::now() + 1500ms;
    while (Clock::now() < until) {
        pollfd p{dies.fileDescriptor(), POLLIN, 0};
        const auto due = dies.deadline();
        const auto wait = due ? std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()) : 100ms;
        ::poll(&p, dies.fileDescriptor() >= 0 ? 1 : 0, int(std::clamp<long long>(wait.count(), 0, 100)));
        dies.dispatch();
        started.insert(dies.pid());
    }
    started.erase(-1);
    EXPECT_GE(started.size(), 2u);
    EXPECT_LE(started.size(), 3u);
    fs::remove(dying);
}
