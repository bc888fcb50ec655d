#include "LumenoCore/text/BoxTables.h"

#include "LumenoCore/text/PipeTables.h"
#include "LumenoCore/text/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumeno::BoxTables {

namespace {

// The cell separators: "│" U+2502, "║" U+2551, the heavy "┃" U+2503 and the
// dashed verticals.
constexpr bool isBoxVert(char32_t cp)
{
    switch (cp) {
    case 0x2502: case 0x2551: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B: case 0x254E:
    case 0x254F:
        return true;
    default:
        return false;
    }
}

// The other characters a rule line may hold: every other box-drawing
// character, light, heavy, double, rounded or dashed.
bool isBoxHoriz(char32_t cp) { return cp >= 0x2500 && cp <= 0x257F && !isBoxVert(cp); }

// Whether a box-drawing character (U+2500..U+257F, E2 94 xx or E2 95 xx)
// starts at byte k of the n bytes at b.
inline bool isBoxAt(const unsigned char* b, std::size_t n, std::size_t k)
{
    return k + 2 < n && b[k] == 0xE2 && (b[k + 1] == 0x94 || b[k + 1] == 0x95);
}

// isBoxVert over the 128 box-drawing characters, as a bit per character.
struct VertMask {
    std::uint64_t words[2] = {};
    constexpr VertMask()
    {
        for (char32_t k = 0; k < 128; ++k) {
            if (isBoxVert(0x2500 + k))
                words[k >> 6] |= std::uint64_t(1) << (k & 63);
        }
    }
};
inline constexpr VertMask vertMask;

// isBoxVert of the box-drawing character at k, U+2500 + index.
inline bool isBoxVertAt(const unsigned char* b, std::size_t k)
{
    const unsigned index = ((b[k + 1] - 0x94u) << 6) | (b[k + 2] & 0x3Fu);
    return (vertMask.words[index >> 6] >> (index & 63)) & 1;
}

// Box lines are drawn with box-drawing characters; ASCII lines with "+", "-",
// "=" and "|", as psql, mysql and sqlite draw them.
enum class LineKind { Other, Rule, DataRow, AsciiRule, AsciiRow };

bool isBoxFamily(LineKind k) { return k == LineKind::Rule || k == LineKind::DataRow; }
bool isAsciiFamily(LineKind k) { return k == LineKind::AsciiRule || k == LineKind::AsciiRow; }

// A rule line: its trimmed form is not empty and holds only box-drawing
// characters and spaces. A data row (isTableDataRow): it holds a vertical
// anywhere. One walk over the line tells both; a line that is both counts as
// a rule line. Without box characters, a line of "-", "=", "+", "|", ":" and
// spaces holding a "+" and a "-" or "=" is an ASCII rule line
// ("+----+----+", "----+----"), and a line holding "|" an ASCII row.
LineKind classifyAscii(const std::string& line);

// The end of the run of ASCII bytes that starts at byte i of the n at b.
inline std::size_t asciiRunEnd(const unsigned char* b, std::size_t n, std::size_t i)
{
    return unicode::asciiPrefix(std::string_view(reinterpret_cast<const char*>(b), n), i);
}

// Whether the 12 bytes at b are "────" (U+2500, E2 94 80, four times): the
// bulk of most rule lines, which holds no vertical.
inline bool isFourLightHorizontals(const unsigned char* b)
{
    static constexpr char rule[] = "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
    std::uint64_t head, want;
    std::uint32_t tail, wantTail;
    std::memcpy(&head, b, 8);
    std::memcpy(&want, rule, 8);
    std::memcpy(&tail, b + 8, 4);
    std::memcpy(&wantTail, rule + 8, 4);
    return head == want && tail == wantTail;
}

// What the walk over a line with box characters tells.
struct BoxWalk {
    bool rule = false;    // nothing but box characters and spaces
    bool dataRow = false; // a vertical somewhere
    bool anyBox = false;  // a box character standing alone
};

// The walk over a line with box characters, byte by byte. Nothing joins a
// box character, an ASCII character or a code point below U+0300 to the next
// character, so clusters are only looked at after a space or a box character
// followed by a lead byte of U+0300 or above. Empty where white space other
// than spaces and tabs stands at an end: the careful walk trims it.
std::optional<BoxWalk> walkBoxLine(std::string_view line)
{
    const auto* b = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t begin = 0, end = line.size();
    while (begin < end && (b[begin] == ' ' || b[begin] == '\t'))
        ++begin;
    while (end > begin && (b[end - 1] == ' ' || b[end - 1] == '\t'))
        --end;
    if (begin == end)
        return std::nullopt;
    const auto isBox = [&](std::size_t k) { return isBoxAt(b, end, k); };
    std::size_t length;
    if (b[begin] >= 0x80 && !isBox(begin) && unicode::isHorizontalSpace(unicode::decodeAt(line, begin, &length)))
        return std::nullopt;
    if (const std::size_t last = unicode::previousCodePointStart(line, end);
        b[last] >= 0x80 && !isBox(last) && unicode::isHorizontalSpace(unicode::decodeAt(line, last, &length)))
        return std::nullopt;
    BoxWalk walk;
    walk.rule = true;
    std::size_t previous = std::string_view::npos; // a space or box character just before i
    for (std::size_t i = begin; i < end;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            // A run of ASCII: only its last byte can carry a mark, and a rule
            // line holds spaces alone.
            const std::size_t run = asciiRunEnd(b, end, i);
            for (std::size_t k = i; walk.rule && k < run; ++k)
                walk.rule = b[k] == ' ';
            previous = b[run - 1] == ' ' ? run - 1 : std::string_view::npos;
            i = run;
            continue;
        }
        if (isBox(i)) {
            // A run of box characters, as rule lines are.
            bool vert = walk.dataRow;
            do {
                vert = vert || isBoxVertAt(b, i);
                i += 3;
                while (i + 12 <= end && isFourLightHorizontals(b + i))
                    i += 12;
            } while (isBox(i));
            walk.dataRow = vert;
            walk.anyBox = true;
            previous = i - 3;
            continue;
        }
        if (c >= 0xCC && previous != std::string_view::npos && unicode::clusterAt(line.substr(0, end), previous).end != i)
            return std::nullopt; // a mark or joiner on the space or box character
        walk.rule = false;
        previous = std::string_view::npos;
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    }
    return walk;
}

