#include "LumenoCore/text/Unicode.h"

#include "LumenoCore/text/UnicodeProperties.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Generated at build time: table::blockNumbers, table::blockWords and
// table::plainBlockCount.
#include "LumenoCore/text/UnicodeTable.inc"

namespace lumeno::unicode {

using namespace detail;

namespace {

// --- UTF-8 validation ------------------------------------------------------------

// Length of the well-formed sequence at i, or 0 with *bad set to the length of
// its maximal ill-formed subpart (at least 1).
std::size_t wellFormedLength(std::string_view s, std::size_t i, std::size_t* bad)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            *bad = k;
            return 0;
        }
        const unsigned char b = at(i + k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            *bad = k;
            return 0;
        }
    }
    return need + 1;
}

// --- Character property table ----------------------------------------------------

inline std::uint16_t properties(char32_t cp)
{
    if (cp >= codePointLimit)
        return Other;
    return table::blockWords[(std::size_t(table::blockNumbers[cp >> blockShift]) << blockShift) | (cp & 0xFF)];
}

inline bool isPlainBlock(char32_t cp)
{
    return cp < codePointLimit && table::blockNumbers[cp >> blockShift] < table::plainBlockCount;
}

inline bool isZs(char32_t cp)
{
    if (cp < 0x80)
        return cp == 0x20;
    return properties(cp) & ZsBit;
}

// --- Grapheme cluster boundaries (UAX #29 extended clusters) ---------------------

struct BreakState {
    Gcb previous;
    bool pictRun;         // the text so far ends in ExtPict Extend*
    bool pictZwj;         // ... or in ExtPict Extend* ZWJ
    unsigned riCount;     // regional indicators directly before
};

inline bool isExtending(Gcb g) { return g == Extend || g == ZWJ || g == SpacingMark; }

bool breaksBefore(const BreakState& st, Gcb b, bool bPict)
{
    const Gcb a = st.previous;
    if (a == CR && b == LF)
        return false;                                                    // GB3
    if (a == Control || a == CR || a == LF)
        return true;                                                     // GB4
    if (b == Control || b == CR || b == LF)
        return true;                                                     // GB5
    if (a == L && (b == L || b == V || b == LV || b == LVT))
        return false;                                                    // GB6
    if ((a == LV || a == V) && (b == V || b == T))
        return false;                                                    // GB7
    if ((a == LVT || a == T) && b == T)
        return false;                                                    // GB8
    if (isExtending(b))
        return false;                                                    // GB9, GB9a
    if (a == Prepend)
        return false;                                                    // GB9b
    if (a == ZWJ && bPict && st.pictZwj)
        return false;                                                    // GB11
    if (a == RegionalIndicator && b == RegionalIndicator)
        return st.riCount % 2 == 0;                                      // GB12, GB13
    return true;                                                         // GB999
}

inline void advance(BreakState& st, Gcb b, bool bPict)
{
    st.pictZwj = b == ZWJ && st.pictRun;
    st.pictRun = bPict || (b == Extend && st.pictRun);
    st.riCount = b == RegionalIndicator ? st.riCount + 1 : 0;
    st.previous = b;
}

inline BreakState startState(std::uint16_t props)
{
    BreakState st{Other, false, false, 0};
    advance(st, Gcb(props & GcbMask), props & ExtPictBit);
    return st;
}

} // namespace

std::size_t asciiPrefix(std::string_view s, std::size_t i)
{
    const std::size_t n = s.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time, their high bits gathered in a mask.
    while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        if (const int high = _mm_movemask_epi8(x))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
        i += 16;
    }
#endif
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        // The first byte with its high bit set, from the word's high bits.
        if (const std::uint64_t high = word & 0x8080808080808080ULL) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i + static_cast<std::size_t>(__builtin_ctzll(high) >> 3);
#else
            return i + static_cast<std::size_t>(__builtin_clzll(high) >> 3);
#endif
        }
        i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// --- UTF-8 -------------------------------------------------------------------------

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            i = asciiPrefix(s, i);
            continue;
        }
        // Three- and two-byte forms outside the special ranges, inline: box
        // drawing and CJK come in runs of three-byte characters.
        if (c >= 0xE1 && c <= 0xEC) {
            std::uint16_t tail;
            if (i + 2 < n && (std::memcpy(&tail, b + i + 1, 2), (tail & 0xC0C0) == 0x8080)) {
                i += 3;
                continue;
            }
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (b[i + 1] & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t len = wellFormedLength(s, i, &bad);
        if (!len)
            return false;
        i += len;
    }
    return true;
}

