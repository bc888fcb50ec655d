// What single lines of what people copy look like: the shapes that tools
// print line by line (diff headers, stack frames, prompts, diagnostics, log
// lines, listings, test runners, data, code) and the shape of a sentence.
// Each recogniser looks at one line, is linear in it and allocates nothing;
// StructuredText puts their answers together over paragraphs.
#pragma once

#include "LumenoCore/text/Unicode.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumeno::LineShapes {

// --- Characters and a cursor over one line ---------------------------------------

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool isAlpha(char c) { return isUpper(c) || isLower(c); }
inline bool isIdentStart(char c) { return isAlpha(c) || c == '_' || c == '$'; }
inline bool isIdent(char c) { return isIdentStart(c) || isDigit(c); }
inline bool isSpace(char c) { return c == ' ' || c == '\t'; }

inline bool startsWith(std::string_view s, std::string_view p)
{
    // The first bytes settle most calls without a comparison of the rest.
    return s.size() >= p.size() && (p.empty() || s[0] == p[0])
           && std::char_traits<char>::compare(s.data(), p.data(), p.size()) == 0;
}
inline bool endsWith(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
inline bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

class Scan {
public:
    explicit Scan(std::string_view s) : s_(s) {}
    bool done() const { return i_ >= s_.size(); }
    char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    std::string_view rest() const { return s_.substr(i_); }
    bool lit(std::string_view w)
    {
        if (!startsWith(rest(), w))
            return false;
        i_ += w.size();
        return true;
    }
    bool ch(char c)
    {
        if (done() || s_[i_] != c)
            return false;
        ++i_;
        return true;
    }
    template <typename Pred>
    std::size_t run(Pred pred)
    {
        const std::size_t start = i_;
        while (i_ < s_.size() && pred(s_[i_]))
            ++i_;
        return i_ - start;
    }
    std::size_t digits() { return run(isDigit); }
    std::size_t hex() { return run(isHexDigit); }
    std::size_t spaces() { return run([](char c) { return c == ' '; }); }
    std::size_t blanks() { return run(isSpace); }
    std::size_t ident() { return isIdentStart(peek()) ? run(isIdent) : 0; }
    std::size_t nonSpace() { return run([](char c) { return !isSpace(c); }); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// A fixed set of short words, found by a hash of the word and a comparison
// with the one or few words in its place: a lookup costs about one pass
// over the word, however many the set holds.
template <std::size_t N>
class WordSet {
public:
    constexpr explicit WordSet(const std::string_view (&words)[N])
    {
        for (const std::string_view w : words) {
            std::size_t k = hashOf(w) & mask;
            while (!slots_[k].empty())
                k = (k + 1) & mask;
            slots_[k] = w;
        }
    }
    constexpr bool contains(std::string_view w) const
    {
        if (w.empty())
            return false;
        for (std::size_t k = hashOf(w) & mask; !slots_[k].empty(); k = (k + 1) & mask) {
            if (slots_[k] == w)
                return true;
        }
        return false;
    }

private:
    static constexpr std::size_t size = std::bit_ceil(4 * N);
    static constexpr std::size_t mask = size - 1;
    static constexpr std::size_t hashOf(std::string_view w)
    {
        std::uint32_t h = 2166136261u;
        for (const char c : w)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }
    std::array<std::string_view, size> slots_{};
};

// --- Line measures -------------------------------------------------------------------

inline std::size_t indentBytes(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    return i;
}

inline std::size_t indentColumns(std::string_view line)
{
    std::size_t columns = 0;
    for (const char c : line) {
        if (c == ' ')
            ++columns;
        else if (c == '\t')
            columns = (columns / 8 + 1) * 8;
        else
            break;
    }
    return columns;
}

inline std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The line without its indentation and trailing blanks.
inline std::string_view bodyOf(std::string_view line) { return trimRight(line.substr(indentBytes(line))); }

inline bool isBlankLine(std::string_view line) { return unicode::isBlank(line); }

inline std::string_view firstWord(std::string_view t)
{
    std::size_t i = 0;
    while (i < t.size() && !isSpace(t[i]))
        ++i;
    return t.substr(0, i);
}

// --- Shapes ---------------------------------------------------------------------------

enum class Kind : std::uint8_t {
    None, Diff, GitLog, Traceback, Trace, Diagnostic, Shell, Log, Listing, Table, Build, Test,
    Json, Yaml, Toml, Ini, Xml, Code,
};

// Diff headers: "diff --git", "index 1a2b3c4..5d6e7f8", "--- a/x", "+++ b/x",
// the mode, rename and binary lines, and hunk headers "@@ -1,5 +1,6 @@".
enum class DiffHeader : std::uint8_t { None, Start, Meta, Minus, Plus, Hunk };

// What a line is made of, as far as telling sentences from code goes.
struct WordCount {
    std::size_t tokens = 0, words = 0, symbols = 0, gaps = 0;
    bool lowercase = false;

    void add(const WordCount& o)
    {
        tokens += o.tokens;
        words += o.words;
        symbols += o.symbols;
        gaps += o.gaps;
        lowercase = lowercase || o.lowercase;
    }
};

WordCount countWords(std::string_view t);
// A sentence: mostly plain words, no code symbols, no columns.
bool isProse(std::string_view t);

bool parseHunk(std::string_view t, long* oldCount, long* newCount);
DiffHeader diffHeader(std::string_view t);
bool isCommitLine(std::string_view t);
bool isGitField(std::string_view t);
// Needs a digit (the hash); the structure finder skips lines without one.
bool isOnelineLog(std::string_view t);
bool isStatLine(std::string_view line);
bool isTracebackHeader(std::string_view t);
bool isTracebackChain(std::string_view t);
bool isPrompt(std::string_view t);
bool isCaretLine(std::string_view t);
// Needs one of { } [ ] " first; the structure finder reads only such lines.
bool isJsonLine(std::string_view t);
bool isSectionHeader(std::string_view t);
bool isAssignment(std::string_view t);
bool isCodeByStart(std::string_view t);
// Needs one of - * + > # or a digit first and a space in the line; the
// structure finder asks only such lines.
bool isMarkdownLine(std::string_view t);
// A branch of a tree drawn by tree, systemd or lsblk («├── src»,
// «│   └── a.c», «└─4125 lumeno»), not a terminal interface's tree line.
bool isTreeBranch(std::string_view t);

// Which characters a line holds, found in one pass: most recognisers need
// one of them, and a line without skips them.
enum Feature : std::uint32_t {
    Colon = 1 << 0, Digit = 1 << 1, Symbol = 1 << 2, Paren = 1 << 3, Bracket = 1 << 4, Pipe = 1 << 5,
    Caret = 1 << 6, High = 1 << 7, Prompt = 1 << 8, Angle = 1 << 9, Star = 1 << 10, Space = 1 << 11,
    Brace = 1 << 12, Dash = 1 << 13, Comma = 1 << 14,
};
// Symbol: one of { } < > = | \ ^ ~ $; Prompt: $ # % @; Angle: < >; Brace:
// { }; Bracket: [ ]; Paren: ( ); Space: a space or a tab; High: a byte
// beyond ASCII.
std::uint32_t featuresOf(std::string_view t);

// What a line shows on its own: the kind of a structured line, else None
// with *prose telling whether it reads as a sentence. `raw` is the line,
// `t` its body (bodyOf), not empty.
Kind structuredKind(std::string_view raw, std::string_view t, bool* prose);
// The same, with featuresOf(t) already known.
Kind structuredKind(std::string_view raw, std::string_view t, std::uint32_t features, bool* prose);

} // namespace lumeno::LineShapes
