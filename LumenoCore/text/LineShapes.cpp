#include "LumenoCore/text/LineShapes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumeno::LineShapes {

namespace {

// Classes of the ASCII characters, for telling words from code.
enum : std::uint8_t {
    LowerBit = 1, UpperBit = 2, SymbolBit = 4, SemicolonBit = 8, LeadBit = 16, TrailBit = 32, InnerBit = 64,
    SpaceBit = 128,
};

// Indexed by any byte: those from 0x80 on have no class, and are looked
// at as UTF-8 where they matter.
constexpr std::array<std::uint8_t, 256> wordClasses = [] {
    std::array<std::uint8_t, 256> c{};
    for (int k = 'a'; k <= 'z'; ++k)
        c[static_cast<std::size_t>(k)] = LowerBit;
    for (int k = 'A'; k <= 'Z'; ++k)
        c[static_cast<std::size_t>(k)] = UpperBit;
    for (const char k : std::string_view("{}<>=|\\^~$"))
        c[static_cast<unsigned char>(k)] |= SymbolBit;
    c[';'] |= SemicolonBit;
    for (const char k : std::string_view("(\"'[*_"))
        c[static_cast<unsigned char>(k)] |= LeadBit;
    for (const char k : std::string_view(")\"'].,;:!?*_"))
        c[static_cast<unsigned char>(k)] |= TrailBit;
    c['-'] |= InnerBit;
    c['\''] |= InnerBit;
    c[' '] = c['\t'] = SpaceBit;
    return c;
}();

inline std::uint8_t classOf(char c)
{
    return wordClasses[static_cast<unsigned char>(c)];
}

inline bool wordLetter(char32_t cp)
{
    return unicode::isLetter(cp) || cp == 0x2019 || cp == 0x2011 || (cp >= 0x300 && cp < 0x370);
}

// What a token other than a plain word holds.
struct OtherToken {
    std::size_t symbols = 0;
    bool word = false, lowercase = false;
};

// Counts the code symbols of a token that is not a plain word, and whether,
// stripped of wrapping punctuation, letters are left. `classes` holds the
// classes of all its characters, or'ed: the symbols are counted only where
// it has some.
OtherToken otherToken(std::string_view token, std::uint8_t classes)
{
    OtherToken o;
    for (std::size_t k = 0; (classes & (SymbolBit | SemicolonBit)) && k < token.size(); ++k) {
        const std::uint8_t c = classOf(token[k]);
        if ((c & SymbolBit) || ((c & SemicolonBit) && k + 1 < token.size()))
            ++o.symbols;
    }
    // strip wrapping punctuation and see whether a word is left
    while (!token.empty() && (classOf(token.front()) & LeadBit))
        token.remove_prefix(1);
    while (!token.empty() && (classOf(token.back()) & TrailBit))
        token.remove_suffix(1);
    bool word = !token.empty();
    for (std::size_t k = 0; word && k < token.size();) {
        const auto b = static_cast<unsigned char>(token[k]);
        if (b < 0x80) {
            const std::uint8_t c = wordClasses[b];
            o.lowercase = o.lowercase || (c & LowerBit);
            word = (c & (LowerBit | UpperBit)) || ((c & InnerBit) && k > 0);
            ++k;
            continue;
        }
        std::size_t length;
        const char32_t cp = unicode::decodeAt(token, k, &length);
        word = wordLetter(cp);
        o.lowercase = o.lowercase || unicode::isLowercase(cp);
        k += length;
    }
    o.word = word;
    return o;
}

// Counts the words of t. With Settle, stops at the first code symbol or the
// second column gap, where a line can no longer read as a sentence; the
// counts are then partial.
template <bool Settle>
WordCount scanWords(std::string_view t)
{
    std::size_t tokens = 0, words = 0, symbols = 0, gaps = 0;
    bool lowercase = false;
    const char* const s = t.data();
    const std::size_t n = t.size();
    // Where the trailing run of white space begins, and the trailing run of
    // lowercase letters: a scan for either that starts before it stops
    // within t, and needs no test for the end.
    std::size_t blankTail = n, lowerTail = n;
    while (blankTail > 0 && classOf(s[blankTail - 1]) == SpaceBit)
        --blankTail;
    while (lowerTail > 0 && classOf(s[lowerTail - 1]) == LowerBit)
        --lowerTail;
    std::size_t i = 0;
    while (i < blankTail) {
        // the gap before the token
        const std::size_t from = i;
        while (classOf(s[i]) == SpaceBit)
            ++i;
        const std::size_t gap = i - from;
        if (gap >= 2 && from > 0) {
            const char before = s[from - 1];
            if (before != '.' && before != '!' && before != '?' && before != ':') {
                ++gaps;
                if constexpr (Settle) {
                    if (gaps >= 2)
                        break;
                }
            }
        }
        ++tokens;
        // The common case, a plain word: letters, a capital perhaps first,
        // then a comma or a period perhaps.
        std::size_t end = i;
        std::uint8_t c = classOf(s[end]);
        if (c == UpperBit)
            c = ++end < n ? classOf(s[end]) : std::uint8_t{SpaceBit};
        const std::size_t lower = end;
        if (c == LowerBit) {
            if (end >= lowerTail) {
                end = n;
                c = SpaceBit;
            } else {
                do
                    c = classOf(s[++end]);
                while (c == LowerBit);
            }
        }
        if (end > i && c == SpaceBit) {
            // ends at white space or at the end of the line
            lowercase = lowercase || end > lower;
            ++words;
            // one blank before the next token is no gap: step over it
            i = end + 1 < blankTail && classOf(s[end + 1]) != SpaceBit ? end + 1 : end;
            continue;
        }
        if (s[end] == '`') {
            if (end == i) {
                // a code span counts as one word
                const std::size_t close = t.find('`', i + 1);
                if (close != std::string_view::npos) {
                    ++words;
                    i = close + 1;
                    while (i < n && classOf(s[i]) != SpaceBit)
                        ++i;
                    continue;
                }
            }
        } else if (static_cast<unsigned char>(s[end]) >= 0x80) {
            // Letters beyond ASCII (accents, other scripts) go on the word.
            bool lowerLetters = end > lower;
            while (end < n && static_cast<unsigned char>(s[end]) >= 0x80) {
                std::size_t length;
                const char32_t cp = unicode::decodeAt(t, end, &length);
                if (!wordLetter(cp))
                    break;
                lowerLetters = lowerLetters || lowercase || unicode::isLowercase(cp);
                end += length;
                while (end < n && classOf(s[end]) == LowerBit) {
                    lowerLetters = true;
                    ++end;
                }
            }
            if (end > i && (end == n || classOf(s[end]) == SpaceBit
                            || ((s[end] == ',' || s[end] == '.') && (end + 1 == n || classOf(s[end + 1]) == SpaceBit)))) {
                lowercase = lowercase || lowerLetters;
                ++words;
                i = end + (end < n && classOf(s[end]) != SpaceBit ? 1 : 0);
                continue;
            }
        } else if (end > i && (s[end] == ',' || s[end] == '.') && (end + 1 == n || classOf(s[end + 1]) == SpaceBit)) {
            lowercase = lowercase || end > lower;
            ++words;
            i = end + 2 < blankTail && classOf(s[end + 2]) != SpaceBit ? end + 2 : end + 1;
            continue;
        }
        end = i;
        std::uint8_t classes = 0;
        for (; end < n; ++end) {
            const std::uint8_t k = classOf(s[end]);
            if (k == SpaceBit)
                break;
            classes |= k;
        }
        const OtherToken o = otherToken(t.substr(i, end - i), classes);
        symbols += o.symbols;
        words += o.word;
        lowercase = lowercase || o.lowercase;
        if constexpr (Settle) {
            if (symbols > 0)
                break;
        }
        i = end;
    }
    return {tokens, words, symbols, gaps, lowercase};
}

} // namespace