std::string toValidUtf8(std::string_view s)
{
    if (isValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t ascii = asciiPrefix(s, i);
        out.append(s.data() + i, ascii - i);
        i = ascii;
        if (i >= s.size())
            break;
        std::size_t bad = 0;
        const std::size_t len = wellFormedLength(s, i, &bad);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isAscii(std::string_view s) { return asciiPrefix(s, 0) == s.size(); }

// --- Properties --------------------------------------------------------------------

bool isHorizontalSpace(char32_t cp) { return cp == 0x09 || isZs(cp); }

std::uint16_t detail::propertyWord(char32_t cp) { return properties(cp); }

bool detail::inPlainBlock(char32_t cp) { return isPlainBlock(cp); }

bool detail::isWhiteSpaceSlow(char32_t cp) { return properties(cp) & WhiteSpaceBit; }

bool isIcuSpace(char32_t cp)
{
    if (cp < 0x80)
        return cp == ' ' || cp == 0x09 || cp == 0x0A || cp == 0x0C || cp == 0x0D;
    return properties(cp) & IcuSpaceBit;
}

bool isLineBreak(char32_t cp) { return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

bool isDecimalDigit(char32_t cp)
{
    if (cp < 0x80)
        return cp >= '0' && cp <= '9';
    return properties(cp) & NdBit;
}

bool isWordCharacter(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
    return properties(cp) & WordBit;
}

bool isLetter(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return properties(cp) & AlphabeticBit;
}

bool isLowercase(char32_t cp)
{
    if (cp < 0x80)
        return cp >= 'a' && cp <= 'z';
    return properties(cp) & LowercaseBit;
}

bool isGraphemeExtend(char32_t cp) { return properties(cp) & GraphemeExtendBit; }

bool isFormatCharacter(char32_t cp) { return properties(cp) & FormatBit; }

// --- Clusters ----------------------------------------------------------------------

Cluster detail::clusterAtSlow(std::string_view s, std::size_t start)
{
    const std::size_t n = s.size();
    std::size_t len;
    const char32_t first = decodeAt(s, start, &len);
    std::size_t i = start + len;
    if (i == n)
        return {i, first, true};
    // Common cases: two characters from blocks where nothing joins (box
    // drawing, CJK, most symbols), or a character that never joins what
    // follows before one that does not extend it.
    std::size_t nextLength;
    const char32_t next = decodeAt(s, i, &nextLength);
    if (first != '\r' && isPlainBlock(first) && isPlainBlock(next))
        return {i, first, true};
    const std::uint16_t firstProps = properties(first);
    const Gcb firstGcb = Gcb(firstProps & GcbMask);
    const bool plainFirst = firstGcb == Other || firstGcb == Extend || firstGcb == SpacingMark || firstGcb == Control
                            || firstGcb == LF;
    if (plainFirst && !isExtending(Gcb(properties(next) & GcbMask)))
        return {i, first, true};
    BreakState st = startState(firstProps);
    bool single = true;
    while (i < n) {
        std::size_t l;
        const char32_t cp = decodeAt(s, i, &l);
        const std::uint16_t props = properties(cp);
        const Gcb g = Gcb(props & GcbMask);
        const bool pict = props & ExtPictBit;
        if (breaksBefore(st, g, pict))
            break;
        advance(st, g, pict);
        single = false;
        i += l;
    }
    return {i, first, single};
}

std::size_t lastClusterStart(std::string_view s)
{
    const std::size_t n = s.size();
    if (n == 0)
        return 0;
    if (static_cast<unsigned char>(s[n - 1]) < 0x80
        && (n == 1 || (static_cast<unsigned char>(s[n - 2]) < 0x80 && !(s[n - 2] == '\r' && s[n - 1] == '\n'))))
        return n - 1;
    std::size_t b = previousCodePointStart(s, n);
    if (b > 0) {
        std::size_t len;
        const std::size_t a = previousCodePointStart(s, b);
        const char32_t before = decodeAt(s, a, &len);
        if (before != '\r' && isPlainBlock(before) && isPlainBlock(decodeAt(s, b, &len)))
            return b;
    }
    // Walk back to a position where a boundary is certain whatever came before,
    // then segment forward from there.
    while (b > 0) {
        std::size_t len;
        const Gcb gb = Gcb(properties(decodeAt(s, b, &len)) & GcbMask);
        const std::size_t a = previousCodePointStart(s, b);
        const Gcb ga = Gcb(properties(decodeAt(s, a, &len)) & GcbMask);
        const bool crlf = ga == CR && gb == LF;
        if (!crlf && (ga == Control || ga == CR || ga == LF || gb == Control || gb == CR || gb == LF))
            break;
        if (!isExtending(gb) && (ga == Other || ga == Extend || ga == SpacingMark))
            break;
        b = a;
    }
    std::size_t last = b;
    for (std::size_t i = b; i < n; i = clusterEnd(s, i))
        last = i;
    return last;
}

bool isBoundary(std::string_view s, std::size_t i)
{
    if (i == 0 || i >= s.size())
        return true;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        return false;
    if (static_cast<unsigned char>(s[i - 1]) < 0x80 && static_cast<unsigned char>(s[i]) < 0xCC)
        return !(s[i - 1] == '\r' && s[i] == '\n');
    // Boundaries before i do not depend on what follows i.
    return clusterEnd(s, lastClusterStart(s.substr(0, i))) == i;
}

namespace {

// The end of the run of ASCII other than CR that starts at byte i.
std::size_t asciiRunWithoutCr(const unsigned char* b, std::size_t n, std::size_t i)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        // The bytes that end the run, eight at a time: a high bit, or CR (a
        // zero byte of word ^ CRs). Only the lowest mark is exact, but no
        // byte before it is marked.
        const auto stops = [](std::uint64_t word) {
            const std::uint64_t cr = word ^ (ones * '\r');
            return (word | ((cr - ones) & ~cr)) & highs;
        };
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, b + i, 8);
            if (const std::uint64_t m = stops(word))
                return i + static_cast<std::size_t>(std::countr_zero(m)) / 8;
            i += 8;
        }
        if (i < n && n >= 8) {
            // The last eight bytes, shifted so that byte i comes lowest; the
            // zero bytes shifted in end nothing.
            std::uint64_t word;
            std::memcpy(&word, b + n - 8, 8);
            word >>= 8 * (i - (n - 8));
            const std::uint64_t m = stops(word);
            return m ? i + static_cast<std::size_t>(std::countr_zero(m)) / 8 : n;
        }
    }
    while (i < n && b[i] < 0x80 && b[i] != '\r')
        ++i;
    return i;
}

} // namespace

