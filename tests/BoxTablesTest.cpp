/*
 * Tests BoxTables. convertBoxTables turns runs of box-drawing or ASCII tables into Markdown pipe
 * tables and leaves other lines as they are. tableCandidates flags lines that may belong to a
 * table. tableLines marks the lines of tables that are actually found.
 */
#include "LumenoCore/text/BoxTables.h"

#include <gtest/gtest.h>

using namespace lumeno;
using lumeno::BoxTables::convertBoxTables;

// Across the cases: the first row becomes the header followed by one "| --- |" per column, and
// frame lines are dropped. Every row is padded to the widest row's column count. A single framed
// row, a tree, or one-cell rows without a rule stay untouched.
TEST(BoxTables, Converts)
{
    struct Case {
        const char* name;
        // in is the text given; out is the expected result after conversion.
        LineList in, out;
    } cases[] = {
        {"framed table",
         {"┌──────┬─────┐", "│ Name │ Age │", "├──────┼─────┤", "│ Ann  │ 31  │", "└──────┴─────┘"},
         {"| Name | Age |", "| --- | --- |", "| Ann | 31 |"}},
        {"empty list", {}, {}},
        {"no table", {"a", "b | c"}, {"a", "b | c"}},
        {"single framed row stays", {"┌───┐", "│ x │", "└───┘"}, {"┌───┐", "│ x │", "└───┘"}},
        {"lone rule stays", {"text", "──────", "more"}, {"text", "──────", "more"}},
        {"rows without rules", {"a │ b", "c │ d"}, {"| a | b |", "| --- | --- |", "| c | d |"}},
        {"continuation row shifts left",
         {"│ a    │ b         │", "│      │ more text │"},
         {"| a | b |", "| --- | --- |", "| more text |  |"}},
        {"inner empty cell, padding; a longer row widens the table",
         {"│ h1 │ h2 │ h3 │", "│ a │   │ c │", "│ x │", "│ 1 │ 2 │ 3 │ 4 │"},
         {"| h1 | h2 | h3 |  |", "| --- | --- | --- | --- |", "| a |  | c |  |", "| x |  |  |  |", "| 1 | 2 | 3 | 4 |"}},
        {"blank line splits the run",
         {"│ a │ 1 │", "", "│ b │ 2 │", "│ c │ 3 │"},
         {"│ a │ 1 │", "", "| b | 2 |", "| --- | --- |", "| c | 3 |"}},
        {"one cell a row and no rule is no table", {"│ b │", "│ c │"}, {"│ b │", "│ c │"}},
        {"a tree is no table",
         {"├── src", "│   ├── main.c", "│   └── util.c", "└── tests"},
         {"├── src", "│   ├── main.c", "│   └── util.c", "└── tests"}},
        {"rounded corners", {"╭───╮", "│ a │", "│ b │", "╰───╯"}, {"| a |", "| --- |", "| b |"}},
        {"heavy lines", {"┏━━━┳━━━┓", "┃ a ┃ b ┃", "┣━━━╋━━━┫", "┃ 1 ┃ 2 ┃", "┗━━━┻━━━┛"},
         {"| a | b |", "| --- | --- |", "| 1 | 2 |"}},
        {"a title row over the columns",
         {"╭──────────────────╮", "│ 1 local device   │", "├──────┬─────┬─────┤", "│ PATH │ SIZE│ USED│",
          "├──────┼─────┼─────┤", "│ /    │ 252G│ 17G │", "╰──────┴─────┴─────╯"},
         {"1 local device", "| PATH | SIZE | USED |", "| --- | --- | --- |", "| / | 252G | 17G |"}},
        {"ASCII tables as mysql and sqlite draw them",
         {"+----+-------+", "| id | name  |", "+----+-------+", "|  1 | Ada   |", "+----+-------+"},
         {"| id | name |", "| --- | --- |", "| 1 | Ada |"}},
        {"ASCII tables as psql draws them",
         {" id | name", "----+------", "  1 | Ada", "(1 row)"},
         {"| id | name |", "| --- | --- |", "| 1 | Ada |", "(1 row)"}},
        {"pipes without an ASCII rule stay: Markdown tables, shell pipelines",
         {"| a | b |", "| --- | --- |", "ls | wc -l", "cat x | sort"},
         {"| a | b |", "| --- | --- |", "ls | wc -l", "cat x | sort"}},
        {"double and light verticals", {"║ a │ b ║", "║ c │ d ║"}, {"| a | b |", "| --- | --- |", "| c | d |"}},
        {"dashed verticals separate, dashed horizontals do not",
         {"┆ a ┇ b ┊", "╎ c ┋ d ╏", "│ e┄f │ g │"},
         {"| a | b |", "| --- | --- |", "| c | d |", "| e┄f | g |"}},
        {"a vertical with a mark is no separator", {"a │\xCC\x81 b", "c │\xCC\x81 d"}, {"a │\xCC\x81 b", "c │\xCC\x81 d"}},
        {"a vertical joined to a prepended character is no separator",
         {"│ a \xD8\x80│ b │", "│ c │ d │"},
         {"| a \xD8\x80│ b |  |", "| --- | --- |", "| c | d |"}},
        {"cells of wide characters and accents, padded with tabs and no-break spaces",
         {"│ 中文 │ résumé\xC2\xA0│", "│\t表 │\xC2\xA0x │"},
         {"| 中文 | résumé |", "| --- | --- |", "| 表 | x |"}},
        {"marks and joinable characters inside cells",
         {"│ a… │ b │", "│ c │ d\xCC\x81 │"},
         {"| a… | b |", "| --- | --- |", "| c | d\xCC\x81 |"}},
        {"indentation is lost, pipes are escaped", {"  │ a|b │ c │", "  │ d │ cache | redis │"},
         {"| a\\|b | c |", "| --- | --- |", "| d | cache \\| redis |"}},
    };
    // The case name is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(convertBoxTables(c.in), c.out) << c.name;
}