WordCount countWords(std::string_view t)
{
    return scanWords<false>(t);
}

// --- What tools print ----------------------------------------------------------------



bool parseHunk(std::string_view t, long* oldCount, long* newCount)
{
    Scan s(t);
    if (!s.lit("@@ -") || !s.digits())
        return false;
    long o = 1, n = 1;
    const auto count = [&](long* into) {
        if (!s.ch(','))
            return true;
        std::string_view r = s.rest();
        const std::size_t d = s.digits();
        if (!d || d > 9)
            return false;
        *into = std::stol(std::string(r.substr(0, d)));
        return true;
    };
    if (!count(&o) || !s.lit(" +") || !s.digits() || !count(&n) || !s.lit(" @@"))
        return false;
    if (oldCount)
        *oldCount = o;
    if (newCount)
        *newCount = n;
    return true;
}

DiffHeader diffHeader(std::string_view t)
{
    if (t.empty())
        return DiffHeader::None;
    switch (t[0]) {
    case 'd':
        if (startsWith(t, "diff --git ") || startsWith(t, "diff --cc ") || startsWith(t, "diff --combined "))
            return DiffHeader::Start;
        if (startsWith(t, "diff -") && t.size() > 6 && isAlpha(t[6]))
            return DiffHeader::Start;
        if (startsWith(t, "deleted file mode ") || startsWith(t, "dissimilarity index "))
            return DiffHeader::Meta;
        return DiffHeader::None;
    case 'i': {
        Scan s(t);
        if (s.lit("index ") && s.hex() >= 7) {
            while (s.ch(','))
                s.hex();
            if (s.lit("..") && s.hex() >= 7)
                return DiffHeader::Meta;
        }
        return DiffHeader::None;
    }
    case 'I':
        return startsWith(t, "Index: ") ? DiffHeader::Start : DiffHeader::None;
    case 'n':
    case 'o':
    case 's':
    case 'r':
    case 'c':
    case 'B': {
        static constexpr std::string_view meta[] = {
            "new file mode ", "new mode ", "old mode ", "similarity index ", "rename from ", "rename to ",
            "copy from ", "copy to ", "Binary files "};
        for (const auto m : meta) {
            if (startsWith(t, m))
                return DiffHeader::Meta;
        }
        return DiffHeader::None;
    }
    case '-':
        return t.size() > 4 && startsWith(t, "--- ") && !isSpace(t[4]) ? DiffHeader::Minus : DiffHeader::None;
    case '+':
        return t.size() > 4 && startsWith(t, "+++ ") && !isSpace(t[4]) ? DiffHeader::Plus : DiffHeader::None;
    case '@':
        return parseHunk(t, nullptr, nullptr) ? DiffHeader::Hunk : DiffHeader::None;
    default:
        return DiffHeader::None;
    }
}

// "commit 1a2b3c4d…", optionally followed by its decorations.
bool isCommitLine(std::string_view t)
{
    Scan s(t);
    if (!s.lit("commit "))
        return false;
    const std::size_t h = s.hex();
    return h >= 7 && h <= 64 && (s.done() || s.peek() == ' ');
}

bool isGitField(std::string_view t)
{
    static constexpr std::string_view fields[] = {"Author: ", "AuthorDate: ", "Commit: ", "CommitDate: ",
                                                  "Merge: ", "Date:   ", "Date: "};
    for (const auto f : fields) {
        if (startsWith(t, f))
            return true;
    }
    return false;
}

// "1a2b3c4 Subject" of git log --oneline, with an optional graph in front.
bool isOnelineLog(std::string_view t)
{
    // A line that starts with neither the graph nor a hash is settled.
    if (t.empty() || !(isHexDigit(t[0]) || t[0] == '*' || t[0] == '|' || t[0] == ' ' || t[0] == '/' || t[0] == '\\'))
        return false;
    Scan s(t);
    while (s.ch('*') || s.ch('|') || s.ch(' ') || s.ch('/') || s.ch('\\'))
        ;
    const std::string_view hash = s.rest();
    const std::size_t h = s.hex();
    if (h < 7 || h > 12 || !s.ch(' ') || s.done())
        return false;
    return std::any_of(hash.begin(), hash.begin() + static_cast<std::ptrdiff_t>(h), isDigit);
}

// " path | 12 ++--", " path | Bin 0 -> 42 bytes", " 2 files changed, …".
bool isStatLine(std::string_view line)
{
    if (line.size() < 2 || line[0] != ' ')
        return false;
    // The first " | ", found by its bar, which few lines hold, where a
    // search for the whole would stop at every space.
    std::size_t bar = std::string_view::npos;
    for (std::size_t k = line.find('|', 1); k != std::string_view::npos; k = line.find('|', k + 1)) {
        if (line[k - 1] == ' ' && k + 1 < line.size() && line[k + 1] == ' ') {
            bar = k - 1;
            break;
        }
    }
    if (bar != std::string_view::npos && bar > 1) {
        Scan s(line.substr(bar + 3));
        s.spaces();
        if (s.lit("Bin "))
            return true;
        if (s.digits()) {
            if (s.done())
                return true;
            if (!s.ch(' '))
                return false;
            return s.run([](char c) { return c == '+' || c == '-'; }) > 0 && s.done();
        }
        return false;
    }
    Scan s(line);
    s.spaces();
    return s.digits() && (s.lit(" file changed") || s.lit(" files changed")) && (s.done() || s.peek() == ',');
}

// git status, which people paste as often as a diff.
bool isGitStatusLine(std::string_view raw, std::string_view t)
{
    static constexpr std::string_view heads[] = {
        "Changes to be committed:", "Changes not staged for commit:", "Untracked files:", "Unmerged paths:",
        "nothing to commit, working tree clean", "no changes added to commit (use \"git ", "(use \"git "};
    for (const auto h : heads) {
        if (startsWith(t, h))
            return true;
    }
    if (raw.empty() || raw[0] != '\t')
        return false;
    static constexpr std::string_view states[] = {"modified:", "new file:", "deleted:", "renamed:", "copied:",
                                                  "typechange:", "both modified:", "both added:", "deleted by us:",
                                                  "deleted by them:", "added by us:", "added by them:"};
    for (const auto st : states) {
        if (startsWith(t, st) && t.size() > st.size() + 1 && t[st.size()] == ' ')
            return true;
    }
    return false;
}

bool isTracebackHeader(std::string_view t) { return t == "Traceback (most recent call last):"; }

bool isTracebackChain(std::string_view t)
{
    return t == "During handling of the above exception, another exception occurred:"
           || t == "The above exception was the direct cause of the following exception:";
}

// '  File "x.py", line 3, in f'
bool isPythonFrame(std::string_view t)
{
    if (!startsWith(t, "File \""))
        return false;
    const std::size_t close = t.find("\", line ", 6);
    return close != std::string_view::npos && close + 8 < t.size() && isDigit(t[close + 8]);
}

// A qualified name directly followed by "(": "java.lang.Integer.parseInt(",
// "Probe.Program.Main(".
bool qualifiedCall(std::string_view r)
{
    Scan s(r);
    bool dotted = false;
    while (true) {
        if (!s.run([](char c) { return isIdent(c) || c == '<' || c == '>' || c == '`' || c == '[' || c == ']'; }))
            return false;
        if (s.ch('.') || s.ch('/')) {
            dotted = true;
            continue;
        }
        break;
    }
    return dotted && s.peek() == '(';
}

