/*
 * Tests ControlChars::strip, which turns terminal output into plain text. It drops CSI, OSC and
 * two-byte escape sequences, controls other than tab and line breaks, and replacement characters,
 * meta notation and ill-formed UTF-8. CR and CR LF become LF. Glyphs leading a line become a blank
 * line, and the offset sweep checks that a control is removed wherever it falls.
 */
#include "LumenoCore/text/ControlChars.h"

#include <gtest/gtest.h>

using lumeno::ControlChars::strip;

namespace {
// A named case, so a failure reports which input broke.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};
} // namespace

TEST(ControlChars, Strips)
{
    // A CSI with no final byte loses only its ESC, but one cut off by another ESC goes whole. An
    // OSC with no BEL or ST before a line break, CR or the end keeps its text after the ESC. One
    // interrupted by another escape is dropped and the new sequence parsed. Leading glyphs after
    // any white space, ASCII or not, become a blank line that swallows blanks before and
    // indentation after; a glyph after other text, after a box character or carrying a mark stays.
    const Case cases[] = {
        {"colour codes", "\x1B[1;31mred\x1B[0m", "red"},
        {"private CSI", "\x1B[?25lbusy\x1B[?25h", "busy"},
        {"erase line", "\x1B[2Kx", "x"},
        {"CSI with intermediate byte", "\x1B[1 qx", "x"},
        {"CSI without final byte", "\x1B[12", "[12"},
        {"CSI cut off by an ESC is cancelled", "a\x1B[12\x1B[1mb", "ab"},
        {"CSI cut off by an OSC", "\x1B[ \x1B]0;t\x07" "Edit", "Edit"},
        {"OSC ended by BEL", "\x1B]0;title\x07x", "x"},
        {"OSC ended by ST", "\x1B]8;;file:///a\x1B\\link\x1B]8;;\x1B\\ rest", "link rest"},
        {"unclosed OSC keeps the text", "\x1B]0;title\nnext\x07", "]0;title\nnext"},
        {"OSC does not cross CR", "\x1B]0;t\rx\x07", "]0;t\nx"},
        {"unclosed OSC at the end", "a\x1B]0;t", "a]0;t"},
        {"OSC abandoned for an escape pair", "a\x1B]0;t\x1B" "7 text\x07 b", "a text b"},
        {"OSC abandoned for another OSC",
         "see \x1B]0;x\x1B]8;;http://x\x1B\\link\x1B]8;;\x1B\\ now", "see link now"},
        {"OSC abandoned for a CSI", "\x1B]0;t\x1B[1mbold\x1B[0m \x1B]0;u\x1B[2mfaint", "bold faint"},
        {"escape pairs", "\x1B" "7a\x1B=b\x1B(B", "abB"},
        {"escape before a line break", "a\x1B\nb", "ab"},
        {"controls", std::string("a\0b\x01\x7F" "c\td", 9), "abc\td"},
        {"glyph at the start", "\xE2\x8F\xBA Done", "\nDone"},
        {"glyph after text", "a\n\xE2\x8F\xBA b", "a\n\nb"},
        {"blank lines collapse into the glyph line", "a\n\n\n\xE2\x8F\xBA b", "a\n\nb"},
        {"indented glyph", "a\n  \xE2\x97\x8F b", "a\n\nb"},
        {"glyph after long indentation", "a\n" + std::string(21, ' ') + "\xE2\x97\x8F b", "a\n\nb"},
        {"mark on the indentation joins its space", "a\n  \xCC\x81\xE2\x97\x8F b", "a\n\nb"},
        {"glyph after a box character stays", "a\n  \xE2\x94\x82\xE2\x97\x8F b", "a\n  \xE2\x94\x82\xE2\x97\x8F b"},
        {"glyph after white space beyond ASCII", "a\n\xE3\x80\x80\xE2\x80\x83\xE2\x97\x8F b", "a\n\nb"},
        {"lone glyph pulls the next line up", "\xE2\x8F\xBA\n    next", "\nnext"},
        {"glyph inside a line stays", "x \xE2\x97\x8F y", "x \xE2\x97\x8F y"},
        {"systemctl's status dot stays", "\xE2\x97\x8F lumeno.service - Lumeno\n  Loaded: x",
         "\xE2\x97\x8F lumeno.service - Lumeno\n  Loaded: x"},
        {"several glyphs", "\xE2\x97\x90\xE2\x97\x93 Thinking", "\nThinking"},
        {"glyph with a mark is another character", "\xE2\x97\x8F\xCC\x81 x", "\xE2\x97\x8F\xCC\x81 x"},
        {"replacement characters", "a\xEF\xBF\xBD" "b", "ab"},
        {"meta notation", "aM-^Ab", "ab"},
        {"meta notation at the end", "aM-^", "aM-^"},
        {"CR LF", "a\r\nb", "a\nb"},
        {"lone CR", "a\rb", "a\nb"},
        {"CR CR LF", "a\r\r\nb", "a\n\nb"},
        {"untouched", "plain text, 100% fine: [ok] (yes)", "plain text, 100% fine: [ok] (yes)"},
        {"ill-formed UTF-8", "a\xFF" "b", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip(c.in), c.out) << c.name;
}

// Controls found wherever they stand in lines of every length across two
// blocks of sixteen bytes, next to the bytes that stay.
TEST(ControlChars, StripsControlsAtAnyOffset)
{
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t k = 0; k <= n; ++k) {
            const std::string before(k, 'a'), after(n - k, 'b');
            // The sampled controls avoid tab, LF and CR, which strip keeps or rewrites; each must
            // vanish alone while the bytes around it stay.
            for (const char control : {'\x00', '\x01', '\x08', '\x0B', '\x0C', '\x0E', '\x1F', '\x7F'})
                EXPECT_EQ(strip(before + control + after), before + after) << n << " " << k << " " << int(control);
            // Bytes that stay: tab, space, the last printable ASCII byte just below DEL, and two-
            // and three-byte UTF-8 characters, which must pass through whole.
            for (const std::string kept : {"\t", " ", "~", "\xC3\xA9", "\xE2\x94\x80"})
                EXPECT_EQ(strip(before + kept + after), before + kept + after) << n << " " << k;
        }
    }
}
