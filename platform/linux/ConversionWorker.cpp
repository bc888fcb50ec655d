#include "platform/linux/ConversionWorker.h"

#include "platform/Memory.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeno::platform::linux_desktop {

namespace {

// What one worker may use. The deadline stops a transform long before these
// in the normal course; they bound what a hostile input can make the parser
// take when no deadline applies (a menu transform).
constexpr rlim_t workerAddressSpace = rlim_t(4) << 30;
constexpr rlim_t workerCpuSeconds = 30;

constexpr std::uint64_t hasPlainText = 1;
constexpr std::uint64_t replacesEmDash = 2;

std::string encodeJob(const TransformCommand::Source& source, bool replaceEmDash)
{
    std::string body;
    wire::putNumber(body, source.road == TransformCommand::Road::HTML ? 1 : 0);
    wire::putNumber(body, (source.plainText ? hasPlainText : 0) | (replaceEmDash ? replacesEmDash : 0));
    wire::putBytes(body, source.content);
    wire::putBytes(body, source.plainText ? *source.plainText : std::string_view());
    wire::putBytes(body, source.sourceURL);
    return wire::frame(body);
}

std::string encodeResult(const TransformCommand::Result& result)
{
    std::string body;
    body.reserve(result.markdown.size() + result.html.size() + result.htmlRefusal.size() + 64);
    wire::putNumber(body, result.road == TransformCommand::Road::HTML ? 1 : 0);
    wire::putNumber(body, std::uint64_t(result.lineCount));
    wire::putBytes(body, result.markdown);
    wire::putBytes(body, result.html);
    wire::putBytes(body, result.htmlRefusal);
    return wire::frame(body);
}

std::optional<TransformCommand::Result> decodeResult(std::string_view body)
{
    wire::Reader reader(body);
    const auto road = reader.number();
    const auto lines = reader.number();
    auto markdown = reader.bytes();
    auto html = reader.bytes();
    auto refusal = reader.bytes();
    if (!reader.atEnd())
        return std::nullopt;
    TransformCommand::Result result{*road == 1 ? TransformCommand::Road::HTML : TransformCommand::Road::text,
                                    std::move(*markdown), std::move(*html), std::int64_t(*lines)};
    result.htmlRefusal = std::move(*refusal);
    return result;
}

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return "it used up its CPU time";
        const char* name = ::sigdescr_np(signal);
        return "it was stopped by signal " + std::to_string(signal) + (name ? " (" + std::string(name) + ")" : "");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return "it ran out of memory";
    if (WIFEXITED(status))
        return "it ended with status " + std::to_string(WEXITSTATUS(status));
    return "it ended unexpectedly";
}

} // namespace

ConversionWorker::ConversionWorker(std::string program) : program_(std::move(program))
{
    std::string ignored;
    ensureStarted(ignored);
}

ConversionWorker::~ConversionWorker() = default;

bool ConversionWorker::ensureStarted(std::string& why)
{
    if (process_.isRunning())
        return true;
    if (program_.empty()) {
        why = "the lumeno program was not found";
        return false;
    }
    restartAt_.reset();
    if (!process_.start({program_, "worker"})) {
        why = "cannot start " + program_ + ": " + std::strerror(errno);
        return false;
    }
    startedAt_ = Clock::now();
    return true;
}

int ConversionWorker::fileDescriptor() const { return process_.isRunning() ? process_.output() : -1; }

std::optional<Deadline> ConversionWorker::deadline() const
{
    if (pending_)
        return pending_->deadline;
    return restartAt_;
}

