#include "LumenoCore/text/ProtectedBlocks.h"

#include "LumenoCore/text/BoxTables.h"
#include "LumenoCore/text/CodeBlocks.h"
#include "LumenoCore/text/LineShapes.h"
#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/text/Whitespace.h"

#include <algorithm>
#include <cstring>

namespace lumeno::ProtectedBlocks {

namespace {

constexpr std::string_view prefix{"\0PROTECTED_", 11};

struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

// A line that opens a fence: indentation, then three or more backticks or
// tildes; after backticks, an info string without backticks.
Fence openingFence(std::string_view line)
{
    const std::size_t i = Whitespace::leadingSpacesAndTabs(line);
    if (i >= line.size() || (line[i] != '`' && line[i] != '~'))
        return {};
    const char mark = line[i];
    std::size_t j = i;
    while (j < line.size() && line[j] == mark)
        ++j;
    if (j - i < 3)
        return {};
    // The last mark must be a character of its own: nothing combines with it.
    if (j < line.size() && static_cast<unsigned char>(line[j]) >= 0xCC && unicode::clusterEnd(line, j - 1) != j)
        return {};
    if (mark == '`' && line.find('`', j) != std::string_view::npos)
        return {};
    return {mark, j - i};
}

bool closes(std::string_view line, const Fence& open)
{
    const Fence f = openingFence(line);
    if (f.mark != open.mark || f.length < open.length)
        return false;
    const std::string_view rest = unicode::trim(line);
    return rest.find_first_not_of(open.mark) == std::string_view::npos;
}

// "| --- | :-: |": a pipe-table separator row.
bool isSeparatorRow(std::string_view line)
{
    const std::string_view t = unicode::trim(line);
    if (t.empty() || t[0] != '|')
        return false;
    bool dash = false;
    for (const char c : t) {
        if (c == '-')
            dash = true;
        else if (!(c == '|' || c == ':' || c == ' '))
            return false;
    }
    return dash;
}

bool startsWithPipe(std::string_view line)
{
    const std::string_view t = unicode::trim(line);
    return !t.empty() && t[0] == '|';
}

// CodeBlocks::isNumberedLine for a line whose first character after its
// spaces and tabs, at `first`, is an ASCII digit, read from the bytes where
// the number, the white space after it and what follows are plain ASCII
// (no mark can join a character there): 1 or 0, else -1 where the careful
// test must decide.
int numberedByBytes(std::string_view line, std::size_t first)
{
    const std::size_t n = line.size();
    std::size_t digits = first;
    while (digits < n && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits == n)
        return 1; // a number alone
    std::size_t text = digits;
    while (text < n && (line[text] == ' ' || line[text] == '\t'))
        ++text;
    if (text == n)
        return 1; // a number and trailing space
    const auto plain = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && !(b >= 0x0A && b <= 0x0D);
    };
    if (!plain(line[digits]) || !plain(line[text]))
        return -1;
    const std::size_t spaces = text - digits;
    if (spaces != 1)
        return spaces >= 2 ? 1 : 0;
    // One space: a sign must follow, then more than white space.
    if (line[text] != '-' && line[text] != '+')
        return 0;
    std::size_t after = text + 1;
    while (after < n && (line[after] == ' ' || line[after] == '\t'))
        ++after;
    if (after == n)
        return 0;
    return plain(line[after]) ? 1 : -1;
}

// CodeBlocks::isNumberedLine for a line whose first character after its
// spaces and tabs, at `first`, is `cp`, beyond ASCII. When that character
// stands on its own, apart from the space before it, the careful test
// stops there and needs a digit.
bool numberedAfterGlyph(std::string_view line, std::size_t first, char32_t cp)
{
    const bool apart = first == 0 || unicode::clusterAt(line, first - 1).end == first;
    if (apart && !unicode::isWhiteSpace(cp) && !unicode::isDecimalDigit(cp))
        return false;
    return CodeBlocks::isNumberedLine(line);
}

std::vector<StructuredText::Hold> holdsOf(const LineList& lines)
{
    using StructuredText::Hold;
    std::vector<Hold> holds(lines.size(), Hold::None);
    const std::vector<bool> tables = BoxTables::tableCandidates(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t first = Whitespace::leadingSpacesAndTabs(line);
        if (first == line.size())
            continue;
        const auto c = static_cast<unsigned char>(line[first]);
        if (c < 0x80) {
            // An ASCII first character tells which of the held lines this
            // can be: a numbered line starts with a digit, a tool header with
            // a tool's initial, a collapsed marker with "...", a fence with
            // "`", a placeholder with NUL.
            int numbered = 0;
            if (c >= '0' && c <= '9') {
                numbered = numberedByBytes(line, first);
                if (numbered < 0)
                    numbered = CodeBlocks::isNumberedLine(line) ? 1 : 0;
            }
            if (numbered)
                holds[i] = Hold::Stage;
            else if (c == 0 && isBlockPlaceholder(line))
                holds[i] = Hold::Barrier;
            else if (std::strchr("URWBEGSN", c) && CodeBlocks::isToolHeader(line))
                holds[i] = Hold::Barrier;
            else if (tables[i] || ((c == '.' || c == '`') && CodeBlocks::isBlockBoundary(line)))
                holds[i] = Hold::Stage;
            continue;
        }
        // A letter (an accent, another script) starts none of the held lines.
        std::size_t length;
        const char32_t cp = unicode::decodeAt(line, first, &length);
        if (unicode::isLetter(cp))
            continue;
        if (LineShapes::isTreeBranch(line))
            continue; // tree and systemd draw these, not a terminal interface
        // The glyphs of a tool summary (⎿ │ ├ └) are no white space and
        // join no space before them: the careful tests find them at
        // `first`, which a tool header cannot begin with.
        const bool summaryGlyph = cp == 0x23BF || cp == 0x2502 || cp == 0x251C || cp == 0x2514;
        if (summaryGlyph ? unicode::clusterAt(line, first).single
                         : isBlockPlaceholder(line) || CodeBlocks::isToolHeader(line) || CodeBlocks::isToolSummary(line))
            holds[i] = Hold::Barrier;
        else if (tables[i] || numberedAfterGlyph(line, first, cp) || Whitespace::hasQuoteBar(line)
                 || CodeBlocks::isBlockBoundary(line))
            holds[i] = Hold::Stage;
    }
    // Markdown pipe tables: a row, a separator row, and the rows after.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].find('|') == std::string::npos || !startsWithPipe(lines[i]) || !isSeparatorRow(lines[i + 1]))
            continue;
        std::size_t end = i;
        while (end < lines.size() && startsWithPipe(lines[end]))
            holds[end++] = Hold::Stage;
        i = end - 1;
    }
    return holds;
}

} // namespace

