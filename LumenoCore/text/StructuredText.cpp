#include "StructuredText.h"

#include "Unicode.h"

#include <algorithm>
#include <array>

namespace lumeno::StructuredText {

namespace {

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
    return s.size() >= p.size() && std::char_traits<char>::compare(s.data(), p.data(), p.size()) == 0;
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

// --- Line measures -------------------------------------------------------------------

std::size_t indentBytes(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    return i;
}

std::size_t indentColumns(std::string_view line)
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

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The line without its indentation and trailing blanks.
std::string_view bodyOf(std::string_view line) { return trimRight(line.substr(indentBytes(line))); }

bool isBlankLine(std::string_view line) { return unicode::isBlank(line); }

std::string_view firstWord(std::string_view t)
{
    std::size_t i = 0;
    while (i < t.size() && !isSpace(t[i]))
        ++i;
    return t.substr(0, i);
}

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

WordCount countWords(std::string_view t)
{
    std::size_t tokens = 0, words = 0, symbols = 0, gaps = 0;
    bool lowercase = false;
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n) {
        // the gap before the token
        std::size_t gap = 0;
        while (i < n && isSpace(t[i])) {
            ++gap;
            ++i;
        }
        if (i >= n)
            break;
        if (gap >= 2 && i > gap) {
            const char before = t[i - gap - 1];
            if (before != '.' && before != '!' && before != '?' && before != ':')
                ++gaps;
        }
        ++tokens;
        if (t[i] == '`') {
            // a code span counts as one word
            const std::size_t close = t.find('`', i + 1);
            if (close != std::string_view::npos) {
                ++words;
                i = close + 1;
                while (i < n && !isSpace(t[i]))
                    ++i;
                continue;
            }
        }
        std::size_t end = i;
        // A token of lowercase ASCII letters, perhaps with a comma or a
        // period after it, is the common case: a word.
        while (end < n && isLower(t[end]))
            ++end;
        if (end > i && (end == n || isSpace(t[end]) || ((t[end] == ',' || t[end] == '.') && (end + 1 == n || isSpace(t[end + 1]))))) {
            lowercase = true;
            ++words;
            i = end + (end < n && !isSpace(t[end]) ? 1 : 0);
            continue;
        }
        while (end < n && !isSpace(t[end]))
            ++end;
        std::string_view token = t.substr(i, end - i);
        for (std::size_t k = 0; k < token.size(); ++k) {
            const char c = token[k];
            if (c == '{' || c == '}' || c == '<' || c == '>' || c == '=' || c == '|' || c == '\\' || c == '^'
                || c == '~' || c == '$')
                ++symbols;
            else if (c == ';' && k + 1 < token.size())
                ++symbols;
        }
        // strip wrapping punctuation and see whether a word is left
        const auto lead = std::string_view("(\"'[*_");
        const auto trail = std::string_view(")\"'].,;:!?*_");
        while (!token.empty() && lead.find(token.front()) != std::string_view::npos)
            token.remove_prefix(1);
        while (!token.empty() && trail.find(token.back()) != std::string_view::npos)
            token.remove_suffix(1);
        bool word = !token.empty();
        for (std::size_t k = 0; word && k < token.size();) {
            const auto b = static_cast<unsigned char>(token[k]);
            if (b < 0x80) {
                const char c = token[k];
                if (isLower(c))
                    lowercase = true;
                word = isAlpha(c) || ((c == '-' || c == '\'') && k > 0);
                ++k;
                continue;
            }
            std::size_t length;
            const char32_t cp = unicode::decodeAt(token, k, &length);
            word = unicode::isLetter(cp) || cp == 0x2019 || cp == 0x2011 || (cp >= 0x300 && cp < 0x370);
            lowercase = lowercase || unicode::isLowercase(cp);
            k += length;
        }
        if (word)
            ++words;
        i = end;
    }
    return {tokens, words, symbols, gaps, lowercase};
}

// --- What tools print ----------------------------------------------------------------

enum class Kind : std::uint8_t {
    None, Diff, GitLog, Traceback, Trace, Diagnostic, Shell, Log, Listing, Table, Build, Test,
    Json, Yaml, Toml, Ini, Xml, Code,
};

// Diff headers: "diff --git", "index 1a2b3c4..5d6e7f8", "--- a/x", "+++ b/x",
// the mode, rename and binary lines, and hunk headers "@@ -1,5 +1,6 @@".
enum class DiffHeader : std::uint8_t { None, Start, Meta, Minus, Plus, Hunk };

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
    const std::size_t bar = line.find(" | ");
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
    return s.digits() && (s.lit(" file changed") || s.lit(" files changed"));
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
    if (end == 0 || end == t.size())
        return false;
    const std::string_view path = t.substr(0, end);
    if (!looksLikePath(path))
        return false;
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
    return std::find(std::begin(months), std::end(months), m) != std::end(months);
}

