/*
 * Tests the code-block pass over text lines. The line predicates decide what counts as a numbered
 * listing line, a tool header, a tool summary or a block boundary. extractCodeBlocks swaps each
 * run of listing lines for a placeholder line and keeps the run in a map keyed by that
 * placeholder. restoreCodeBlocks puts each run back inside a fence, and ensureBlockSeparators
 * spaces out already fenced text. Extract and restore work as a pair, linked only by
 * placeholderLine values, and the width passed to extract decides when a following line counts as
 * the wrapped rest of a long one.
 */
#include "LumenoCore/text/CodeBlocks.h"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::CodeBlocks;

namespace {
// Placeholders for the first and second extracted blocks; extraction numbers blocks from 0 in
// order, so a test with one block expects P0 both among the lines and as the map key.
const std::string P0 = placeholderLine(0);
const std::string P1 = placeholderLine(1);
// The plain three-backtick fence, which restore uses when the code holds no run of backticks as
// long.
const std::string F = "```";

// Extracts and then restores, so a case is written as input lines and fenced output; the default
// width of 80 is wide enough that no short test line counts as wrapped.
LineList roundTrip(const LineList& in, std::int64_t width = 80)
{
    auto [lines, blocks] = extractCodeBlocks(in, width);
    return restoreCodeBlocks(lines, blocks);
}
} // namespace

TEST(CodeBlocks, PlaceholderFormat)
{
    // A placeholder is the block number between NUL bytes; the explicit length keeps the embedded
    // NULs, giving 1 + 11 + 1 = 13 bytes for block 0 and 14 for block 12.
    EXPECT_EQ(P0, std::string("\0CODEBLOCK_0\0", 13));
    EXPECT_EQ(placeholderLine(12), std::string("\0CODEBLOCK_12\0", 14));
    EXPECT_TRUE(isPlaceholderLine(P1));
    // Without the NUL bytes the same text is no placeholder, so prose that mentions the word is
    // left alone.
    EXPECT_FALSE(isPlaceholderLine("CODEBLOCK_1"));
}

TEST(CodeBlocks, LinePatterns)
{
    // A header is a known capitalised tool name with a parenthesised argument filling the rest of
    // the line; outer spaces, nested and empty parentheses are allowed, but trailing text, a
    // lowercase name or an unknown name are not.
    EXPECT_TRUE(isToolHeader("Bash(ls -la)"));
    EXPECT_TRUE(isToolHeader("  NotebookEdit(a (b) c)  "));
    EXPECT_TRUE(isToolHeader("Read()"));
    EXPECT_FALSE(isToolHeader("Bash(ls) now"));
    EXPECT_FALSE(isToolHeader("bash(ls)"));
    EXPECT_FALSE(isToolHeader("Run(ls)"));
    // A summary starts with one of the tree glyphs after optional indentation; the same glyph
    // later in the line does not count.
    EXPECT_TRUE(isToolSummary("  \xE2\x8E\xBF  Read 40 lines"));
    EXPECT_TRUE(isToolSummary("\xE2\x94\x94 done"));
    EXPECT_FALSE(isToolSummary("x \xE2\x8E\xBF"));
    // Boundaries are collapsed-output markers (three ASCII dots, an optional parenthesised note,
    // then a line count in digits) and a bare fence; other leading bytes, a count in words or a
    // fence with a language tag are not.
    EXPECT_TRUE(isBlockBoundary("... +12 lines"));
    EXPECT_TRUE(isBlockBoundary("  ... (3 more) 1 line"));
    EXPECT_FALSE(isBlockBoundary("\xE2\x80\xA6 +12 lines"));
    EXPECT_FALSE(isBlockBoundary("... twelve lines"));
    EXPECT_TRUE(isBlockBoundary(" ``` "));
    EXPECT_FALSE(isBlockBoundary("```swift"));
}

