#include "LumenoCore/text/StructuredText.h"

#include "LumenoCore/text/LineShapes.h"
#include "LumenoCore/text/Unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace lumeno::StructuredText {

using namespace LineShapes;

namespace {

// Where a term ends in raw, a help text's first column: the first place in
// [from, limit) that holds a tab or two spaces (the second may lie at
// limit), or npos. Reads eight bytes at a time where eight are there.
std::size_t columnGap(std::string_view raw, std::size_t from, std::size_t limit)
{
    std::size_t k = from;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u, low7 = 0x7f7f7f7f7f7f7f7fu;
        // 0x80 in each byte of x that is zero, and nowhere else
        const auto zeros = [](std::uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
        for (; k + 8 <= limit; k += 8) {
            std::uint64_t x;
            std::memcpy(&x, raw.data() + k, 8);
            const std::uint64_t spaces = zeros(x ^ (ones * ' '));
            std::uint64_t hits = zeros(x ^ (ones * '\t')) | (spaces & (spaces >> 8));
            if ((spaces >> 63) && k + 8 < raw.size() && raw[k + 8] == ' ')
                hits |= std::uint64_t{1} << 63;
            if (hits)
                return k + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        }
    }
    for (; k < limit; ++k) {
        if (raw[k] == '\t' || (raw[k] == ' ' && k + 1 < raw.size() && raw[k + 1] == ' '))
            return k;
    }
    return std::string_view::npos;
}

// --- One line's look -------------------------------------------------------------------

enum class Shape : std::uint8_t { Blank, Held, Prose, Neutral, Structured };

struct Facts {
    // The body (bodyOf); bodyLength is Long for a line too long to say so.
    const char* bodyData = nullptr;
    std::uint32_t bodyLength = 0;
    // featuresOf the body, with Known set once found: look() finds them for
    // the lines it reads, the Finder for the others when asked.
    std::uint32_t features = 0;
    std::uint32_t indent = 0;
    Shape shape = Shape::Neutral;
    Kind kind = Kind::None;
    bool markdown : 1 = false;  // a Markdown heading, list item or quote
    bool claimed : 1 = false;   // held by a structure that spans lines
    bool blankLine : 1 = false; // isBlankLine, whatever the shape says later
};

constexpr std::uint32_t Long = UINT32_MAX;
constexpr std::uint32_t Known = 1u << 31;

// --- Structures that span lines -------------------------------------------------------

class Finder {
public:
    Finder(const LineList& lines, const std::vector<Hold>& holds) : lines_(lines), holds_(holds), n_(lines.size())
    {
        facts_.resize(n_);
        for (std::size_t i = 0; i < n_; ++i)
            look(i);
    }

    std::vector<Region> run()
    {
        claimSpans();
        claimRuns();
        return regions();
    }

private:
    const LineList& lines_;
    const std::vector<Hold>& holds_;
    const std::size_t n_;
    // Written by look() and the claims; features found late through a
    // const Finder.
    mutable std::vector<Facts> facts_;

    std::string_view line(std::size_t i) const { return lines_[i]; }
    std::string_view body(std::size_t i) const
    {
        const Facts& f = facts_[i];
        if (f.bodyLength == Long) [[unlikely]]
            return bodyOf(line(i));
        return {f.bodyData, f.bodyLength};
    }
    std::uint32_t features(std::size_t i) const
    {
        Facts& f = facts_[i];
        if (!(f.features & Known))
            f.features = featuresOf(body(i)) | Known;
        return f.features;
    }
    // Whether line i may hold one of the characters `f` stands for: false
    // only where its features are known and lack them all.
    bool mayHold(std::size_t i, std::uint32_t f) const { return (facts_[i].features & (Known | f)) != Known; }
    bool barrier(std::size_t i) const { return holds_[i] == Hold::Barrier; }
    bool blank(std::size_t i) const { return facts_[i].shape == Shape::Blank; }
    bool structured(std::size_t i) const { return facts_[i].shape == Shape::Structured; }

    void look(std::size_t i)
    {
        Facts& f = facts_[i];
        const std::string_view raw = line(i);
        // The indentation in bytes and in columns, in one pass.
        std::size_t indentEnd = 0, columns = 0;
        for (; indentEnd < raw.size(); ++indentEnd) {
            if (raw[indentEnd] == ' ')
                ++columns;
            else if (raw[indentEnd] == '\t')
                columns = (columns / 8 + 1) * 8;
            else
                break;
        }
        const std::string_view t = trimRight(raw.substr(indentEnd));
        if (raw.size() < Long) {
            f.bodyData = t.data();
            f.bodyLength = static_cast<std::uint32_t>(t.size());
        } else {
            f.bodyLength = Long;
        }
        // A body that starts with ASCII is not blank; the rest ask.
        const bool blankLine =
            (t.empty() || static_cast<unsigned char>(t[0]) >= 0x80) && isBlankLine(raw);
        f.blankLine = blankLine;
        if (holds_[i] != Hold::None) {
            f.shape = blankLine && holds_[i] == Hold::Stage ? Shape::Blank : Shape::Held;
            return;
        }
        if (blankLine) {
            f.shape = Shape::Blank;
            return;
        }
        f.indent = static_cast<std::uint32_t>(std::min<std::size_t>(columns, 1u << 30));
        bool prose = false;
        f.features = featuresOf(t) | Known;
        f.kind = structuredKind(raw, t, f.features, &prose);
        // Markdown marks start a line and have a space after them.
        static constexpr auto markdownLead = [] {
            std::array<bool, 256> lead{};
            for (const char c : std::string_view("-*+>#0123456789"))
                lead[static_cast<unsigned char>(c)] = true;
            return lead;
        }();
        f.markdown = t.size() >= 2 && markdownLead[static_cast<unsigned char>(t[0])] && (f.features & Space)
                     && isMarkdownLine(t);
        if (f.kind != Kind::None)
            f.shape = Shape::Structured;
        else if (prose || (f.markdown && t[0] != '#'))
            f.shape = Shape::Prose;
        else
            f.shape = Shape::Neutral;
    }

