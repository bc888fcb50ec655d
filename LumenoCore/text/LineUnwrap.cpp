#include "LumenoCore/text/LineUnwrap.h"

#include "LumenoCore/text/BoxTables.h"
#include "LumenoCore/text/CodeBlocks.h"
#include "LumenoCore/text/StructuredText.h"
#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/text/Whitespace.h"

#include <algorithm>
#include <optional>

namespace lumeno::LineUnwrap {

namespace {

using unicode::Cluster;
using unicode::clusterAt;

std::string_view withoutIndent(std::string_view line)
{
    return line.substr(static_cast<std::size_t>(Whitespace::getIndent(line)));
}

// "- " or "* "
bool startsWithBullet(std::string_view s)
{
    if (s.size() < 2)
        return false;
    const Cluster marker = clusterAt(s, 0);
    return (marker.is('-') || marker.is('*')) && clusterAt(s, marker.end).is(' ');
}

// Digits, then "." or ")", then white space: "1. ", "12) "
bool startsWithNumber(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const Cluster c = clusterAt(s, i);
        if (!unicode::isDecimalDigit(c.first))
            break;
        i = c.end;
    }
    if (i == 0 || i >= s.size())
        return false;
    const Cluster mark = clusterAt(s, i);
    if (!(mark.is('.') || mark.is(')')) || mark.end >= s.size())
        return false;
    return unicode::isWhiteSpace(clusterAt(s, mark.end).first);
}

// One to six "#", then white space
bool startsWithHeading(std::string_view s)
{
    std::size_t i = 0;
    int hashes = 0;
    while (i < s.size()) {
        const Cluster c = clusterAt(s, i);
        if (!c.is('#'))
            break;
        ++hashes;
        i = c.end;
    }
    return hashes >= 1 && hashes <= 6 && i < s.size() && unicode::isWhiteSpace(clusterAt(s, i).first);
}

// A bullet or a number
bool startsWithListMarker(std::string_view s) { return startsWithBullet(s) || startsWithNumber(s); }

bool startsWithPipe(std::string_view s) { return !s.empty() && clusterAt(s, 0).is('|'); }

bool endsWithOneOf(std::string_view body, std::string_view set)
{
    if (body.empty())
        return false;
    const std::size_t last = unicode::lastClusterStart(body);
    return last + 1 == body.size() && set.find(body[last]) != std::string_view::npos;
}

bool startsLowercase(std::string_view head)
{
    return !head.empty() && unicode::isLowercase(clusterAt(head, 0).first);
}

// A word broken at a hyphen, «git-» then «checkout(1)», «well-» then
// «known»: the hyphen stays and no space comes between.
bool isHyphenBreak(std::string_view body, std::string_view head)
{
    static constexpr std::string_view hyphen = "\xE2\x80\x90"; // U+2010
    std::size_t before;
    if (!body.empty() && body.back() == '-')
        before = body.size() - 1;
    else if (body.size() >= hyphen.size() && body.substr(body.size() - hyphen.size()) == hyphen)
        before = body.size() - hyphen.size();
    else
        return false;
    if (before == 0 || !startsLowercase(head))
        return false;
    const std::size_t last = unicode::lastClusterStart(body.substr(0, before));
    return unicode::isLetter(clusterAt(body, last).first);
}

// What stays the same about the line being built while lines are joined onto
// its end.
struct Current {
    std::string text;
    bool frozen;            // a placeholder or a table row: never extended
    bool listItem;          // starts with a list marker after its indentation
    std::int64_t indent;
    // Once a line is joined on, the byte length of the last one: the text
    // ends with it until the next join.
    std::optional<std::size_t> lastSegmentBytes;

