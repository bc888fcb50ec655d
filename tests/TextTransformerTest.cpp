#include "LumenoCore/text/TextTransformer.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using lumeno::TextTransformer::transform;

using lumeno::test_support::readFile;

TEST(TextTransformer, Basics)
{
    EXPECT_EQ(transform(""), "");
    EXPECT_EQ(transform(" \t\n\n \r\n"), "");
    EXPECT_EQ(transform("one\r\ntwo\r\n\r\nThree\r\n"), transform("one\ntwo\n\nThree\n"));
    EXPECT_EQ(transform("one\rtwo"), "one two"); // the CR became a break, then the lines joined
    EXPECT_EQ(transform("\n\n\nplain words here  \n\n\n"), "plain words here");
    EXPECT_EQ(transform("a\n\n\n\nb"), "a\n\nb");
}

TEST(TextTransformer, FencedRegionsAreNeitherJoinedNorSplit)
{
    const std::string longLine(78, 'x');
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"numbered lines in a fence", "Here:\n```\n1  a\n2  b\n```\nafter", "Here:\n\n```\n1  a\n2  b\n```\n\nafter"},
        {"wrapped-looking lines", "```\n" + longLine + "\nmore\nshort\nline\n```",
         "```\n" + longLine + "\nmore\nshort\nline\n```"},
        {"merged-looking fields", "Name: a\n```\nName: b Status: c\n```\nStatus: d",
         "Name: a\n\n```\nName: b Status: c\n```\n\nStatus: d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transform(c.in), c.out) << c.name;
}

TEST(TextTransformer, OutputHoldsNoCrNulOrEsc)
{
    std::mt19937 rng(11);
    const std::string alphabet[] = {"\r", "\n", std::string(1, '\0'), "\x1B", "\x1B[", "\x1B]", "\x07", "a", " ",
                                    "1  ", "Bash(x)", "\xE2\x8F\xBA", "\xE2\x94\x82", "\xFF", "\xCC\x81", "Name: "};
    for (int round = 0; round < 500; ++round) {
        std::string in;
        for (int k = 0; k < 40; ++k)
            in += alphabet[rng() % std::size(alphabet)];
        const std::string out = transform(in);
        ASSERT_EQ(out.find_first_of(std::string("\r\x1B\0", 3)), std::string::npos) << round;
    }
}

// The prose stages fold every run of empty lines to one; code keeps two.
TEST(TextTransformer, LongRunsOfEmptyLinesActAsTwo)
{
    std::mt19937 rng(5);
    const std::string alphabet[] = {"\n", "\n\n", "a", "B", " ", "  ", "1  x", "- i", "Bash(x)", "\xE2\x8E\xBF r",
                                    "\xE2\x94\x82", "```", "Name: ", "... 3 lines", ".", std::string(70, 'w')};
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        for (int k = 0; k < 30; ++k)
            in += alphabet[rng() % std::size(alphabet)];
        // Lengthen every run of two or more empty lines that is already there.
        std::string wider;
        for (std::size_t i = 0; i < in.size(); ++i) {
            wider += in[i];
            if (in.compare(i, 3, "\n\n\n") == 0 && (i == 0 || in[i - 1] != '\n'))
                wider += "\n\n";
        }
        ASSERT_EQ(transform(in), transform(wider)) << round;
    }
}

// Lines of white space alone (spaces, a paragraph separator) are empty lines
// too: code keeps two of them in a row, never more.
TEST(TextTransformer, WhiteSpaceLinesCountAsEmpty)
{
    const std::string out = transform("def f():\n    x = 1\n\n  \n\xE2\x80\xA9\n\n    return x\n");
    EXPECT_EQ(out.find("\n\n\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    x = 1\n\n\n    return x"), std::string::npos) << out;
}

// Each fixture pairs a capture (NAME.txt) with the Markdown expected of it (NAME.md).
TEST(TextTransformer, Fixtures)
{
    const std::filesystem::path dir = std::filesystem::path(LUMENO_FIXTURES) / "text";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".txt")
            continue;
        auto expected = entry.path();
        expected.replace_extension(".md");
        EXPECT_EQ(transform(readFile(entry.path())), readFile(expected)) << entry.path().filename();
        ++count;
    }
    EXPECT_GT(count, 0);
}
