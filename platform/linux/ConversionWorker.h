// Conversions in a worker process of ours (lumeno worker): gumbo and cmark
// read whatever any program put on the clipboard, and they run apart from the
// process that holds the key grab. A worker is started ahead of time, so that
// a key press does not wait for its start, converts one job and ends; the
// next one is started at once. The deadline kills it, which gives its CPU and
// memory back at once, and a crash or a resource limit in it is a failed
// transform.
#pragma once

#include "platform/linux/ChildProcess.h"
#include "LumenoCore/command/Converter.h"
#include "platform/linux/Wire.h"

#include <optional>

namespace lumeno::platform::linux_desktop {

class ConversionWorker : public Converter {
public:
    // `program`: the lumeno executable to start with the worker command.
    explicit ConversionWorker(std::string program);
    ~ConversionWorker() override;

    Outcome convert(const TransformCommand::Source& source, bool replaceEmDash, Deadline deadline) override;
    void start(const TransformCommand::Source& source, bool replaceEmDash, Deadline deadline,
               Completion done) override;
    void waitUntilDone(Deadline deadline) override;
    bool isBusy() const override { return pending_.has_value(); }

    // For the owner's event loop: the descriptor that becomes readable with
    // the result of a started conversion, or when the waiting worker ends
    // (killed, or out of memory), and when dispatch() is due next (the
    // conversion's deadline, a worker to start again).
    int fileDescriptor() const;
    std::optional<Deadline> deadline() const;
    // Finishes the started conversion if its result is in or its deadline
    // has passed, and runs its completion; replaces a waiting worker that
    // has ended at once (a second after the last start when the last two
    // ended within a second of theirs).
    void dispatch();
    // The waiting worker's process id; -1 while none runs.
    pid_t pid() const { return process_.pid(); }

    // The worker side: reads one job from `input`, converts it, writes the
    // result to `output`. Returns the exit status.
    static int runWorker(int input, int output);

private:
    struct Pending {
        Deadline deadline;
        Completion done;
    };

    bool ensureStarted(std::string& why);
    Outcome finish(wire::Receiver::State state);
    void replaceIfEnded();

    std::string program_;
    ChildProcess process_;
    wire::Receiver receiver_;
    std::optional<Pending> pending_;
    Clock::time_point startedAt_{};
    std::optional<Clock::time_point> restartAt_;
    bool endedSoon_ = false;
};

} // namespace lumeno::platform::linux_desktop
