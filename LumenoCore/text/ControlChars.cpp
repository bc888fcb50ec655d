#include "LumenoCore/text/ControlChars.h"

#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/text/Whitespace.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumeno::ControlChars {

namespace {

using unicode::clusterAt;

constexpr char ESC = '\x1B';
constexpr char BEL = '\x07';

// Builds the result of a pass that removes or replaces some ranges of its
// input, copying the untouched stretches in between. The result is written
// into `scratch`, which then trades places with the input: the passes of one
// strip take turns with the same two buffers instead of each allocating (and
// faulting in) a copy of the whole text.
class Rewriter {
public:
    Rewriter(const std::string& in, std::string& scratch) : in_(in), out_(scratch) {}

    void replace(std::size_t begin, std::size_t end, std::string_view with = {})
    {
        if (!changed_) {
            out_.clear();
            out_.reserve(in_.size());
            changed_ = true;
        }
        out_.append(in_.data() + copied_, begin - copied_);
        if (!with.empty())
            out_.append(with);
        copied_ = end;
    }

    // Puts the result in place of the input when anything changed.
    void finish(std::string& text)
    {
        if (!changed_)
            return;
        out_.append(in_, copied_, std::string::npos);
        text.swap(out_);
    }

private:
    const std::string& in_;
    std::string& out_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

std::size_t find(const std::string& s, char c, std::size_t from)
{
    if (from >= s.size())
        return std::string::npos;
    const void* hit = std::memchr(s.data() + from, c, s.size() - from);
    return hit ? static_cast<const char*>(hit) - s.data() : std::string::npos;
}

// The ASCII character ch standing alone as a cluster at i.
bool isAsciiCluster(const std::string& s, std::size_t i, char ch)
{
    return i < s.size() && s[i] == ch && clusterAt(s, i).end == i + 1;
}

bool isAsciiClusterIn(const std::string& s, std::size_t i, unsigned char lo, unsigned char hi)
{
    if (i >= s.size())
        return false;
    const auto c = static_cast<unsigned char>(s[i]);
    return c >= lo && c <= hi && clusterAt(s, i).end == i + 1;
}

// OSC and CSI sequences, read left to right as a terminal reads them.
//
// OSC: ESC "]" and a body without BEL, ESC, CR or LF, then either BEL or
// ESC "\" (removed with it), or an ESC that starts another sequence, as a
// terminal abandons the OSC there: the OSC goes and that ESC is read afresh.
// An OSC that runs into a line break or the end of the text is left alone
// (its ESC goes with the stray controls).
//
// CSI, by the ECMA-48 grammar: ESC "[", parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E. An ESC before the
// final byte cancels the sequence: what was read of it goes, and the ESC is
// read afresh.
void removeSequences(std::string& s, std::string& scratch)
{
    Rewriter rw(s, scratch);
    for (std::size_t i = find(s, ESC, 0); i != std::string::npos; i = find(s, ESC, i + 1)) {
        if (isAsciiCluster(s, i + 1, ']')) {
            std::size_t j = i + 2;
            while (j < s.size() && s[j] != BEL && s[j] != ESC && s[j] != '\n' && s[j] != '\r')
                ++j;
            if (j == s.size() || s[j] == '\n' || s[j] == '\r') {
                i = j - 1;
                continue;
            }
            if (s[j] == BEL) {
                rw.replace(i, j + 1);
                i = j;
            } else if (isAsciiCluster(s, j + 1, '\\')) {
                rw.replace(i, j + 2);
                i = j + 1;
            } else {
                rw.replace(i, j);
                i = j - 1;
            }
            continue;
        }
        if (!isAsciiCluster(s, i + 1, '['))
            continue;
        std::size_t j = i + 2;
        while (isAsciiClusterIn(s, j, 0x30, 0x3F))
            ++j;
        while (isAsciiClusterIn(s, j, 0x20, 0x2F))
            ++j;
        if (j < s.size() && s[j] == ESC) {
            rw.replace(i, j);
            i = j - 1;
            continue;
        }
        if (!isAsciiClusterIn(s, j, 0x40, 0x7E))
            continue;
        rw.replace(i, j + 1);
        i = j;
    }
    rw.finish(s);
}

// Pass 3: ESC and the one character after it, unless that is "[" or "]".
void removeEscapePairs(std::string& s, std::string& scratch)
{
    Rewriter rw(s, scratch);
    for (std::size_t i = find(s, ESC, 0); i != std::string::npos; i = find(s, ESC, i + 1)) {
        if (i + 1 >= s.size())
            break;
        const unicode::Cluster next = clusterAt(s, i + 1);
        if (next.is('[') || next.is(']'))
            continue;
        rw.replace(i, next.end);
        i = next.end - 1;
    }
    rw.finish(s);
}

// Pass 4: C0 controls but tab, LF and CR, and DEL.
inline bool isStrayControl(unsigned char c)
{
    static constexpr auto table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 0x20; ++b)
            t[b] = b != '\t' && b != '\n' && b != '\r';
        t[0x7F] = true;
        return t;
    }();
    return table[c];
}

