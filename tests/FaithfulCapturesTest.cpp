// Real captures, made with the real tools (git, gcc, rustc, python3, node,
// javac, jq, pytest, ls, df, tmux at 80 columns, man) or written as the tools
// print them, in tests/fixtures/captures:
//
//   struct-NAME.txt  structured output: every non-blank line comes out as a
//                    line of its own, in order, with its indentation relative
//                    to the line before; the HTML flavour shows it in <pre>
//                    and makes no list, heading or rule of it.
//   table-NAME.txt   an ASCII table: kept as struct-* is, or a table in the
//                    HTML flavour holding every cell.
//   wrap-NAME.txt    prose wrapped by a terminal or a terminal interface:
//                    each line of NAME.expect is one whole line of the
//                    Markdown.
#include "LumenoCore/text/ControlChars.h"
#include "LumenoCore/command/TransformCommand.h"
#include "LumenoCore/text/Unicode.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace lumeno;

namespace {

using lumeno::test_support::readFile;

std::vector<std::string> splitAt(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(std::string_view s) { return std::string(unicode::trim(s)); }

std::size_t indentOf(std::string_view s)
{
    std::size_t n = 0;
    while (n < s.size() && s[n] == ' ')
        ++n;
    return n;
}

TransformCommand::Result convertText(const std::string& text)
{
    return TransformCommand::convert({TransformCommand::Road::text, text}, false);
}

// What went wrong with a structured capture, or "".
std::string structuredProblem(const std::string& capture, const TransformCommand::Result& result)
{
    const auto got = splitAt(result.markdown);
    std::size_t j = 0;
    bool havePrevious = false;
    std::string previousWant, previousGot;
    for (const auto& raw : splitAt(ControlChars::strip(capture))) {
        const std::string want = unicode::stripTrailingWhitespace(unicode::expandTabs(raw));
        if (unicode::isBlank(want))
            continue;
        while (j < got.size() && trimmed(got[j]) != trimmed(want))
            ++j;
        if (j == got.size())
            return "line lost, joined or changed: " + want;
        if (havePrevious
            && indentOf(want) - indentOf(previousWant) != indentOf(got[j]) - indentOf(previousGot))
            return "indentation changed at: " + want;
        previousWant = want;
        previousGot = got[j];
        havePrevious = true;
        ++j;
    }
    if (result.html.find("<pre") == std::string::npos)
        return "the HTML flavour has no <pre>";
    for (const char* tag : {"<li", "<h1", "<h2", "<h3", "<hr"}) {
        if (result.html.find(tag) != std::string::npos)
            return std::string("the HTML flavour makes ") + tag + ">";
    }
    return {};
}

// Every cell of an ASCII table in an HTML table cell.
std::string tableProblem(const std::string& capture, const TransformCommand::Result& result)
{
    if (result.html.find("<table") == std::string::npos)
        return "neither kept nor a table";
    for (const auto& line : splitAt(capture)) {
        if (line.find('|') == std::string::npos || line.find_first_not_of("-+| ") == std::string::npos)
            continue;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');) {
            const std::string c = trimmed(cell);
            if (!c.empty() && result.html.find(">" + c + "<") == std::string::npos)
                return "the table lacks the cell " + c;
        }
    }
    return {};
}

class FaithfulCaptures : public testing::TestWithParam<std::string> {};

TEST_P(FaithfulCaptures, ComesOutFaithful)
{
    const std::filesystem::path dir = std::filesystem::path(LUMENO_FIXTURES) / "captures";
    const std::string name = GetParam();
    const std::string capture = readFile(dir / name);
    const TransformCommand::Result result = convertText(capture);
    if (name.starts_with("struct-")) {
        EXPECT_EQ(structuredProblem(capture, result), "") << result.markdown;
    } else if (name.starts_with("table-")) {
        const std::string kept = structuredProblem(capture, result);
        if (!kept.empty()) {
            EXPECT_EQ(tableProblem(capture, result), "") << kept << "\n" << result.markdown;
        }
    } else {
        std::set<std::string> lines;
        for (const auto& line : splitAt(result.markdown))
            lines.insert(trimmed(line));
        std::filesystem::path expect = dir / name;
        expect.replace_extension(".expect");
        for (const auto& want : splitAt(readFile(expect))) {
            if (!unicode::isBlank(want)) {
                EXPECT_TRUE(lines.count(trimmed(want))) << "not one joined line: " << want << "\n" << result.markdown;
            }
        }
    }
}

std::vector<std::string> captures()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(LUMENO_FIXTURES) / "captures")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".txt")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Captures, FaithfulCaptures, testing::ValuesIn(captures()), testName);

} // namespace