    explicit Current(std::string line) : text(std::move(line))
    {
        const std::string_view rest = withoutIndent(text);
        frozen = isBlockPlaceholder(text) || startsWithPipe(rest);
        listItem = startsWithListMarker(rest);
        indent = Whitespace::getIndent(text);
    }
};

std::int64_t toleranceFor(std::int64_t width) { return width < 80 ? 4 : width / 20; }

bool isBulletContinuation(const Current& current, std::string_view next)
{
    const std::int64_t nextIndent = Whitespace::getIndent(next);
    if (nextIndent == 0 || !current.listItem)
        return false;
    return nextIndent >= current.indent + 2;
}

bool isContinuation(const Current& current, std::string_view next, std::int64_t width)
{
    if (current.frozen || isBlockPlaceholder(next))
        return false;
    const std::string_view head = unicode::trim(next);
    if (head.empty())
        return false;
    if (isStructuralLine(next))
        return false;
    if (isBulletContinuation(current, next))
        return true;
    // A deeper line that no list item explains is nested, not wrapped.
    const std::int64_t nextIndent = Whitespace::getIndent(next);
    if (nextIndent > current.indent + 1 && !current.listItem)
        return false;

    std::size_t keep;
    std::string stripped;
    std::string_view body;
    if (unicode::trailingWhitespaceIsSuffix(current.text, &keep)) {
        body = std::string_view(current.text).substr(0, keep);
    } else {
        stripped = unicode::stripTrailingWhitespace(current.text);
        body = stripped;
    }
    // The last segment (the whole line before any join) reaches the
    // threshold: it has no more characters than bytes, so only one with
    // enough bytes is counted.
    const std::int64_t threshold = width - toleranceFor(width);
    const std::string_view segment = current.lastSegmentBytes
                                         ? std::string_view(current.text).substr(current.text.size() - *current.lastSegmentBytes)
                                         : body;
    const bool reaches = static_cast<std::int64_t>(segment.size()) >= threshold
                         && static_cast<std::int64_t>(unicode::clusterCount(segment)) >= threshold;
    if (reaches) {
        if (body.empty() || !endsWithOneOf(body, ".!?:"))
            return true;
        return startsLowercase(head);
    }
    if (body.empty())
        return false;
    // A short line shows no wrap of its own: it joins only a line that
    // continues it at its indentation.
    if (nextIndent != current.indent && !current.listItem)
        return false;
    return startsLowercase(head) && !endsWithOneOf(body, ".!?:;");
}

} // namespace

bool isStructuralLine(std::string_view line)
{
    const std::string_view rest = withoutIndent(line);
    if (rest.empty())
        return true;
    const auto first = static_cast<unsigned char>(rest[0]);
    if (first < 0x80 && first != '-' && first != '*' && first != '#' && first != '|' && !(first >= '0' && first <= '9'))
        return false;
    return startsWithBullet(rest) || startsWithNumber(rest) || startsWithHeading(rest) || startsWithPipe(rest);
}

LineList unwrapLines(LineList lines, std::int64_t terminalWidth)
{
    // Joined lines are compacted in place: the list only ever shrinks.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Current current(std::move(lines[i]));
        while (i + 1 < lines.size() && isContinuation(current, lines[i + 1], terminalWidth)) {
            const std::string_view head = unicode::trim(lines[i + 1]);
            current.lastSegmentBytes = head.size();
            unicode::stripTrailingWhitespaceOf(current.text);
            if (!isHyphenBreak(current.text, head))
                current.text += ' ';
            current.text += head;
            ++i;
        }
        lines[kept++] = std::move(current.text);
    }
    lines.resize(kept);
    return lines;
}

namespace {

// Widths at which terminal windows are commonly kept: one cut row at such a
// width is cut enough.
bool isCommonWidth(std::size_t w)
{
    return w == 80 || w == 100 || w == 120 || w == 132 || w == 160 || w == 200;
}

bool startsUppercase(std::string_view s)
{
    if (s.empty())
        return false;
    const auto c = static_cast<unsigned char>(s[0]);
    return c >= 'A' && c <= 'Z';
}

} // namespace

