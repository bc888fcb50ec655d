/*
 * Tests MarkdownToHTML: prepareListsForMarkdown, which adjusts list lines before parsing, and
 * textToHTML, which renders Markdown with raw HTML shown as escaped text, script, file and HTML
 * data targets emptied, relative targets resolved against an optional page address, pipe tables,
 * task-list checkboxes, and hard breaks in list items written as spaces. writeHTMLReleasing must
 * give the same HTML through a callback, piece by piece, and stop once the callback returns false.
 */
#include "LumenoCore/rich/MarkdownToHTML.h"

#include <gtest/gtest.h>

using namespace lumeno::MarkdownToHTML;

namespace {
// One named case: an input and the exact output expected; the name is streamed into each failure
// message.
struct Case {
    const char* name;
    std::string in, out;
};
} // namespace

TEST(MarkdownToHTML, PreparesLists)
{
    // A blank line goes between text and a list that follows it, and a lone numbered line becomes
    // text by escaping its period (3\.) and being set off with a blank line; a number after a
    // bullet list counts as lone. Indented lines and lines inside closed or tilde fences are left
    // as they are.
    const Case cases[] = {
        {"bullets after text", "Intro\n- a\n- b", "Intro\n\n- a\n- b"},
        {"numbers after text", "Intro\n1. a\n2. b", "Intro\n\n1. a\n2. b"},
        {"numbers across a blank line", "1. a\n\n2. b", "1. a\n\n2. b"},
        {"lone numbered line", "Step\n3. Done", "Step\n\n3\\. Done"},
        // An indented line belongs to the item above it: a continuation, or a
        // block indented into the item.
        {"continuation stays in its item", "1. a\n   more\n2. b", "1. a\n   more\n2. b"},
        {"a fence indented into an item", "1. Call:\n\n   ```js\n   - x\n   ```\n2. Check",
         "1. Call:\n\n   ```js\n   - x\n   ```\n2. Check"},
        {"lines of a tilde fence untouched", "~~~\n1. a\nx\n- b\n~~~", "~~~\n1. a\nx\n- b\n~~~"},
        {"a lone number after indented text is set off", "Intro\n    detail\n3. a", "Intro\n    detail\n\n3\\. a"},
        {"indented number is no item", "   1. a", "   1. a"},
        {"bold and rules are no bullets", "x\n**bold**\n---", "x\n**bold**\n---"},
        {"number after bullet", "- a\n1. b", "- a\n\n1\\. b"},
        {"closed fence untouched", "```\n1. a\nx\n- b\n```", "```\n1. a\nx\n- b\n```"},
        {"white space after the period becomes one space", "x\n7.\tgo", "x\n\n7\\. go"},
        // Nested lists as the HTML road writes them.
        {"bullet nested in numbers", "1. Install\n   - apt\n2. Run", "1. Install\n   - apt\n2. Run"},
        {"numbers nested in bullets", "- a\n   1. b\n   2. c\n- d", "- a\n   1. b\n   2. c\n- d"},
        {"text then a nested list", "Intro\n1. a\n   - b\n2. c", "Intro\n\n1. a\n   - b\n2. c"},
        {"lone number after a nested list keeps its gap", "- a\n   - b\n3. c", "- a\n   - b\n\n3\\. c"},
        {"nested line after text is set off", "Intro\n   - b", "Intro\n\n   - b"},
    };
    // Each case compares the whole returned string, so an extra or missing blank line fails it.
    for (const auto& c : cases)
        EXPECT_EQ(prepareListsForMarkdown(c.in), c.out) << c.name;
}