    void claim(std::size_t begin, std::size_t end, Kind kind)
    {
        // Blank lines at the end are not the structure's.
        while (end > begin && isBlankLine(line(end - 1)))
            --end;
        for (std::size_t k = begin; k < end; ++k) {
            Facts& f = facts_[k];
            f.claimed = true;
            f.kind = kind;
            f.shape = Shape::Structured;
        }
    }

    // The lines of a unified diff from `start`, by its headers and its hunks'
    // line counts; returns where it ends.
    std::size_t diffEnd(std::size_t start)
    {
        const std::size_t base = indentBytes(line(start));
        const std::string_view prefix = line(start).substr(0, base);
        long oldLeft = 0, newLeft = 0;
        bool inHunk = false;
        std::size_t i = start;
        while (i < n_ && !barrier(i)) {
            std::string_view raw = line(i);
            if (!raw.empty() && raw.substr(0, base) != prefix)
                break;
            raw = raw.substr(std::min(base, raw.size()));
            if (inHunk && (oldLeft > 0 || newLeft > 0)) {
                const char c = raw.empty() ? ' ' : raw[0];
                if (c == ' ') {
                    --oldLeft;
                    --newLeft;
                } else if (c == '-') {
                    --oldLeft;
                } else if (c == '+') {
                    --newLeft;
                } else if (c != '\\') {
                    break; // the hunk was cut short
                }
                ++i;
                continue;
            }
            inHunk = false;
            const std::string_view t = trimRight(raw);
            if (!t.empty() && t[0] == '\\') { // "\ No newline at end of file"
                ++i;
                continue;
            }
            const DiffHeader h = diffHeader(t);
            if (h == DiffHeader::Hunk) {
                parseHunk(t, &oldLeft, &newLeft);
                inHunk = true;
            } else if (h == DiffHeader::Minus) {
                if (i + 1 >= n_ || diffHeader(trimRight(line(i + 1).substr(std::min(base, line(i + 1).size()))))
                                       != DiffHeader::Plus)
                    break;
                ++i;
            } else if (h != DiffHeader::Start && h != DiffHeader::Meta) {
                break;
            }
            ++i;
        }
        return i;
    }

    std::size_t gitLogEnd(std::size_t start)
    {
        std::size_t i = start + 1;
        while (i < n_ && !barrier(i)) {
            const std::string_view raw = line(i);
            const std::string_view t = body(i);
            if (t.empty() || isCommitLine(t) || isGitField(t) || indentColumns(raw) >= 4 || isStatLine(raw)) {
                ++i;
                continue;
            }
            // --name-status: "M\tpath"
            if (raw.size() > 2 && std::string_view("MADRCTU").find(raw[0]) != std::string_view::npos
                && (raw[1] == '\t' || isDigit(raw[1]))) {
                ++i;
                continue;
            }
            if (diffHeader(t) == DiffHeader::Start) {
                i = diffEnd(i);
                continue;
            }
            break;
        }
        return i;
    }

    std::size_t tracebackEnd(std::size_t start)
    {
        const std::size_t base = facts_[start].indent;
        std::size_t i = start + 1;
        while (true) {
            while (i < n_ && !barrier(i) && !isBlankLine(line(i)) && indentColumns(line(i)) > base)
                ++i;
            if (i >= n_ || barrier(i) || isBlankLine(line(i)))
                return i;
            ++i; // the exception itself
            std::size_t j = i;
            while (j < n_ && isBlankLine(line(j)))
                ++j;
            if (j >= n_ || !isTracebackChain(body(j)))
                return i;
            j += 1;
            while (j < n_ && isBlankLine(line(j)))
                ++j;
            if (j >= n_ || !isTracebackHeader(body(j)))
                return j;
            i = j + 1;
        }
    }

    // A rule of "=" over "FAIL: test (…)" or "ERROR: test (…)", as unittest
    // opens each failure.
    bool isUnittestHeader(std::size_t i) const
    {
        const std::string_view t = body(i);
        if (t.size() < 20 || t.find_first_not_of('=') != std::string_view::npos || i + 1 >= n_)
            return false;
        const std::string_view next = body(i + 1);
        return (startsWith(next, "FAIL: ") || startsWith(next, "ERROR: ")) && next.back() == ')';
    }

    // The paragraph from j on is prose: no structured line, and its words
    // read as sentences taken together.
    bool proseParagraph(std::size_t j) const
    {
        WordCount all;
        for (; j < n_ && !blank(j); ++j) {
            if (facts_[j].shape == Shape::Structured)
                return false;
            all.add(countWords(body(j)));
        }
        return all.tokens >= 6 && all.lowercase && all.symbols * 10 <= all.tokens && all.words * 4 >= all.tokens * 3;
    }

    // Whether line i holds "--- ". Its dashes lie in its body; a search
    // that resumes after each run of dashes reads every byte once.
    bool holdsDashesAndSpace(std::size_t i) const
    {
        if (!(features(i) & Dash))
            return false;
        const std::string_view raw = line(i);
        std::size_t k = raw.find('-');
        while (k != std::string_view::npos) {
            std::size_t end = k;
            while (end < raw.size() && raw[end] == '-')
                ++end;
            if (end - k >= 3 && end < raw.size() && raw[end] == ' ')
                return true;
            k = raw.find('-', end);
        }
        return false;
    }