#if !defined(__SSE2__)
// Whether any of the 16 bytes at p is a stray control, tested all at once
// (the compiler's vector extension: SIMD where the machine has it).
inline bool holdsStrayControl(const char* p)
{
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    Bytes16 x;
    std::memcpy(&x, p, 16);
    const auto stray = ((x < 0x20) & (x != '\t') & (x != '\n') & (x != '\r')) | (x == 0x7F);
    std::uint64_t a, b;
    std::memcpy(&a, &stray, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&stray) + 8, 8);
    return (a | b) != 0;
}
#endif

// The first stray control at or after i, or the end. Sixteen bytes at a
// time: line breaks and tabs, common below 0x20, do not stop the search.
std::size_t findStrayControl(const std::string& s, std::size_t i)
{
    const std::size_t n = s.size();
#if defined(__SSE2__)
    // The same test spelled out in SSE2, whose compares are signed: bytes up
    // to 0x1F are those that the unsigned minimum with 0x1F leaves alone.
    const __m128i top = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, top), x);
        const __m128i kept = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                                       _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
        const __m128i stray = _mm_or_si128(_mm_andnot_si128(kept, control), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
        if (const int hits = _mm_movemask_epi8(stray))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#else
    while (i + 16 <= n && !holdsStrayControl(s.data() + i))
        i += 16;
#endif
    while (i < n && !isStrayControl(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

void removeControls(std::string& s, std::string& scratch)
{
    std::size_t i = findStrayControl(s, 0);
    if (i == s.size())
        return;
    std::string& out = scratch;
    out.clear();
    out.reserve(s.size());
    out.append(s, 0, i);
    // i is at a stray control: copy up to the next one.
    while (i < s.size()) {
        const std::size_t next = findStrayControl(s, i + 1);
        out.append(s, i + 1, next - i - 1);
        i = next;
    }
    s.swap(out);
}

bool isLeadGlyph(const unicode::Cluster& c)
{
    if (!c.single)
        return false;
    switch (c.first) {
    case 0x25CF: case 0x23FA: case 0x25D0: case 0x25D1: case 0x25D2: case 0x25D3:
    case 0x25B6: case 0x25B7: case 0x25BA: case 0xFFFD:
        return true;
    default:
        return false;
    }
}

bool isLineBreakAt(const std::string& s, std::size_t i, std::size_t* length)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
        *length = 1;
        return true;
    }
    if (c == '\r') {
        *length = i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
        return true;
    }
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
        *length = 2;
        return true;
    }
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80
        && (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
        *length = 3;
        return true;
    }
    return false;
}

// Whether the text holds a line break other than LF: CR, U+0085, U+2028, U+2029.
// Found by their last byte, which only continuation bytes share: box drawing
// and other text in E2 xx xx is common, its A8 and A9 far less.
bool holdsOtherLineBreaks(const std::string& s)
{
    if (find(s, '\r', 0) != std::string::npos)
        return true;
    const auto endsBreak = [&s](char last, std::string_view lead) {
        for (std::size_t i = find(s, last, lead.size()); i != std::string::npos; i = find(s, last, i + 1)) {
            if (s.compare(i - lead.size(), lead.size(), lead) == 0)
                return true;
        }
        return false;
    };
    return endsBreak('\x85', "\xC2") || endsBreak('\xA8', "\xE2\x80") || endsBreak('\xA9', "\xE2\x80");
}

// The first line start after position `from` where every line break is an
// LF, or npos.
inline std::size_t nextLineFeedStart(const std::string& s, std::size_t from)
{
#if defined(__SSE2__)
    // Lines are short: sixteen bytes at a time here costs less than a call
    // to memchr per line.
    for (; from + 16 <= s.size(); from += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))))
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits))) + 1;
    }
#endif
    const std::size_t lf = find(s, '\n', from);
    return lf == std::string::npos ? lf : lf + 1;
}