TEST(MarkdownToHTML, Renders)
{
    // '<' becomes &lt; in text and code alike, code is escaped once however it is fenced, and a
    // fence of four backticks is not closed by three. The NUL case builds its string with an
    // explicit length of 14 (3+1+3+2+5) because a char pointer alone would stop at the NUL.
    const Case cases[] = {
        {"empty", "", ""},
        {"less-than as a reference", "a < b", "<p>a &lt; b</p>\n"},
        {"code span keeps its <", "`a<b`", "<p><code>a&lt;b</code></p>\n"},
        {"fenced div is code", "```\n<div>\n```", "<pre><code>&lt;div&gt;\n</code></pre>\n"},
        // Code is escaped once, however it is fenced.
        {"unclosed fence", "```\n<x>", "<pre><code>&lt;x&gt;\n</code></pre>\n"},
        {"tilde fence", "~~~\n<div>\n~~~", "<pre><code>&lt;div&gt;\n</code></pre>\n"},
        {"indented code", "text\n\n    <div>", "<p>text</p>\n<pre><code>&lt;div&gt;\n</code></pre>\n"},
        {"fenced code keeps its language", "```diff\n-a\n+b\n```",
         "<pre><code class=\"language-diff\">-a\n+b\n</code></pre>\n"},
        {"block quote", "> quoted\n> more", "<blockquote>\n<p>quoted\nmore</p>\n</blockquote>\n"},
        {"tags in a block quote stay text", "> <b>x</b>", "<blockquote>\n<p>&lt;b&gt;x&lt;/b&gt;</p>\n</blockquote>\n"},
        {"no autolink", "<https://a.b>", "<p>&lt;https://a.b&gt;</p>\n"},
        // The HTML flavour carries the characters of the Markdown flavour.
        {"no typographic punctuation", "\"a\" -- b --- c... 'd'", "<p>&quot;a&quot; -- b --- c... 'd'</p>\n"},
        {"options and modes stay", "git log --oneline, -rw-r--r--, \"8080 \"",
         "<p>git log --oneline, -rw-r--r--, &quot;8080 &quot;</p>\n"},
        {"list after text", "Intro\n- a", "<p>Intro</p>\n<ul>\n<li>a</li>\n</ul>\n"},
        {"hard break in an item", "- a  \n  b", "<ul>\n<li>a \nb</li>\n</ul>\n"},
        {"nested list from the HTML road", "1. Install\n   - apt\n2. Run",
         "<ol>\n<li>Install\n<ul>\n<li>apt</li>\n</ul>\n</li>\n<li>Run</li>\n</ol>\n"},
        {"NUL is U+FFFD, and the text goes on", std::string("one\0two\n\nthree", 14),
         "<p>one\xEF\xBF\xBDtwo</p>\n<p>three</p>\n"},
        // Our fences are longer than any run of backticks in their code.
        {"a fence of three inside a fence of four", "````\nx\n```\n<b>\n````\nafter",
         "<pre><code>x\n```\n&lt;b&gt;\n</code></pre>\n<p>after</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToHTML(c.in), c.out) << c.name;
}

// A target that could run a script or open a local file keeps its text and
// loses its target, in every form Markdown writes a link or an image.
TEST(MarkdownToHTML, ScriptTargetsAreEmptied)
{
    // Links keep their text with href="" and images keep their alt with src="". The scheme is
    // caught in any letter case, through a character reference and in a reference definition; an
    // inline PNG data target, a web address and a relative path whose colon comes after a slash
    // are kept.
    const Case cases[] = {
        {"javascript", "[x](javascript:alert(1))", "<p><a href=\"\">x</a></p>\n"},
        {"mixed case", "[x](JaVaScRiPt:alert(1))", "<p><a href=\"\">x</a></p>\n"},
        {"character reference", "[x](java&#115;cript:alert(1))", "<p><a href=\"\">x</a></p>\n"},
        {"vbscript", "[x](VBScript:msgbox)", "<p><a href=\"\">x</a></p>\n"},
        {"file", "[x](file:///etc/passwd)", "<p><a href=\"\">x</a></p>\n"},
        {"data HTML", "[x](data:text/html,<b>)", "<p><a href=\"\">x</a></p>\n"},
        {"reference link", "[x][r]\n\n[r]: javascript:alert(1)", "<p><a href=\"\">x</a></p>\n"},
        {"image", "![i](javascript:alert(1))", "<p><img src=\"\" alt=\"i\" /></p>\n"},
        {"inline PNG stays", "![i](data:image/png;base64,AA)", "<p><img src=\"data:image/png;base64,AA\" alt=\"i\" /></p>\n"},
        {"web link stays", "[x](https://example.org/a?b=1)", "<p><a href=\"https://example.org/a?b=1\">x</a></p>\n"},
        {"relative link stays", "[x](docs/javascript:x)", "<p><a href=\"docs/javascript:x\">x</a></p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToHTML(c.in), c.out) << c.name;
}

// Every hard break inside a list item becomes a space, before and after a
// nested list alike; outside lists it stays.
TEST(MarkdownToHTML, HardBreaksInListItemsAreSpaces)
{
    // The blank line before d makes the item loose, so its text sits in p elements; both
    // paragraphs of the item, before and after the nested '- c', must show a space and newline
    // where the two trailing spaces were, while the paragraph f outside the list keeps its br.
    const std::string html = textToHTML("- a  \n  b\n  - c\n\n  d  \n  e\n\nf  \ng");
    EXPECT_NE(html.find("<li>\n<p>a \nb</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>d \ne</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>f<br />\ng</p>"), std::string::npos) << html;
}

TEST(MarkdownToHTML, TaskLists)
{
    // An item whose text starts with [x], [X] or [ ] and a space gets a disabled checkbox, checked
    // for x or X; without the space, away from the start, or outside a list the brackets stay
    // text.
    const Case cases[] = {
        {"done and open", "- [x] ship\n- [ ] test",
         "<ul>\n<li><input type=\"checkbox\" disabled=\"\" checked=\"\" /> ship</li>\n"
         "<li><input type=\"checkbox\" disabled=\"\" /> test</li>\n</ul>\n"},
        {"capital X, numbered", "1. [X] a\n2. b", "<ol>\n<li><input type=\"checkbox\" disabled=\"\" checked=\"\" /> a</li>\n<li>b</li>\n</ol>\n"},
        {"no space after the marker", "- [x]y", "<ul>\n<li>[x]y</li>\n</ul>\n"},
        {"not at the start", "- a [x] b", "<ul>\n<li>a [x] b</li>\n</ul>\n"},
        {"outside a list", "[x] a", "<p>[x] a</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToHTML(c.in), c.out) << c.name;
}

// Relative targets are resolved against the page's address when it is
// known, before the check that empties script targets.
TEST(MarkdownToHTML, ResolvesTargetsAgainstThePage)
{
    // With a page address, /wiki/Volga takes its scheme and host, a fragment replaces the page's
    // own, and ../img/c.png under docs/x/page gives docs/img/c.png. A file: page turns y.html into
    // a file target, which is then emptied; an empty address keeps /y as written; cells are
    // resolved too.
    struct Case {
        const char* name;
        const char* markdown;
        const char* base;
        const char* html;
    } cases[] = {
        {"root-relative", "[Volga](/wiki/Volga)", "https://en.wikipedia.org/wiki/Russia",
         "<p><a href=\"https://en.wikipedia.org/wiki/Volga\">Volga</a></p>\n"},
        {"fragment", "[1](#cite_note-1)", "https://en.wikipedia.org/wiki/Russia#top",
         "<p><a href=\"https://en.wikipedia.org/wiki/Russia#cite_note-1\">1</a></p>\n"},
        {"dot segments and image", "![c](../img/c.png)", "https://a.example/docs/x/page",
         "<p><img src=\"https://a.example/docs/img/c.png\" alt=\"c\" /></p>\n"},
        {"absolute stays", "[x](https://b.example/y)", "https://a.example/", "<p><a href=\"https://b.example/y\">x</a></p>\n"},
        {"script stays empty", "[x](javascript:alert(1))", "https://a.example/", "<p><a href=\"\">x</a></p>\n"},
        {"a file page gives file targets, which are emptied", "[x](y.html)", "file:///tmp/page.html",
         "<p><a href=\"\">x</a></p>\n"},
        {"no address: kept", "[x](/y)", "", "<p><a href=\"/y\">x</a></p>\n"},
        {"cells too", "| a |\n|---|\n| [b](/c) |", "https://a.example/d",
         "<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n<tbody>\n"
         "<tr><td><a href=\"https://a.example/c\">b</a></td></tr>\n</tbody>\n</table>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToHTML(c.markdown, c.base), c.html) << c.name;
}

TEST(MarkdownToHTML, PipeTables)
{
    // A header row followed by a separator makes a table, with tbody only when body rows follow.
    // Each row keeps its own cell count, '||' gives an empty cell, a closing pipe is optional, and
    // an escaped pipe is a literal pipe in its cell, even last on the line. Cells render inline
    // only, so block markers stay text; a blank line ends the run.
    const Case cases[] = {
        {"header, separator, body", "| a | b |\n|---|:-:|\n| 1 | 2 |",
         "<table>\n<thead>\n<tr><th>a</th><th>b</th></tr>\n</thead>\n<tbody>\n<tr><td>1</td><td>2</td></tr>\n"
         "</tbody>\n</table>\n"},
        {"no body rows", "| a |\n|---|", "<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n"},
        {"no closing pipe, empty cell", "| a || b\n|---|",
         "<table>\n<thead>\n<tr><th>a</th><th></th><th>b</th></tr>\n</thead>\n</table>\n"},
        {"rows keep their own width", "| a | b |\n|---|---|\n| 1 | 2 | 3 |",
         "<table>\n<thead>\n<tr><th>a</th><th>b</th></tr>\n</thead>\n<tbody>\n"
         "<tr><td>1</td><td>2</td><td>3</td></tr>\n</tbody>\n</table>\n"},
        {"escaped text stays escaped", "| a < b |\n|---|", "<table>\n<thead>\n<tr><th>a &lt; b</th></tr>\n</thead>\n</table>\n"},
        // Cells are Markdown rendered inline; tags in them show as text.
        {"inline Markdown in a cell", "| `<img src=x onerror=y>` & *x* <b>y</b> |\n|---|",
         "<table>\n<thead>\n<tr><th><code>&lt;img src=x onerror=y&gt;</code> &amp; <em>x</em> &lt;b&gt;y&lt;/b&gt;</th></tr>\n"
         "</thead>\n</table>\n"},
        {"block syntax in a cell stays inline", "| # a | - b | 1. c | > d | [e]: /f | _g_ |\n|---|",
         "<table>\n<thead>\n<tr><th># a</th><th>- b</th><th>1. c</th><th>&gt; d</th><th>[e]: /f</th><th><em>g</em></th></tr>\n"
         "</thead>\n</table>\n"},
        {"no separator, no table", "| a |\n| b |", "<p>| a |\n| b |</p>\n"},
        {"an escaped pipe stays in its cell", "| service | host |\n|---|---|\n| cache \\| redis | db1 |",
         "<table>\n<thead>\n<tr><th>service</th><th>host</th></tr>\n</thead>\n<tbody>\n"
         "<tr><td>cache | redis</td><td>db1</td></tr>\n</tbody>\n</table>\n"},
        {"an escaped pipe at the end is no closing pipe", "| a \\|\n|---|",
         "<table>\n<thead>\n<tr><th>a |</th></tr>\n</thead>\n</table>\n"},
        {"a blank line ends the run", "| a |\n|---|\n\n| b |",
         "<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n<p>| b |</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToHTML(c.in), c.out) << c.name;
}

TEST(MarkdownToHTML, SeparatorRows)
{
    // Each line is tried as the separator under the one-cell header '| h |'. Cells of dashes or
    // colons, an empty cell between two pipes and spaces around the row pass; a tab between
    // dashes, a cell of spaces among others, a lone pipe, other characters or a missing leading
    // pipe do not.
    struct Row {
        const char* line;
        bool separator;
    } rows[] = {
        {"|---|---|", true},  {"| :--- | ---: |", true}, {"| : |", true},          {"|---||---|", true},
        {"|-\t-|", false},    {"| --- |   | --- |", false}, {"|", false},         {"| -x- |", false},
        {"  |---|  ", true},  {"---|---", false},
    };
    for (const auto& r : rows) {
        // rfind from position 0 tests whether the HTML starts with the table tag; without a
        // separator the two lines render as a paragraph instead.
        const std::string html = textToHTML(std::string("| h |\n") + r.line);
        EXPECT_EQ(html.rfind("<table>", 0) == 0, r.separator) << r.line << " -> " << html;
    }
}

// Raw HTML anywhere shows as the text it is; an HTML block is read as the
// Markdown it would be with its tags as text.
TEST(MarkdownToHTML, RawHTMLShowsAsText)
{
    // An HTML block does not swallow its lines: its tag lines become escaped text and the lines
    // between are parsed as Markdown, so *hi* becomes em and a fence inside becomes a code block,
    // and a comment across a blank line makes two paragraphs. Table rows inside fences or indented
    // code stay code, a table in a list item stays in the item, and one indented five spaces after
    // a paragraph line joins the paragraph.
    struct Case {
        const char* name;
        const char* markdown;
        const char* html;
    } cases[] = {
        {"four backticks against three", "````<img src=x onerror=alert(1)>```",
         "<p>````&lt;img src=x onerror=alert(1)&gt;```</p>\n"},
        {"an HTML block with Markdown inside", "<div>\n*hi*\n</div>",
         "<p>&lt;div&gt;\n<em>hi</em>\n&lt;/div&gt;</p>\n"},
        {"an HTML block holding a fence", "<div>\n```\n<b>\n```\n</div>",
         "<p>&lt;div&gt;</p>\n<pre><code>&lt;b&gt;\n</code></pre>\n<p>&lt;/div&gt;</p>\n"},
        {"a comment across blank lines", "<!-- a\n\nb -->", "<p>&lt;!-- a</p>\n<p>b --&gt;</p>\n"},
        {"in a list item", "- <p>\n  x", "<ul>\n<li>&lt;p&gt;\nx</li>\n</ul>\n"},
        {"code span on the line after a table", "| a |\n|---|\n`<b>x</b>` tail",
         "<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n<p><code>&lt;b&gt;x&lt;/b&gt;</code> tail</p>\n"},
        {"text after a table is a paragraph", "| a |\n|---|\nafter &amp; <i>",
         "<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n<p>after &amp; &lt;i&gt;</p>\n"},
        {"a table inside an HTML block", "<div>\n| a |\n|---|",
         "<p>&lt;div&gt;</p>\n<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n"},
        {"a table inside a fence stays its lines", "```\n| a |\n|---|\n| 1 |\n```",
         "<pre><code>| a |\n|---|\n| 1 |\n</code></pre>\n"},
        {"a table inside an indented fence", "- x\n\n  ```\n  | a |\n  |---|\n  ```",
         "<ul>\n<li>\n<p>x</p>\n<pre><code>| a |\n|---|\n</code></pre>\n</li>\n</ul>\n"},
        {"a table in a list item stays there", "- x\n\n  | a |\n  |---|",
         "<ul>\n<li>\n<p>x</p>\n<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n</li>\n</ul>\n"},
        {"a table in indented code", "    | a |\n    |---|", "<pre><code>| a |\n|---|\n</code></pre>\n"},
        {"a table under a paragraph line, indented", "text\n     | a |\n     |---|", "<p>text\n| a |\n|---|</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToHTML(c.markdown), c.html) << c.name;
}

// The writing form lets the text go and writes block by block; what it
// writes is the same, tables (read from the text) and repairs included, and
// a writer that refuses stops it.
TEST(MarkdownToHTML, WritingGivesTheSameHTML)
{
    // The inputs mix a table with inline Markdown, a lone numbered line with a fence, bytes that
    // are not valid UTF-8 around a table, many block kinds in one text, and the empty string.
    const std::string inputs[] = {
        "| a | **b** |\n|---|---|\n| 1 | [x](/y) |\n\nIntro\n- a\n- b",
        "Step\n3. Done\n\n```\n<x>\n```",
        "caf\xC3 \xFF| a |\n|---|\n| \xE9 |",
        "> quote\n> - [x] done\n\n<div>raw</div>\n\n---\n\n# Title\n\n    code\n\n1. one\n\n2. two",
        "",
    };
    for (const std::string& in : inputs) {
        std::string written;
        // The callback appends every piece and returns true to let writing go on, so done must
        // come back true.
        const bool done = writeHTMLReleasing(
            in,
            [&written](std::string_view piece) {
                written += piece;
                return true;
            },
            "https://example.org/p/");
        EXPECT_TRUE(done);
        // The pieces joined must equal what textToHTML gives for the same input and page address.
        EXPECT_EQ(written, textToHTML(in, "https://example.org/p/")) << in;
    }
    int pieces = 0;
    // The callback refuses its second piece (++pieces < 2 is false once pieces reaches 2), so
    // writing three paragraphs must stop there, report false and make no third call.
    EXPECT_FALSE(writeHTMLReleasing("one\n\ntwo\n\nthree", [&pieces](std::string_view) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
}
