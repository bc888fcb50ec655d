// The Line list: a text split at every "\n", separators removed. Every text
// stage takes one and returns a new one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

using LineList = std::vector<std::string>;

// Splits at every U+000A; empty pieces are kept, so "a\n" gives "a" and "".
LineList splitLines(std::string_view text);
// Joins with "\n": no terminator after the last line; an empty list gives "".
std::string joinLines(const LineList& lines);

// A line that stands for a block lifted out of the list until a later stage
// puts it back: it begins and ends with U+0000, which no other line holds
// once control characters are gone. Stages pass such a line through as it is
// and never join text onto it or split it.
inline bool isBlockPlaceholder(std::string_view line)
{
    return line.size() >= 2 && line.front() == '\0' && line.back() == '\0';
}

} // namespace lumeno