// Frames of Java, Kotlin, C# and JavaScript stack traces, indented:
// "at pkg.Class.method(File.java:3)", "at f (/x.js:2:41)", "at node:internal/x:28:49",
// "at Ns.Type.M() in /x.cs:line 21"; and "Caused by: …", "... 3 more".
bool isStackFrame(std::string_view raw, std::string_view t)
{
    if (startsWith(t, "Caused by: ") || startsWith(t, "Suppressed: "))
        return true;
    if (indentBytes(raw) == 0)
        return false;
    if (startsWith(t, "... ")) {
        Scan s(t.substr(4));
        return s.digits() && (s.lit(" more") || s.lit(" common frames omitted"));
    }
    if (!startsWith(t, "at "))
        return false;
    std::string_view r = t.substr(3);
    if (startsWith(r, "async "))
        r.remove_prefix(6);
    if (r.empty())
        return false;
    if (qualifiedCall(r))
        return true;
    const std::size_t paren = r.find(" (");
    if (paren != std::string_view::npos && r.back() == ')') {
        const std::string_view inner = r.substr(paren + 2);
        if (contains(inner, "<anonymous>") || contains(inner, "native"))
            return true;
        // "(/path/x.js:2:41)": ":" and digits before the ")"
        std::size_t k = inner.size() - 1;
        std::size_t d = 0;
        while (k > 0 && isDigit(inner[k - 1])) {
            --k;
            ++d;
        }
        return d > 0 && k > 0 && inner[k - 1] == ':';
    }
    // "at node:internal/main/run_main_module:28:49"
    if (contains(r, " "))
        return false;
    std::size_t k = r.size(), d = 0;
    while (k > 0 && isDigit(r[k - 1])) {
        --k;
        ++d;
    }
    return d > 0 && k > 0 && r[k - 1] == ':';
}

// "TypeError: …", "java.lang.NumberFormatException: …",
// "Exception in thread "main" …", "Unhandled exception. …".
bool isExceptionLine(std::string_view t)
{
    if (startsWith(t, "Exception in thread \"") || startsWith(t, "Unhandled exception. ")
        || startsWith(t, "Uncaught ") || startsWith(t, "Unhandled rejection "))
        return true;
    Scan s(t);
    std::size_t start = 0, end = 0;
    while (true) {
        const std::size_t before = t.size() - s.rest().size();
        if (!s.run([](char c) { return isIdent(c); }))
            return false;
        start = before;
        end = t.size() - s.rest().size();
        if (!s.ch('.'))
            break;
    }
    const std::string_view name = t.substr(start, end - start);
    if (!(endsWith(name, "Error") || endsWith(name, "Exception") || endsWith(name, "Throwable")
          || endsWith(name, "Panic") || endsWith(name, "Interrupt") || name == "Error"))
        return false;
    if (!isUpper(name[0]))
        return false;
    if (s.done())
        return true;
    if (!s.ch(':'))
        return false;
    if (s.done())
        return true;
    if (!s.ch(' '))
        return false;
    // The bare words "Error:" and "Exception:" also begin sentences.
    if (name == "Error" || name == "Exception") {
        const WordCount c = countWords(s.rest());
        return !(c.tokens >= 4 && c.lowercase && c.symbols == 0 && c.words * 4 >= c.tokens * 3);
    }
    return true;
}

bool isGoOrRustPanic(std::string_view raw, std::string_view t)
{
    if (startsWith(t, "panic: ") || startsWith(t, "fatal error: ") || startsWith(t, "created by ")
        || startsWith(t, "[signal ") || startsWith(t, "stack backtrace:") || startsWith(t, "note: run with `RUST_BACKTRACE"))
        return true;
    if (startsWith(t, "goroutine ")) {
        Scan s(t.substr(10));
        return s.digits() && s.lit(" [");
    }
    if (startsWith(t, "thread '") && contains(t, "' panicked at "))
        return true;
    if (startsWith(t, "exit status ")) {
        Scan s(t.substr(12));
        return s.digits() && s.done();
    }
    // "\t/home/x/main.go:9 +0x1d"
    if (!raw.empty() && raw[0] == '\t') {
        const std::size_t go = t.find(".go:");
        if (go != std::string_view::npos && go + 4 < t.size() && isDigit(t[go + 4]))
            return true;
    }
    return false;
}

// A token that names a file: holds a "." or a "/" (or "\"), and no space.
bool looksLikePath(std::string_view p)
{
    if (p.empty() || p.size() > 400)
        return false;
    bool marked = false;
    for (const char c : p) {
        if (isSpace(c) || c == '"' || c == '\'' || c == '(' || c == ')' || c == ',' || c == '=')
            return false;
        marked = marked || c == '.' || c == '/' || c == '\\';
    }
    if (!marked)
        return p == "Makefile" || p == "makefile" || p == "Dockerfile" || p == "CMakeLists";
    return !startsWith(p, "http") || !contains(p, "://");
}

// Compiler, interpreter and linter diagnostics: "bad.c:6:13: warning: …",
// "x.py:2:1: F401 …", "/x/err.js:2", "src/a.ts(3,5): error TS2322: …",
// "bad.c: In function ‘f’:", "In file included from a.h:3,",
// "error[E0308]: …", " --> src/main.rs:2:5", "  = note: …", "   2:7  error  …".
bool isDiagnostic(std::string_view raw, std::string_view t)
{
    switch (t[0]) {
    case 'I':
        if (startsWith(t, "In file included from "))
            return true;
        break;
    case '-':
        if (startsWith(t, "--> "))
            return true;
        break;
    case ':':
        return startsWith(t, "::: ");
    case '=':
        return startsWith(t, "= note: ") || startsWith(t, "= help: ") || startsWith(t, "= warning: ");
    default:
        break;
    }
    static constexpr std::string_view levels[] = {"error", "warning", "note", "help"};
    for (const auto level : levels) {
        if (t[0] != level[0])
            continue;
        if (!startsWith(t, level) || indentBytes(raw) != 0)
            continue;
        Scan s(t.substr(level.size()));
        if (s.ch('[')) {
            s.run([](char c) { return isIdent(c); });
            if (!s.ch(']'))
                break;
        }
        if (s.lit(": "))
            return true;
    }
    // ESLint's "✖ 3 problems (2 errors, 1 warning)"
    if (startsWith(t, "\xE2\x9C\x96 ") && (contains(t, " problem") || contains(t, " error")))
        return true;
    // ESLint's "   2:7   error  message  rule"
    {
        Scan s(t);
        if (indentBytes(raw) > 0 && s.digits() && s.ch(':') && s.digits() && s.blanks() >= 1
            && (s.lit("error") || s.lit("warning")) && s.blanks() >= 1)
            return true;
    }
    // "from a.h:3," under "In file included from"
    if (startsWith(t, "from ") && indentBytes(raw) > 0) {
        const std::string_view r = t.substr(5);
        const std::size_t colon = r.rfind(':');
        if (colon != std::string_view::npos && looksLikePath(r.substr(0, colon)))
            return true;
    }
    // path:line[:col]: …, path:line[:col] alone, path(line[,col]): …
    std::size_t end = 0;
    while (end < t.size() && !isSpace(t[end]) && t[end] != ':' && t[end] != '(')
        ++end;
    // The path must run up to a ":" or a "(": a word that a blank ends, as
    // in most lines, is settled before its bytes are read again.
    if (end == 0 || end == t.size() || isSpace(t[end]))
        return false;
    // What follows the path is looked at first: it settles most lines
    // before the path is read again.
    const auto located = [&] {
        Scan s(t.substr(end));
        if (s.ch('(')) {
            if (!s.digits())
                return false;
            if (s.ch(','))
                s.digits();
            return s.lit("): ");
        }
        if (!s.ch(':'))
            return false;
        if (s.ch(' ')) // "bad.c: In function ‘main’:"
            return (s.lit("In ") || s.lit("At ")) && t.back() == ':';
        if (!s.digits())
            return false;
        if (s.done())
            return true;
        if (s.ch(':')) {
            if (s.done() || s.ch(' '))
                return true;
            if (!s.digits())
                return false;
            return s.done() || s.ch(':') || s.ch(' ') || s.ch(',');
        }
        return s.ch(',') && s.done();
    };
    return located() && looksLikePath(t.substr(0, end));
}

