// Indentation and white space clean-up over the Line list.
#pragma once

#include "LumenoCore/text/Lines.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumeno::Whitespace {

// Number of leading characters that are U+0020 or U+0009, each counting one.
std::int64_t getIndent(std::string_view line);
// Removes the indentation shared by most lines: removeIndent(commonIndent).
LineList cleanLeadingWhitespace(LineList lines);
// The indentation shared by most non-blank lines (0 for none); placeholder
// lines do not count.
std::int64_t commonIndent(const LineList& lines);
// Removes n leading spaces or tabs from every non-blank line that has that
// many; other lines pass unchanged.
LineList removeIndent(LineList lines, std::int64_t n);
// Whether the line begins with the quote bar, after spaces and tabs.
bool hasQuoteBar(std::string_view line);
// Removes the quote bar "▎" (and the indentation around it) from line starts.
LineList stripBlockquoteMarkers(LineList lines);
// Strips trailing white space, collapses runs of empty lines, drops empty
// lines at both ends.
LineList normalizeWhitespace(LineList lines);
// The same on a whole text, its lines those between "\n": the result is
// joinLines(normalizeWhitespace(splitLines(text))), written over the text.
void normalizeWhitespaceOf(std::string& text);

} // namespace lumeno::Whitespace
