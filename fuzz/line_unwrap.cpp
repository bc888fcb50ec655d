// Hard-wrap joining only joins lines: no text but white space is added or
// lost, and placeholder lines come through as lines of their own, both on
// plain lines and on the list with placeholders it gets in the pipeline.
#include "fuzz/FuzzChecks.h"
#include "LumenoCore/text/LineUnwrap.h"
#include "LumenoCore/text/TerminalWidth.h"

using namespace lumeno;

namespace {
void unwrap(const LineList& in, std::int64_t width, bool placeholders)
{
    const LineList out = fuzz::runStage("unwrapLines", in, [width](const LineList& l) {
        return LineUnwrap::unwrapLines(l, width);
    }, placeholders);
    fuzz::require(out.size() <= in.size(), "unwrapLines: more lines came out than went in");
    fuzz::require(fuzz::withoutWhiteSpace(out) == fuzz::withoutWhiteSpace(in),
                  "unwrapLines: text other than white space was added or lost");
    fuzz::requirePlaceholdersKept(in, out, "unwrapLines");
}

// Rejoining terminal cuts only joins lines too.
void joinCuts(const LineList& in)
{
    const LineList out = fuzz::runStage("joinCutLines", in, [](const LineList& l) {
        return LineUnwrap::joinCutLines(l);
    });
    fuzz::require(out.size() <= in.size(), "joinCutLines: more lines came out than went in");
    fuzz::require(fuzz::withoutWhiteSpace(out) == fuzz::withoutWhiteSpace(in),
                  "joinCutLines: text other than white space was added or lost");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineList in = fuzz::strippedLines(data, size);
    joinCuts(in);
    const std::int64_t width = TerminalWidth::detect(in);
    unwrap(in, width, false);
    unwrap(CodeBlocks::extractCodeBlocks(in, width).first, width, true);
    return 0;
}