bool holdsBarOrPlus(std::string_view line)
{
    return std::memchr(line.data(), '|', line.size()) != nullptr || std::memchr(line.data(), '+', line.size()) != nullptr;
}

// One look at the bytes first: most lines hold no box character (every one
// is U+25xx, encoded E2 94 xx or E2 95 xx), no "|" and no "+". Whether the
// line holds a box character, and where it does not whether it holds "|" or "+".
struct Marks {
    bool box = false;
    bool barOrPlus = false; // only told where box is false
};

#if defined(__SSE2__)
// Sixteen bytes at a time: a mask of the bytes that are E2, "|" or "+" picks
// the few bytes to look at closer.
Marks marksOf(std::string_view line)
{
    const auto* b = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    Marks marks;
    // Bit k of `hits` is byte `at + k`.
    const auto look = [&](std::size_t at, unsigned hits) {
        for (; hits; hits &= hits - 1) {
            const std::size_t i = at + static_cast<std::size_t>(__builtin_ctz(hits));
            if (b[i] != 0xE2)
                marks.barOrPlus = true;
            else if (i + 1 < n && (b[i + 1] == 0x94 || b[i + 1] == 0x95))
                return true;
        }
        return false;
    };
    const auto hitsAt = [&](std::size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xE2))),
                                                    _mm_cmpeq_epi8(x, _mm_set1_epi8('|'))),
                                       _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (const unsigned hits = hitsAt(i); hits && look(i, hits)) {
            marks.box = true;
            return marks;
        }
    }
    if (i == n)
        return marks;
    if (n >= 16) {
        // The last sixteen bytes, without those already seen.
        const std::size_t at = n - 16;
        if (look(at, hitsAt(at) & ~((1u << (i - at)) - 1)))
            marks.box = true;
        return marks;
    }
    if (n >= 4) {
        // Two loads that overlap cover the line: bits 0 to 7 are its first
        // bytes, bits 8 to 15 its last.
        std::uint64_t head = 0, tail = 0;
        const std::size_t width = n >= 8 ? 8 : 4;
        std::memcpy(&head, b, width);
        std::memcpy(&tail, b + n - width, width);
        const __m128i x = _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
        const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xE2))),
                                                    _mm_cmpeq_epi8(x, _mm_set1_epi8('|'))),
                                       _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(m));
        if (hits && (look(0, hits & 0xFF) || look(n - width, hits >> 8)))
            marks.box = true;
        return marks;
    }
    for (; i < n; ++i) {
        if (b[i] == '|' || b[i] == '+') {
            marks.barOrPlus = true;
        } else if (b[i] == 0xE2 && i + 1 < n && (b[i + 1] == 0x94 || b[i + 1] == 0x95)) {
            marks.box = true;
            return marks;
        }
    }
    return marks;
}
#else
// Whether a box character (E2 94 xx or E2 95 xx) stands in the line.
bool holdsBoxCharacter(std::string_view line)
{
    const char* data = line.data();
    const std::size_t n = line.size();
    for (const void* hit = std::memchr(data, 0xE2, n); hit;) {
        const std::size_t i = static_cast<const char*>(hit) - data;
        if (i + 1 < n && (data[i + 1] == '\x94' || data[i + 1] == '\x95'))
            return true;
        hit = i + 1 < n ? std::memchr(data + i + 1, 0xE2, n - i - 1) : nullptr;
    }
    return false;
}
Marks marksOf(std::string_view line)
{
    Marks marks;
    marks.box = holdsBoxCharacter(line);
    marks.barOrPlus = !marks.box && holdsBarOrPlus(line);
    return marks;
}
#endif

