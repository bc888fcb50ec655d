#include "LumenoCore/text/CodeBlocks.h"

#include "LumenoCore/text/LineUnwrap.h"
#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/text/Whitespace.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumeno::CodeBlocks {

namespace {

using unicode::Cluster;
using unicode::clusterAt;

constexpr std::string_view fence = "```";

// Skips "\s*": characters whose first code point is white space.
inline std::size_t skipSpace(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (unicode::isAsciiNonSpace(b))
            break;
        // ASCII white space before a character below U+0300 stands alone.
        if (b < 0x80 && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0xCC)) {
            ++i;
            continue;
        }
        // A cluster's first code point is the one at its start: only white
        // space needs the cluster's end.
        std::size_t length;
        if (!unicode::isWhiteSpace(unicode::decodeAt(s, i, &length)))
            break;
        i = clusterAt(s, i).end;
    }
    return i;
}

// Where a line's text starts, when that is known from bytes alone: the line
// is spaces and tabs (at is its size), or they lead to an ASCII character
// that is no line break, which is then the first character of the text.
struct Lead {
    std::size_t at;
    bool plain; // false: something else comes first, and only the careful tests tell
};

inline Lead leadOf(std::string_view s)
{
    const std::size_t i = Whitespace::leadingSpacesAndTabs(s);
    if (i == s.size())
        return {i, true};
    const auto b = static_cast<unsigned char>(s[i]);
    return {i, b < 0x80 && !(b >= 0x0A && b <= 0x0D)};
}

// skipSpace(s, from), for `from` at the start of a character: spaces and tabs
// before an ASCII character that is no line break stand alone, so the walk
// over them is all it takes; a run that goes on otherwise gets the careful
// walk. textStart is where "^\s*" ends.
inline std::size_t skipSpaceFrom(std::string_view s, std::size_t from)
{
    const Lead lead = leadOf(s.substr(from));
    return lead.plain ? from + lead.at : skipSpace(s, from);
}

inline std::size_t textStart(std::string_view s) { return skipSpaceFrom(s, 0); }

inline bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

// The first letters of the tool names.
inline bool isToolInitial(char c)
{
    switch (c) {
    case 'U': case 'R': case 'W': case 'B': case 'E': case 'G': case 'S': case 'N':
        return true;
    default:
        return false;
    }
}

// Skips "\d+" and returns the end (i itself when no digit is there).
std::size_t skipDigits(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80 && !(b >= '0' && b <= '9'))
            break; // no other ASCII character is a digit
        if (b < 0x80 && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0xCC)) {
            ++i;
            continue;
        }
        std::size_t length;
        if (!unicode::isDecimalDigit(unicode::decodeAt(s, i, &length)))
            break;
        i = clusterAt(s, i).end;
    }
    return i;
}

// Number of white-space characters from i, counted up to `limit`, and where
// the count stopped.
std::size_t countSpace(std::string_view s, std::size_t i, std::size_t* end, std::size_t limit = SIZE_MAX)
{
    std::size_t count = 0;
    while (i < s.size() && count < limit) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (unicode::isAsciiNonSpace(b))
            break;
        if ((b == ' ' || b == '\t') && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0xCC)) {
            ++count; // before a character below U+0300, a character of its own
            ++i;
            continue;
        }
        const Cluster c = clusterAt(s, i);
        if (!unicode::isWhiteSpace(c.first))
            break;
        ++count;
        i = c.end;
    }
    *end = i;
    return count;
}

// The ASCII text `word` at i, each character standing alone.
bool hasWordAt(std::string_view s, std::size_t i, std::string_view word)
{
    if (s.substr(i, word.size()) != word)
        return false;
    const std::size_t end = i + word.size();
    return end == s.size() || static_cast<unsigned char>(s[end]) < 0xCC || clusterAt(s, end - 1).end == end;
}

bool holdsLineBreak(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b >= 0x0A && b <= 0x0D) || (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85)
            || (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80
                && (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)))
            return true;
    }
    return false;
}

// Whether the digits from `digits` on are followed the way listing and diff
// lines have them, told from bytes: two spaces or tabs, the second before no
// mark, or one before a sign that stands alone with text after it (the last
// byte ASCII and no white space). Such a line is a numbered line; false
// leaves it to the careful test.
inline bool listedByBytes(std::string_view line, std::size_t digits)
{
    std::size_t at = digits;
    while (at < line.size() && isDigitByte(line[at]))
        ++at;
    if (at == digits || at + 2 >= line.size())
        return false;
    const char gap = line[at], next = line[at + 1];
    if (!(gap == ' ' || gap == '\t') || static_cast<unsigned char>(line[at + 2]) >= 0xCC)
        return false;
    if (next == ' ' || next == '\t')
        return true;
    const auto last = static_cast<unsigned char>(line.back());
    return (next == '-' || next == '+') && unicode::isAsciiNonSpace(last);
}