    void claimSpans()
    {
        // The last prompt, for the end of shell sessions: after it, a
        // paragraph of prose ends the session. Taken before any claim.
        std::size_t lastPrompt = n_;
        for (std::size_t i = n_; i-- > 0;) {
            if (facts_[i].kind == Kind::Shell && !barrier(i)) {
                lastPrompt = i;
                break;
            }
        }

        std::size_t i = 0;
        while (i < n_) {
            const Kind seen = facts_[i].kind;
            if (barrier(i) || holds_[i] == Hold::Stage
                || !(seen == Kind::Diff || seen == Kind::GitLog || seen == Kind::Traceback || seen == Kind::Shell
                     || seen == Kind::Test
                     || (seen == Kind::None
                         && (holdsDashesAndSpace(i) || body(i).starts_with("====="))))) {
                ++i;
                continue;
            }
            const std::string_view raw = line(i);
            const std::string_view t = body(i);
            const DiffHeader h = diffHeader(t);
            std::size_t end = i;
            Kind kind = Kind::None;
            if (h == DiffHeader::Start || h == DiffHeader::Hunk
                || (h == DiffHeader::Minus && i + 1 < n_ && diffHeader(body(i + 1)) == DiffHeader::Plus)) {
                end = diffEnd(i);
                kind = Kind::Diff;
            } else if (isCommitLine(t) && indentBytes(raw) == 0) {
                end = gitLogEnd(i);
                kind = Kind::GitLog;
            } else if (isTracebackHeader(t)) {
                end = tracebackEnd(i);
                kind = Kind::Traceback;
            } else if (facts_[i].kind == Kind::Shell) {
                // The commands and what they printed, up to a paragraph of
                // prose after the last prompt.
                end = i + 1;
                while (end < n_ && !barrier(end)) {
                    if (blank(end) || facts_[end].shape == Shape::Blank) {
                        std::size_t j = end;
                        while (j < n_ && isBlankLine(line(j)) && !barrier(j))
                            ++j;
                        if (j >= n_ || barrier(j) || ((lastPrompt == n_ || j > lastPrompt) && proseParagraph(j)))
                            break;
                        end = j;
                        continue;
                    }
                    ++end;
                }
                kind = Kind::Shell;
            } else if (isUnittestHeader(i)) {
                // unittest: from the first "=====" over a failure up to
                // "Ran N tests in …" and the verdict after it.
                end = i + 1;
                while (end < n_ && !barrier(end)) {
                    const std::string_view e = body(end);
                    ++end;
                    if (startsWith(e, "Ran ") && contains(e, " test") && contains(e, " in ")) {
                        std::size_t j = end;
                        while (j < n_ && isBlankLine(line(j)))
                            ++j;
                        if (j < n_ && (startsWith(body(j), "OK") || startsWith(body(j), "FAILED (")))
                            end = j + 1;
                        break;
                    }
                }
                kind = Kind::Test;
            } else if (t.find("test session starts") != std::string_view::npos && facts_[i].kind == Kind::Test) {
                end = i + 1;
                while (end < n_ && !barrier(end)) {
                    const std::string_view e = body(end);
                    ++end;
                    if (e.size() > 6 && e[0] == '=' && e.back() == '=' && contains(e, " in ")
                        && (contains(e, "passed") || contains(e, "failed") || contains(e, "error")
                            || contains(e, "skipped") || contains(e, "no tests ran") || contains(e, "deselected")))
                        break;
                }
                kind = Kind::Test;
            }
            if (end > i + 1 || (end == i + 1 && kind != Kind::None)) {
                claim(i, end, kind);
                i = end;
            } else {
                ++i;
            }
        }
        claimJson();
    }

    // JSON objects and arrays laid out over lines: from a line that opens one
    // to the line that closes it, every line between being JSON-like.
    void claimJson()
    {
        bool opening = false;
        for (std::size_t i = 0; i < n_ && !opening; ++i) {
            const std::string_view t = body(i);
            opening = !t.empty() && (t[0] == '{' || t[0] == '[');
        }
        if (!opening)
            return;
        // Bracket depth before each line, counting the brackets of JSON-like
        // lines only: a claim never spans another line, and where one ends
        // depends on the lines it spans alone. One pass: a stack of open
        // starts, each closed at the first later line before which the depth
        // falls back to its level.
        // The first characters of JSON-like lines: a bracket, a string, a
        // number, true, false or null.
        static constexpr auto jsonLead = [] {
            std::array<bool, 256> lead{};
            for (const char c : std::string_view("{}[]\"-tfn0123456789"))
                lead[static_cast<unsigned char>(c)] = true;
            return lead;
        }();
        struct Open {
            std::size_t line;
            long depth;          // before the line
            std::size_t notJson; // lines not JSON-like before it
        };
        std::vector<Open> stack;
        long depth = 0;
        std::size_t notJson = 0;
        for (std::size_t j = 0; j <= n_; ++j) {
            while (!stack.empty() && depth <= stack.back().depth) {
                const Open s = stack.back();
                stack.pop_back();
                if (j > s.line + 1 && depth == s.depth && notJson == s.notJson && !facts_[s.line].claimed)
                    claim(s.line, j, Kind::Json);
            }
            if (j == n_)
                break;
            const std::string_view t = body(j);
            const bool jsonish = !barrier(j) && holds_[j] != Hold::Stage && !t.empty()
                                 && jsonLead[static_cast<unsigned char>(t[0])]
                                 && (isJsonLine(t) || (!t.empty() && (t.back() == ',' || t.back() == '{' || t.back() == '[')
                                                       && (t[0] == '"' || t[0] == '{' || t[0] == '[' || isDigit(t[0])
                                                           || t[0] == '-' || startsWith(t, "true")
                                                           || startsWith(t, "false") || startsWith(t, "null"))));
            long delta = 0;
            bool inString = false;
            const bool brackets = jsonish && (features(j) & (Brace | Bracket)) != 0;
            for (std::size_t k = 0; brackets && k < t.size(); ++k) {
                const char c = t[k];
                if (inString) {
                    if (c == '\\')
                        ++k;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++delta;
                } else if (c == '}' || c == ']') {
                    --delta;
                }
            }
            if (jsonish && delta > 0 && (t[0] == '{' || t[0] == '['))
                stack.push_back({j, depth, notJson});
            depth += delta;
            notJson += jsonish ? 0 : 1;
        }
    }