bool isLevelWord(std::string_view w)
{
    static constexpr std::string_view levels[] = {"TRACE", "DEBUG", "INFO", "NOTICE", "WARN", "WARNING", "ERROR",
                                                  "ERR", "FATAL", "CRITICAL", "CRIT", "SEVERE", "PANIC", "ALERT"};
    return std::find(std::begin(levels), std::end(levels), w) != std::end(levels);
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
        if (startsWith(t, c) || t == trimRight(c))
            return true;
    }
    return t == "SELECT" || t == "FROM" || t == "WHERE";
}

} // namespace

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

namespace {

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

// Test runners: pytest, unittest, go test, cargo test, jest.
bool isTestLine(std::string_view t)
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
    if (contains(t, "::")) {
        static constexpr std::string_view marks[] = {" PASSED", " FAILED", " ERROR", " SKIPPED", " XFAIL", " XPASS"};
        for (const auto m : marks) {
            if (contains(t, m))
                return true;
        }
        static constexpr std::string_view heads[] = {"PASSED ", "FAILED ", "ERROR ", "SKIPPED "};
        for (const auto h : heads) {
            if (startsWith(t, h))
                return true;
        }
    }
    // "test_calc.py ..F   [100%]"
    {
        const std::string_view w = firstWord(t);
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
    static constexpr std::string_view heads[] = {
        "collected ", "platform linux -- ", "platform darwin -- ", "platform win32 -- ", "rootdir: ", "cachedir: ",
        "plugins: ", "configfile: ", "=== RUN ", "=== PAUSE ", "=== CONT ", "--- PASS: ", "--- FAIL: ", "--- SKIP: ",
        "running ", "test result: ", "Ran ", "Test Suites: ", "Snapshots: "};
    for (const auto h : heads) {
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
    return i < t.size() && (t[i] == '>' || t[i] == ' ' || t[i] == '/') && t.find('>') != std::string_view::npos;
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
    const std::string_view w = firstWord(t);
    static constexpr std::string_view keywords[] = {
        "return", "break", "continue", "pass", "raise", "throw", "yield", "await", "goto", "delete", "echo",
        "printf", "export", "local", "readonly", "unset", "source", "exit", "do", "done", "fi", "esac", "then",
        "else", "end", "endif", "elif", "defer", "let", "var", "const", "assert", "del", "global", "nonlocal"};
    std::string_view core = w;
    while (!core.empty() && (core.back() == ';' || core.back() == ':' || core.back() == '{'))
        core.remove_suffix(1);
    return std::find(std::begin(keywords), std::end(keywords), core) != std::end(keywords);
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
    Scan s(t);
    const std::size_t wordLength = s.ident();
    if (!wordLength)
        return false;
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

// Lines of code told by how they end or what they are.
bool isCodeByShape(std::string_view t)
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
            else if (!(c == ';' || c == ',' || c == ' ' || c == '>'))
                only = false;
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
        if (std::find(std::begin(blocks), std::end(blocks), w) != std::end(blocks))
            return true;
    }
    return isKeywordLine(t) || isAssignment(t) || isCallStatement(t);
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
    const WordCount c = countWords(t);
    if (c.tokens < 2 || (c.tokens < 3 && !(t.back() == '.' || t.back() == '!' || t.back() == '?')))
        return false;
    return c.lowercase && c.symbols == 0 && c.gaps < 2 && c.words * 4 >= c.tokens * 3;
}

// --- One line's look -------------------------------------------------------------------

enum class Shape : std::uint8_t { Blank, Held, Prose, Neutral, Structured };

struct Facts {
    Shape shape = Shape::Neutral;
    Kind kind = Kind::None;
    bool markdown = false; // a Markdown heading, list item or quote
    bool claimed = false;  // held by a structure that spans lines
    std::uint32_t indent = 0;
};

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

Kind structuredKind(std::string_view raw, std::string_view t, bool* prose)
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
    if (((traceStarts(c) || raw[0] == '\t') && (isStackFrame(raw, t) || isGoOrRustPanic(raw, t)))
        || (isIdentStart(c) && isExceptionLine(t)))
        return Kind::Trace;
    if (promptStarts(c) && (isPrompt(t) || isDatabasePrompt(t)))
        return Kind::Shell;
    if ((diagnosticStarts(c) && isDiagnostic(raw, t)) || (gutterStarts(c) && (isGutterLine(t) || isCaretLine(t))))
        return Kind::Diagnostic;
    if (logStarts(c) && isLogLine(t))
        return Kind::Log;
    if ((listingStarts(c) || raw[0] == '\t') && (isListingLine(t) || isGitStatusLine(raw, t) || isTreeBranch(t)))
        return Kind::Listing;
    if (indented && isStatLine(raw))
        return Kind::Listing;
    if (httpStarts(c) && isHttpLine(t))
        return Kind::Log;
    if ((buildStarts(c) || (indented && isUpper(c))) && isBuildLine(raw, t))
        return Kind::Build;
    if (testStarts(c) && isTestLine(t))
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
    if (isProse(t)) {
        *prose = true;
        return Kind::None;
    }
    if (isCodeByShape(t))
        return Kind::Code;
    return Kind::None;
}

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
    std::vector<Facts> facts_;

    std::string_view line(std::size_t i) const { return lines_[i]; }
    bool barrier(std::size_t i) const { return holds_[i] == Hold::Barrier; }
    bool blank(std::size_t i) const { return facts_[i].shape == Shape::Blank; }
    bool structured(std::size_t i) const { return facts_[i].shape == Shape::Structured; }

    void look(std::size_t i)
    {
        Facts& f = facts_[i];
        const std::string_view raw = line(i);
        if (holds_[i] != Hold::None) {
            f.shape = isBlankLine(raw) && holds_[i] == Hold::Stage ? Shape::Blank : Shape::Held;
            return;
        }
        if (isBlankLine(raw)) {
            f.shape = Shape::Blank;
            return;
        }
        f.indent = static_cast<std::uint32_t>(std::min<std::size_t>(indentColumns(raw), 1u << 30));
        const std::string_view t = bodyOf(raw);
        bool prose = false;
        f.kind = structuredKind(raw, t, &prose);
        f.markdown = isMarkdownLine(t);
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
            const std::string_view t = bodyOf(raw);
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
            if (j >= n_ || !isTracebackChain(bodyOf(line(j))))
                return i;
            j += 1;
            while (j < n_ && isBlankLine(line(j)))
                ++j;
            if (j >= n_ || !isTracebackHeader(bodyOf(line(j))))
                return j;
            i = j + 1;
        }
    }

    // A rule of "=" over "FAIL: test (…)" or "ERROR: test (…)", as unittest
    // opens each failure.
    bool isUnittestHeader(std::size_t i) const
    {
        const std::string_view t = bodyOf(line(i));
        if (t.size() < 20 || t.find_first_not_of('=') != std::string_view::npos || i + 1 >= n_)
            return false;
        const std::string_view next = bodyOf(line(i + 1));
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
            all.add(countWords(bodyOf(line(j))));
        }
        return all.tokens >= 6 && all.lowercase && all.symbols * 10 <= all.tokens && all.words * 4 >= all.tokens * 3;
    }

    void claimSpans()
    {
        // The next prompt at or after each line, for the end of shell sessions.
        std::vector<std::size_t> nextPrompt(n_ + 1, n_);
        for (std::size_t i = n_; i-- > 0;)
            nextPrompt[i] = facts_[i].kind == Kind::Shell && !barrier(i) ? i : nextPrompt[i + 1];

        std::size_t i = 0;
        while (i < n_) {
            const Kind seen = facts_[i].kind;
            if (barrier(i) || holds_[i] == Hold::Stage
                || !(seen == Kind::Diff || seen == Kind::GitLog || seen == Kind::Traceback || seen == Kind::Shell
                     || seen == Kind::Test
                     || (seen == Kind::None
                         && (line(i).find("--- ") != std::string::npos || bodyOf(line(i)).starts_with("====="))))) {
                ++i;
                continue;
            }
            const std::string_view raw = line(i);
            const std::string_view t = bodyOf(raw);
            const DiffHeader h = diffHeader(t);
            std::size_t end = i;
            Kind kind = Kind::None;
            if (h == DiffHeader::Start || h == DiffHeader::Hunk
                || (h == DiffHeader::Minus && i + 1 < n_ && diffHeader(bodyOf(line(i + 1))) == DiffHeader::Plus)) {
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
                        if (j >= n_ || barrier(j) || (nextPrompt[j] >= n_ && proseParagraph(j)))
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
                    const std::string_view e = bodyOf(line(end));
                    ++end;
                    if (startsWith(e, "Ran ") && contains(e, " test") && contains(e, " in ")) {
                        std::size_t j = end;
                        while (j < n_ && isBlankLine(line(j)))
                            ++j;
                        if (j < n_ && (startsWith(bodyOf(line(j)), "OK") || startsWith(bodyOf(line(j)), "FAILED (")))
                            end = j + 1;
                        break;
                    }
                }
                kind = Kind::Test;
            } else if (t.find("test session starts") != std::string_view::npos && facts_[i].kind == Kind::Test) {
                end = i + 1;
                while (end < n_ && !barrier(end)) {
                    const std::string_view e = bodyOf(line(end));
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
            const std::string_view t = bodyOf(line(i));
            opening = !t.empty() && (t[0] == '{' || t[0] == '[');
        }
        if (!opening)
            return;
        std::vector<long> depth(n_ + 1, 0); // bracket depth before each line
        std::vector<std::size_t> notJson(n_ + 1, 0);
        std::vector<bool> opens(n_, false);
        for (std::size_t i = 0; i < n_; ++i) {
            const std::string_view t = bodyOf(line(i));
            long delta = 0;
            bool inString = false;
            const bool brackets = t.find('{') != std::string_view::npos || t.find('[') != std::string_view::npos
                                  || t.find('}') != std::string_view::npos || t.find(']') != std::string_view::npos;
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
            depth[i + 1] = depth[i] + delta;
            const bool jsonish = !barrier(i) && holds_[i] != Hold::Stage
                                 && (isJsonLine(t) || (!t.empty() && (t.back() == ',' || t.back() == '{' || t.back() == '[')
                                                       && (t[0] == '"' || t[0] == '{' || t[0] == '[' || isDigit(t[0])
                                                           || t[0] == '-' || startsWith(t, "true")
                                                           || startsWith(t, "false") || startsWith(t, "null"))));
            notJson[i + 1] = notJson[i] + (jsonish ? 0 : 1);
            opens[i] = jsonish && delta > 0 && (t[0] == '{' || t[0] == '[');
        }
        // For each line, the first later line before which the depth falls
        // back to its level: a stack of open starts.
        std::vector<std::size_t> stack;
        for (std::size_t j = 0; j <= n_; ++j) {
            while (!stack.empty() && depth[j] <= depth[stack.back()]) {
                const std::size_t s = stack.back();
                stack.pop_back();
                if (j > s + 1 && depth[j] == depth[s] && notJson[j] - notJson[s] == 0 && !facts_[s].claimed)
                    claim(s, j, Kind::Json);
            }
            if (j < n_ && opens[j])
                stack.push_back(j);
        }
    }

    // Runs of lines that only make sense together: YAML, git log --oneline,
    // column-aligned tables.
    void claimRuns()
    {
        claimYaml();
        std::size_t i = 0;
        while (i < n_) {
            if (!isOnelineLog(bodyOf(line(i))) || barrier(i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n_ && !barrier(end) && isOnelineLog(bodyOf(line(end))))
                ++end;
            if (end - i >= 2)
                claim(i, end, Kind::GitLog);
            i = end;
        }
        claimTables();
        claimKeyValues();
        claimRecords();
    }

    bool free(std::size_t k) const
    {
        return !barrier(k) && holds_[k] == Hold::None && !blank(k) && facts_[k].shape != Shape::Prose
               && !facts_[k].claimed;
    }

    // The runs of free lines that `same(first, k)` keeps together, at least
    // `least` long, claimed as `kind`.
    template <typename Same>
    void claimWhere(std::size_t least, Kind kind, Same same)
    {
        std::size_t i = 0;
        while (i < n_) {
            if (!free(i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n_ && free(end) && same(i, end))
                ++end;
            if (end - i >= least)
                claim(i, end, kind);
            i = end;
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
            if (!free(i) || !keyValue(line(i), &first)) {
                ++i;
                continue;
            }
            // Right-aligned keys share their colon's column; left-aligned
            // keys, padded, share their value's column.
            std::size_t end = i + 1;
            bool byColon = true, byValue = true, padded = first.padded, ragged = false;
            KeyValue kv;
            while (end < n_ && free(end) && keyValue(line(end), &kv)) {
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
        std::vector<std::uint64_t> heads(n_, 0);
        for (std::size_t k = 0; k < n_; ++k) {
            if (free(k)) {
                const std::string_view t = bodyOf(line(k));
                const std::string_view w = firstWord(t);
                // "Name:" labels are fields, which the prose stages split
                // where they ran together.
                heads[k] = w.size() < t.size() && w.back() != ':' ? shapeOf(w) : 0;
            }
        }
        claimWhere(3, Kind::Listing, [&](std::size_t first, std::size_t k) {
            return heads[first] != 0 && heads[k] == heads[first];
        });
        // Lines that repeat words at the same places: "proc on /proc type
        // proc (rw)", "sysfs on /sys type sysfs (rw)" (mount).
        std::vector<std::array<std::string_view, 6>> words(n_);
        for (std::size_t k = 0; k < n_; ++k) {
            if (!free(k))
                continue;
            std::string_view t = bodyOf(line(k));
            for (std::size_t w = 0; w < 6 && !t.empty(); ++w) {
                const std::string_view word = firstWord(t);
                words[k][w] = word;
                t.remove_prefix(word.size());
                while (!t.empty() && isSpace(t[0]))
                    t.remove_prefix(1);
            }
        }
        claimWhere(3, Kind::Listing, [&](std::size_t first, std::size_t k) {
            std::size_t same = 0;
            for (std::size_t w = 1; w < 6; ++w)
                same += !words[first][w].empty() && words[first][w] == words[k][w] ? 1 : 0;
            return same >= 2;
        });
        const auto oneWord = [&](std::size_t k) {
            const std::string_view t = bodyOf(line(k));
            return !t.empty() && firstWord(t).size() == t.size() && t.size() <= 200 && !facts_[k].markdown;
        };
        claimWhere(3, Kind::Listing, [&](std::size_t first, std::size_t k) { return oneWord(first) && oneWord(k); });
        const auto commas = [&](std::size_t k) {
            const std::string_view t = bodyOf(line(k));
            return static_cast<std::size_t>(std::count(t.begin(), t.end(), ','));
        };
        std::size_t i = 0;
        while (i < n_) {
            const std::size_t c = free(i) ? commas(i) : 0;
            if (c == 0) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n_ && free(end) && commas(end) == c)
                ++end;
            if (end - i >= (c >= 2 ? 2u : 3u))
                claim(i, end, Kind::Table);
            i = end;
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
                const std::string_view t = bodyOf(line(end));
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
                } else if (yamlKey(t, &opens)) {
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
        filled.reserve(std::min(longest, widest) + 8);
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
                    if (filled.size() <= column)
                        filled.resize(column + 1, 0);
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
        while (first < filled.size() && filled[first] == 0)
            ++first;
        std::size_t gutters = 0, wide = 0;
        for (std::size_t c = first; c < filled.size();) {
            if (filled[c] != 0) {
                ++c;
                continue;
            }
            std::size_t e = c;
            while (e < filled.size() && filled[e] == 0)
                ++e;
            if (e == filled.size())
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
            std::vector<Paragraph> paragraphs;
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
        r.info = infoFor(begin, end);
        out.push_back(std::move(r));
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
        if (count(Kind::Shell) > 0 && facts_[begin].kind == Kind::Shell && isPrompt(bodyOf(line(begin))))
            return "console";
        if (only({Kind::Json})) {
            const std::string_view first = bodyOf(line(begin));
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
            const std::string_view t = bodyOf(line(k));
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
            const std::string_view t = bodyOf(line(k));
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

std::size_t leastIndent(const LineList& lines)
{
    std::size_t least = SIZE_MAX;
    for (const auto& line : lines) {
        if (!isBlankLine(line))
            least = std::min(least, indentColumns(line));
    }
    return least == SIZE_MAX ? 0 : least;
}

LineList blockLines(const LineList& lines, const Region& region, std::size_t margin)
{
    LineList out;
    out.reserve(region.end - region.begin);
    for (std::size_t k = region.begin; k < region.end; ++k) {
        std::string expanded = lines[k].find('\t') == std::string::npos ? lines[k] : unicode::expandTabs(lines[k]);
        std::size_t cut = 0;
        while (cut < margin && cut < expanded.size() && expanded[cut] == ' ')
            ++cut;
        expanded.erase(0, cut);
        std::size_t keep;
        if (unicode::trailingWhitespaceIsSuffix(expanded, &keep))
            expanded.resize(keep);
        else
            expanded = unicode::stripTrailingWhitespace(expanded);
        out.push_back(std::move(expanded));
    }
    return out;
}

} // namespace lumeno::StructuredText