LineList joinCutLines(LineList lines)
{
    // Terminals narrower than 80 columns are rare; text wrapped at words by
    // its author (72 or 76 columns) is not.
    constexpr std::size_t narrowest = 80;
    // A line takes no more columns than it has bytes, tabs aside: one of
    // fewer than 72 bytes is neither as wide as the widest nor 8 columns short
    // of it, and is measured only when its width is asked for. Until then its
    // width stands as 1 (not blank).
    constexpr std::size_t measured = narrowest - 8;
    std::vector<std::size_t> widths(lines.size(), 0);
    std::vector<bool> unmeasured(lines.size(), false);
    // Longer lines are measured when they may come within 8 columns of the
    // widest so far, which starts as the width of the line with the most
    // bytes: the widest is the same, and a line left out of it is neither as
    // wide nor 8 columns short. It stands as 1 too, as an ASCII byte in it
    // takes a column; one without any is measured.
    std::size_t longest = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (unicode::isBlank(lines[i]) || isBlockPlaceholder(lines[i]))
            continue;
        widths[i] = 1;
        unmeasured[i] = true;
        if (longest == lines.size() || lines[i].size() > lines[longest].size())
            longest = i;
    }
    std::size_t widest = 0;
    const auto measure = [&](std::size_t i) {
        widths[i] = unicode::displayWidth(lines[i]);
        unmeasured[i] = false;
        widest = std::max(widest, widths[i]);
    };
    if (longest < lines.size() && lines[longest].size() >= measured)
        measure(longest);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!unmeasured[i])
            continue;
        const std::string& line = lines[i];
        if (line.find('\t') != std::string::npos) {
            measure(i);
            continue;
        }
        if (line.size() < measured)
            continue;
        if (line.size() + 8 < widest
            && std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            continue;
        measure(i);
    }
    if (widest < narrowest)
        return lines;
    const auto widthOf = [&](std::size_t i) {
        if (unmeasured[i]) {
            widths[i] = unicode::displayWidth(lines[i]);
            unmeasured[i] = false;
        }
        return widths[i];
    };
    // A terminal cuts every row of a long line at exactly its width; text
    // wrapped at words leaves rows just short of it as often as at it.
    std::size_t exact = 0, almost = 0, cuts = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (widths[i] == widest) {
            ++exact;
            if (i + 1 < lines.size() && widths[i + 1] > 0 && widths[i + 1] < widest)
                ++cuts;
        } else if (widths[i] + 8 >= widest) {
            ++almost;
        }
    }
    if (2 * exact < almost || !(cuts >= 2 || (cuts == 1 && isCommonWidth(widest))))
        return lines;
    // Table rows are never joined; where no cut line or its next holds a
    // box character, "|" or "+", no table can be involved.
    const auto mayBeTable = [](const std::string& line) {
        return std::any_of(line.begin(), line.end(), [](char c) { return c == '|' || c == '+' || c == '\xE2'; });
    };
    bool tablesNear = false;
    for (std::size_t i = 0; i + 1 < lines.size() && !tablesNear; ++i)
        tablesNear = widths[i] == widest && (mayBeTable(lines[i]) || mayBeTable(lines[i + 1]));
    const std::vector<bool> tables = tablesNear ? BoxTables::tableLines(lines) : std::vector<bool>(lines.size(), false);
    // Whether line i + 1 is the rest of `cut`, the line built so far whose
    // last row is line i.
    const auto rest = [&](std::size_t i, std::string_view cut) {
        const std::string& next = lines[i + 1];
        if (widths[i + 1] == 0 || tables[i] || tables[i + 1])
            return false;
        // A rest starts at the left edge, or with the one space that fell at
        // the cut.
        const std::size_t lead = next.find_first_not_of(' ');
        if (lead > 1 || next[0] == '\t')
            return false;
        // One cut alone shows less: its rest must be short.
        if (cuts == 1 && 2 * widthOf(i + 1) > widest)
            return false;
        // A rest is no record of its own, nor the next of the same kind.
        if (StructuredText::startsRecord(next) || next.compare(0, 4, cut.substr(0, 4)) == 0)
            return false;
        const char last = cut.back();
        return !((last == '.' || last == ';' || last == ':' || last == '!' || last == '?')
                 && startsUppercase(std::string_view(next).substr(lead)));
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string current = std::move(lines[i]);
        while (widths[i] == widest && i + 1 < lines.size() && rest(i, current)) {
            current += lines[i + 1];
            ++i;
        }
        lines[kept++] = std::move(current);
    }
    lines.resize(kept);
    return lines;
}

} // namespace lumeno::LineUnwrap