    // Runs of lines that only make sense together: YAML, git log --oneline,
    // column-aligned tables.
    void claimRuns()
    {
        claimYaml();
        std::size_t i = 0;
        while (i < n_) {
            // a hash holds a digit
            if (barrier(i) || !mayHold(i, Digit) || !isOnelineLog(body(i))) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n_ && !barrier(end) && mayHold(end, Digit) && isOnelineLog(body(end)))
                ++end;
            if (end - i >= 2)
                claim(i, end, Kind::GitLog);
            i = end;
        }
        claimTables();
        claimKeyValues();
        claimRecords();
        claimTwoColumns();
    }

    // Help texts' two columns, a term and its description after a gap of
    // two spaces or more ("  clone     Clone a repository", "-b     : issue
    // warnings"): three lines of a paragraph whose descriptions start at the
    // same column, sentences or not; the lines that continue a description
    // below it go with them as part of the paragraph.
    void claimTwoColumns()
    {
        // Where line k's description starts, 0 where it has no term.
        const auto columnOf = [&](std::size_t k) -> std::uint32_t {
            if (holds_[k] != Hold::None || blank(k) || facts_[k].claimed)
                return 0;
            const std::string_view raw = line(k);
            const std::size_t start = indentBytes(raw);
            // the term: up to 24 characters, single spaces allowed inside
            const std::size_t i = columnGap(raw, start, std::min(raw.size(), start + 25));
            if (i == std::string_view::npos || i == start)
                return 0;
            std::size_t j = i;
            while (j < raw.size() && raw[j] == ' ')
                ++j;
            if (j - i < 2 || j >= raw.size())
                return 0;
            return static_cast<std::uint32_t>(indentColumns(raw) + (j - start));
        };
        // The column most lines of a paragraph share, counted in one pass:
        // columns are below 4096 or not counted. The counts go back to zero
        // after each paragraph, entry by entry. A paragraph's columns are
        // taken when the walk reaches it: claims here change no other
        // paragraph's lines.
        std::array<std::uint8_t, 4096> counts{};
        std::vector<std::uint32_t> columns; // of the paragraph's lines
        std::size_t p = 0;
        while (p < n_) {
            std::size_t e = p;
            while (e < n_ && !blank(e) && !barrier(e))
                ++e;
            if (e - p < 2) { // one line shares a column with none
                p = std::max(e, p + 1);
                continue;
            }
            columns.resize(e - p);
            std::uint32_t best = 0;
            std::size_t bestCount = 0;
            for (std::size_t k = p; k < e; ++k) {
                const std::uint32_t c = columnOf(k);
                columns[k - p] = c;
                if (c == 0 || c >= counts.size())
                    continue;
                if (counts[c] < 255)
                    ++counts[c];
                if (counts[c] > bestCount) {
                    bestCount = counts[c];
                    best = c;
                }
            }
            for (const std::uint32_t c : columns) {
                if (c < counts.size())
                    counts[c] = 0;
            }
            if (bestCount < 2) {
                p = e;
                continue;
            }
            // Two are enough under a heading they are indented below.
            bool under = bestCount == 2;
            if (under) {
                std::uint32_t least = UINT32_MAX;
                for (std::size_t k = p; k < e; ++k)
                    least = std::min(least, facts_[k].indent);
                for (std::size_t k = p; k < e; ++k)
                    under = under && (columns[k - p] != best || facts_[k].indent > least);
            }
            if (bestCount >= 3 || under) {
                for (std::size_t k = p; k < e; ++k) {
                    if (columns[k - p] == best) {
                        facts_[k].claimed = false;
                        facts_[k].shape = Shape::Structured;
                        facts_[k].kind = Kind::Listing;
                    }
                }
            }
            p = e;
        }
    }

    bool free(std::size_t k) const
    {
        return !barrier(k) && holds_[k] == Hold::None && !blank(k) && facts_[k].shape != Shape::Prose
               && !facts_[k].claimed;
    }

    // The runs of free lines that `same(keyOf(first), keyOf(k))` keeps
    // together, at least `least` long, claimed as `kind`. `lines` holds, in
    // order, every line that can be free: a claim only ever takes lines out
    // of it, and never one after the run it ends. Each line's key is taken
    // once, when the walk comes to it.
    template <typename KeyOf, typename Same>
    void claimWhere(const std::vector<std::uint32_t>& lines, std::size_t least, Kind kind, KeyOf keyOf, Same same)
    {
        using Key = decltype(keyOf(std::size_t{}));
        Key first{}, next{};
        bool nextKnown = false; // next is the key of lines[p]
        std::size_t p = 0;
        while (p < lines.size()) {
            const std::size_t i = lines[p];
            if (!free(i)) {
                ++p;
                nextKnown = false;
                continue;
            }
            first = nextKnown ? next : keyOf(i);
            nextKnown = false;
            std::size_t q = p + 1;
            while (q < lines.size() && lines[q] == lines[q - 1] + 1 && free(lines[q])) {
                next = keyOf(lines[q]);
                if (!same(first, next)) {
                    nextKnown = true;
                    break;
                }
                ++q;
            }
            const std::size_t end = lines[q - 1] + 1;
            if (end - i >= least)
                claim(i, end, kind);
            p = q;
        }
    }

    // Key-value output laid out in columns (systemctl status, kubectl
    // describe, lsblk -O): "   Main PID: 4121", "     Active: active".
    struct KeyValue {
        std::size_t colon = 0; // column of the colon
        std::size_t value = 0; // column where the value starts
        bool padded = false;   // two or more spaces before the value
    };

    static bool keyValue(std::string_view raw, KeyValue* kv)
    {
        const std::size_t start = indentBytes(raw);
        std::size_t i = start;
        if (i >= raw.size() || !isAlpha(raw[i]))
            return false;
        while (i < raw.size() && i - start <= 32
               && (isIdent(raw[i]) || raw[i] == ' ' || raw[i] == '-' || raw[i] == '.' || raw[i] == '/' || raw[i] == '('
                   || raw[i] == ')'))
            ++i;
        if (i >= raw.size() || raw[i] != ':' || raw[i - 1] == ' ')
            return false;
        const std::size_t colon = i++;
        std::size_t gap = 0;
        while (i < raw.size() && raw[i] == ' ') {
            ++i;
            ++gap;
        }
        if (gap == 0 && i < raw.size())
            return false;
        kv->colon = indentColumns(raw) + (colon - start);
        kv->value = kv->colon + 1 + gap;
        kv->padded = gap >= 2;
        return true;
    }

