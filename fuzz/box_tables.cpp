// Box and ASCII tables to pipe tables: the Line list contract holds, and the
// lines that are no part of a table pass through unchanged and in order.
#include "LumenoCore/text/BoxTables.h"
#include "fuzz/FuzzChecks.h"

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineList in = fuzz::strippedLines(data, size);
    const LineList out = fuzz::runStage("convertBoxTables", in, [](const LineList& l) {
        return BoxTables::convertBoxTables(l);
    });
    const std::vector<bool> tables = BoxTables::tableLines(in);
    fuzz::require(tables.size() == in.size(), "tableLines: not one mark per line");
    // The lines outside tables are a subsequence of the output.
    std::size_t k = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (tables[i])
            continue;
        while (k < out.size() && out[k] != in[i])
            ++k;
        fuzz::require(k < out.size(), "convertBoxTables: lost or reordered a line outside tables", in[i]);
        ++k;
    }
    return 0;
}