// isNumberedLine for a line whose "^\s*" ends at `digits`.
bool isNumberedFrom(std::string_view line, std::size_t digits)
{
    // No ASCII character but 0-9 is a digit.
    if (digits < line.size() && static_cast<unsigned char>(line[digits]) < 0x80 && !isDigitByte(line[digits]))
        return false;
    // ASCII digits before an ASCII character stand alone; anything else
    // after them gets the careful walk.
    std::size_t afterDigits = digits;
    while (afterDigits < line.size() && isDigitByte(line[afterDigits]))
        ++afterDigits;
    if (afterDigits < line.size() && static_cast<unsigned char>(line[afterDigits]) >= 0x80)
        afterDigits = skipDigits(line, digits);
    if (afterDigits == digits)
        return false;
    // The white space after the digits, counted up to two: two or more
    // before text, or any before the end, make the line.
    std::size_t i;
    const std::size_t spaces = countSpace(line, afterDigits, &i, 2);
    if (spaces >= 2 || i == line.size())
        return true; // followed by white space and text, or a number alone
    if (spaces == 1) {
        const Cluster sign = clusterAt(line, i);
        if (!(sign.is('-') || sign.is('+')))
            return false;
        // Text after the sign: a last byte that is ASCII and no white space
        // ends a character that is none.
        const auto last = static_cast<unsigned char>(line.back());
        if (sign.end < line.size() && unicode::isAsciiNonSpace(last))
            return true;
        return skipSpaceFrom(line, sign.end) < line.size();
    }
    return false;
}

bool isToolHeaderFrom(std::string_view line, std::size_t start);

} // namespace

// A numbered listing or diff line: "^\s*\d+\s+[-+]\s*\S|^\s*\d+\s{2,}\S|^\s*\d+\s*$"
bool isNumberedLine(std::string_view line) { return isNumberedFrom(line, textStart(line)); }