    void claimKeyValues()
    {
        std::size_t i = 0;
        while (i < n_) {
            KeyValue first;
            if (!free(i) || !mayHold(i, Colon) || !keyValue(line(i), &first)) {
                ++i;
                continue;
            }
            // Right-aligned keys share their colon's column; left-aligned
            // keys, padded, share their value's column.
            std::size_t end = i + 1;
            bool byColon = true, byValue = true, padded = first.padded, ragged = false;
            KeyValue kv;
            while (end < n_ && free(end) && mayHold(end, Colon) && keyValue(line(end), &kv)) {
                const bool colonSame = kv.colon == first.colon;
                const bool valueSame = kv.value == first.value || kv.value == kv.colon + 1;
                if (!(byColon && colonSame) && !(byValue && valueSame))
                    break;
                byColon = byColon && colonSame;
                byValue = byValue && valueSame;
                padded = padded || kv.padded;
                ragged = ragged || indentColumns(line(end)) != indentColumns(line(i));
                ++end;
            }
            if (end - i >= 2 && ((byColon && ragged) || (byValue && padded)))
                claim(i, end, Kind::Listing);
            i = end;
        }
    }

    // Shape of a token, hashed: each run of digits, lowercase, uppercase
    // letters stands as one mark, other characters as they are. Zero for a
    // shape of letters only, which every word has.
    static std::uint64_t shapeOf(std::string_view token)
    {
        std::uint64_t hash = 1469598103934665603ULL;
        char last = 0;
        bool telling = false;
        for (const char c : token.substr(0, 64)) {
            const char mark = isDigit(c) ? '9' : isLower(c) ? 'a' : isUpper(c) ? 'A' : c;
            if (mark != last || !(mark == '9' || mark == 'a' || mark == 'A'))
                hash = (hash ^ static_cast<unsigned char>(mark)) * 1099511628211ULL;
            telling = telling || !(mark == 'a' || mark == 'A');
            last = mark;
        }
        return telling ? hash : 0;
    }

    // Records that repeat a form: lines that begin alike with digits or
    // symbols (ping's "64 bytes from …", "[12:00] …"), one-word lines
    // (ls -1, pip freeze), comma-separated values.
    void claimRecords()
    {
        // The free lines, the only ones the passes below look at.
        std::vector<std::uint32_t> lines;
        for (std::size_t k = 0; k < n_; ++k) {
            if (free(k))
                lines.push_back(static_cast<std::uint32_t>(k));
        }
        claimWhere(
            lines, 3, Kind::Listing,
            [&](std::size_t k) {
                const std::string_view t = body(k);
                const std::string_view w = firstWord(t);
                // "Name:" labels are fields, which the prose stages split
                // where they ran together.
                return w.size() < t.size() && w.back() != ':' ? shapeOf(w) : std::uint64_t{0};
            },
            [](std::uint64_t first, std::uint64_t k) { return first != 0 && k == first; });
        // Lines that repeat words at the same places: "proc on /proc type
        // proc (rw)", "sysfs on /sys type sysfs (rw)" (mount). The key: the
        // first six words, none for field lines ("Name: x Status: y"),
        // which are the prose stages' to split.
        struct Words {
            std::array<std::string_view, 6> at{};
            bool some = false;
        };
        claimWhere(
            lines, 3, Kind::Listing,
            [&](std::size_t k) {
                Words these;
                std::string_view t = body(k);
                if (firstWord(t).ends_with(':'))
                    return these;
                these.some = true;
                for (std::size_t w = 0; w < 6 && !t.empty(); ++w) {
                    const std::string_view word = firstWord(t);
                    these.at[w] = word;
                    t.remove_prefix(word.size());
                    while (!t.empty() && isSpace(t[0]))
                        t.remove_prefix(1);
                }
                return these;
            },
            [](const Words& a, const Words& b) {
                if (!a.some || !b.some)
                    return false;
                std::size_t same = 0;
                for (std::size_t w = 1; w < 6; ++w)
                    same += !a.at[w].empty() && a.at[w] == b.at[w] ? 1 : 0;
                return same >= 2;
            });
        const auto oneWord = [&](std::size_t k) {
            const std::string_view t = body(k);
            return !t.empty() && firstWord(t).size() == t.size() && t.size() <= 200 && !facts_[k].markdown;
        };
        claimWhere(lines, 3, Kind::Listing, oneWord, [](bool first, bool k) { return first && k; });
        const auto commas = [&](std::size_t k) -> std::size_t {
            if (!(features(k) & Comma))
                return 0;
            const std::string_view t = body(k);
            return static_cast<std::size_t>(std::count(t.begin(), t.end(), ','));
        };
        std::size_t p = 0;
        while (p < lines.size()) {
            const std::size_t i = lines[p];
            const std::size_t c = free(i) ? commas(i) : 0;
            if (c == 0) {
                ++p;
                continue;
            }
            std::size_t q = p + 1;
            while (q < lines.size() && lines[q] == lines[q - 1] + 1 && free(lines[q]) && commas(lines[q]) == c)
                ++q;
            const std::size_t end = lines[q - 1] + 1;
            if (end - i >= (c >= 2 ? 2u : 3u))
                claim(i, end, Kind::Table);
            p = q;
        }
    }

    bool yamlKey(std::string_view t, bool* opensBlock) const
    {
        Scan s(t);
        if (s.lit("- "))
            s.spaces();
        if (s.ch('"')) {
            s.run([](char c) { return c != '"'; });
            if (!s.ch('"'))
                return false;
        } else if (!s.run([](char c) { return isIdent(c) || c == '.' || c == '-' || c == '/' || c == '@'; })) {
            return false;
        }
        if (!s.ch(':'))
            return false;
        if (s.done()) {
            *opensBlock = true;
            return true;
        }
        if (!s.ch(' '))
            return false;
        s.spaces();
        const std::string_view value = s.rest();
        *opensBlock = value == "|" || value == ">" || value == "|-" || value == ">-" || value == "|+" || value == ">+";
        return true;
    }

