#include "LumenoCore/text/LineShapes.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumeno::LineShapes;

namespace {

Kind kindOf(std::string_view raw)
{
    bool prose = false;
    return structuredKind(raw, bodyOf(raw), &prose);
}

} // namespace

// Every word of the set is found, and nothing that only resembles one: a
// prefix, an extension, another case, the empty word.
TEST(LineShapes, WordSetHoldsExactlyItsWords)
{
    static constexpr std::string_view words[] = {"do", "done", "git", "g++", "apt-get", "wl-paste", "journalctl"};
    static constexpr WordSet set(words);
    for (const std::string_view w : words)
        EXPECT_TRUE(set.contains(w)) << w;
    for (const std::string_view w : {"", "d", "don", "doneX", "Git", "gi", "g+", "apt", "wl-past", "journalctl "})
        EXPECT_FALSE(set.contains(w)) << w;
}

// Lines whose kind rests on a word looked up in a set, or on a first byte:
// the words themselves, and neighbours of them that are something else.
TEST(LineShapes, KindsFoundByTheirWords)
{
    const struct {
        std::string_view line;
        Kind kind;
    } cases[] = {
        {"git pull --rebase", Kind::Code},
        {"sudo systemctl stop nginx", Kind::Code},
        {"git the repository is fine", Kind::None},   // a small word: prose
        {"gitk --all", Kind::None},                   // not a known program
        {"make", Kind::None},                         // a program alone
        {"return x", Kind::Code},
        {"done;", Kind::Code},
        {"continue;:", Kind::Code},
        {"nonlocal x", Kind::Code},  // a keyword of eight letters
        {"done;x", Kind::None},
        {"tests/a.py::test_b PASSED", Kind::Test},
        {"tests/a.py::test_b SKIPPED [ 50%]", Kind::Test},
        {"tests/a.py::test_b passed", Kind::None},
        {"returns x", Kind::None},
        {"while x:", Kind::Code},
        {"Dec 12 09:14:02 desk sshd[20431]: session opened", Kind::Log},
        {"Dex 12 09:14:02 desk sshd[20431]: session opened", Kind::None},
        {"[ERROR] disk full", Kind::Log},
        {"[ERRORS] disk full", Kind::None},
        {"SELECT a, b", Kind::Code},
        {"FROM", Kind::Code},
        {"FROMAGE", Kind::None},
        {"collected 3 items", Kind::Test},
        {"--- PASS: TestX (0.00s)", Kind::Test},
        {"cachedir: .pytest_cache", Kind::Test},
        {"platform linux -- Python 3.11.7", Kind::Test},
        {"rootdir: /home/ada/src", Kind::Test},
        {"running 3 tests", Kind::Test},
        {"=== RUN   TestParse", Kind::Test},
        {"test result: ok. 3 passed", Kind::Test},
        {"Test Suites: 1 passed, 1 total", Kind::Test},
        {"Snapshots: 0 total", Kind::Test},
        {"Snapshot 0 total", Kind::None},
        {" src/a.c | 12 ++--", Kind::Listing},
        {" a|b | 12 ++--", Kind::Listing},    // a bar before the one that counts
        {" a|b |12", Kind::None},
        {"bad.c:6:13: warning: unused", Kind::Diagnostic},
        {"x = compute(y)", Kind::Code},
        {"compute(y)", Kind::Code},
        {"Return x", Kind::None},
        {"Import os", Kind::None},
        {"import os", Kind::Code},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.line), c.kind) << c.line;
}

// Word counts at the edges of the plain-word path: a line that ends in
// letters or in blanks, a capital, a closing comma or period, letters beyond
// ASCII, code spans closed and not, and tokens that fall back to stripping
// their punctuation.
TEST(LineShapes, CountsWordsSymbolsAndGaps)
{
    const struct {
        std::string_view line;
        std::size_t tokens, words, symbols, gaps;
        bool lowercase;
    } cases[] = {
        {"", 0, 0, 0, 0, false},
        {"   ", 0, 0, 0, 0, false},
        {"the cat sat", 3, 3, 0, 0, true},
        {"the cat sat   ", 3, 3, 0, 0, true},
        {"Hello, World.", 2, 2, 0, 0, true},
        {"A B C", 3, 3, 0, 0, false},
        {"A\tb", 2, 2, 0, 0, true},
        {"one  two  three", 3, 3, 0, 2, true},
        {"end.  Next: then  on", 4, 4, 0, 1, true},
        {"`a b` c", 2, 2, 0, 0, true},
        {"`open span", 2, 1, 0, 0, true},
        {"x=1; y", 2, 1, 1, 0, true},
        {"a;b c", 2, 1, 1, 0, true},
        {"x.", 1, 1, 0, 0, true},
        {"x.y", 1, 0, 0, 0, true},
        {"café au lait", 3, 3, 0, 0, true},
        {"naïve-ish thing", 2, 2, 0, 0, true},
        {"(see below)", 2, 2, 0, 0, true},
        {"É b", 2, 2, 0, 0, true},
        {"É", 1, 1, 0, 0, false},
        {"{a} b", 2, 1, 2, 0, true},
    };
    for (const auto& c : cases) {
        const WordCount w = countWords(c.line);
        EXPECT_EQ(w.tokens, c.tokens) << c.line;
        EXPECT_EQ(w.words, c.words) << c.line;
        EXPECT_EQ(w.symbols, c.symbols) << c.line;
        EXPECT_EQ(w.gaps, c.gaps) << c.line;
        EXPECT_EQ(w.lowercase, c.lowercase) << c.line;
    }
}

// A sentence needs lowercase, enough plain words, and neither a code symbol
// nor two column gaps, wherever on the line they come.
TEST(LineShapes, ProseNeedsWordsWithoutSymbolsOrColumns)
{
    for (const std::string_view t : {"the cat sat on the mat", "the cat.", "Use `make test` to build it, then run it.",
                                     "Crème brûlée is served cold"})
        EXPECT_TRUE(isProse(t)) << t;
    for (const std::string_view t : {"the cat", "THE CAT SAT ON IT", "x = the cat sat on the mat", "the cat sat on x=1",
                                     "name  value  other thing here", "the cat;sat on the mat", "a1 b2 c3 d4 e5"})
        EXPECT_FALSE(isProse(t)) << t;
}

// Prompts led by a letter, some with characters beyond ASCII after them.
TEST(LineShapes, PromptsLedByALetter)
{
    for (const std::string_view line :
         {"ada@desk:~/src$ make café", "ada@desk ~/src% ls", "mysql> SELECT 'é';", "sqlite> .tables",
          "irb(main):001:0> puts 'é'", "In [3]: x = 'é'", "redis 127.0.0.1:6379> GET clé", "redis café",
          "PS C:\\Users\\é> dir", "mydb=# SELECT 'é';", "mydb=> select 1;"})
        EXPECT_EQ(kindOf(line), Kind::Shell) << line;
    for (const std::string_view line : {"ada desk café", "redisé café", "In café", "PS café> x"})
        EXPECT_NE(kindOf(line), Kind::Shell) << line;
}