// The source gutter of compiler messages: "    6 |   code", "      |   ^~~~",
// "  +++ |+#include <ctype.h>", "2 |     let x", "  |".
bool isGutterLine(std::string_view t)
{
    Scan s(t);
    s.digits();
    s.spaces();
    if (s.lit("+++ |"))
        return true;
    if (!s.ch('|'))
        return false;
    return s.done() || s.peek() == ' ' || s.peek() == '+' || s.peek() == '-';
}

// A caret line pointing under the line above: "      ^~~~~", "   ^^^^", and
// the hint lines of Python's difflib: "?        ^".
bool isCaretLine(std::string_view t)
{
    if (t.size() > 2 && t[0] == '?' && t[1] == ' ')
        t.remove_prefix(2);
    bool caret = false;
    for (const char c : t) {
        if (c == '^')
            caret = true;
        else if (!(isSpace(c) || c == '~' || c == '-' || c == '|' || c == '+'))
            return false;
    }
    return caret;
}

// Shell and REPL prompts: "ada@desk:~/src$ make", "[ada@desk src]$ ls",
// "$ git status", "❯ npm test", "PS C:\src> dir", ">>> x = 1", "mysql> …".
bool isPrompt(std::string_view t)
{
    if (t.size() < 2)
        return false;
    const auto command = [](std::string_view r) {
        return !r.empty() && !isSpace(r[0]) && (isLower(r[0]) || r[0] == '.' || r[0] == '/' || r[0] == '~'
                                                || r[0] == '_' || r[0] == '"' || r[0] == '\'' || r[0] == '['
                                                || r[0] == '(' || r[0] == '$' || isDigit(r[0]));
    };
    if ((t[0] == '$' || t[0] == '%') && t[1] == ' ')
        return command(t.substr(2));
    static constexpr std::string_view glyphs[] = {"\xE2\x9D\xAF ", "\xE2\x9E\x9C ", "\xCE\xBB "}; // ❯ ➜ λ
    for (const auto g : glyphs) {
        if (startsWith(t, g))
            return true;
    }
    static constexpr std::string_view repls[] = {">>> ", "... ", "mysql> ", "sqlite> ", "irb(", "In [", "redis "};
    for (const auto r : repls) {
        if (startsWith(t, r))
            return r != "... " && (r != "In [" || contains(t, "]: ")) && (r != "irb(" || contains(t, "> "));
    }
    if (startsWith(t, "PS ") && t.size() > 5 && isAlpha(t[3]) && t[4] == ':' && contains(t, "> "))
        return true;
    Scan s(t);
    if (s.ch('(')) { // a virtual environment's name
        s.run([](char c) { return c != ')' && c != ' '; });
        if (!s.lit(") "))
            return false;
    }
    const bool bracket = s.ch('[');
    const auto name = [](char c) { return isIdent(c) || c == '.' || c == '-'; };
    if (!s.run(name) || !s.ch('@') || !s.run(name))
        return false;
    // ":~/path$ ", " ~/path$ ", " path]$ "
    if (!(s.ch(':') || s.ch(' ')))
        return false;
    s.run([](char c) { return c != '$' && c != '#' && c != '%' && c != '>' && c != ']'; });
    if (bracket && !s.ch(']'))
        return false;
    return (s.ch('$') || s.ch('#') || s.ch('%') || s.ch('>')) && (s.done() || s.ch(' '));
}

// What a prompt led by an ASCII letter must hold, told from featuresOf(t):
// the user@host forms hold "@", the REPL and PowerShell forms ">" or "[",
// psql's "#" or ">"; only the redis prompt may hold none of them. Cheaper
// than isPrompt and isDatabasePrompt, and false where both are.
bool mayBeLetterLedPrompt(std::string_view t, std::uint32_t f)
{
    return (f & (Prompt | Angle | Bracket)) != 0 || startsWith(t, "redis ");
}

// A psql prompt "dbname=# " or "dbname=> ".
bool isDatabasePrompt(std::string_view t)
{
    Scan s(t);
    if (!s.ident())
        return false;
    return (s.ch('=') || s.ch('-') || s.ch('(')) && (s.lit("# ") || s.lit("> "));
}

bool isMonth(std::string_view m)
{
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr WordSet set(months);
    return set.contains(m);
}

bool isLevelWord(std::string_view w)
{
    static constexpr std::string_view levels[] = {"TRACE", "DEBUG", "INFO", "NOTICE", "WARN", "WARNING", "ERROR",
                                                  "ERR", "FATAL", "CRITICAL", "CRIT", "SEVERE", "PANIC", "ALERT"};
    static constexpr WordSet set(levels);
    return set.contains(w);
}

// Log lines, led by a timestamp or a level: "2026-12-12 22:30:41,385 INFO …",
// "Dec 12 09:14:02 desk sshd[20431]: …", "[12873.114022] usb …",
// "12:00:01 WARN …", "[ERROR] …", "INFO:root:…", "E1212 09:14:02.123 …".
bool isLogLine(std::string_view t)
{
    Scan s(t);
    s.ch('[');
    // ISO and slashed dates
    {
        Scan d = s;
        if (d.digits() == 4 && (d.ch('-') || d.ch('/')) && d.digits() == 2 && (d.ch('-') || d.ch('/'))
            && d.digits() == 2 && (d.ch('T') || d.ch(' ') || d.ch('_')) && d.digits() == 2 && d.ch(':')
            && d.digits() == 2)
            return true;
    }
    // times
    {
        Scan d = s;
        const std::size_t h = d.digits();
        if ((h == 1 || h == 2) && d.ch(':') && d.digits() == 2 && d.ch(':') && d.digits() == 2)
            return d.done() || d.peek() == ' ' || d.peek() == '.' || d.peek() == ',' || d.peek() == ']';
    }
    // syslog: "Dec 12 09:14:02"
    if (t.size() > 15 && isMonth(t.substr(0, 3)) && t[3] == ' ') {
        Scan d(t.substr(4));
        d.spaces();
        if (d.digits() && d.ch(' ') && d.digits() == 2 && d.ch(':') && d.digits() == 2 && d.ch(':') && d.digits() == 2)
            return true;
    }
    // dmesg: "[12873.114022] "
    {
        Scan d = s;
        d.spaces();
        if (t[0] == '[' && d.digits() && d.ch('.') && d.digits() && d.ch(']'))
            return true;
    }
    // glog: "E1212 09:14:02.123456"
    if (t.size() > 14 && (t[0] == 'I' || t[0] == 'W' || t[0] == 'E' || t[0] == 'F')) {
        Scan d(t.substr(1));
        if (d.digits() == 4 && d.ch(' ') && d.digits() == 2 && d.ch(':'))
            return true;
    }
    // a level word: "[ERROR] ", "INFO: ", "WARN  ", "INFO:root:"
    std::size_t w = t[0] == '[' ? 1 : 0;
    std::size_t e = w;
    while (e < t.size() && isUpper(t[e]))
        ++e;
    if (e > w && isLevelWord(t.substr(w, e - w)) && e < t.size()) {
        const char next = t[e];
        if (w == 1)
            return next == ']';
        return next == ':' || next == ' ' || next == '|';
    }
    if (startsWith(t, "npm ERR! ") || startsWith(t, "npm WARN ") || startsWith(t, "npm notice "))
        return true;
    return false;
}

// ls -l: "-rw-r--r-- 1 ada ada 0 Nov  2 10:15 Makefile", "total 12".
bool isListingLine(std::string_view t)
{
    if (startsWith(t, "total ")) {
        Scan s(t.substr(6));
        if (s.digits()) {
            s.ch('.');
            s.digits();
            s.run([](char c) { return c == 'K' || c == 'M' || c == 'G' || c == 'T'; });
            return s.done();
        }
        return false;
    }
    if (t.size() < 13 || std::string_view("-dlcbpsD").find(t[0]) == std::string_view::npos)
        return false;
    for (std::size_t i = 1; i < 10; ++i) {
        if (std::string_view("-rwxsStTlL").find(t[i]) == std::string_view::npos)
            return false;
    }
    Scan s(t.substr(10));
    s.ch('.') || s.ch('+') || s.ch('@');
    return s.blanks() && s.digits() && s.blanks();
}

