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
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.line), c.kind) << c.line;
}
