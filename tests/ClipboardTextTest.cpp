/*
 * Tests ClipboardText. decodeHtml turns HTML as browsers put it on the clipboard, in UTF-8 or
 * UTF-16 with or without a byte order mark, into UTF-8 and strips a leading meta charset tag.
 * Other tests cover Latin-1 conversion both ways and extracting the source URL.
 */
#include "LumenoCore/command/ClipboardText.h"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {
// Builds a string from byte values, since zero bytes would end a string literal early.
std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (const int b : list)
        out += char(b);
    return out;
}
} // namespace

TEST(ClipboardText, DecodesHtmlAsBrowsersOfferIt)
{
    const std::string chromiumMeta = "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">";
    const struct {
        std::string in, out;
    } cases[] = {
        {"<p>caf\xC3\xA9</p>", "<p>caf\xC3\xA9</p>"},
        {"\xEF\xBB\xBF<p>x</p>", "<p>x</p>"},
        {bytes({0xFF, 0xFE, '<', 0, 'b', 0, '>', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}), "<b>\xC3\xA9\xF0\x9F\x98\x80"},
        {bytes({0xFE, 0xFF, 0, '<', 0, 'i', 0x20, 0xAC}), "<i\xE2\x82\xAC"},
        {bytes({'<', 0, 'u', 0, 'l', 0}), "<ul"},                                    // UTF-16 without a mark
        {bytes({0xE9, 0, '<', 0, 'b', 0, '>', 0}), "\xC3\xA9<b>"},                   // ... beginning outside ASCII
        {bytes({0xE5, 0x65, 0x2C, 0x67, '<', 0, 'p', 0, '>', 0}), "\xE6\x97\xA5\xE6\x9C\xAC<p>"},
        {bytes({0, 0xE9, 0, '<', 0, 'b', 0, '>'}), "\xC3\xA9<b>"},                   // big endian
        {bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0}), "a\xEF\xBF\xBD" "b"},       // lone surrogate
        {bytes({0xFF, 0xFE, 'a', 0, 'b'}), "a\xEF\xBF\xBD"},                          // odd byte at the end
        {"<p>\xFF\xC3</p>", "<p>\xEF\xBF\xBD\xEF\xBF\xBD</p>"},
        {chromiumMeta + "<ul><li>a</li></ul>", "<ul><li>a</li></ul>"},
        {"\n <META CHARSET='utf-8'><h1>t</h1>", "\n <h1>t</h1>"},
        {"<meta name=\"viewport\" content=\"width=device-width\"><p>x</p>",
         "<meta name=\"viewport\" content=\"width=device-width\"><p>x</p>"},          // declares no charset
        {"<metadata charset=\"x\"><p>x</p>", "<metadata charset=\"x\"><p>x</p>"},   // another element
        {"<p>x</p><meta charset=\"utf-8\">", "<p>x</p><meta charset=\"utf-8\">"},   // not leading
        {bytes({0xFF, 0xFE, '<', 0, 'm', 0, 'e', 0, 't', 0, 'a', 0, ' ', 0, 'c', 0, 'h', 0, 'a', 0, 'r', 0, 's', 0,
                'e', 0, 't', 0, '=', 0, 'x', 0, '>', 0, '<', 0, 'p', 0, '>', 0}),
         "<p>"},
        {"", ""},
    };
    // Both the copying and the in-place decoder must give the same result for every case.
    for (const auto& c : cases) {
        EXPECT_EQ(ClipboardText::decodeHtml(c.in), c.out) << c.in;
        EXPECT_EQ(ClipboardText::decodeHtmlInPlace(std::string(c.in)), c.out) << c.in;
    }
}

// decodeLatin1 maps every byte to one character; encodeLatin1 writes each character it cannot hold
// as a single "?".
TEST(ClipboardText, Latin1BothWays)
{
    EXPECT_EQ(ClipboardText::decodeLatin1("caf\xE9 \xFF\x80"), "caf\xC3\xA9 \xC3\xBF\xC2\x80");
    EXPECT_EQ(ClipboardText::encodeLatin1("caf\xC3\xA9 \xC3\xBF \xE2\x80\x94 \xF0\x9F\x98\x80"), "caf\xE9 \xFF ? ?");
}

TEST(ClipboardText, DecodesTheSourceURL)
{
    using lumeno::ClipboardText::decodeSourceURL;
    EXPECT_EQ(decodeSourceURL("https://a.example/p?q=1"), "https://a.example/p?q=1");
    // Firefox: UTF-16, the title on the next line.
    const std::string utf16("h\0t\0t\0p\0s\0:\0/\0/\0a\0/\0\n\0T\0", 24);
    EXPECT_EQ(decodeSourceURL(utf16), "https://a/");
    // Surrounding spaces and the line ending are trimmed. Text that is not an address, and empty
    // input, both give "".
    EXPECT_EQ(decodeSourceURL("  file:///tmp/p.html\r\n"), "file:///tmp/p.html");
    EXPECT_EQ(decodeSourceURL("not an address"), "");
    EXPECT_EQ(decodeSourceURL(""), "");
}