std::size_t clusterCount(std::string_view s)
{
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < n) {
        // Every ASCII character but CR is a cluster of its own, except the
        // last of a run, which a mark after it may extend; CR goes to
        // clusterAt, which joins CR LF.
        if (const std::size_t run = asciiRunWithoutCr(b, n, i); run > i) {
            if (run == n)
                return count + (run - i);
            const bool alone = b[run] < 0xCC || detail::plainCodePointAt(b, n, run);
            count += run - i - (alone ? 0 : 1);
            i = alone ? run : run - 1;
        }
        i = clusterAt(s, i).end;
        ++count;
    }
    return count;
}

namespace {
std::size_t columnsOf(const Cluster& c)
{
    if (c.first < 0x1100)
        return 1;
    return properties(c.first) & WideBit ? 2 : 1;
}
} // namespace

std::size_t displayWidth(std::string_view s)
{
    if (asciiPrefix(s, 0) == s.size() && std::memchr(s.data(), '\t', s.size()) == nullptr)
        return s.size();
    // By code point: marks and joiners take no column of their own, which is
    // what counting by character gives, without the cost of clusters.
    std::size_t columns = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '\t') {
            columns = (columns / 8 + 1) * 8;
            ++i;
            continue;
        }
        if (b < 0x80) {
            // A run of ASCII up to the next tab: a column each.
            const std::size_t end = asciiPrefix(s, i);
            const void* tab = std::memchr(s.data() + i, '\t', end - i);
            const std::size_t stop = tab ? static_cast<std::size_t>(static_cast<const char*>(tab) - s.data()) : end;
            columns += stop - i;
            i = stop;
            continue;
        }
        std::size_t length;
        const char32_t cp = decodeAt(s, i, &length);
        i += length;
        if (cp < 0x300) {
            ++columns;
            continue;
        }
        const auto props = properties(cp);
        const auto g = static_cast<Gcb>(props & GcbMask);
        if (g == Extend || g == ZWJ || g == SpacingMark)
            continue;
        columns += props & WideBit ? 2 : 1;
    }
    return columns;
}

std::string expandTabs(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t columns = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\t') {
            const std::size_t next = (columns / 8 + 1) * 8;
            out.append(next - columns, ' ');
            columns = next;
            ++i;
            continue;
        }
        // A run of printable ASCII: a character and a column per byte. The
        // last one is left to clusterAt when a mark may join it.
        std::size_t end = i;
        while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x20 && static_cast<unsigned char>(s[end]) < 0x7F)
            ++end;
        if (end < s.size() && static_cast<unsigned char>(s[end]) >= 0xCC && end > i)
            --end;
        if (end > i) {
            out.append(s.substr(i, end - i));
            columns += end - i;
            i = end;
            continue;
        }
        const Cluster c = clusterAt(s, i);
        columns += columnsOf(c);
        out.append(s.substr(i, c.end - i));
        i = c.end;
    }
    return out;
}

// --- Trimming ----------------------------------------------------------------------