// "\s" is any white space, a space carrying a mark included; a character
// carrying a mark is another character.
TEST(CodeBlocks, LinePatternsOverWhiteSpaceAndMarks)
{
    const std::string mark = "\xCC\x81";    // U+0301
    const std::string nbsp = "\xC2\xA0";    // U+00A0
    const std::string ideo = "\xE3\x80\x80"; // U+3000
    const std::string bar = "\xE2\x94\x82";  // U+2502
    // Each case fixes all four predicates at once. Unicode white space counts as spacing and
    // non-ASCII decimal digits count as a number. A mark after a space is absorbed into that
    // space, while a mark on a sign, parenthesis or glyph changes the character. Every case that
    // is a header or a summary is also a boundary.
    struct Case {
        std::string line;
        bool numbered, header, summary, boundary;
    } cases[] = {
        {"  12  x", true, false, false, false},
        {" " + mark + " 12  x", true, false, false, false},
        {"12" + mark + "  x", true, false, false, false},
        {"12 " + mark + "x", false, false, false, false},
        {"12 " + mark + " x", true, false, false, false},
        {"12 -" + mark + " x", false, false, false, false},
        {"12 - ", false, false, false, false},
        {"12 -x", true, false, false, false},
        {"12 \t", true, false, false, false},
        {nbsp + "12" + nbsp + nbsp + "x", true, false, false, false},
        {"\xD9\xA1\xD9\xA2  x", true, false, false, false}, // Arabic-Indic digits
        {"\v12  x", true, false, false, false},
        {"Search(q)", false, true, false, true},
        {"Sear(q)", false, false, false, false},
        {"Readme(x)", false, false, false, false},
        {"Bash (x)", false, false, false, false},
        {nbsp + "Bash(x)", false, true, false, true},
        {ideo + "Edit(a)", false, true, false, true},
        {"\vWrite(a)", false, true, false, true},
        {" " + mark + "Grep(a)", false, true, false, true},
        {"Bash(" + mark + "x)", false, false, false, false},
        {"Bash(x)" + mark, false, false, false, false},
        {"Bash(a\rb)", false, false, false, false},
        {"Read(a\xE2\x80\xA8" "b)", false, false, false, false}, // U+2028
        {"Edit(a)" + nbsp, false, true, false, true},
        {"Edit(a" + mark + ")", false, true, false, true},
        {"Grep(\xD8\x80)", false, false, false, false}, // U+0600 joins the ")"
        {bar + " x", false, false, true, true},
        {nbsp + "\xE2\x94\x94", false, false, true, true},
        {bar + mark + " x", false, false, false, false},
        {"\xE2\x94\x83 x", false, false, false, false}, // U+2503
        {nbsp + "... 3 lines", false, false, false, true},
        {"." + mark + ".. 3 lines", false, false, false, false},
        {nbsp + "``` ", false, false, false, true},
        {ideo + "x ```", false, false, false, false},
    };
    // The line is streamed with each check so a failure names its case.
    for (const auto& c : cases) {
        EXPECT_EQ(isNumberedLine(c.line), c.numbered) << c.line;
        EXPECT_EQ(isToolHeader(c.line), c.header) << c.line;
        EXPECT_EQ(isToolSummary(c.line), c.summary) << c.line;
        EXPECT_EQ(isBlockBoundary(c.line), c.boundary) << c.line;
    }
}