LineKind classify(const std::string& line)
{
    const Marks seen = marksOf(line);
    const auto marks = [&] { return holdsBarOrPlus(line); };
    if (!seen.box)
        return seen.barOrPlus ? classifyAscii(line) : LineKind::Other;
    {
        if (const std::optional<BoxWalk> walk = walkBoxLine(line)) {
            if (walk->rule)
                return LineKind::Rule;
            if (walk->dataRow)
                return LineKind::DataRow;
            if (walk->anyBox)
                return LineKind::Other;
            return marks() ? classifyAscii(line) : LineKind::Other;
        }
        const std::string_view trimmed = unicode::trim(line);
        bool isTableDataRow = false;
        bool onlyRuleCharacters = !trimmed.empty();
        bool anyBox = false;
        for (std::size_t i = 0; i < trimmed.size();) {
            const unicode::Cluster c = unicode::clusterAt(trimmed, i);
            const bool isVert = c.single && isBoxVert(c.first);
            const bool isHoriz = c.single && isBoxHoriz(c.first);
            isTableDataRow = isTableDataRow || isVert;
            anyBox = anyBox || isVert || isHoriz;
            if (!(c.single && (c.first == ' ' || isVert || isHoriz)))
                onlyRuleCharacters = false;
            i = c.end;
        }
        if (onlyRuleCharacters)
            return LineKind::Rule;
        if (isTableDataRow)
            return LineKind::DataRow;
        if (anyBox)
            return LineKind::Other;
    }
    return marks() ? classifyAscii(line) : LineKind::Other;
}

