// HTML to Markdown: whatever the clipboard's HTML flavour holds, the result
// is valid UTF-8 without zero-width spaces, and white space is cleaned up as
// the last step promises: no trailing white space, no empty line at either
// end, never two empty lines in a row. The input itself comes back unchanged
// (read as UTF-8) when the document is refused, and only then is a reason
// given.
#include "fuzz/FuzzChecks.h"
#include "LumenoCore/rich/HTMLToMarkdown.h"

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string html(reinterpret_cast<const char*>(data), size);
    const HTMLToMarkdown::Conversion conversion = HTMLToMarkdown::convertReporting(html);
    const std::string& out = conversion.markdown;
    if (!conversion.refusal.empty()) {
        fuzz::require(out == unicode::toValidUtf8(html), "convertReporting: a refused document did not come back", out);
        return 0; // refused: the input stands for itself
    }
    fuzz::require(unicode::isValidUtf8(out), "convert: the output is not valid UTF-8", out);
    fuzz::require(out.find("\xE2\x80\x8B") == std::string::npos, "convert: a zero-width space is left", out);
    const LineList lines = splitLines(out);
    for (std::size_t i = 0; i < lines.size() && !out.empty(); ++i) {
        fuzz::require(!fuzz::endsInIcuSpace(lines[i]), "convert: a line keeps trailing white space", lines[i]);
        fuzz::require(!lines[i].empty() || (i > 0 && i + 1 < lines.size() && !lines[i - 1].empty()),
                      "convert: an empty line at an end or after another");
    }
    return 0;
}
