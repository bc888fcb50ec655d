#include "LumenoCore/text/Whitespace.h"

#include "LumenoCore/text/Unicode.h"

#include <algorithm>
#include <array>
#include <map>

namespace lumeno::Whitespace {

namespace {

// Leading " " and "\t" characters, each a cluster of its own, as a byte count
// (equal to their number, as both are one byte).
std::size_t indentBytes(std::string_view line)
{
    std::size_t i = leadingSpacesAndTabs(line);
    // A combining mark after the last one makes it part of another character.
    if (i > 0 && i < line.size() && static_cast<unsigned char>(line[i]) >= 0xCC
        && unicode::clusterEnd(line, i - 1) != i)
        --i;
    return i;
}

// Whether the code point at byte i, a byte of 0x80 or above, may decode to
// horizontal white space (U+00A0, U+1680, U+2000..U+200A, U+202F, U+205F,
// U+3000), also as decodeAt reads bytes that are no valid UTF-8. Lead bytes
// C3..DF and E4..EF give none, nor E2 with a second byte that puts the code
// point past U+207F.
inline bool mayBeSpaceAt(std::string_view line, std::size_t i)
{
    const auto b = static_cast<unsigned char>(line[i]);
    if ((b >= 0xC3 && b <= 0xDF) || (b >= 0xE4 && b <= 0xEF))
        return false;
    return !(b == 0xE2 && i + 1 < line.size() && (static_cast<unsigned char>(line[i + 1]) & 0x3E) != 0);
}

// indentUnlessBlank where the spaces and tabs end at a byte of 0x80 or above.
std::int64_t indentBeforeNonAscii(std::string_view line, std::size_t i)
{
    if (mayBeSpaceAt(line, i) && unicode::isBlank(line))
        return -1;
    return static_cast<std::int64_t>(indentBytes(line));
}

// The indentation of a line that is not blank, -1 for a blank line. After
// the spaces and tabs, an ASCII character or nothing settles both at once,
// and so does a character that cannot be white space.
inline std::int64_t indentUnlessBlank(std::string_view line)
{
    std::size_t i = leadingSpacesAndTabs(line);
    if (i == line.size())
        return -1;
    if (static_cast<unsigned char>(line[i]) < 0x80)
        return static_cast<std::int64_t>(i);
    return indentBeforeNonAscii(line, i);
}

} // namespace

std::int64_t getIndent(std::string_view line) { return static_cast<std::int64_t>(indentBytes(line)); }

std::int64_t commonIndent(const LineList& lines)
{
    // Indents below 256 are counted in an array, larger ones in a map.
    std::array<std::size_t, 256> small{};
    std::map<std::int64_t, std::size_t> tally;
    std::size_t nonBlank = 0;
    for (const auto& line : lines) {
        const std::int64_t indent = indentUnlessBlank(line);
        if (indent < 0 || isBlockPlaceholder(line))
            continue;
        ++nonBlank;
        if (indent < 256)
            ++small[static_cast<std::size_t>(indent)];
        else
            ++tally[indent];
    }
    if (nonBlank == 0)
        return 0;
    for (std::size_t indent = 0; indent < small.size(); ++indent) {
        if (small[indent])
            tally.emplace(static_cast<std::int64_t>(indent), small[indent]);
    }

    for (const auto& [indent, count] : tally) {
        if (indent != 0 && static_cast<double>(count) / static_cast<double>(nonBlank) >= 0.3)
            return indent;
    }
    // Fall back to the smallest indent when at least 70% of the lines are
    // indented at all.
    std::size_t indented = 0;
    std::int64_t smallest = 0;
    for (const auto& [indent, count] : tally) {
        if (indent == 0)
            continue;
        if (indented == 0)
            smallest = indent;
        indented += count;
    }
    const auto threshold = static_cast<std::size_t>(static_cast<double>(nonBlank) * 0.7);
    if (indented == 0 || indented < threshold)
        return 0;
    return smallest;
}

LineList removeIndent(LineList lines, std::int64_t n)
{
    if (n <= 0)
        return lines;
    for (auto& line : lines) {
        // A line with fewer than n spaces and tabs has too little indentation.
        if (line.size() < static_cast<std::size_t>(n) || (line[0] != ' ' && line[0] != '\t'))
            continue;
        if (indentUnlessBlank(line) >= n && !isBlockPlaceholder(line))
            line.erase(0, static_cast<std::size_t>(n));
    }
    return lines;
}

LineList cleanLeadingWhitespace(LineList lines)
{
    const std::int64_t n = commonIndent(lines);
    return removeIndent(std::move(lines), n);
}

bool hasQuoteBar(std::string_view line)
{
    static constexpr std::string_view bar = "\xE2\x96\x8E"; // U+258E LEFT ONE QUARTER BLOCK
    std::size_t i = leadingSpacesAndTabs(line);
    return line.compare(i, bar.size(), bar) == 0 && unicode::clusterEnd(line, i) == i + bar.size();
}

LineList stripBlockquoteMarkers(LineList lines)
{
    static constexpr std::string_view bar = "\xE2\x96\x8E"; // U+258E LEFT ONE QUARTER BLOCK
    for (auto& line : lines) {
        const std::size_t i = leadingSpacesAndTabs(line);
        if (line.compare(i, bar.size(), bar) != 0 || unicode::clusterEnd(line, i) != i + bar.size())
            continue;
        // A space before the bar that a mark would join cannot occur: the bar
        // itself is no mark.
        std::size_t j = i + bar.size();
        j += indentBytes(std::string_view(line).substr(j));
        line.erase(0, j);
    }
    return lines;
}

LineList normalizeWhitespace(LineList lines)
{
    // Compacted in place: the list only ever shrinks.
    std::size_t kept = 0;
    bool previousEmpty = false;
    for (auto& line : lines) {
        unicode::stripTrailingWhitespaceOf(line);
        const bool empty = line.empty();
        if (!(empty && previousEmpty)) {
            // Drop empty lines at the front as they come.
            if (!(empty && kept == 0)) {
                if (&lines[kept] != &line)
                    lines[kept] = std::move(line);
                ++kept;
            }
        }
        previousEmpty = empty;
    }
    while (kept > 0 && lines[kept - 1].empty())
        --kept;
    lines.resize(kept);
    return lines;
}

void normalizeWhitespaceOf(std::string& text)
{
    // Each line is written back at or before where it was read, as nothing
    // makes a line longer.
    std::size_t written = 0, lastStart = 0;
    bool previousEmpty = false, any = false;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        std::size_t keep;
        std::string stripped;
        std::string_view kept;
        if (unicode::trailingWhitespaceIsSuffix(line, &keep)) {
            kept = line.substr(0, keep);
        } else {
            stripped = unicode::stripTrailingWhitespace(line);
            kept = stripped;
        }
        const bool empty = kept.empty();
        if (!(empty && previousEmpty) && !(empty && !any)) {
            if (any)
                text[written++] = '\n';
            lastStart = written;
            std::copy(kept.begin(), kept.end(), text.begin() + std::ptrdiff_t(written));
            written += kept.size();
            any = true;
        }
        previousEmpty = empty;
        start = end + 1;
    }
    // Runs of empty lines are one line by now, so at most one ends the text.
    if (any && written == lastStart)
        written = lastStart - 1;
    text.resize(written);
}

} // namespace lumeno::Whitespace
