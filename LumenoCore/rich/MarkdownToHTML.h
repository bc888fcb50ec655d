// The Markdown that goes on the pasteboard as plain text, rendered into the
// HTML fragment of its rich flavour. cmark parses the text with its safe
// defaults and writes the HTML; around it run our rules: pipe tables, list
// preparation, and the changes to cmark's tree (raw HTML shown as text,
// tables, line breaks in list items, task boxes, targets resolved against the
// page's address).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumeno::MarkdownToHTML {

// Never fails: when cmark gives nothing usable, the text comes back escaped
// and wrapped in "<p>" and "</p>". Relative link and image targets are
// resolved against baseURL, the address of the page the content came from,
// when it is given.
std::string textToHTML(std::string_view markdown, std::string_view baseURL = {});
// The same HTML handed to `write` piece by piece, for a caller done with the
// text: the text is let go once cmark's tree holds it, and each block of the
// tree once written, so the peak is the tree alone. Returns false as soon as
// `write` does.
bool writeHTMLReleasing(std::string markdown, const std::function<bool(std::string_view)>& write,
                        std::string_view baseURL = {});

// Puts an empty line in front of a list that follows other text, and escapes
// the period of a numbered line that stands alone («3. Done» becomes
// «3\. Done»), so that cmark starts lists only where the text has one.
std::string prepareListsForMarkdown(std::string_view text);

} // namespace lumeno::MarkdownToHTML