namespace {

// A character is trimmed when every code point of it is in the set: a space
// carrying a combining mark stays, CR LF goes.
template <typename InSet>
bool allInSet(std::string_view s, std::size_t begin, std::size_t end, InSet inSet)
{
    for (std::size_t i = begin; i < end;) {
        std::size_t len;
        if (!inSet(decodeAt(s, i, &len)))
            return false;
        i += len;
    }
    return true;
}

template <typename InSet>
std::string_view trimClusters(std::string_view s, InSet inSet)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    // Spaces and tabs between ASCII characters are characters of their own.
    while (begin + 1 < end && (s[begin] == ' ' || s[begin] == '\t') && static_cast<unsigned char>(s[begin + 1]) < 0xCC)
        ++begin;
    while (end > begin + 1 && (s[end - 1] == ' ' || s[end - 1] == '\t') && static_cast<unsigned char>(s[end - 2]) < 0x80)
        --end;
    // An ASCII character outside the set stops either walk at once.
    const auto keptAscii = [&](std::size_t i) {
        const auto c = static_cast<unsigned char>(s[i]);
        return c < 0x80 && !inSet(char32_t(c));
    };
    while (begin < s.size() && !keptAscii(begin)) {
        const Cluster c = clusterAt(s, begin);
        if (!inSet(c.first) || (!c.single && !allInSet(s, begin, c.end, inSet)))
            break;
        begin = c.end;
    }
    while (end > begin && !keptAscii(end - 1)) {
        const std::size_t last = begin + lastClusterStart(s.substr(begin, end - begin));
        if (!allInSet(s, last, end, inSet))
            break;
        end = last;
    }
    return s.substr(begin, end - begin);
}

} // namespace

std::string_view trim(std::string_view s)
{
    if (s.empty())
        return s;
    // Nothing goes when neither the first nor the last code point is in the set.
    const auto keptAscii = [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t'; };
    if (keptAscii(s.front()) && keptAscii(s.back()))
        return s;
    std::size_t len;
    if (!isHorizontalSpace(decodeAt(s, 0, &len)) && !isHorizontalSpace(decodeAt(s, previousCodePointStart(s, s.size()), &len)))
        return s;
    return trimClusters(s, isHorizontalSpace);
}

std::string_view trimSpaceAndLineBreaks(std::string_view s) { return trimClusters(s, isWhiteSpace); }

bool isBlank(std::string_view s)
{
    // Most lines end in a character that trim keeps.
    if (!s.empty() && static_cast<unsigned char>(s.back()) < 0x80 && s.back() != ' ' && s.back() != '\t')
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t')
            continue;
        if (c < 0x80)
            return false;
        // A line is blank only if this first other character is white space.
        std::size_t length;
        return isHorizontalSpace(decodeAt(s, i, &length)) && trim(s).empty();
    }
    return true;
}

bool trailingWhitespaceIsSuffix(std::string_view s, std::size_t* keep)
{
    std::size_t end = s.size();
    if (end > 0) {
        const auto last = static_cast<unsigned char>(s[end - 1]);
        if (isAsciiNonSpace(last)) {
            *keep = end;
            return true;
        }
    }
    if (end > 0) {
        std::size_t len;
        const std::size_t last = previousCodePointStart(s, end);
        const char32_t cp = decodeAt(s, last, &len);
        if (cp == 0x0B || cp == 0x85) {
            std::size_t k = last;
            while (k > 0) {
                const std::size_t p = previousCodePointStart(s, k);
                if (!isIcuSpace(decodeAt(s, p, &len)))
                    break;
                k = p;
            }
            if (k == last) {
                *keep = s.size();
                return true;
            }
            *keep = k;
            return false;
        }
    }
    while (end > 0) {
        const auto b = static_cast<unsigned char>(s[end - 1]);
        if (b < 0x80) {
            if (b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r') {
                --end;
                continue;
            }
            break;
        }
        std::size_t len;
        const std::size_t p = previousCodePointStart(s, end);
        if (!isIcuSpace(decodeAt(s, p, &len)))
            break;
        end = p;
    }
    *keep = end;
    return true;
}

std::string stripTrailingWhitespace(std::string_view s)
{
    std::size_t keep;
    if (trailingWhitespaceIsSuffix(s, &keep))
        return std::string(s.substr(0, keep));
    // The run before a final U+000B or U+0085 goes; the terminator stays.
    const std::size_t last = previousCodePointStart(s, s.size());
    std::string out(s.substr(0, keep));
    out.append(s.substr(last));
    return out;
}

void detail::stripTrailingWhitespaceOfSlow(std::string& s)
{
    std::size_t keep;
    if (trailingWhitespaceIsSuffix(s, &keep))
        s.resize(keep);
    else
        s = stripTrailingWhitespace(s);
}

} // namespace lumeno::unicode