    void claimYaml()
    {
        std::size_t i = 0;
        while (i < n_) {
            std::size_t end = i, keys = 0, lines = 0;
            bool nested = false, marker = false;
            std::uint32_t blockIndent = 0;
            bool inBlock = false, lastOpened = false;
            std::uint32_t lastIndent = 0;
            while (end < n_ && !barrier(end) && holds_[end] != Hold::Stage) {
                if (blank(end)) {
                    if (end + 1 < n_ && !blank(end + 1) && lines > 0) {
                        ++end;
                        continue;
                    }
                    break;
                }
                const std::string_view t = body(end);
                const std::uint32_t indent = facts_[end].indent;
                if (inBlock && indent > blockIndent) {
                    ++end;
                    ++lines;
                    continue;
                }
                inBlock = false;
                bool opens = false;
                if (lastOpened && indent > lastIndent)
                    nested = true;
                if (t == "---" || t == "...") {
                    marker = true;
                } else if (t[0] == '#') {
                } else if (mayHold(end, Colon) && yamlKey(t, &opens)) {
                    ++keys;
                    if (opens && !(t.back() == ':')) {
                        inBlock = true;
                        blockIndent = indent;
                    }
                } else if (startsWith(t, "- ") || t == "-") {
                } else {
                    break;
                }
                lastOpened = opens && t.back() == ':';
                lastIndent = indent;
                ++lines;
                ++end;
            }
            while (end > i && blank(end - 1))
                --end;
            if (lines >= 3 && keys >= 2 && (nested || marker)) {
                claim(i, end, Kind::Yaml);
                i = end;
            } else {
                i = std::max(end, i + 1);
            }
        }
    }