// The first line start after position `from`, or npos.
std::size_t nextLineStartSlow(const std::string& s, std::size_t from)
{
    // Bytes that can begin a line break: LF, CR, and the lead bytes of
    // U+0085 (C2 85) and U+2028/U+2029 (E2 80 A8/A9).
    static constexpr auto mayBreak = [] {
        std::array<bool, 256> table{};
        table['\n'] = table['\r'] = table[0xC2] = table[0xE2] = true;
        return table;
    }();
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = from; i < s.size(); ++i) {
        std::size_t length;
        if (mayBreak[data[i]] && isLineBreakAt(s, i, &length))
            return i + length;
    }
    return std::string::npos;
}

inline std::size_t nextLineStart(const std::string& s, std::size_t from, bool onlyLf)
{
    return onlyLf ? nextLineFeedStart(s, from) : nextLineStartSlow(s, from);
}

bool isLineStart(const std::string& s, std::size_t i)
{
    if (i == 0)
        return true;
    const std::size_t p = unicode::previousCodePointStart(s, i);
    std::size_t length;
    return isLineBreakAt(s, p, &length) && p + length == i;
}

// The end of the run of spaces at i.
inline std::size_t spaceRunEnd(const std::string& s, std::size_t i)
{
    return i + Whitespace::leadingSpaces(std::string_view(s).substr(i));
}

std::size_t skipWhiteSpace(const std::string& s, std::size_t i)
{
    // Indentation first: spaces that no mark joins.
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    // A run of spaces eight at a time: within it every space is followed by
    // another; only the last one's successor needs a look.
    if (i + 1 < s.size() && b[i] == ' ') {
        const std::size_t j = spaceRunEnd(s, i);
        // b[i, j) are spaces; all but the last are followed by a space.
        i = j < s.size() && b[j] < 0xCC ? j : j - 1;
    }
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (unicode::isAsciiNonSpace(c))
            break;
        // ASCII white space before a character below U+0300 stands alone.
        if (c < 0x80 && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0xCC)) {
            ++i;
            continue;
        }
        std::size_t length;
        if (c >= 0x80 && !unicode::isWhiteSpace(unicode::decodeAt(s, i, &length)))
            break;
        const unicode::Cluster cl = clusterAt(s, i);
        if (!unicode::isWhiteSpace(cl.first))
            break;
        i = cl.end;
    }
    return i;
}

// Whether the line at p opens with a character that is neither white space
// nor the start of a glyph: then skipWhiteSpace stays at p and no match
// begins there. Decided by a byte or two: ASCII other than white space, a
// lead byte that no white space or glyph starts with, or E2 with a second
// byte outside E2 80 and E2 81 (white space) and E2 8F, E2 96, E2 97 (glyphs),
// as box drawing is.
inline bool opensWithoutGlyph(const std::string& s, std::size_t p)
{
    const auto c = static_cast<unsigned char>(s[p]);
    if (c < 0x80)
        return c != ' ' && !(c >= 0x09 && c <= 0x0D);
    if (c == 0xE2) {
        if (p + 1 >= s.size())
            return false;
        const auto d = static_cast<unsigned char>(s[p + 1]);
        return d != 0x80 && d != 0x81 && d != 0x8F && d != 0x96 && d != 0x97;
    }
    return c != 0xC2 && c != 0xE1 && c != 0xE3 && c != 0xEF;
}

// The dot of systemctl status, «● lumeno.service - Lumeno daemon»: part of
// what the tool printed, not a terminal interface's glyph. `q`..`r` is the
// glyph, `t` the text after it on the same line.
bool isUnitStatusLine(const std::string& s, std::size_t q, std::size_t r, std::size_t t)
{
    if (r - q != 3 || s.compare(q, 3, "\xE2\x97\x8F") != 0 || t != r + 1 || s[r] != ' ')
        return false;
    static constexpr std::string_view units[] = {".service - ", ".socket - ", ".timer - ", ".target - ",
                                                 ".mount - ", ".path - ", ".slice - ", ".scope - ", ".device - "};
    std::size_t end = t;
    while (end < s.size() && s[end] != ' ' && s[end] != '\n')
        ++end;
    for (const auto unit : units) {
        const std::size_t dot = end >= t + unit.size() - 3 ? end - (unit.size() - 3) : std::string::npos;
        if (dot != std::string::npos && dot > t && s.compare(dot, unit.size(), unit) == 0)
            return true;
    }
    return false;
}

