// Indentation and white space clean-up over the Line list.
#pragma once

#include "LumenoCore/text/Lines.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lumeno::Whitespace {

// The number of leading bytes that are spaces, or spaces and tabs: indents
// are mostly runs of spaces, read eight bytes at a time, with the bytes from
// the first other one on (a tab, the rest of a short line) read one by one.
inline std::size_t leadingSpaces(std::string_view line)
{
    const char* p = line.data();
    const std::size_t n = line.size();
    if (n == 0 || p[0] != ' ')
        return 0; // most lines start with their text
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 8; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (const std::uint64_t other = word ^ 0x2020202020202020u; other != 0)
                return i + static_cast<std::size_t>(std::countr_zero(other) >> 3);
        }
    }
    while (i < n && p[i] == ' ')
        ++i;
    return i;
}

inline std::size_t leadingSpacesAndTabs(std::string_view line)
{
    const std::size_t n = line.size();
    std::size_t i = leadingSpaces(line);
    if (i == n || line[i] != '\t')
        return i;
    while (i < n && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i;
}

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