    // Lines laid out in columns (docker ps, kubectl get, ps, df, --help
    // option lists): two or more lines sharing gutters of blank columns.
    void claimTables()
    {
        std::size_t i = 0;
        while (i < n_) {
            const auto candidate = [&](std::size_t k) {
                return !barrier(k) && holds_[k] == Hold::None && !blank(k) && facts_[k].shape != Shape::Prose
                       && !facts_[k].claimed;
            };
            if (!candidate(i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n_ && candidate(end))
                ++end;
            if (end - i >= 2 && isAligned(i, end))
                claim(i, end, Kind::Table);
            i = end;
        }
    }

    bool isAligned(std::size_t begin, std::size_t end) const
    {
        constexpr std::size_t widest = 1000;
        std::vector<std::uint32_t> filled;
        std::size_t longest = 0;
        for (std::size_t k = begin; k < end; ++k)
            longest = std::max(longest, line(k).size());
        // filled[0, used) counts the columns seen; the rest stays zero.
        filled.resize(std::min(longest, widest) + 8, 0);
        std::size_t used = 0;
        std::size_t doubleGaps = 0;
        for (std::size_t k = begin; k < end; ++k) {
            const std::string_view raw = line(k);
            if (raw.size() > widest * 4)
                return false;
            std::size_t column = 0;
            std::size_t run = 0;
            for (std::size_t b = 0; b < raw.size();) {
                if (raw[b] == '\t') {
                    column = (column / 8 + 1) * 8;
                    ++b;
                    run = 2;
                    continue;
                }
                const unicode::Cluster c = unicode::clusterAt(raw, b);
                const bool space = c.is(' ');
                if (!space) {
                    if (run >= 2 && column > run)
                        ++doubleGaps;
                    if (column >= widest)
                        return false;
                    if (used <= column) {
                        if (filled.size() <= column) // tabs went beyond the bytes
                            filled.resize(std::max(column + 1, filled.size() * 2), 0);
                        used = column + 1;
                    }
                    ++filled[column];
                    run = 0;
                } else {
                    ++run;
                }
                ++column;
                b = c.end;
            }
        }
        // gutters: blank columns with filled columns on both sides
        std::size_t first = 0;
        while (first < used && filled[first] == 0)
            ++first;
        std::size_t gutters = 0, wide = 0;
        for (std::size_t c = first; c < used;) {
            if (filled[c] != 0) {
                ++c;
                continue;
            }
            std::size_t e = c;
            while (e < used && filled[e] == 0)
                ++e;
            if (e == used)
                break;
            ++gutters;
            wide += e - c >= 2 ? 1 : 0;
            c = e;
        }
        const std::size_t lines = end - begin;
        if (doubleGaps < lines)
            return false;
        return (wide >= 2 && gutters >= 2) || (lines >= 3 && wide >= 1);
    }

    // --- Paragraphs and regions ---

    struct Paragraph {
        std::size_t begin, end;
        std::size_t structured = 0, prose = 0, neutral = 0, headings = 0;
        std::uint32_t minIndent = UINT32_MAX;      // of every line
        std::uint32_t minStructured = UINT32_MAX;  // of the structured lines
        std::uint32_t minProse = UINT32_MAX;       // of the prose lines
        bool isStructured = false;
        bool absorbed = false;
    };

    Paragraph measure(std::size_t begin, std::size_t end) const
    {
        Paragraph p{begin, end};
        for (std::size_t k = begin; k < end; ++k) {
            const Facts& f = facts_[k];
            if (f.shape == Shape::Blank)
                continue;
            p.minIndent = std::min(p.minIndent, f.indent);
            if (f.markdown && f.shape != Shape::Structured)
                ++p.headings;
            if (f.shape == Shape::Structured) {
                ++p.structured;
                p.minStructured = std::min(p.minStructured, f.indent);
            } else if (f.shape == Shape::Prose) {
                ++p.prose;
                p.minProse = std::min(p.minProse, f.indent);
            } else {
                ++p.neutral;
            }
        }
        p.isStructured = p.structured > 0
                         && (p.prose == 0 || p.structured >= p.prose || p.minProse > p.minStructured);
        // Nested output without sentences (ip addr, sensors, tree-like
        // listings): three levels of indentation that no list explains.
        if (!p.isStructured && p.prose * 4 <= (end - begin) && end - begin >= 3) {
            std::array<std::uint32_t, 3> levels{};
            std::size_t distinct = 0;
            std::uint32_t listIndent = UINT32_MAX;
            for (std::size_t k = begin; k < end && distinct < 3; ++k) {
                const Facts& f = facts_[k];
                if (f.shape == Shape::Blank)
                    continue;
                if (f.markdown) {
                    listIndent = std::min(listIndent, f.indent);
                    continue;
                }
                if (f.indent > listIndent)
                    continue;
                if (std::find(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(distinct), f.indent)
                    == levels.begin() + static_cast<std::ptrdiff_t>(distinct))
                    levels[distinct++] = f.indent;
            }
            p.isStructured = distinct >= 3;
        }
        return p;
    }

    std::vector<Region> regions()
    {
        std::vector<Region> out;
        std::vector<Paragraph> paragraphs; // of the chunk
        std::size_t i = 0;
        while (i < n_) {
            // A chunk: lines up to a held line; paragraphs split at blank lines
            // that no structure holds.
            if (facts_[i].shape == Shape::Held) {
                ++i;
                continue;
            }
            std::size_t chunkEnd = i;
            while (chunkEnd < n_ && facts_[chunkEnd].shape != Shape::Held)
                ++chunkEnd;
            paragraphs.clear();
            std::size_t k = i;
            while (k < chunkEnd) {
                if (blank(k) && !facts_[k].claimed) {
                    ++k;
                    continue;
                }
                std::size_t e = k;
                while (e < chunkEnd && !(blank(e) && !facts_[e].claimed))
                    ++e;
                paragraphs.push_back(measure(k, e));
                k = e;
            }
            absorb(paragraphs);
            for (std::size_t p = 0; p < paragraphs.size();) {
                if (!paragraphs[p].isStructured && !paragraphs[p].absorbed) {
                    ++p;
                    continue;
                }
                std::size_t q = p + 1;
                while (q < paragraphs.size() && (paragraphs[q].isStructured || paragraphs[q].absorbed))
                    ++q;
                emit(paragraphs[p].begin, paragraphs[q - 1].end, out);
                p = q;
            }
            i = chunkEnd;
        }
        return out;
    }

    // Paragraphs that belong to the structured ones around them: between two
    // structured paragraphs, those without prose or indented under the one
    // before; after one, those indented under it and short neutral ones.
    void absorb(std::vector<Paragraph>& ps) const
    {
        std::size_t last = SIZE_MAX; // the last structured paragraph
        for (std::size_t p = 0; p < ps.size(); ++p) {
            if (!ps[p].isStructured)
                continue;
            if (last != SIZE_MAX && last + 1 < p) {
                bool all = true;
                for (std::size_t q = last + 1; q < p && all; ++q)
                    all = (ps[q].prose == 0 && ps[q].headings == 0) || ps[q].minIndent > ps[last].minIndent
                          || facts_[ps[last].begin].kind == Kind::Shell;
                for (std::size_t q = last + 1; q < p && all; ++q)
                    ps[q].absorbed = true;
            }
            last = p;
        }
        // tails
        for (std::size_t p = 0; p < ps.size(); ++p) {
            if (!ps[p].isStructured)
                continue;
            std::size_t q = p + 1;
            while (q < ps.size() && !ps[q].isStructured && !ps[q].absorbed) {
                const Paragraph& r = ps[q];
                const bool under = r.minIndent > ps[p].minIndent;
                const bool smallNeutral = r.prose == 0 && r.headings == 0 && r.end - r.begin <= 3;
                if (!(under || smallNeutral))
                    break;
                ps[q].absorbed = true;
                ++q;
            }
        }
    }

    // A region over [begin, end), without the prose that leads into it or
    // trails after it at its own indentation.
    void emit(std::size_t begin, std::size_t end, std::vector<Region>& out) const
    {
        std::uint32_t structuredIndent = UINT32_MAX;
        for (std::size_t k = begin; k < end; ++k) {
            if (facts_[k].shape == Shape::Structured)
                structuredIndent = std::min(structuredIndent, facts_[k].indent);
        }
        const auto lead = [&](std::size_t k) {
            return facts_[k].shape == Shape::Prose && !facts_[k].claimed && facts_[k].indent <= structuredIndent;
        };
        while (begin < end && (lead(begin) || blank(begin)))
            ++begin;
        while (end > begin && (lead(end - 1) || blank(end - 1)))
            --end;
        if (begin >= end)
            return;
        Region r;
        r.begin = begin;
        r.end = end;
        r.indent = leastIndent(begin, end);
        r.info = infoFor(begin, end);
        out.push_back(std::move(r));
    }

    // The indentation of the least indented non-blank line of [begin,
    // end), 0 where there is none. Held lines that a claim took in were
    // not measured.
    std::size_t leastIndent(std::size_t begin, std::size_t end) const
    {
        std::size_t least = SIZE_MAX;
        for (std::size_t k = begin; k < end; ++k) {
            const Facts& f = facts_[k];
            if (f.blankLine)
                continue;
            const bool measured = holds_[k] == Hold::None && f.indent < (1u << 30);
            least = std::min<std::size_t>(least, measured ? f.indent : indentColumns(line(k)));
        }
        return least == SIZE_MAX ? 0 : least;
    }

    // --- Info strings ---

    std::string infoFor(std::size_t begin, std::size_t end) const
    {
        std::array<std::size_t, 32> counts{};
        std::size_t structuredLines = 0;
        for (std::size_t k = begin; k < end; ++k) {
            if (facts_[k].shape != Shape::Structured)
                continue;
            ++counts[static_cast<std::size_t>(facts_[k].kind)];
            ++structuredLines;
        }
        const auto only = [&](std::initializer_list<Kind> kinds) {
            std::size_t sum = 0;
            for (const Kind k : kinds)
                sum += counts[static_cast<std::size_t>(k)];
            return sum == structuredLines;
        };
        const auto count = [&](Kind k) { return counts[static_cast<std::size_t>(k)]; };
        if (count(Kind::Diff) > 0 && only({Kind::Diff, Kind::GitLog}))
            return "diff";
        if (count(Kind::Shell) > 0 && facts_[begin].kind == Kind::Shell && isPrompt(body(begin)))
            return "console";
        if (only({Kind::Json})) {
            const std::string_view first = body(begin);
            if (!first.empty() && (first[0] == '{' || first[0] == '['))
                return "json";
        }
        if (only({Kind::Yaml}))
            return "yaml";
        if (only({Kind::Xml}))
            return "xml";
        if (only({Kind::Toml, Kind::Code}) && count(Kind::Toml) > 0)
            return tomlOrIni(begin, end);
        if (only({Kind::Code, Kind::Json}) && count(Kind::Code) > 0)
            return language(begin, end);
        return {};
    }

    std::string tomlOrIni(std::size_t begin, std::size_t end) const
    {
        bool toml = false, ini = false;
        for (std::size_t k = begin; k < end; ++k) {
            const std::string_view t = body(k);
            const std::size_t eq = t.find('=');
            if (isSectionHeader(t) || eq == std::string_view::npos)
                continue;
            if (!isAssignment(t))
                return {};
            if (eq > 0 && t[eq - 1] == ' ') {
                const std::string_view v = trimRight(t.substr(eq + 1));
                Scan s(v);
                s.spaces();
                const char c = s.peek();
                toml = toml || c == '"' || c == '[' || c == '{' || isDigit(c) || s.lit("true") || s.lit("false");
            } else {
                ini = true;
            }
        }
        if (toml && !ini)
            return "toml";
        if (ini && !toml)
            return "ini";
        return {};
    }

    // The language of a region of code, where its marks leave no doubt.
    std::string language(std::size_t begin, std::size_t end) const
    {
        enum { Python, JavaScript, Go, Rust, C, Java, Shell, Count };
        std::array<int, Count> score{};
        for (std::size_t k = begin; k < end; ++k) {
            const std::string_view t = body(k);
            if (t.empty())
                continue;
            const char last = t.back();
            if ((startsWith(t, "def ") || startsWith(t, "class ")) && last == ':')
                score[Python] += 2;
            if (startsWith(t, "from ") && contains(t, " import "))
                score[Python] += 2;
            if (startsWith(t, "import ") && isCodeByStart(t) && last != ';' && !contains(t, " from ")
                && !contains(t, "\"") && !contains(t, "'") && last != '(')
                score[Python] += 1;
            if (startsWith(t, "elif ") || startsWith(t, "except") || contains(t, "self."))
                score[Python] += 1;
            if (startsWith(t, "const ") || startsWith(t, "let ") || startsWith(t, "var ") || contains(t, "=>")
                || contains(t, "require(") || contains(t, "console.") || contains(t, "===")
                || startsWith(t, "function") || startsWith(t, "module.exports"))
                score[JavaScript] += 1;
            if (startsWith(t, "package ") && !contains(t, ";"))
                score[Go] += 2;
            if (startsWith(t, "func ") || contains(t, " := ") || contains(t, "fmt."))
                score[Go] += 1;
            if (startsWith(t, "fn ") || startsWith(t, "pub fn ") || startsWith(t, "impl ") || contains(t, "let mut ")
                || contains(t, "println!") || (startsWith(t, "use ") && contains(t, "::")))
                score[Rust] += 1;
            if (startsWith(t, "#include") || contains(t, "printf(") || contains(t, "NULL") || contains(t, "malloc(")
                || contains(t, "strtol("))
                score[C] += 1;
            if (contains(t, "System.out") || startsWith(t, "public class ") || startsWith(t, "import java.")
                || startsWith(t, "@Override"))
                score[Java] += 2;
            if (startsWith(t, "#!/bin/") || startsWith(t, "#!/usr/bin/env bash") || t == "fi" || t == "done"
                || t == "esac" || endsWith(t, "; then") || endsWith(t, "; do"))
                score[Shell] += 1;
        }
        static constexpr std::array<std::string_view, Count> names = {"python", "javascript", "go", "rust",
                                                                      "c", "java", "sh"};
        int best = -1;
        for (int l = 0; l < Count; ++l) {
            if (score[l] == 0)
                continue;
            if (best != -1)
                return {}; // more than one language shows
            best = l;
        }
        if (best == -1 || score[best] < 2)
            return {};
        return std::string(names[best]);
    }
};

} // namespace