// Pass 5: "(?m)^\s*[glyphs]+\s*" becomes "\n". The white space on either side
// runs over line breaks, so a match may swallow blank lines and the next
// line's indentation.
void replaceLeadGlyphs(std::string& s, std::string& scratch)
{
    Rewriter rw(s, scratch);
    const bool onlyLf = !holdsOtherLineBreaks(s);
    std::size_t p = 0;
    while (p != std::string::npos && p < s.size()) {
        // Most lines open with a word or with spaces and a word: no glyph
        // there. A character of U+0300 or above after the spaces might join
        // the last space, unless it is box drawing.
        if (const std::size_t j = spaceRunEnd(s, p); j < s.size() && opensWithoutGlyph(s, j)
            && (j == p || static_cast<unsigned char>(s[j]) < 0xCC
                || (s[j] == '\xE2' && (s[j + 1] == '\x94' || s[j + 1] == '\x95')))) {
            p = nextLineStart(s, j, onlyLf);
            continue;
        }
        const std::size_t q = skipWhiteSpace(s, p);
        // Every glyph is encoded E2 8F xx, E2 96 xx, E2 97 xx or EF BF BD.
        const auto second = [&] { return q + 1 < s.size() ? s[q + 1] : '\0'; };
        if (q < s.size()
            && !(s[q] == '\xE2' && (second() == '\x8F' || second() == '\x96' || second() == '\x97'))
            && !(s[q] == '\xEF' && second() == '\xBF')) {
            p = nextLineStart(s, q, onlyLf);
            continue;
        }
        std::size_t r = q;
        while (r < s.size()) {
            const unicode::Cluster c = clusterAt(s, r);
            if (!isLeadGlyph(c))
                break;
            r = c.end;
        }
        if (r == q) {
            // Every line start up to q reaches the same non-glyph at q.
            p = nextLineStart(s, q, onlyLf);
            continue;
        }
        const std::size_t t = skipWhiteSpace(s, r);
        if (isUnitStatusLine(s, q, r, t)) {
            p = nextLineStart(s, t, onlyLf);
            continue;
        }
        rw.replace(p, t, "\n");
        p = isLineStart(s, t) ? t : nextLineStart(s, t, onlyLf);
    }
    rw.finish(s);
}

// Replaces every occurrence of `what` by `with`.
void replaceAll(std::string& s, std::string_view what, std::string_view with, std::string& scratch)
{
    Rewriter rw(s, scratch);
    for (std::size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + what.size()))
        rw.replace(i, i + what.size(), with);
    rw.finish(s);
}

// Pass 7: "M-\^." : meta notation and the character it stands for.
void removeMetaNotation(std::string& s, std::string& scratch)
{
    Rewriter rw(s, scratch);
    for (std::size_t i = s.find("M-^"); i != std::string::npos; i = s.find("M-^", i + 1)) {
        if (!unicode::isBoundary(s, i) || !isAsciiCluster(s, i + 2, '^') || i + 3 >= s.size())
            continue;
        const unicode::Cluster c = clusterAt(s, i + 3);
        if (unicode::isLineBreak(c.first))
            continue;
        rw.replace(i, c.end);
        i = c.end - 1;
    }
    rw.finish(s);
}

// Passes 8 and 9: CR LF, then any CR left, become LF.
void normalizeLineEnds(std::string& s, std::string& scratch)
{
    std::size_t i = find(s, '\r', 0);
    if (i == std::string::npos)
        return;
    std::string& out = scratch;
    out.clear();
    out.reserve(s.size());
    out.append(s, 0, i);
    for (; i < s.size(); ++i) {
        if (s[i] != '\r')
            out += s[i];
        else if (i + 1 < s.size() && s[i + 1] == '\n')
            continue; // the LF follows
        else
            out += '\n';
    }
    s.swap(out);
}

} // namespace

std::string strip(std::string s)
{
    // Text from outside may hold ill-formed UTF-8; it is read with U+FFFD.
    if (!unicode::isValidUtf8(s))
        s = unicode::toValidUtf8(s);
    std::string scratch;
    if (find(s, ESC, 0) != std::string::npos) {
        removeSequences(s, scratch);
        removeEscapePairs(s, scratch);
    }
    removeControls(s, scratch);
    replaceLeadGlyphs(s, scratch);
    replaceAll(s, "\xEF\xBF\xBD", "", scratch);
    removeMetaNotation(s, scratch);
    normalizeLineEnds(s, scratch);
    return s;
}

} // namespace lumeno::ControlChars