namespace {

// "^    +\S": four or more spaces (not tabs), then text.
bool isIndentedCode(std::string_view line)
{
    std::size_t i = Whitespace::leadingSpaces(line);
    if (i < line.size() && static_cast<unsigned char>(line[i]) >= 0xCC && i > 0 && clusterAt(line, i - 1).end != i)
        --i; // the last space carries a mark: it is another character
    if (i < 4 || i >= line.size())
        return false;
    return !unicode::isWhiteSpace(clusterAt(line, i).first);
}

// A collapsed-output marker: "^\s*\.\.\..*\d+\s+lines?", its "^\s*" ending at
// `start`.
bool isCollapsedMarkerFrom(std::string_view line, std::size_t start)
{
    std::size_t i = start;
    for (int dots = 0; dots < 3; ++dots) {
        if (i >= line.size() || line[i] != '.')
            return false;
        const Cluster c = clusterAt(line, i);
        if (!c.is('.'))
            return false;
        i = c.end;
    }
    // ".*" cannot pass a line break, so the digits start before the first one.
    while (i < line.size()) {
        const Cluster c = clusterAt(line, i);
        if (unicode::isLineBreak(c.first))
            return false;
        if (!unicode::isDecimalDigit(c.first)) {
            i = c.end;
            continue;
        }
        const std::size_t afterDigits = skipDigits(line, i);
        std::size_t afterSpace;
        if (countSpace(line, afterDigits, &afterSpace) > 0 && hasWordAt(line, afterSpace, "line"))
            return true;
        i = afterDigits;
    }
    return false;
}

// isFenceLine for a line whose first byte other than a space or tab is at
// `first` (its size for none).
bool isFenceFrom(std::string_view line, std::size_t first)
{
    // After spaces and tabs, a backtick, or what trimming might yet take.
    if (first == line.size())
        return false;
    const auto c = static_cast<unsigned char>(line[first]);
    if (c != '`' && c < 0x80 && c >= 0x20)
        return false;
    // The fence, trimmed out of the line, is in it.
    if (c != '`' && line.find(fence, first) == std::string_view::npos)
        return false;
    return unicode::trim(line) == fence;
}

bool isFenceLine(std::string_view line) { return isFenceFrom(line, leadOf(line).at); }

bool isCodeLine(std::string_view line, bool inCodeBlock)
{
    if (const Lead lead = leadOf(line); lead.plain) {
        // Blank, or an ASCII character first: no tool summary, a tool header
        // only from a tool's initial, a numbered line only from a digit.
        if (lead.at == line.size())
            return inCodeBlock;
        const char c = line[lead.at];
        if (isToolInitial(c) && isToolHeaderFrom(line, lead.at))
            return false;
        if (isDigitByte(c) && (listedByBytes(line, lead.at) || isNumberedFrom(line, lead.at)))
            return true;
        return inCodeBlock && isIndentedCode(line);
    }
    if (unicode::isBlank(line))
        return inCodeBlock;
    if (isToolHeader(line) || isToolSummary(line))
        return false;
    if (isNumberedLine(line))
        return true;
    if (!inCodeBlock)
        return false;
    return isIndentedCode(line);
}

// Collects the block starting at `start`; returns where collection stopped.
// A placeholder line ends the block.
std::size_t collectBlock(LineList& lines, std::size_t start, std::int64_t terminalWidth, LineList& block)
{
    // The block is gathered in place at the front of lines[start, k), as
    // joins only shrink it, and moved out in one piece.
    std::size_t end = start;
    std::size_t k = start;
    // Whether the last block line, stripped, reaches terminalWidth - 4. Joins
    // only make it longer, so it is measured once per line.
    std::optional<bool> lastIsLong;
    while (k < lines.size() && !isBlockPlaceholder(lines[k])) {
        if (isCodeLine(lines[k], true)) {
            if (end != k)
                lines[end] = std::move(lines[k]);
            ++end;
            lastIsLong.reset();
            ++k;
            continue;
        }
        std::string& last = lines[end - 1];
        if (!lastIsLong) {
            std::size_t keep;
            const bool suffix = unicode::trailingWhitespaceIsSuffix(last, &keep);
            const std::size_t length = suffix ? unicode::clusterCount(std::string_view(last).substr(0, keep))
                                              : unicode::clusterCount(unicode::stripTrailingWhitespace(last));
            lastIsLong = static_cast<std::int64_t>(length) >= terminalWidth - 4;
        }
        const std::string& next = lines[k];
        if (*lastIsLong && !LineUnwrap::isStructuralLine(next) && !isToolHeader(next) && !isToolSummary(next)) {
            // The wrapped rest of the last line.
            unicode::stripTrailingWhitespaceOf(last);
            last += ' ';
            last += unicode::trim(next);
            ++k;
            continue;
        }
        break;
    }
    while (end > start && unicode::isBlank(lines[end - 1]))
        --end;
    block.assign(std::make_move_iterator(lines.begin() + std::ptrdiff_t(start)),
                 std::make_move_iterator(lines.begin() + std::ptrdiff_t(end)));
    return k;
}

} // namespace

std::string placeholderLine(std::size_t blockNumber)
{
    std::string line(codeBlockPlaceholder);
    line.replace(line.find("{}"), 2, std::to_string(blockNumber));
    return line;
}