bool startsRecord(std::string_view line)
{
    const std::string_view t = bodyOf(line);
    if (t.empty())
        return false;
    bool prose = false;
    switch (structuredKind(line, t, &prose)) {
    case Kind::Diff:
    case Kind::GitLog:
    case Kind::Traceback:
    case Kind::Trace:
    case Kind::Diagnostic:
    case Kind::Shell:
    case Kind::Log:
    case Kind::Listing:
    case Kind::Build:
    case Kind::Test:
        return !isCaretLine(t);
    default:
        return false;
    }
}

std::vector<Region> findRegions(const LineList& lines, const std::vector<Hold>& holds)
{
    if (lines.empty())
        return {};
    return Finder(lines, holds).run();
}

LineList blockLines(LineList& lines, const Region& region, std::size_t margin)
{
    LineList out;
    out.reserve(region.end - region.begin);
    for (std::size_t k = region.begin; k < region.end; ++k) {
        std::string& line = lines[k];
        if (line.find('\t') != std::string::npos)
            line = unicode::expandTabs(line);
        std::size_t cut = 0;
        while (cut < margin && cut < line.size() && line[cut] == ' ')
            ++cut;
        if (cut > 0)
            line.erase(0, cut);
        unicode::stripTrailingWhitespaceOf(line);
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace lumeno::StructuredText