// Whether a listing line starts a block or goes on with one is the line
// pattern, also where a mark, a trailing space or a tab sits right after the
// digits or the sign. Three spaces of indentation keep these lines from
// being indented code.
TEST(CodeBlocks, ListingLinesStartAndContinueBlocksByThePattern)
{
    const std::string mark = "\xCC\x81"; // U+0301
    // numbered says whether the line, indented three spaces, is a listing line: alone it then
    // becomes P0, and after "1  a" it joins that block; otherwise it stays as prose after the
    // block closes.
    struct Case {
        std::string line;
        bool numbered;
    } cases[] = {
        {"   12  x", true},
        {"   12\t\tx", true},
        {" \t 12 \t", true},
        {"   12  " + mark + "x", true},
        {"   12" + mark + "  x", true},
        {"   12 " + mark + "x", false},
        {"   12 -x", true},
        {"   12 +\tx", true},
        {"   12 - x ", true},
        {"   12 - ", false},
        {"   12 -" + mark + " x", false},
        {"   12 -" + mark, false},
        {"   12 x  y", false},
    };
    for (const auto& c : cases) {
        auto [alone, aloneBlocks] = extractCodeBlocks({c.line}, 80);
        EXPECT_EQ(alone, c.numbered ? LineList{P0} : LineList{c.line}) << c.line;
        auto [after, afterBlocks] = extractCodeBlocks({"1  a", c.line}, 80);
        // Exactly one block either way: a line that does not continue the block ends it without
        // opening a second.
        ASSERT_EQ(afterBlocks.size(), 1u) << c.line;
        EXPECT_EQ(afterBlocks.at(P0), c.numbered ? (LineList{"1  a", c.line}) : LineList{"1  a"}) << c.line;
        EXPECT_EQ(after, c.numbered ? LineList{P0} : (LineList{P0, c.line})) << c.line;
    }
}

TEST(CodeBlocks, ExtractsNumberedRunsUnderToolHeaders)
{
    const LineList in = {"Read(src/main.c)", "\xE2\x8E\xBF  Read 3 lines", "     1  int main(void) {",
                         "     2    return 0;", "     3  }", "", "Done."};
    auto [lines, blocks] = extractCodeBlocks(in, 40);
    // Header and summary stay, the three listing lines become one placeholder, and the blank line
    // after the run is dropped.
    EXPECT_EQ(lines, (LineList{"Read(src/main.c)", "\xE2\x8E\xBF  Read 3 lines", P0, "Done."}));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.at(P0), (LineList{"     1  int main(void) {", "     2    return 0;", "     3  }"}));
    // Restore adds a blank line before the fence because the summary above it is not blank, and
    // closes the fence right after the last listing line.
    EXPECT_EQ(restoreCodeBlocks(lines, blocks),
              (LineList{"Read(src/main.c)", "\xE2\x8E\xBF  Read 3 lines", "", F, "     1  int main(void) {",
                        "     2    return 0;", "     3  }", F, "Done."}));
}

// A listing of a Markdown file holds fences of its own: ours is longer.
TEST(CodeBlocks, OurFenceIsLongerThanAnyRunInTheCode)
{
    // The listed file holds runs of three and four backticks, so restore fences it with five.
    const LineList in = {"Read(README.md)", "     1  ```sh", "     2  make ````", "     3  ```"};
    auto [lines, blocks] = extractCodeBlocks(in, 40);
    EXPECT_EQ(restoreCodeBlocks(lines, blocks),
              (LineList{"Read(README.md)", "", "`````", "     1  ```sh", "     2  make ````", "     3  ```", "`````"}));
    // fenceFor gives one backtick more than the longest run, with three as the least: no run gives
    // three, a longest run of three gives four.
    EXPECT_EQ(fenceFor("no backticks"), "```");
    EXPECT_EQ(fenceFor("a `` b ``` c"), "````");
}