std::string placeholderLine(std::size_t number)
{
    std::string line(prefix);
    line += std::to_string(number);
    line += '\0';
    return line;
}

std::size_t numberOf(std::string_view line)
{
    if (line.size() < prefix.size() + 2 || line.substr(0, prefix.size()) != prefix || line.back() != '\0')
        return std::string_view::npos;
    std::size_t number = 0;
    for (std::size_t i = prefix.size(); i + 1 < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9' || number > (SIZE_MAX - 9) / 10)
            return std::string_view::npos;
        number = number * 10 + static_cast<std::size_t>(line[i] - '0');
    }
    return number;
}

LineList liftFencedRegions(LineList lines, Table& table)
{
    // Where each opening fence closes: one pass, as a fence is open until
    // its closing line.
    std::vector<std::size_t> closing(lines.size(), std::string::npos);
    std::size_t open = std::string::npos;
    Fence fence;
    bool any = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (open == std::string::npos) {
            fence = openingFence(lines[i]);
            if (fence.mark)
                open = i;
        } else if (closes(lines[i], fence)) {
            closing[open] = i;
            open = std::string::npos;
            any = true;
        }
    }
    if (!any)
        return lines;
    LineList out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size();) {
        if (closing[i] == std::string::npos) {
            out.push_back(std::move(lines[i]));
            ++i;
            continue;
        }
        Block block;
        block.fenceIndent = Whitespace::getIndent(lines[i]);
        const std::size_t stop = closing[i] + 1;
        block.lines.assign(std::make_move_iterator(lines.begin() + std::ptrdiff_t(i)),
                           std::make_move_iterator(lines.begin() + std::ptrdiff_t(stop)));
        out.push_back(placeholderLine(table.size()));
        table.push_back(std::move(block));
        i = stop;
    }
    return out;
}

LineList liftStructure(LineList lines, Table& table, std::int64_t commonIndent)
{
    const std::vector<StructuredText::Region> regions = StructuredText::findRegions(lines, holdsOf(lines));
    if (regions.empty())
        return lines;
    LineList out;
    out.reserve(lines.size());
    std::size_t next = 0;
    for (const auto& region : regions) {
        while (next < region.begin)
            out.push_back(std::move(lines[next++]));
        Block block;
        block.fenceOurs = true;
        block.info = region.info;
        // The margin the prose loses goes, as far as the region has it, so
        // the region keeps its indentation relative to the text around it.
        const std::size_t margin = std::min(static_cast<std::size_t>(std::max<std::int64_t>(commonIndent, 0)),
                                            region.indent);
        block.lines = StructuredText::blockLines(lines, region, margin);
        out.push_back(placeholderLine(table.size()));
        table.push_back(std::move(block));
        next = region.end;
    }
    while (next < lines.size())
        out.push_back(std::move(lines[next++]));
    return out;
}

void alignFencedRegions(Table& table, std::int64_t commonIndent)
{
    if (commonIndent <= 0)
        return;
    for (auto& block : table) {
        if (block.fenceOurs || block.fenceIndent < commonIndent)
            continue;
        for (auto& line : block.lines) {
            std::size_t cut = 0;
            while (static_cast<std::int64_t>(cut) < commonIndent && cut < line.size()
                   && (line[cut] == ' ' || line[cut] == '\t'))
                ++cut;
            line.erase(0, cut);
        }
    }
}

LineList restore(LineList lines, Table table)
{
    if (table.empty())
        return lines;
    LineList out;
    out.reserve(lines.size() + 4 * table.size());
    bool separateNext = false;
    for (auto& line : lines) {
        const std::size_t number = line.find('\0') == std::string::npos ? std::string::npos : numberOf(unicode::trim(line));
        if (number >= table.size()) {
            if (separateNext && !unicode::isBlank(line))
                out.emplace_back();
            separateNext = false;
            out.push_back(std::move(line));
            continue;
        }
        Block& block = table[number];
        if (!out.empty() && !unicode::isBlank(out.back()))
            out.emplace_back();
        if (block.fenceOurs) {
            const std::string fence = CodeBlocks::fenceFor(block.lines);
            out.push_back(fence + block.info);
            out.insert(out.end(), std::make_move_iterator(block.lines.begin()),
                       std::make_move_iterator(block.lines.end()));
            out.push_back(fence);
        } else {
            out.insert(out.end(), std::make_move_iterator(block.lines.begin()),
                       std::make_move_iterator(block.lines.end()));
        }
        separateNext = true;
    }
    return out;
}

} // namespace lumeno::ProtectedBlocks