TEST(BoxTables, CandidatesFoundAtAnyColumn)
{
    // Lines of every length up to past two blocks of sixteen bytes, with the
    // character looked for at every place.
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t k = 0; k <= n; ++k) {
            const std::string before(k, 'x'), after(n - k, 'x');
            // A different multibyte character at the same place must not be flagged, so the scan
            // has to match the whole character.
            EXPECT_EQ(BoxTables::tableCandidates({before + "│" + after}), std::vector<bool>{true}) << n << " " << k;
            EXPECT_EQ(BoxTables::tableCandidates({before + "…" + after}), std::vector<bool>{false}) << n << " " << k;
            const std::string dashes = std::string(k, '-') + "+" + std::string(n - k, '-') + "=";
            // Dashes holding a "+" make both that line and the pipe row candidates, while a line
            // of bare dashes flags neither.
            EXPECT_EQ(BoxTables::tableCandidates({dashes, "a | b"}), (std::vector<bool>{true, true})) << n << " " << k;
            EXPECT_EQ(BoxTables::tableCandidates({std::string(n, '-'), "a | b"}), (std::vector<bool>{false, false})) << n;
        }
    }
}

// For dash runs of length 0 to 20, three rule shapes are tested: a cross between dashes, a left
// tee before dashes, and dashes ending in a space. Each must join the two rows around it into one
// table.
TEST(BoxTables, RuleLinesOfAnyLength)
{
    for (std::size_t w = 0; w <= 20; ++w) {
        std::string dashes;
        for (std::size_t i = 0; i < w; ++i)
            dashes += "─";
        const LineList rows = {"a │ b", "c │ d"};
        for (const std::string& rule : {dashes + "┼" + dashes, "├" + dashes, dashes + "─ "}) {
            EXPECT_EQ(BoxTables::tableLines({rows[0], rule, rows[1]}), (std::vector<bool>{true, true, true})) << rule;
        }
        // A letter after the dashes makes the line no rule: the rows stand apart.
        EXPECT_EQ(BoxTables::tableLines({rows[0], dashes + "─x", rows[1]}), (std::vector<bool>{false, false, false}))
            << w;
        // A vertical after the dashes makes it a row.
        EXPECT_EQ(BoxTables::tableLines({rows[0], dashes + "─│ y", rows[1]}), (std::vector<bool>{true, true, true}))
            << w;
    }
}