// HTTP as curl -v and friends show it: "> GET /x HTTP/1.1", "< HTTP/1.1 200 OK",
// "> Host: example.org", "* Connected to …".
bool isHttpLine(std::string_view t)
{
    if (t == ">" || t == "<")
        return true;
    std::string_view r = t;
    if (startsWith(t, "> ") || startsWith(t, "< "))
        r = t.substr(2);
    if (startsWith(r, "HTTP/1") || startsWith(r, "HTTP/2"))
        return true;
    static constexpr std::string_view methods[] = {"GET ", "POST ", "PUT ", "DELETE ", "HEAD ", "PATCH ", "OPTIONS "};
    for (const auto m : methods) {
        if (startsWith(r, m) && contains(r, " HTTP/"))
            return true;
    }
    if (startsWith(t, "* ")) {
        Scan s(t.substr(2));
        s.spaces();
        static constexpr std::string_view notes[] = {
            "Trying ", "Connected to ", "Connection #", "Closing connection", "ALPN", "TLSv", "SSL ",
            "Server certificate", "using HTTP", "Request completely sent", "Established ", "CAfile:", "CApath:",
            "subject:", "start date:", "expire date:", "issuer:", "Host ", "Mark bundle", "Uses proxy",
            "Re-using existing connection", "old SSL session"};
        for (const auto note : notes) {
            if (s.lit(note))
                return true;
        }
        return false;
    }
    if (r.size() == t.size())
        return false;
    // a header: "Name: value"
    Scan s(r);
    return s.run([](char c) { return isIdent(c) || c == '-'; }) && s.lit(": ");
}

// SQL, whose clauses start lines in capitals: "SELECT a,", "LEFT JOIN b ON …".
bool isSqlLine(std::string_view t)
{
    static constexpr std::string_view clauses[] = {
        "SELECT ", "FROM ", "WHERE ", "LEFT JOIN ", "RIGHT JOIN ", "INNER JOIN ", "JOIN ", "GROUP BY ", "ORDER BY ",
        "HAVING ", "LIMIT ", "INSERT INTO ", "VALUES ", "UPDATE ", "SET ", "DELETE FROM ", "CREATE TABLE ",
        "CREATE INDEX ", "ALTER TABLE ", "DROP TABLE ", "UNION ", "WITH ", "RETURNING ", "BEGIN;", "COMMIT;"};
    for (const auto c : clauses) {
        if (t.empty() || t[0] != c[0])
            continue; // every clause starts with a letter
        if (startsWith(t, c) || t == trimRight(c))
            return true;
    }
    return t == "SELECT" || t == "FROM" || t == "WHERE";
}

bool isTreeBranch(std::string_view t)
{
    static constexpr std::string_view vertical = "\xE2\x94\x82";   // │
    static constexpr std::string_view tee = "\xE2\x94\x9C";        // ├
    static constexpr std::string_view corner = "\xE2\x94\x94";     // └
    static constexpr std::string_view horizontal = "\xE2\x94\x80"; // ─
    while (true) {
        if (startsWith(t, vertical))
            t.remove_prefix(vertical.size());
        else if (!t.empty() && (t[0] == ' ' || t[0] == '\t'))
            t.remove_prefix(1);
        else
            break;
    }
    if (!(startsWith(t, tee) || startsWith(t, corner)))
        return false;
    t.remove_prefix(3);
    std::size_t strokes = 0;
    while (startsWith(t, horizontal)) {
        t.remove_prefix(3);
        ++strokes;
    }
    // "├── name", or "├─name"; a table's rule line goes on with box characters.
    const auto isBox = [](std::string_view r) {
        return r.size() >= 3 && static_cast<unsigned char>(r[0]) == 0xE2
               && (static_cast<unsigned char>(r[1]) == 0x94 || static_cast<unsigned char>(r[1]) == 0x95);
    };
    if (strokes >= 2 && startsWith(t, " "))
        t.remove_prefix(1);
    else if (strokes != 1)
        return false;
    return !t.empty() && t[0] != ' ' && t[0] != '\t' && !isBox(t);
}

// A command as people type it, without a prompt: "sudo systemctl stop x",
// "git pull --rebase", "npm install": a program's name first, and none of the
// small words a sentence holds ("make sure the file exists" is prose).
// `first` is firstWord(t).
bool isCommandLine(std::string_view t, std::string_view first)
{
    static constexpr std::string_view programs[] = {
        "sudo", "apt", "apt-get", "dpkg", "systemctl", "journalctl", "git", "npm", "npx", "yarn", "pnpm", "pip",
        "pip3", "python", "python3", "node", "cargo", "rustc", "go", "make", "cmake", "ninja", "gcc", "g++", "clang",
        "docker", "podman", "kubectl", "helm", "terraform", "curl", "wget", "ssh", "scp", "rsync", "tar", "chmod",
        "chown", "mkdir", "rm", "cp", "mv", "ln", "cd", "ls", "cat", "grep", "find", "sed", "awk", "export",
        "source", "brew", "dnf", "yum", "pacman", "snap", "flatpak", "lumeno", "ctest", "pytest", "tmux", "xclip",
        "wl-copy", "wl-paste", "gsettings", "swaymsg", "unzip", "zip", "touch", "chgrp", "kill", "pkill", "env"};
    static constexpr WordSet programSet(programs);
    if (first.size() == t.size())
        return false; // a program alone reads as a word
    if (!programSet.contains(first))
        return false;
    const char last = t.back();
    if (last == '.' || last == ',' || last == ';' || last == ':' || last == '!' || last == '?')
        return false;
    static constexpr std::string_view small[] = {"the", "a", "an", "to", "of", "and", "is", "are", "that", "which",
                                                 "with", "for", "you", "your", "it", "this", "we", "sure", "when"};
    static constexpr WordSet smallSet(small);
    for (std::string_view rest = t.substr(first.size()); !rest.empty();) {
        while (!rest.empty() && isSpace(rest[0]))
            rest.remove_prefix(1);
        const std::string_view word = firstWord(rest);
        if (smallSet.contains(word))
            return false;
        rest.remove_prefix(word.size());
    }
    return true;
}

// "usage: git [-v | --version] …", "Usage: lumeno [COMMAND]".
bool isUsageLine(std::string_view t)
{
    return (startsWith(t, "usage: ") || startsWith(t, "Usage: ")) && t.size() > 7 && !isSpace(t[7]);
}

// Build tools: "[ 12%] Building …", "[3/144] Linking …", "make[2]: …",
// "ninja: …", "-- Configuring done", cargo's "   Compiling x v0.1.0".
bool isBuildLine(std::string_view raw, std::string_view t)
{
    Scan s(t);
    if (s.ch('[')) {
        s.spaces();
        if (s.digits() && (s.lit("%] ") || (s.ch('/') && s.digits() && s.lit("] "))))
            return true;
        return false;
    }
    if (startsWith(t, "make: ") || startsWith(t, "make[") || startsWith(t, "ninja: ") || startsWith(t, "CMake Error")
        || startsWith(t, "CMake Warning") || startsWith(t, "collect2: ") || startsWith(t, "/usr/bin/ld: "))
        return true;
    if (startsWith(t, "-- ") && t.size() > 3 && isUpper(t[3]) && indentBytes(raw) == 0)
        return true;
    if (indentBytes(raw) >= 2) {
        static constexpr std::string_view verbs[] = {"Compiling ", "Checking ", "Finished ", "Running ", "Downloaded ",
                                                     "Downloading ", "Updating ", "Fresh ", "Documenting ",
                                                     "Installing ", "Installed ", "Locking ", "Adding ",
                                                     "Blocking ", "Doc-tests "};
        for (const auto v : verbs) {
            if (startsWith(t, v))
                return contains(t, " v") || contains(t, "(") || contains(t, "`") || contains(t, " in ");
        }
    }
    return false;
}