bool isPlaceholderLine(std::string_view line)
{
    static constexpr std::string_view prefix{"\0CODEBLOCK_", 11};
    if (line.size() < prefix.size() + 2 || line.substr(0, prefix.size()) != prefix || line.back() != '\0')
        return false;
    for (std::size_t i = prefix.size(); i + 1 < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    return true;
}

bool isToolHeader(std::string_view line) { return isToolHeaderFrom(line, textStart(line)); }

namespace {

// isToolHeader for a line whose "^\s*" ends at `start`.
bool isToolHeaderFrom(std::string_view line, std::size_t start)
{
    if (start >= line.size())
        return false;
    // The text up to the first "(" is a tool's name: as no name holds "(",
    // the name stands at start with "(" right after it. The initial tells
    // which names to try.
    const std::string_view text = line.substr(start);
    const auto named = [text](std::string_view name) {
        return text.size() > name.size() && text[name.size()] == '(' && text.compare(0, name.size(), name) == 0;
    };
    std::string_view tool;
    switch (text[0]) {
    case 'U': tool = "Update"; break;
    case 'R': tool = "Read"; break;
    case 'W': tool = "Write"; break;
    case 'B': tool = "Bash"; break;
    case 'E': tool = "Edit"; break;
    case 'G': tool = text.size() > 1 && text[1] == 'l' ? "Glob" : "Grep"; break;
    case 'S': tool = "Search"; break;
    case 'N': tool = "NotebookEdit"; break;
    default: return false;
    }
    if (!named(tool))
        return false;
    const std::size_t open = start + tool.size();
    if (!hasWordAt(line, open, "("))
        return false;
    // "\(.*\)\s*$": the last character before the trailing white space is ")",
    // and no line break lies between the parentheses. A line that ends in
    // ")" after an ASCII byte ends in that character.
    if (line.back() == ')' && static_cast<unsigned char>(line[line.size() - 2]) < 0x80)
        return !holdsLineBreak(line.substr(open + 1, line.size() - open - 2));
    std::size_t end = line.size();
    while (end > open + 1) {
        const std::size_t last = unicode::lastClusterStart(line.substr(0, end));
        if (!unicode::isWhiteSpace(clusterAt(line, last).first))
            break;
        end = last;
    }
    if (end <= open + 1)
        return false;
    const std::size_t close = unicode::lastClusterStart(line.substr(0, end));
    if (close <= open || !clusterAt(line, close).is(')'))
        return false;
    return !holdsLineBreak(line.substr(open + 1, close - open - 1));
}

// isToolSummary for a line whose "^\s*" ends at i.
bool isToolSummaryFrom(std::string_view line, std::size_t i)
{
    // The glyphs: U+23BF E2 8E BF, U+2502 E2 94 82, U+251C E2 94 9C, U+2514 E2 94 94.
    if (line.size() - i < 3 || static_cast<unsigned char>(line[i]) != 0xE2)
        return false;
    const auto b1 = static_cast<unsigned char>(line[i + 1]);
    const auto b2 = static_cast<unsigned char>(line[i + 2]);
    if (!((b1 == 0x8E && b2 == 0xBF) || (b1 == 0x94 && (b2 == 0x82 || b2 == 0x9C || b2 == 0x94))))
        return false;
    // None of them joins what follows unless that is at U+0300 or above.
    if (i + 3 == line.size() || static_cast<unsigned char>(line[i + 3]) < 0xCC)
        return true;
    const Cluster c = clusterAt(line, i);
    return c.single;
}

} // namespace

bool isToolSummary(std::string_view line) { return isToolSummaryFrom(line, textStart(line)); }

namespace {
// Whether a line is a tool header, a tool summary or a collapsed marker, its
// first byte other than a space or tab at `first`. After spaces and tabs a
// tool header begins with a tool's initial, a collapsed marker with a dot,
// and a summary with a glyph beyond ASCII; a byte beyond ASCII or below the
// space (white space the careful tests skip) leaves all three open. Most
// lines are turned away at that byte.
bool isMarkerFrom(std::string_view line, std::size_t first)
{
    if (first == line.size())
        return false;
    const auto c = static_cast<unsigned char>(line[first]);
    if (c >= 0x80 || c < 0x20) {
        const std::size_t start = textStart(line);
        return isToolHeaderFrom(line, start) || isToolSummaryFrom(line, start) || isCollapsedMarkerFrom(line, start);
    }
    if (c == '.')
        return isCollapsedMarkerFrom(line, first);
    return isToolInitial(line[first]) && isToolHeaderFrom(line, first);
}
} // namespace

bool isBlockBoundary(std::string_view line)
{
    const std::size_t first = leadOf(line).at;
    return isMarkerFrom(line, first) || isFenceFrom(line, first);
}

std::pair<LineList, BlockTable> extractCodeBlocks(LineList lines, std::int64_t terminalWidth)
{
    BlockTable blocks;
    std::size_t blockNumber = 0;
    // The output is compacted into the front of the list: every output line
    // stands for at least one input line already read.
    std::size_t kept = 0;
    const auto keep = [&](std::size_t i) {
        if (kept != i)
            lines[kept] = std::move(lines[i]);
        ++kept;
    };
    const auto store = [&](LineList block) {
        std::string placeholder = placeholderLine(blockNumber++);
        lines[kept++] = placeholder;
        blocks.emplace(std::move(placeholder), std::move(block));
    };
    const auto collect = [&](std::size_t start) {
        LineList block;
        const std::size_t stop = collectBlock(lines, start, terminalWidth, block);
        store(std::move(block));
        return stop;
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        // One look at how the line starts serves both tests.
        const Lead lead = leadOf(lines[i]);
        const bool plain = lead.plain && lead.at < lines[i].size();
        if (plain ? isToolInitial(lines[i][lead.at]) && isToolHeaderFrom(lines[i], lead.at) : !lead.plain && isToolHeader(lines[i])) {
            std::size_t j = i + 1;
            keep(i);
            if (j < lines.size() && isToolSummary(lines[j])) {
                keep(j);
                ++j;
            }
            i = j < lines.size() && isCodeLine(lines[j], false) ? collect(j) : j;
        } else if (isCodeLine(lines[i], false)) {
            i = collect(i);
        } else {
            keep(i);
            ++i;
        }
    }
    lines.resize(kept);
    return {std::move(lines), std::move(blocks)};
}

namespace {

std::size_t longestBacktickRun(std::string_view code)
{
    std::size_t longest = 0;
    for (std::size_t i = code.find('`'); i != std::string_view::npos; i = code.find('`', i)) {
        const std::size_t start = i;
        while (i < code.size() && code[i] == '`')
            ++i;
        longest = std::max(longest, i - start);
    }
    return longest;
}

std::string fenceLongerThan(std::size_t longestRun) { return std::string(std::max<std::size_t>(3, longestRun + 1), '`'); }

} // namespace

std::string fenceFor(std::string_view code) { return fenceLongerThan(longestBacktickRun(code)); }

std::string fenceFor(const LineList& code)
{
    std::size_t longest = 0;
    for (const std::string& line : code)
        longest = std::max(longest, longestBacktickRun(line));
    return fenceLongerThan(longest);
}

LineList restoreCodeBlocks(LineList lines, BlockTable blocks)
{
    if (blocks.empty() && std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return isToolHeader(l); }))
        return lines;
    LineList out;
    out.reserve(lines.size() + 3 * blocks.size());
    const auto separate = [&out] {
        if (!out.empty() && !unicode::isBlank(out.back()))
            out.emplace_back();
    };
    for (auto& line : lines) {
        const Lead lead = leadOf(line);
        // Spaces and tabs before an ASCII character: the placeholder's NUL
        // would be that character, and a tool header starts with an initial.
        if (lead.plain) {
            if (lead.at == line.size() || line[lead.at] != '\0') {
                if (lead.at < line.size() && isToolInitial(line[lead.at]) && isToolHeaderFrom(line, lead.at))
                    separate();
                out.push_back(std::move(line));
                continue;
            }
        }
        // Only a line holding a NUL can be a placeholder once trimmed, and a
        // line that starts and ends with one is its own trimmed text.
        if (!blocks.empty() && std::memchr(line.data(), '\0', line.size())) {
            const bool bare = line.size() >= 2 && line.front() == '\0' && line.back() == '\0';
            const std::string_view trimmed = bare ? std::string_view(line) : unicode::trim(line);
            if (!trimmed.empty() && trimmed.front() == '\0') {
                if (const auto found = blocks.find(trimmed); found != blocks.end()) {
                    separate();
                    std::string blockFence = fenceFor(found->second);
                    out.push_back(blockFence);
                    // A placeholder occurs once, so its lines can move.
                    out.insert(out.end(), std::make_move_iterator(found->second.begin()),
                               std::make_move_iterator(found->second.end()));
                    out.push_back(std::move(blockFence));
                    continue;
                }
            }
        }
        if (isToolHeader(line))
            separate();
        out.push_back(std::move(line));
    }
    return out;
}