TEST(CodeBlocks, WhatIsCode)
{
    // The cases pin these rules. A number alone, or a number followed by two spaces or by a sign,
    // is code; one space then text is prose. An indented line only continues a block, and a
    // tab-indented one ends it. Blank lines between listing lines stay, trailing ones go. A
    // summary line ends a block. Restore puts one blank before a header or fence that follows a
    // non-blank line.
    struct Case {
        const char* name;
        LineList in, out;
    } cases[] = {
        {"a number alone", {"42"}, {F, "42", F}},
        {"one space then text is prose", {"12 apples"}, {"12 apples"}},
        {"two spaces then text", {"12  apples"}, {F, "12  apples", F}},
        {"number, sign, text", {"2024 - the year"}, {F, "2024 - the year", F}},
        {"indented line alone is no block", {"    return x"}, {"    return x"}},
        {"indented line continues a block", {"1  if x:", "    return x", "after"}, {F, "1  if x:", "    return x", F, "after"}},
        {"tab-indented line ends it", {"1  if x:", "\t\treturn x"}, {F, "1  if x:", F, "\t\treturn x"}},
        {"blank lines inside stay, after go", {"1  a", "", "2  b", "", "", "text"}, {F, "1  a", "", "2  b", F, "text"}},
        {"header on the last line", {"x", "Bash(ls)"}, {"x", "", "Bash(ls)"}},
        {"header followed by prose", {"Bash(ls)", "\xE2\x8E\xBF  ok", "fine"}, {"Bash(ls)", "\xE2\x8E\xBF  ok", "fine"}},
        {"tree line ends a block", {"1  a", "\xE2\x8E\xBF  b"}, {F, "1  a", F, "\xE2\x8E\xBF  b"}},
        // The text road lifts fenced regions out before; here a fence is an
        // ordinary line.
        {"a fence line is an ordinary line", {"Here:", F, "1  a", F}, {"Here:", F, "", F, "1  a", F, F}},
        {"two blocks", {"1  a", "text", "2  b"}, {F, "1  a", F, "text", "", F, "2  b", F}},
        {"no second blank before a header", {"x", "", "Bash(ls)"}, {"x", "", "Bash(ls)"}},
        {"headers and blocks by turns",
         {"Bash(a)", "1  x", "text", "Read(b)", "2  y", "", "Edit(c)"},
         {"Bash(a)", "", F, "1  x", F, "text", "", "Read(b)", "", F, "2  y", F, "", "Edit(c)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundTrip(c.in), c.out) << c.name;
}

TEST(CodeBlocks, JoinsTheWrappedRestOfLongLines)
{
    // At width 40, l36 with its two trailing spaces is 38 bytes and counts as wrapped: the spaces
    // are trimmed and following prose lines are joined with single spaces. The 35-byte l35 does
    // not join; a list item or a blank line also ends the join.
    const std::string l36 = "1  " + std::string(33, 'x');
    const std::string l35 = "1  " + std::string(32, 'x');
    EXPECT_EQ(roundTrip({l36 + "  ", "continued here", "and more"}, 40),
              (LineList{F, l36 + " continued here and more", F}));
    EXPECT_EQ(roundTrip({l35, "continued here"}, 40), (LineList{F, l35, F, "continued here"}));
    EXPECT_EQ(roundTrip({l36, "- item"}, 40), (LineList{F, l36, F, "- item"}));
    EXPECT_EQ(roundTrip({l36, "", "continued"}, 40), (LineList{F, l36, F, "continued"}));
}

TEST(CodeBlocks, EnsureBlockSeparators)
{
    // ensureBlockSeparators on already fenced text adds a blank between a summary, marker or
    // closing fence and prose that follows directly. A tagged fence opens no region, so the bare
    // fence after it opens one, and lines inside a region, unmatched or not, are left alone.
    struct Case {
        const char* name;
        LineList in, out;
    } cases[] = {
        {"example",
         {"Bash(make)", "\xE2\x8E\xBF  Build complete", "All targets built.", F, "  1  int x;", F, "Next step"},
         {"Bash(make)", "\xE2\x8E\xBF  Build complete", "", "All targets built.", F, "  1  int x;", F, "", "Next step"}},
        {"one line", {"Bash(x)"}, {"Bash(x)"}},
        {"fence first", {F, "text", F, "after"}, {F, "text", F, "", "after"}},
        {"unmatched fence", {"a", F, "Bash(x)", "b"}, {"a", F, "Bash(x)", "b"}},
        {"language fence inverts", {"```sh", "Bash(x)", "y", F, "Bash(x)", "y"}, {"```sh", "Bash(x)", "", "y", F, "Bash(x)", "y"}},
        {"tree line then indented text", {"\xE2\x8E\xBF  first", "   second"}, {"\xE2\x8E\xBF  first", "", "   second"}},
        {"blank line already there", {"Bash(x)", "", "text"}, {"Bash(x)", "", "text"}},
        {"collapsed marker", {"... +3 lines", "text"}, {"... +3 lines", "", "text"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ensureBlockSeparators(c.in), c.out) << c.name;
}