// Whether t holds "::": a search for its ":", which few lines hold, where a
// search for the pair steps over every byte.
bool holdsDoubleColon(std::string_view t)
{
    for (std::size_t k = t.find(':'); k != std::string_view::npos && k + 1 < t.size(); k = t.find(':', k + 1)) {
        if (t[k + 1] == ':')
            return true;
    }
    return false;
}

// Whether t holds one of pytest's results after a blank (" PASSED", …): one
// pass over its blanks, not one search of the line for each result.
bool holdsResultMark(std::string_view t)
{
    static constexpr std::string_view marks[] = {"PASSED", "FAILED", "ERROR", "SKIPPED", "XFAIL", "XPASS"};
    for (std::size_t k = t.find(' '); k != std::string_view::npos; k = t.find(' ', k + 1)) {
        const std::string_view r = t.substr(k + 1);
        if (r.empty() || !isUpper(r[0]))
            continue;
        for (const auto m : marks) {
            if (startsWith(r, m))
                return true;
        }
    }
    return false;
}

// Test runners: pytest, unittest, go test, cargo test, jest; `f` is
// featuresOf(t), `first` firstWord(t).
bool isTestLine(std::string_view t, std::uint32_t f, std::string_view first)
{
    // "===== test session starts =====", "_____ test_x _____", "---- Captured ----"
    if (t.size() >= 9 && (t[0] == '=' || t[0] == '_' || t[0] == '-') && t.back() == t[0]) {
        std::size_t a = 0, b = t.size();
        while (a < t.size() && t[a] == t[0])
            ++a;
        while (b > a && t[b - 1] == t[0])
            --b;
        if (a >= 3 && t.size() - b >= 3 && a < b && t[a] == ' ' && t[b - 1] == ' ')
            return true;
    }
    if ((f & Colon) && holdsDoubleColon(t)) {
        if (holdsResultMark(t))
            return true;
        static constexpr std::string_view heads[] = {"PASSED ", "FAILED ", "ERROR ", "SKIPPED "};
        for (const auto h : heads) {
            if (startsWith(t, h))
                return true;
        }
    }
    // "test_calc.py ..F   [100%]"
    {
        const std::string_view w = first;
        if (w.size() < t.size() && (endsWith(w, ".py") || endsWith(w, ".js") || endsWith(w, ".ts"))) {
            Scan s(t.substr(w.size() + 1));
            if (s.run([](char c) { return std::string_view(".FEsxX").find(c) != std::string_view::npos; })) {
                s.spaces();
                if (s.done() || s.ch('['))
                    return true;
            }
        }
    }
    if ((startsWith(t, "E   ") || startsWith(t, ">   ")) && t.size() > 4)
        return true;
    if (!(t[0] == 'c' || t[0] == 'p' || t[0] == 'r' || t[0] == '=' || t[0] == '-' || t[0] == 'R' || t[0] == 'T'
          || t[0] == 'S' || t[0] == 't' || t[0] == 'o' || t[0] == 'F' || t[0] == 'P'))
        return false;
    // The heads that begin with t's first character; none is the start of
    // another.
    static constexpr std::string_view heads[] = {
        "collected ", "cachedir: ", "configfile: ", "platform linux -- ", "platform darwin -- ", "platform win32 -- ",
        "plugins: ", "rootdir: ", "running ", "=== RUN ", "=== PAUSE ", "=== CONT ", "--- PASS: ", "--- FAIL: ",
        "--- SKIP: ", "test result: ", "Ran ", "Test Suites: ", "Snapshots: "};
    std::pair<std::size_t, std::size_t> range{0, 0}; // [first, last) of heads
    switch (t[0]) {
    case 'c': range = {0, 3}; break;
    case 'p': range = {3, 7}; break;
    case 'r': range = {7, 9}; break;
    case '=': range = {9, 12}; break;
    case '-': range = {12, 15}; break;
    case 't': range = {15, 16}; break;
    case 'R': range = {16, 17}; break;
    case 'T': range = {17, 18}; break;
    case 'S': range = {18, 19}; break;
    default: break;
    }
    for (std::size_t k = range.first; k < range.second; ++k) {
        const std::string_view h = heads[k];
        if (startsWith(t, h)) {
            if (h == "collected ")
                return contains(t, " item");
            if (h == "running ")
                return endsWith(t, " test") || endsWith(t, " tests");
            if (h == "Ran ")
                return contains(t, " test") && contains(t, " in ");
            return true;
        }
    }
    if (startsWith(t, "test ") && (endsWith(t, " ... ok") || endsWith(t, " ... FAILED") || endsWith(t, " ... ignored")))
        return true;
    if (startsWith(t, "ok  ") || startsWith(t, "FAIL\t") || startsWith(t, "ok\t") || t == "PASS" || t == "FAIL")
        return true;
    if (startsWith(t, "Tests:") && contains(t, " total"))
        return true;
    return false;
}

// JSON as pretty printers lay it out: "{", "],", "\"key\": value", "\"item\",".
bool isJsonLine(std::string_view t)
{
    if (t == "{" || t == "[" || t == "}" || t == "]" || t == "}," || t == "]," || t == "{}" || t == "[]"
        || t == "{}," || t == "[],")
        return true;
    if (t.empty() || t[0] != '"')
        return false;
    // a quoted string, then ":" or "," or the end
    std::size_t i = 1;
    while (i < t.size() && t[i] != '"') {
        if (t[i] == '\\')
            ++i;
        ++i;
    }
    if (i >= t.size())
        return false;
    Scan s(t.substr(i + 1));
    s.spaces();
    if (s.done())
        return true;
    if (s.ch(','))
        return s.done();
    return s.ch(':');
}

bool isXmlLine(std::string_view t)
{
    if (t.size() < 3 || t[0] != '<')
        return false;
    if (startsWith(t, "<!--") || startsWith(t, "<?xml") || startsWith(t, "<!DOCTYPE") || startsWith(t, "<![CDATA["))
        return true;
    std::size_t i = t[1] == '/' ? 2 : 1;
    if (i >= t.size() || !isAlpha(t[i]))
        return false;
    while (i < t.size() && (isIdent(t[i]) || t[i] == ':' || t[i] == '-' || t[i] == '.'))
        ++i;
    // A tag that ends the line or is closed on it: "<command> [<args>]" in
    // a usage line is no element.
    return i < t.size() && (t[i] == '>' || t[i] == ' ' || t[i] == '/')
           && (t.back() == '>' || contains(t, "</"));
}

// "[section]", "[[array.of.tables]]".
bool isSectionHeader(std::string_view t)
{
    if (t.size() < 3 || t[0] != '[' || t.back() != ']')
        return false;
    const std::string_view inner = t.substr(t[1] == '[' ? 2 : 1, t.size() - (t[1] == '[' ? 4 : 2));
    if (inner.empty() || isSpace(inner.front()) || isSpace(inner.back()))
        return false;
    for (const char c : inner) {
        if (!(isIdent(c) || c == '.' || c == '-' || c == ' ' || c == '"' || c == '/' || c == ':'))
            return false;
    }
    return true;
}