LineList ensureBlockSeparators(LineList lines)
{
    if (lines.size() < 2)
        return lines;
    // First find where an empty line goes, then open the gaps in place.
    std::vector<std::size_t> before;
    const auto boundary = [](std::string_view line, bool isFence) {
        return isFence || isMarkerFrom(line, leadOf(line).at);
    };
    bool insideFence = isFenceLine(lines[0]);
    bool previousIsBoundary = boundary(lines[0], insideFence);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t first = leadOf(lines[i]).at;
        bool curIsFence = false, curIsBoundary = false;
        // After spaces and tabs, a printable ASCII character other than a
        // backtick, a dot or a tool's initial starts neither a fence nor a
        // marker.
        if (const char c = first < lines[i].size() ? lines[i][first] : ' ';
            !(c >= 0x20 && c < 0x7F && c != '`' && c != '.' && !isToolInitial(c))) {
            curIsFence = isFenceFrom(lines[i], first);
            curIsBoundary = curIsFence || isMarkerFrom(lines[i], first);
        }
        if (insideFence != curIsFence) {
            insideFence = true;
        } else {
            if (previousIsBoundary && !curIsBoundary && !unicode::isBlank(lines[i]))
                before.push_back(i);
            insideFence = false;
        }
        previousIsBoundary = curIsBoundary;
    }
    if (before.empty())
        return lines;
    // From the back, each line moves once to its place, leaving an empty
    // line in every gap.
    std::size_t from = lines.size();
    lines.resize(lines.size() + before.size());
    std::size_t to = lines.size();
    for (std::size_t k = before.size(); k-- > 0;) {
        while (from > before[k])
            lines[--to] = std::move(lines[--from]);
        lines[--to].clear();
    }
    return lines;
}

} // namespace lumeno::CodeBlocks
