// Stripping quote bars only ever takes a line's start off.
#include "fuzz/FuzzChecks.h"
#include "LumenoCore/text/Whitespace.h"

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineList in = fuzz::strippedLines(data, size);
    const LineList out = fuzz::runStage("stripBlockquoteMarkers", in, [](const LineList& l) {
        return Whitespace::stripBlockquoteMarkers(l);
    });
    // With equal counts, output line i pairs with input line i.
    fuzz::require(out.size() == in.size(), "stripBlockquoteMarkers: the number of lines changed");
    // Being a suffix means that only a prefix was removed. An unchanged line passes, and so does
    // one that comes out empty.
    for (std::size_t i = 0; i < in.size(); ++i)
        fuzz::require(std::string_view(in[i]).ends_with(out[i]),
                      "stripBlockquoteMarkers: a line is not a suffix of its input", in[i]);
    return 0;
}
