// Block separation only inserts empty lines.
#include "fuzz/FuzzChecks.h"

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineList in = fuzz::strippedLines(data, size);
    const LineList out = fuzz::runStage("ensureBlockSeparators", in, [](const LineList& l) {
        return CodeBlocks::ensureBlockSeparators(l);
    });
    // k counts the input lines matched so far, in order. Each output line is either the next
    // unmatched input line or must be empty, so an empty input line may be matched by any empty
    // output line.
    std::size_t k = 0;
    for (const auto& line : out) {
        if (k < in.size() && line == in[k])
            ++k;
        else
            fuzz::require(line.empty(), "ensureBlockSeparators: inserted a line that is not empty", line);
    }
    // Reaching the end of the input shows that every input line came out unchanged and in its
    // order.
    fuzz::require(k == in.size(), "ensureBlockSeparators: lost or changed a line");
    return 0;
}
