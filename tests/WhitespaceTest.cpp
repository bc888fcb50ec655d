/*
 * Tests for counting a line's indentation, removing indentation shared by a list of lines,
 * stripping quote markers, and trimming blank lines. The last test checks that the in-place
 * whole-text normaliser matches splitting, normalising and joining.
 */
#include "LumenoCore/text/Whitespace.h"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::Whitespace;

TEST(Whitespace, GetIndent)
{
    // Each leading space or tab counts as one column, so two tabs give 2 and " \t " gives 3.
    EXPECT_EQ(getIndent("    x"), 4);
    EXPECT_EQ(getIndent("\t\tx"), 2);
    EXPECT_EQ(getIndent(" \t x"), 3);
    EXPECT_EQ(getIndent(""), 0);
    EXPECT_EQ(getIndent("   "), 3);
    // A multi-byte blank at the start is not counted as indentation, so this line counts 0.
    EXPECT_EQ(getIndent("\xC2\xA0x"), 0);
    // A space followed by the mark bytes is not counted, so the count stops before it: two spaces
    // give 1, not 2.
    EXPECT_EQ(getIndent("  \xCC\x81x"), 1); // the second space carries a mark
    // Runs longer than eight, ending in either, or in a space with a mark.
    EXPECT_EQ(getIndent(std::string(8, ' ') + "x"), 8);
    EXPECT_EQ(getIndent(std::string(17, ' ') + "x"), 17);
    // Sixteen spaces, a tab and a space give 16 + 1 + 1 = 18 columns.
    EXPECT_EQ(getIndent(std::string(16, ' ') + "\t x"), 18);
    // The eighth space carries the mark, so only the seven before it count.
    EXPECT_EQ(getIndent(std::string(8, ' ') + "\xCC\x81x"), 7);
    EXPECT_EQ(getIndent(std::string(9, ' ')), 9);
}

TEST(Whitespace, CleanLeadingWhitespace)
{
    // Each case is a named input list and the list expected after cleaning.
    struct Case {
        const char* name;
        LineList in, out;
    } cases[] = {
        {"all indented by two", {"  a", "  b", "    c"}, {"a", "b", "  c"}},
        {"half the lines", {"a", "  b"}, {"a", "b"}},
        {"a quarter is too few", {"a", "b", "c", "  d"}, {"a", "b", "c", "  d"}},
        {"fallback to the smallest indent",
         {"a", "b", "c", " d", "  e", "   f", "    g", "     h", "      i", "       j"},
         {"a", "b", "c", "d", " e", "  f", "   g", "    h", "     i", "      j"}},
        {"smallest qualifying value wins",
         {"  a", "  b", "  c", "  d", "    e", "    f", "    g", "    h", "    i", "    j"},
         {"a", "b", "c", "d", "  e", "  f", "  g", "  h", "  i", "  j"}},
        {"less indented line unchanged", {"    a", "    b", "    c", "    d", "  xyz"}, {"a", "b", "c", "d", "  xyz"}},
        {"blank lines keep their spaces", {"  a", "   ", "  b"}, {"a", "   ", "b"}},
        {"nothing indented", {"a", "", "b"}, {"a", "", "b"}},
        {"only blank lines", {" ", ""}, {" ", ""}},
        // U+00A0 and U+3000 are white space but no indentation: lines of them
        // alone are blank, lines starting with them are not indented.
        {"wide blanks are blank", {"  a", "\xE3\x80\x80 ", "  b", " \xC2\xA0"}, {"a", "\xE3\x80\x80 ", "b", " \xC2\xA0"}},
        {"text after a wide space counts unindented",
         {"  a", "\xC2\xA0" "b", "\xE3\x80\x80" "c", "  d"}, {"a", "\xC2\xA0" "b", "\xE3\x80\x80" "c", "d"}},
        {"a space carrying a mark is no indentation", {"  a", "  b", " \xCC\x81" "c"}, {"a", "b", " \xCC\x81" "c"}},
    };
    // The case name is printed with a failure, so the failing case can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ(cleanLeadingWhitespace(c.in), c.out) << c.name;
}

TEST(Whitespace, StripBlockquoteMarkers)
{
    // The marker is removed only when a line starts with it, after any blanks, together with one
    // following space or tab. A second marker at the start, or one in the middle of a line, stays;
    // a line holding only the marker becomes empty.
    const LineList in = {"\xE2\x96\x8E quoted", "   \xE2\x96\x8E\tquoted", "\xE2\x96\x8E\xE2\x96\x8E x",
                         "a \xE2\x96\x8E b", "\xE2\x96\x8E"};
    const LineList out = {"quoted", "quoted", "\xE2\x96\x8E x", "a \xE2\x96\x8E b", ""};
    EXPECT_EQ(stripBlockquoteMarkers(in), out);
}

TEST(Whitespace, NormalizeWhitespace)
{
    // Blank lines at either end are dropped, a run of blank lines shrinks to one, and trailing
    // spaces and tabs are cut: 8 lines become 3.
    EXPECT_EQ(normalizeWhitespace({"", "", "a  ", "", "", "b\t", "", ""}), (LineList{"a", "", "b"}));
    // A list holding only blank lines comes back empty.
    EXPECT_EQ(normalizeWhitespace({"   "}), LineList{});
    EXPECT_EQ(normalizeWhitespace({}), LineList{});
    // Lines that hold only blanks, multi-byte ones too, become empty strings before the runs of
    // blank lines are merged.
    EXPECT_EQ(normalizeWhitespace({"a", " \t ", "\xC2\xA0", "b"}), (LineList{"a", "", "b"}));
}

// The whole-text form writes over its text; it gives what the line form gives.
TEST(Whitespace, NormalizeWhitespaceOfText)
{
    // The inputs include CRLF and lone CR line ends, control bytes and text with no final newline,
    // so both forms must split lines in the same way.
    for (const std::string_view text : {
             "", "\n", "\n\n\n", "   ", "a", "a\n", "\n\na  \n\n\nb\t\n\n", "a\n \t \n\xC2\xA0\nb",
             "x \xC2\x85\ny\x0B\n \x0B", "a\r\n\r\nb\r", "\xE2\x80\x83\n\nlast  ",
         }) {
        std::string inPlace(text);
        normalizeWhitespaceOf(inPlace);
        // The in-place result must match, byte for byte, split, normalise and join done one after
        // the other.
        EXPECT_EQ(inPlace, joinLines(normalizeWhitespace(splitLines(text)))) << text;
    }
}
