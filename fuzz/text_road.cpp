// The whole text road: whatever the clipboard holds, the result is valid
// UTF-8 without CR, NUL, ESC or any other control character but tab and LF,
// and white space is normalised: no trailing white space on a line (but in
// the text's own fenced regions, which come back as they were), no empty
// line at either end and never three in a row (prose gets one between its
// paragraphs, code may keep two).
#include "fuzz/FuzzChecks.h"
#include "LumenoCore/text/TextTransformer.h"

#include <set>

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string out = TextTransformer::transform(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::require(unicode::isValidUtf8(out), "transform: the output is not valid UTF-8", out);
    const std::size_t control = fuzz::findStrayControl(out);
    if (control != std::string::npos)
        fuzz::fail("transform: the output holds a CR, NUL, ESC or other control character",
                   std::string_view(out).substr(control >= 40 ? control - 40 : 0, 80));
    const LineList lines = splitLines(out);
    const LineList input = fuzz::strippedLines(data, size);
    const std::set<std::string> asTyped(input.begin(), input.end());
    for (std::size_t i = 0; i < lines.size() && !out.empty(); ++i) {
        fuzz::require(!fuzz::endsInIcuSpace(lines[i]) || asTyped.count(lines[i]),
                      "transform: a line keeps trailing white space", lines[i]);
        // Code between fences keeps two empty lines in a row, never three.
        fuzz::require(!lines[i].empty() || (i > 0 && i + 1 < lines.size() && !(lines[i - 1].empty() && i > 1 && lines[i - 2].empty())),
                      "transform: an empty line at an end or a third in a row");
    }
    return 0;
}