// A waiting worker says nothing until it has a job: its output becomes
// readable only when it ends. It is reaped then and a fresh one started, so
// that the next press does not find it gone.
void ConversionWorker::replaceIfEnded()
{
    if (process_.isRunning()) {
        char byte;
        const ssize_t n = ::read(process_.output(), &byte, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        process_.kill();
        // One that ends as soon as it starts, twice in a row, is started
        // again once a second.
        const bool soon = Clock::now() - startedAt_ < std::chrono::seconds(1);
        restartAt_ = soon && endedSoon_ ? startedAt_ + std::chrono::seconds(1) : Clock::now();
        endedSoon_ = soon;
    }
    if (restartAt_ && Clock::now() >= *restartAt_) {
        std::string ignored;
        ensureStarted(ignored);
    }
}

Converter::Outcome ConversionWorker::finish(wire::Receiver::State state)
{
    Outcome outcome = Failure{Failure::Kind::crashed, "its answer was garbled"};
    if (state == wire::Receiver::State::complete) {
        if (auto result = decodeResult(receiver_.body()))
            outcome = std::move(*result);
    } else if (state == wire::Receiver::State::incomplete) {
        outcome = Failure{Failure::Kind::timedOut, "the deadline passed"};
    } else if (state == wire::Receiver::State::closed) {
        process_.closeInput();
        int status = 0;
        // The worker closed its output by ending; wait for it briefly.
        for (int i = 0; i < 100 && !process_.reap(&status); ++i)
            ::usleep(1000);
        outcome = Failure{Failure::Kind::crashed, describeStatus(status)};
    }
    // One job per worker: whatever it did, the next job gets a fresh one.
    process_.kill();
    receiver_.clear();
    std::string ignored;
    ensureStarted(ignored);
    return outcome;
}

Converter::Outcome ConversionWorker::convert(const TransformCommand::Source& source, bool replaceEmDash,
                                             Deadline deadline)
{
    std::string why;
    if (pending_ || !ensureStarted(why))
        return Failure{Failure::Kind::unavailable, pending_ ? "another conversion is running" : why};
    if (!wire::sendBefore(process_.input(), encodeJob(source, replaceEmDash), deadline)) {
        const bool late = Clock::now() >= deadline;
        return finish(late ? wire::Receiver::State::incomplete : wire::Receiver::State::closed);
    }
    process_.closeInput();
    return finish(wire::receiveBefore(process_.output(), receiver_, deadline));
}

void ConversionWorker::start(const TransformCommand::Source& source, bool replaceEmDash, Deadline deadline,
                             Completion done)
{
    std::string why;
    if (pending_ || !ensureStarted(why)) {
        done(Failure{Failure::Kind::unavailable, pending_ ? "another conversion is running" : why});
        return;
    }
    // The worker takes its whole input before it converts, so sending it
    // costs no longer than copying it through the pipe.
    if (!wire::sendBefore(process_.input(), encodeJob(source, replaceEmDash), deadline)) {
        const bool late = Clock::now() >= deadline;
        done(finish(late ? wire::Receiver::State::incomplete : wire::Receiver::State::closed));
        return;
    }
    process_.closeInput();
    pending_ = Pending{deadline, std::move(done)};
}

void ConversionWorker::dispatch()
{
    if (!pending_) {
        replaceIfEnded();
        return;
    }
    wire::Receiver::State state = receiver_.receive(process_.output());
    if (state == wire::Receiver::State::incomplete && Clock::now() < pending_->deadline)
        return;
    Completion done = std::move(pending_->done);
    pending_.reset();
    done(finish(state));
}

void ConversionWorker::waitUntilDone(Deadline deadline)
{
    if (!pending_)
        return;
    const Deadline until = std::min(deadline, pending_->deadline);
    const wire::Receiver::State state = wire::receiveBefore(process_.output(), receiver_, until);
    Completion done = std::move(pending_->done);
    pending_.reset();
    done(finish(state));
}

int ConversionWorker::runWorker(int input, int output)
{
    const rlimit cpu{workerCpuSeconds, workerCpuSeconds + 1};
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space up front; a build
    // with it goes without this limit.
    const rlimit memory{workerAddressSpace, workerAddressSpace};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::setrlimit(RLIMIT_CPU, &cpu);
    // Nothing a conversion does is worth a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    try {
        // Room on the heap for a large content is made as soon as its size
        // is known, so that the content and the conversion after it lie in
        // huge pages. Only for large contents here: a press waits on this
        // process, and a huge page can make the kernel compact memory first.
        wire::Receiver receiver([](std::uint64_t length) {
            if (length >= (std::uint64_t(1) << 20))
                platform::reserveHeapFor(std::size_t(length));
        });
        if (wire::receiveBefore(input, receiver, std::nullopt) != wire::Receiver::State::complete)
            return 1;
        wire::Reader reader(receiver.body());
        const auto road = reader.number();
        const auto flags = reader.number();
        auto content = reader.bytes();
        auto plain = reader.bytes();
        auto sourceURL = reader.bytes();
        if (!reader.atEnd())
            return 1;
        receiver.clear();
        TransformCommand::Source source{*road == 1 ? TransformCommand::Road::HTML : TransformCommand::Road::text,
                                        std::move(*content)};
        if (*flags & hasPlainText)
            source.plainText = std::move(*plain);
        source.sourceURL = std::move(*sourceURL);
        const std::string answer = encodeResult(TransformCommand::convert(source, (*flags & replacesEmDash) != 0));
        return wire::sendBefore(output, answer, std::nullopt) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 3;
    }
}

} // namespace lumeno::platform::linux_desktop