// A line holding "|" or "+": an ASCII rule line, an ASCII row, or neither.
LineKind classifyAscii(const std::string& line)
{
    const auto row = [&] {
        return std::memchr(line.data(), '|', line.size()) != nullptr ? LineKind::AsciiRow : LineKind::Other;
    };
    // The untrimmed line first. trim takes only white space from the ends,
    // so an ASCII character other than a space or tab and outside the set
    // stays in the trimmed line; and where every byte is in the set, trimming
    // takes spaces alone.
    {
        bool plus = false, stroke = false, plain = true;
        for (const char c : line) {
            if (c == '-' || c == '=') {
                stroke = true;
            } else if (c == '+') {
                plus = true;
            } else if (!(c == '|' || c == ':' || c == ' ')) {
                if (static_cast<unsigned char>(c) < 0x80 && c != '\t')
                    return row();
                plain = false;
            }
        }
        if (plain)
            return plus && stroke ? LineKind::AsciiRule : row();
    }
    const std::string_view trimmed = unicode::trim(line);
    bool plus = false, stroke = false;
    for (const char c : trimmed) {
        if (!(c == '-' || c == '=' || c == '+' || c == '|' || c == ':' || c == ' '))
            return row();
        plus = plus || c == '+';
        stroke = stroke || c == '-' || c == '=';
    }
    return plus && stroke ? LineKind::AsciiRule : row();
}

// The pieces of a row between its separators, the verticals standing alone
// as a character: box verticals, or in ASCII tables "|". Where every
// character of the line is one code point that nothing joins to its
// neighbours (see unicode::detail::plainCodePointAt) every vertical is one;
// false, with pieces left half made, where another character stands.
bool plainPieces(std::string_view line, bool ascii, std::vector<std::string_view>& pieces)
{
    const auto* b = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
            if (!ascii) {
                i = asciiRunEnd(b, n, i);
                continue;
            }
            if (b[i] == '|') {
                pieces.push_back(line.substr(start, i - start));
                start = i + 1;
            }
            ++i;
            continue;
        }
        // A box-drawing character is one of those code points.
        if (!ascii && isBoxAt(b, n, i) && (b[i + 2] & 0xC0) == 0x80) {
            if (isBoxVertAt(b, i)) {
                pieces.push_back(line.substr(start, i - start));
                start = i + 3;
            }
            i += 3;
            continue;
        }
        const std::size_t length = unicode::detail::plainCodePointAt(b, n, i);
        if (!length)
            return false;
        i += length;
    }
    pieces.push_back(line.substr(start));
    return true;
}

// trim for a piece of a line plainPieces splits: there every character is
// one code point, and the horizontal white space among them is the space,
// the tab and U+00A0 (C2 A0).
std::string_view trimPlain(std::string_view s)
{
    std::size_t begin = 0, end = s.size();
    // Column padding, eight spaces at a time.
    const auto spaces = [&](std::size_t i) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        return word == 0x2020202020202020ULL;
    };
    while (begin + 8 <= end && spaces(begin))
        begin += 8;
    while (end >= begin + 8 && spaces(end - 8))
        end -= 8;
    while (begin < end) {
        if (s[begin] == ' ' || s[begin] == '\t')
            ++begin;
        else if (begin + 1 < end && s[begin] == '\xC2' && s[begin + 1] == '\xA0')
            begin += 2;
        else
            break;
    }
    while (end > begin) {
        if (s[end - 1] == ' ' || s[end - 1] == '\t')
            --end;
        else if (end >= begin + 2 && s[end - 2] == '\xC2' && s[end - 1] == '\xA0')
            end -= 2;
        else
            break;
    }
    return s.substr(begin, end - begin);
}

// The pieces of any row, cluster by cluster.
void carefulPieces(std::string_view line, bool ascii, std::vector<std::string_view>& pieces)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size();) {
        const unicode::Cluster c = unicode::clusterAt(line, i);
        if (ascii ? c.is('|') : c.single && isBoxVert(c.first)) {
            pieces.push_back(line.substr(start, i - start));
            start = c.end;
        }
        i = c.end;
    }
    pieces.push_back(line.substr(start));
}

