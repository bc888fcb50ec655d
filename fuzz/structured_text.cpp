// Structured regions: in order, apart, each beginning and ending with a
// non-blank line and never holding a line a region may not hold; the lines
// between fences are the region's lines with their tabs expanded and only
// white space at either end changed; and the text's own fenced regions and
// the structured ones come back from the text road's lifting and restoring
// with every line of the input.
#include "fuzz/FuzzChecks.h"
#include "LumenoCore/text/ProtectedBlocks.h"
#include "LumenoCore/text/StructuredText.h"

using namespace lumeno;

namespace {

std::string compact(std::string_view line)
{
    std::string out;
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            out += c;
    }
    return out;
}

void checkRegions(const LineList& in)
{
    std::vector<StructuredText::Hold> holds(in.size(), StructuredText::Hold::None);
    for (std::size_t i = 0; i < in.size(); i += 7)
        holds[i] = i % 2 ? StructuredText::Hold::Stage : StructuredText::Hold::Barrier;
    for (const auto& h : {std::vector<StructuredText::Hold>(in.size(), StructuredText::Hold::None), holds}) {
        const auto regions = StructuredText::findRegions(in, h);
        std::size_t last = 0;
        for (const auto& r : regions) {
            fuzz::require(r.begin >= last && r.begin < r.end && r.end <= in.size(), "findRegions: regions out of order");
            fuzz::require(!unicode::isBlank(in[r.begin]) && !unicode::isBlank(in[r.end - 1]),
                          "findRegions: a region begins or ends with a blank line");
            for (std::size_t k = r.begin; k < r.end; ++k)
                fuzz::require(h[k] != StructuredText::Hold::Barrier, "findRegions: a region holds a barrier", in[k]);
            LineList moved = in;
            const LineList block = StructuredText::blockLines(moved, r, 4);
            fuzz::require(block.size() == r.end - r.begin, "blockLines: not one line per line");
            for (std::size_t k = 0; k < block.size(); ++k)
                fuzz::require(compact(block[k]) == compact(unicode::stripTrailingWhitespace(in[r.begin + k])),
                              "blockLines: changed more than white space", in[r.begin + k]);
            last = r.end;
        }
    }
}

void checkLifting(const LineList& in)
{
    ProtectedBlocks::Table table;
    LineList lines = ProtectedBlocks::liftFencedRegions(in, table);
    lines = ProtectedBlocks::liftStructure(std::move(lines), table, 2);
    const LineList back = ProtectedBlocks::restore(lines, std::move(table));
    // Every non-blank input line is back, in order, up to white space (and
    // our fences are added between them).
    std::size_t k = 0;
    for (const auto& line : in) {
        const std::string want = compact(unicode::stripTrailingWhitespace(line));
        if (want.empty())
            continue;
        while (k < back.size() && compact(unicode::stripTrailingWhitespace(back[k])) != want)
            ++k;
        fuzz::require(k < back.size(), "lift and restore: lost or reordered a line", line);
        ++k;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineList in = fuzz::strippedLines(data, size);
    checkRegions(in);
    checkLifting(in);
    return 0;
}
