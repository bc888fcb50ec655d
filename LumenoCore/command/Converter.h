// Where the conversion of a transform runs: in this process (the commands
// that convert standard input, and tests), or in a worker process that a
// deadline can stop at once and whose crash is only a failed transform (the
// long-running front ends).
#pragma once

#include "LumenoCore/Platform.h"
#include "LumenoCore/command/TransformCommand.h"

#include <functional>
#include <string>
#include <variant>

namespace lumeno {

class Converter {
public:
    struct Failure {
        enum class Kind {
            timedOut,     // the deadline passed; the conversion was stopped
            crashed,      // the conversion died (a crash, a resource limit)
            unavailable,  // it could not be started at all
        };
        Kind kind;
        std::string detail;  // one clause for the log: "it was killed by signal 11"
    };
    using Outcome = std::variant<TransformCommand::Result, Failure>;
    using Completion = std::function<void(Outcome)>;

    virtual ~Converter() = default;
    // Converts as TransformCommand::convert does, giving up at the deadline.
    virtual Outcome convert(const TransformCommand::Source& source, bool replaceEmDash, platform::Deadline deadline) = 0;
    // Starts converting and returns at once; `done` runs later from the
    // owner's event loop (or before start() returns). One conversion at a time.
    virtual void start(const TransformCommand::Source& source, bool replaceEmDash, platform::Deadline deadline,
                       Completion done) = 0;
    // Waits until the started conversion's completion has run, or the
    // deadline has passed, which stops it and runs the completion with the
    // failure. Lets a caller do other work while the conversion runs.
    virtual void waitUntilDone(platform::Deadline deadline) = 0;
    // A conversion started with start() has not finished yet.
    virtual bool isBusy() const = 0;
};

// Converts in this process: no deadline can stop it.
class InProcessConverter : public Converter {
public:
    Outcome convert(const TransformCommand::Source& source, bool replaceEmDash, platform::Deadline) override
    {
        return TransformCommand::convert(source, replaceEmDash);
    }
    void start(const TransformCommand::Source& source, bool replaceEmDash, platform::Deadline deadline,
               Completion done) override
    {
        done(convert(source, replaceEmDash, deadline));
    }
    void waitUntilDone(platform::Deadline) override {}
    bool isBusy() const override { return false; }
};

} // namespace lumeno