// The cells of a data row: the pieces between separators, trimmed, with empty
// pieces dropped from both ends. They are views into the line, in `pieces`.
std::span<const std::string_view> cellsOf(std::string_view line, bool ascii, std::vector<std::string_view>& pieces)
{
    pieces.clear();
    if (plainPieces(line, ascii, pieces)) {
        for (std::string_view& piece : pieces)
            piece = trimPlain(piece);
    } else {
        pieces.clear();
        carefulPieces(line, ascii, pieces);
        for (std::string_view& piece : pieces)
            piece = unicode::trim(piece);
    }
    std::size_t first = 0;
    while (first < pieces.size() && pieces[first].empty())
        ++first;
    std::size_t last = pieces.size();
    while (last > first && pieces[last - 1].empty())
        --last;
    return std::span<const std::string_view>(pieces).subspan(first, last - first);
}

// The runs of table lines: [begin, end) and whether they are ASCII-drawn.
struct Run {
    std::size_t begin, end;
    bool ascii;
};

std::vector<Run> runsOf(const LineList& lines, std::vector<LineKind>& kinds)
{
    kinds.resize(lines.size());
    bool anyRow = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        kinds[i] = classify(lines[i]);
        anyRow = anyRow || kinds[i] == LineKind::DataRow || kinds[i] == LineKind::AsciiRule;
    }
    std::vector<Run> runs;
    if (!anyRow)
        return runs; // without data rows no run reaches two rows
    std::size_t i = 0;
    while (i < lines.size()) {
        if (kinds[i] == LineKind::Other) {
            ++i;
            continue;
        }
        const bool ascii = isAsciiFamily(kinds[i]);
        std::size_t end = i + 1;
        bool rule = kinds[i] == LineKind::AsciiRule;
        while (end < lines.size() && (ascii ? isAsciiFamily(kinds[end]) : isBoxFamily(kinds[end]))) {
            rule = rule || kinds[end] == LineKind::AsciiRule;
            ++end;
        }
        // Lines with "|" are only a table where a rule line of "+" and "-"
        // says so; shell pipelines and Markdown tables are not.
        if (!ascii || rule)
            runs.push_back({i, end, ascii});
        i = end;
    }
    return runs;
}

// Whether a run can be read as a table: two rows or more, and more than one
// cell in some row or a rule line drawn (a tree of "│" is no table).
bool isTable(const LineList& lines, const std::vector<LineKind>& kinds, const Run& run)
{
    bool rule = false;
    std::size_t rows = 0, widest = 0;
    std::vector<std::string_view> pieces;
    for (std::size_t k = run.begin; k < run.end; ++k) {
        if (kinds[k] == LineKind::Rule || kinds[k] == LineKind::AsciiRule) {
            rule = true;
            continue;
        }
        const std::size_t cells = cellsOf(lines[k], run.ascii, pieces).size();
        if (cells) {
            ++rows;
            widest = std::max(widest, cells);
        }
    }
    // An ASCII table has columns; lines led by "|" alone (dpkg -l's header)
    // are no table, whatever rule follows them.
    return rows >= 2 && (run.ascii ? widest >= 2 : rule || widest >= 2);
}

// The rows of a run, their cells one after another in `cells` and the end
// of each row's in `ends`; false when the run cannot be read as a table:
// fewer than two rows, or one cell per row with no rule line drawn (a tree
// of "│").
struct Rows {
    std::vector<std::string_view> cells;
    std::vector<std::size_t> ends;

    std::size_t size() const { return ends.size(); }
    std::span<const std::string_view> operator[](std::size_t r) const
    {
        const std::size_t begin = r ? ends[r - 1] : 0;
        return std::span<const std::string_view>(cells).subspan(begin, ends[r] - begin);
    }
};