// "key = value", "x += 1", "self.path = path", "a, b = f()", "PORT=8080".
bool isAssignment(std::string_view t)
{
    Scan s(t);
    const auto target = [&] {
        if (!s.ident())
            return false;
        while (true) {
            if (s.ch('.') || s.lit("->") || s.lit("::")) {
                if (!s.ident())
                    return false;
                continue;
            }
            if (s.ch('[')) {
                s.run([](char c) { return c != ']'; });
                if (!s.ch(']'))
                    return false;
                continue;
            }
            return true;
        }
    };
    if (!target())
        return false;
    while (true) {
        Scan save = s;
        s.spaces();
        if (s.ch(',')) {
            s.spaces();
            if (!target())
                return false;
            continue;
        }
        s = save;
        break;
    }
    // a type annotation: "x: int = 1"
    {
        Scan save = s;
        if (s.ch(':') && s.ch(' ') && s.ident()) {
            s.run([](char c) { return isIdent(c) || c == '[' || c == ']' || c == '.' || c == '|' || c == ' '; });
        } else {
            s = save;
        }
    }
    const bool spaced = s.spaces() > 0;
    s.run([](char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '&' || c == '|'
                              || c == '^' || c == '?' || c == ':' || c == '<' || c == '>' || c == '.'; });
    if (!s.ch('=') || s.peek() == '=' || s.peek() == '>')
        return false;
    const std::size_t after = s.spaces();
    if (s.done())
        return false;
    if (spaced)
        return after > 0; // "x = y", with spaces on both sides
    // "PORT=8080", "ExecStart=/usr/bin/x daemon"; not "strict=True from there
    // and keep …", a sentence that begins with a setting.
    std::string_view rest = s.rest();
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return true;
    const WordCount c = countWords(rest.substr(space));
    return !(c.tokens >= 4 && c.words * 4 >= c.tokens * 3);
}

// "foo(x)", "os.Exit(2)", "fmt.Println(\"a\");", "main.lookup(...)"
bool isCallStatement(std::string_view t)
{
    Scan s(t);
    if (s.lit("await ") || s.lit("new ") || s.lit("go ") || s.lit("defer "))
        s.spaces();
    if (!s.ident())
        return false;
    while (s.ch('.') || s.lit("::") || s.lit("->")) {
        if (!s.ident())
            return false;
    }
    s.ch('!'); // a Rust macro
    if (!s.ch('('))
        return false;
    std::string_view r = trimRight(t);
    while (!r.empty() && (r.back() == ';' || r.back() == ','))
        r.remove_suffix(1);
    return !r.empty() && r.back() == ')';
}

bool isKeywordLine(std::string_view t)
{
    // Every keyword is in lowercase letters, none longer than eight: the
    // first word is the lowercase letters that begin t, then only ";", ":"
    // or "{" up to a blank or the end.
    if (t.empty() || !isLower(t[0]))
        return false;
    static constexpr std::string_view keywords[] = {
        "return", "break", "continue", "pass", "raise", "throw", "yield", "await", "goto", "delete", "echo",
        "printf", "export", "local", "readonly", "unset", "source", "exit", "do", "done", "fi", "esac", "then",
        "else", "end", "endif", "elif", "defer", "let", "var", "const", "assert", "del", "global", "nonlocal"};
    std::size_t k = 1;
    while (k < t.size() && k <= 8 && isLower(t[k]))
        ++k;
    const std::string_view core = t.substr(0, k);
    for (; k < t.size() && !isSpace(t[k]); ++k) {
        if (!(t[k] == ';' || t[k] == ':' || t[k] == '{'))
            return false;
    }
    static constexpr WordSet set(keywords);
    return set.contains(core);
}

// Lines whose first words only code writes: "#include <x>", "import os",
// "from a import b", "package main", "def f(", "func (s *S) f(", "fn main(",
// "const x = …", "class A:", "@Override".
bool isCodeByStart(std::string_view t)
{
    if (t.empty())
        return false;
    if (t[0] == '#') {
        static constexpr std::string_view directives[] = {"#include", "#define", "#ifdef", "#ifndef", "#endif",
                                                          "#if ", "#else", "#elif", "#pragma", "#import", "#undef",
                                                          "#!/"};
        for (const auto d : directives) {
            if (startsWith(t, d))
                return true;
        }
        return false;
    }
    if (t[0] == '@') {
        Scan s(t.substr(1));
        if (!s.ident())
            return false;
        while (s.ch('.') && s.ident())
            ;
        if (s.ch('(')) {
            return t.back() == ')';
        }
        return s.done();
    }
    // Every word below begins with one of these lowercase letters.
    switch (t[0]) {
    case 'i': case 'f': case 'p': case 'u': case 'n': case 'm': case 'd': case 'c': case 'l': case 'v': case 'e':
        break;
    default:
        return false;
    }
    Scan s(t);
    const std::size_t wordLength = s.ident();
    const std::string_view word = t.substr(0, wordLength);
    const bool space = s.ch(' ');
    if (word == "import" && space) {
        if (s.ch('{') || s.ch('*') || s.ch('(') || s.ch('"') || s.ch('\''))
            return true;
        if (!s.ident())
            return false;
        while (s.ch('.') && (s.ident() || s.ch('*')))
            ;
        return s.done() || s.ch(';') || s.lit(" as ") || s.ch(',') || s.lit(" from ");
    }
    if (word == "from" && space) {
        s.run([](char c) { return isIdent(c) || c == '.'; });
        return s.lit(" import ");
    }
    if ((word == "package" || word == "using" || word == "use" || word == "namespace" || word == "module") && space) {
        s.run([](char c) { return isIdent(c) || c == '.' || c == ':' || c == '{' || c == '}' || c == ',' || c == '*'; });
        return s.done() || s.ch(';') || s.lit(" {") || s.lit(" =");
    }
    if ((word == "def" || word == "fn" || word == "func" || word == "function") && (space || s.peek() == '(')) {
        if (word == "func" && s.peek() == '(')
            return true;
        s.ch('*');
        s.spaces();
        return s.ident() && (s.peek() == '(' || s.peek() == '<' || s.peek() == '[');
    }
    if (word == "class" && space) {
        if (!s.ident())
            return false;
        return s.done() || s.ch(':') || s.ch('(') || s.lit(" {") || s.ch('<') || s.lit(" extends ")
               || s.lit(" implements ") || s.lit(" :");
    }
    if ((word == "const" || word == "let" || word == "var") && space) {
        s.lit("mut ");
        if (!(s.ident() || s.ch('{') || s.ch('[')))
            return false;
        s.run([](char c) { return isIdent(c) || c == ',' || c == ' ' || c == '}' || c == ']' || c == ':'; });
        return s.ch('=') || s.ch(';') || s.done();
    }
    if (word == "pub" && space)
        return true;
    if ((word == "export") && space)
        return s.lit("default ") || s.lit("const ") || s.lit("function") || s.lit("class ") || s.lit("interface ")
               || s.lit("type ") || s.ch('{') || s.ch('*');
    return false;
}

// Lines of code told by how they end or what they are; `f` is featuresOf(t).
bool isCodeByShape(std::string_view t, std::uint32_t f)
{
    if (t.empty())
        return false;
    const char last = t.back();
    if (last == '{' || last == ';' || last == '(' || last == '[')
        return true;
    if (endsWith(t, "=>") || endsWith(t, "->") || endsWith(t, " \\") || endsWith(t, "&&") || endsWith(t, "||"))
        return true;
    // closers: "}", "});", "]);", ")", "},"
    {
        bool closer = false, only = true;
        for (const char c : t) {
            if (c == ')' || c == '}' || c == ']')
                closer = true;
            else if (!(c == ';' || c == ',' || c == ' ' || c == '>')) {
                only = false;
                break;
            }
        }
        if (closer && only)
            return true;
    }
    if (startsWith(t, "} ") || startsWith(t, "}else"))
        return true;
    if (startsWith(t, "//") || startsWith(t, "/*") || startsWith(t, "*/") || startsWith(t, "<!--"))
        return true;
    if (last == ':') {
        static constexpr std::string_view blocks[] = {"if", "elif", "else", "for", "while", "with", "try", "except",
                                                      "finally", "def", "class", "async", "match", "case", "lambda"};
        std::string_view w = firstWord(t);
        while (!w.empty() && (w.back() == ':' || w.back() == '('))
            w.remove_suffix(1);
        static constexpr WordSet set(blocks);
        if (set.contains(w))
            return true;
    }
    // An assignment holds a "=", a call a "(".
    return isKeywordLine(t) || ((f & Symbol) && isAssignment(t)) || ((f & Paren) && isCallStatement(t));
}

