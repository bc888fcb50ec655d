#include "LumenoCore/command/ClipboardText.h"

#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/rich/WebAddress.h"

#include <algorithm>

namespace lumeno::ClipboardText {

namespace {

std::string decodeUtf16(std::string_view bytes, bool littleEndian)
{
    const auto unitAt = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unicode::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        unicode::appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    if (i < bytes.size()) // an odd byte at the end
        unicode::appendUtf8(out, 0xFFFD);
    return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i])
            return false;
    return true;
}

bool containsNoCase(std::string_view s, std::string_view needle)
{
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i)
        if (startsWithNoCase(s.substr(i), needle))
            return true;
    return false;
}

// Drops a <meta> tag that declares a charset when it is the first thing after
// leading white space: «<meta charset="utf-8">» or «<meta http-equiv=
// "content-type" content="text/html; charset=utf-8">».
std::string dropLeadingMetaCharset(std::string text)
{
    std::size_t start = 0;
    while (start < text.size() && std::string_view(" \t\n\r").find(text[start]) != std::string_view::npos)
        ++start;
    const std::string_view rest = std::string_view(text).substr(start);
    if (!startsWithNoCase(rest, "<meta") || rest.size() < 6)
        return text;
    const char after = rest[5];
    if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '/')
        return text;
    const std::size_t close = rest.find('>');
    if (close == std::string_view::npos || !containsNoCase(rest.substr(0, close), "charset"))
        return text;
    text.erase(start, close + 1);
    return text;
}

// UTF-16 without a byte-order mark shows in its zero bytes: HTML is mostly
// ASCII markup, whose every second byte is zero, on the odd places in little
// endian order and on the even ones in big endian, while UTF-8 has none.
// Judged on the first kilobyte, so a first character outside ASCII does not
// hide it.
enum class Utf16 { no, littleEndian, bigEndian };
Utf16 utf16Order(std::string_view bytes)
{
    const std::size_t pairs = std::min<std::size_t>(bytes.size(), 1024) / 2;
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        evenZeros += bytes[2 * i] == 0;
        oddZeros += bytes[2 * i + 1] == 0;
    }
    if (pairs > 0 && oddZeros * 4 >= pairs && evenZeros * 8 < oddZeros)
        return Utf16::littleEndian;
    if (pairs > 0 && evenZeros * 4 >= pairs && oddZeros * 8 < evenZeros)
        return Utf16::bigEndian;
    return Utf16::no;
}

// Text a browser put on the clipboard, as UTF-8: UTF-16 by its byte-order
// mark or its zero bytes, else UTF-8 without its mark.
std::string decodeBrowserText(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return decodeUtf16(bytes.substr(2), true);
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return decodeUtf16(bytes.substr(2), false);
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return unicode::toValidUtf8(bytes.substr(3));
    if (const Utf16 order = utf16Order(bytes); order != Utf16::no)
        return decodeUtf16(bytes, order == Utf16::littleEndian);
    return unicode::toValidUtf8(bytes);
}

} // namespace

std::string decodeHtml(std::string_view bytes) { return dropLeadingMetaCharset(decodeBrowserText(bytes)); }

std::string decodeHtmlInPlace(std::string bytes)
{
    // What decodeBrowserText reads as UTF-8 without a mark, and that is
    // valid, it gives back as it is.
    const bool marked = bytes.size() >= 2
                        && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')
                            || (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0));
    if (marked || utf16Order(bytes) != Utf16::no || !unicode::isValidUtf8(bytes))
        return decodeHtml(bytes);
    return dropLeadingMetaCharset(std::move(bytes));
}

std::string decodeSourceURL(std::string_view bytes)
{
    const std::string text = decodeBrowserText(bytes);
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = unicode::trimSpaceAndLineBreaks(std::string_view(text).substr(0, end));
    std::string url(line);
    url.erase(std::remove(url.begin(), url.end(), '\0'), url.end());
    return WebAddress::hasScheme(url) ? url : std::string();
}

std::string decodeLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        unicode::appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string encodeLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length;
        const char32_t cp = unicode::decodeAt(utf8, i, &length);
        out += cp < 0x100 ? char(cp) : '?';
        i += length;
    }
    return out;
}

} // namespace lumeno::ClipboardText