bool rowsOf(const LineList& lines, const std::vector<LineKind>& kinds, const Run& run, Rows& rows,
            std::vector<std::string_view>& pieces)
{
    rows.cells.clear();
    rows.ends.clear();
    bool rule = false;
    std::size_t widest = 0;
    for (std::size_t k = run.begin; k < run.end; ++k) {
        if (kinds[k] == LineKind::Rule || kinds[k] == LineKind::AsciiRule) {
            rule = true;
            continue;
        }
        const std::span<const std::string_view> cells = cellsOf(lines[k], run.ascii, pieces);
        if (!cells.empty()) {
            widest = std::max(widest, cells.size());
            rows.cells.insert(rows.cells.end(), cells.begin(), cells.end());
            rows.ends.push_back(rows.cells.size());
        }
    }
    return !(rows.size() < 2 || ((!rule || run.ascii) && widest < 2));
}

std::string rowLine(std::span<const std::string_view> cells, std::size_t columns)
{
    std::string out;
    PipeTables::appendRow(out, cells, columns);
    return out;
}

} // namespace

std::vector<bool> tableCandidates(const LineList& lines)
{
    std::vector<bool> marks(lines.size(), false);
    std::vector<LineKind> kinds(lines.size(), LineKind::Other);
    bool ascii = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (const Marks seen = marksOf(line); seen.box) {
            marks[i] = true;
        } else if (seen.barOrPlus) {
            kinds[i] = classifyAscii(line); // what classify makes of a line without box characters
            ascii = ascii || kinds[i] == LineKind::AsciiRule;
        }
    }
    if (!ascii)
        return marks;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (!isAsciiFamily(kinds[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool rule = false;
        for (; end < lines.size() && isAsciiFamily(kinds[end]); ++end)
            rule = rule || kinds[end] == LineKind::AsciiRule;
        for (std::size_t k = i; rule && k < end; ++k)
            marks[k] = true;
        i = end;
    }
    return marks;
}

std::vector<bool> tableLines(const LineList& lines)
{
    std::vector<bool> marks(lines.size(), false);
    std::vector<LineKind> kinds;
    for (const Run& run : runsOf(lines, kinds)) {
        if (!isTable(lines, kinds, run))
            continue;
        for (std::size_t k = run.begin; k < run.end; ++k)
            marks[k] = true;
    }
    return marks;
}

LineList convertBoxTables(LineList lines)
{
    std::vector<LineKind> kinds;
    const std::vector<Run> runs = runsOf(lines, kinds);
    if (runs.empty())
        return lines;

    LineList out;
    out.reserve(lines.size());
    std::size_t next = 0;
    Rows rows;
    std::vector<std::string_view> pieces;
    for (const Run& run : runs) {
        // The cells are views into the run's lines, which stay where they
        // are until the rows are written.
        if (!rowsOf(lines, kinds, run, rows, pieces))
            continue; // its lines are copied below, as they are
        while (next < run.begin)
            out.push_back(std::move(lines[next++]));
        next = run.end;
        // A first row of one cell over rows of more is the table's title.
        std::size_t columns = 0;
        for (std::size_t r = 0; r < rows.size(); ++r)
            columns = std::max(columns, rows[r].size());
        std::size_t first = 0;
        if (rows[0].size() == 1 && columns > 1 && rows.size() > 2) {
            out.emplace_back(rows[0][0]);
            first = 1;
        }
        // Every row keeps all its cells: the header is widened to the
        // widest row, shorter rows are padded.
        out.push_back(rowLine(rows[first], columns));
        std::string delimiter;
        PipeTables::appendDelimiterRow(delimiter, columns);
        out.push_back(std::move(delimiter));
        for (std::size_t r = first + 1; r < rows.size(); ++r)
            out.push_back(rowLine(rows[r], columns));
    }
    while (next < lines.size())
        out.push_back(std::move(lines[next++]));
    return out;
}

} // namespace lumeno::BoxTables