// Markdown the prose stages read: headings, list items, quotes.
bool isMarkdownLine(std::string_view t)
{
    if (t.size() < 2)
        return false;
    if ((t[0] == '-' || t[0] == '*' || t[0] == '+' || t[0] == '>') && t[1] == ' ')
        return true;
    Scan s(t);
    if (s.run([](char c) { return c == '#'; }) && s.ch(' '))
        return true;
    Scan n(t);
    return n.digits() && (n.ch('.') || n.ch(')')) && n.ch(' ');
}

// Whether a line reads as a sentence: mostly plain words, no code symbols,
// no columns.
bool isProse(std::string_view t)
{
    const WordCount c = scanWords<true>(t);
    if (c.tokens < 2 || (c.tokens < 3 && !(t.back() == '.' || t.back() == '!' || t.back() == '?')))
        return false;
    return c.lowercase && c.symbols == 0 && c.gaps < 2 && c.words * 4 >= c.tokens * 3;
}

// The first characters each group of recognisers can begin with: a line
// that begins otherwise is not looked at by that group. Keeps the common
// case, a line of prose, to a handful of tests.
struct Starts {
    std::array<bool, 256> set{};
    constexpr Starts(std::string_view chars, bool letters = false, bool digits = false)
    {
        for (const char c : chars)
            set[static_cast<unsigned char>(c)] = true;
        for (int c = 0; c < 256; ++c) {
            if ((letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'))
                || (digits && c >= '0' && c <= '9'))
                set[static_cast<std::size_t>(c)] = true;
        }
    }
    bool operator()(char c) const { return set[static_cast<unsigned char>(c)]; }
};

std::uint32_t featuresOf(std::string_view t)
{
    static constexpr auto table = [] {
        std::array<std::uint32_t, 256> f{};
        f[':'] = Colon;
        for (int c = '0'; c <= '9'; ++c)
            f[static_cast<std::size_t>(c)] = Digit;
        for (const char c : std::string_view("=\\~"))
            f[static_cast<unsigned char>(c)] = Symbol;
        f['{'] = f['}'] = Symbol | Brace;
        f['<'] = f['>'] = Symbol | Angle;
        f['$'] = Symbol | Prompt;
        f['|'] = Symbol | Pipe;
        f['^'] = Symbol | Caret;
        f['('] = f[')'] = Paren;
        f['['] = f[']'] = Bracket;
        f['#'] = f['%'] = f['@'] = Prompt;
        f['*'] = Star;
        f[' '] = f['\t'] = Space;
        f['-'] = Dash;
        f[','] = Comma;
        for (int c = 0x80; c < 0x100; ++c)
            f[static_cast<std::size_t>(c)] = High;
        return f;
    }();
    // Four bytes a step, in two masks.
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    std::uint32_t even = 0, odd = 0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        even |= table[b[k]] | table[b[k + 2]];
        odd |= table[b[k + 1]] | table[b[k + 3]];
    }
    for (; k < n; ++k)
        even |= table[b[k]];
    return even | odd;
}

Kind structuredKind(std::string_view raw, std::string_view t, bool* prose)
{
    return structuredKind(raw, t, featuresOf(t), prose);
}

Kind structuredKind(std::string_view raw, std::string_view t, std::uint32_t f, bool* prose)
{
    static constexpr Starts diffStarts("dDiInoscrB-+@");
    static constexpr Starts traceStarts("CS.apfcgtens[");
    static constexpr Starts promptStarts("$%>.(\xE2\xCE[", true);
    static constexpr Starts diagnosticStarts("I-:=ewnhf\xE2./~\\_", true, true);
    static constexpr Starts gutterStarts("|+^~-? ", false, true);
    static constexpr Starts logStarts("[IWEFDTNCSPAn", true, true);
    static constexpr Starts listingStarts("tdlcbpsD-CUn(\xE2");
    static constexpr Starts httpStarts("<>*HGPDO");
    static constexpr Starts buildStarts("[mnCc/-");
    static constexpr Starts testStarts("=_-./>", true, true);
    static constexpr Starts dataStarts("{[}]\"<");
    static constexpr Starts codeStarts("#@", true);
    *prose = false;
    const char c = t[0];
    const bool indented = !raw.empty() && isSpace(raw[0]);
    const auto any = [f](std::uint32_t wanted) { return (f & wanted) != 0; };
    if (diffStarts(c)) {
        switch (diffHeader(t)) {
        case DiffHeader::Start:
        case DiffHeader::Meta:
        case DiffHeader::Hunk:
            return Kind::Diff;
        default:
            break;
        }
    }
    if (c == 'c' && isCommitLine(t))
        return Kind::GitLog;
    if ((c == 'T' || c == 'F' || c == 'D') && (isTracebackHeader(t) || isPythonFrame(t) || isTracebackChain(t)))
        return Kind::Traceback;
    if (((traceStarts(c) || raw[0] == '\t') && (any(Colon | Digit | Bracket | Paren) || c == 'c')
         && (isStackFrame(raw, t) || isGoOrRustPanic(raw, t)))
        || (isIdentStart(c) && (any(Colon) || !any(Space)) && isExceptionLine(t)))
        return Kind::Trace;
    if (promptStarts(c) && any(Prompt | Angle | High | Bracket) && (!isAlpha(c) || mayBeLetterLedPrompt(t, f))
        && (isPrompt(t) || isDatabasePrompt(t)))
        return Kind::Shell;
    if ((diagnosticStarts(c) && any(Colon | High) && isDiagnostic(raw, t))
        || (gutterStarts(c) && ((any(Pipe) && isGutterLine(t)) || (any(Caret) && isCaretLine(t)))))
        return Kind::Diagnostic;
    if (logStarts(c) && (any(Digit | Bracket) || isUpper(c) || c == 'n') && isLogLine(t))
        return Kind::Log;
    if ((listingStarts(c) || raw[0] == '\t')
        && ((any(Digit) && isListingLine(t)) || isGitStatusLine(raw, t) || (any(High) && isTreeBranch(t))))
        return Kind::Listing;
    if (indented && any(Pipe | Digit) && isStatLine(raw))
        return Kind::Listing;
    if (httpStarts(c) && any(Angle | Star | Digit) && isHttpLine(t))
        return Kind::Log;
    if ((buildStarts(c) || (indented && isUpper(c))) && any(Bracket | Colon | Digit) && isBuildLine(raw, t))
        return Kind::Build;
    if ((c == 'u' || c == 'U') && isUsageLine(t))
        return Kind::Listing;
    // Both recognisers below read the first word: it is found once.
    std::string_view first;
    bool firstFound = false;
    const auto firstOfT = [&] {
        if (!firstFound) {
            first = firstWord(t);
            firstFound = true;
        }
        return first;
    };
    if (isLower(c) && isCommandLine(t, firstOfT()))
        return Kind::Code;
    if (testStarts(c) && (any(Colon | Digit) || t.size() <= 4 || std::string_view("=_->EPFo").find(c) != std::string_view::npos)
        && isTestLine(t, f, firstOfT()))
        return Kind::Test;
    if (dataStarts(c)) {
        if (isJsonLine(t))
            return Kind::Json;
        if (isXmlLine(t))
            return Kind::Xml;
        if (isSectionHeader(t))
            return Kind::Toml;
    }
    if (codeStarts(c) && (isCodeByStart(t) || (isUpper(c) && t.size() > 1 && isUpper(t[1]) && isSqlLine(t))))
        return Kind::Code;
    // A sentence holds none of the code symbols.
    if (!any(Symbol) && any(Space) && isProse(t)) {
        *prose = true;
        return Kind::None;
    }
    if (isCodeByShape(t, f))
        return Kind::Code;
    return Kind::None;
}


} // namespace lumeno::LineShapes
