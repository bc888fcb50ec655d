/*
 * Table-driven tests of convert, which turns an HTML fragment (and an optional page address for
 * resolving links) into Markdown. Each Case pairs a name, the input and the exact expected output,
 * and each loop compares them with the name as the failure message. Besides the element rules, the
 * file covers the limits: input nested deeper than maxNestingDepth, a tag with more than
 * maxTagAttributes attributes, or a document without a body all come back unchanged instead of
 * converted. Oversized numeric references must turn into U+FFFD.
 */
#include "LumenoCore/rich/HTMLToMarkdown.h"

#include <gtest/gtest.h>

using namespace lumeno::HTMLToMarkdown;

namespace {
// Strings, not pointers, so the limit tests can pass built inputs too.
struct Case {
    const char* name;
    std::string html, markdown;
};

// Plain concatenation with no wrapper; times of zero gives an empty string.
std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}
} // namespace

// The cases pin edge rules. A blank paragraph vanishes, but an empty heading keeps its "###".
// Blank bold is kept, while empty emphasis is dropped. References are decoded, but Markdown
// characters are not escaped. Two &nbsp; become one space and the zero-width space vanishes, so
// "a&nbsp;&nbsp;b&#8203;c" gives "a bc". Inline code is trimmed and its inner runs of spaces
// become one.
TEST(HTMLToMarkdown, ElementRules)
{
    const Case cases[] = {
        {"empty", "", ""},
        {"paragraph with bold", "<p>Hello <b>world</b></p>", "Hello **world**"},
        {"heading then paragraph", "<h2>Title</h2><p>Text</p>", "## Title\n\nText"},
        {"line break", "<p>a<br>b</p>", "a\nb"},
        {"blank paragraph", "<p> </p>", ""},
        {"empty heading", "<h3></h3>", "###"},
        {"heading content untrimmed", "<h1>  Title  </h1>", "#  Title"},
        {"blank bold is kept", "<p>x<b> </b>y</p>", "x** **y"},
        {"empty emphasis is dropped", "<p>x<i></i>y<em><span></span></em></p>", "xy"},
        {"link", "<a href='/docs'>Docs</a>", "[Docs](/docs)"},
        {"link without href", "<a name=x>Docs</a>", "Docs"},
        {"link without content", "<p>x<a href='/d'><img src=i.png></a>y</p>", "xy"},
        {"image off the web keeps its text", "<p>a<img alt=picture src=p.png>b</p>", "apictureb"},
        {"text in the body", "Hello <i>there</i>", "Hello *there*"},
        {"references decoded, nothing escaped", "<p>a &lt; b &amp; c *x*</p>", "a < b & c *x*"},
        {"no-break and zero-width spaces", "<p>a&nbsp;&nbsp;b&#8203;c</p>", "a bc"},
        {"inline code", "<code>  x   y </code>", "`x y`"},
        {"empty code", "<p>a<code> </code>b</p>", "ab"},
        {"script, style, comment, head", "<head><title>T</title><style>s</style></head><body><script>x</script><!--c-->ok",
         "ok"},
        {"nested sections", "<div><section><p>x</p></section></div>", "x"},
        {"unlisted blocks add nothing", "<header>A</header><footer>B</footer>", "AB"},
        {"definition list", "<dl><dt>T</dt><dd>D</dd></dl>", "**T**\n\nD"},
        {"definition list after a list", "<ul><li>a</li></ul><dl><dt>T</dt><dd><p>D</p></dd><dt></dt></dl>",
         "- a\n\n**T**\n\nD"},
        {"blockquote of paragraphs", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n>\n>\n> b"},
        {"nested blockquotes", "<blockquote><blockquote>x<br>y</blockquote>b</blockquote>", "> > x\n> > y\n>\n> b"},
        {"empty blockquote", "<blockquote></blockquote>x", ">\n\nx"},
    };
    // The case name travels with each failure.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html), c.markdown) << c.name;
}

// Code keeps its white space at any depth, but blank lines at either end go, runs of blank lines
// collapse to one, and trailing spaces are trimmed. The fence is one backtick longer than the
// longest run inside: the code holds a run of five, so the fence is six. The language comes from a
// language-python class on code; lang-py on pre is not used.
TEST(HTMLToMarkdown, CodeBlocks)
{
    const Case cases[] = {
        {"lines keep their indentation", "<pre><code>line1\n  line2</code></pre>", "```\nline1\n  line2\n```"},
        {"first line keeps its indentation", "<pre><code>    first\n    second</code></pre>",
         "```\n    first\n    second\n```"},
        {"br in pre is a line break", "<pre>a<br>b<br><br>c</pre>", "```\na\nb\n\nc\n```"},
        // Code lines that highlighters and editors wrap in blocks stay lines.
        {"block lines", "<pre><div>x</div><div>y</div>z</pre>", "```\nx\ny\nz\n```"},
        {"an empty line of blocks", "<pre><div>a</div><div><br></div><div>b</div></pre>", "```\na\n\nb\n```"},
        {"spans shown as blocks", "<pre><code><span style='display: block'>x</span><span style=\"display:block\">y</span></code></pre>",
         "```\nx\ny\n```"},
        {"a language named in a class", "<pre class='lang-py'><code class='hljs language-python'>x</code></pre>",
         "```python\nx\n```"},
        {"highlighted spans keep their white space",
         "<pre><code><span>line1\n</span><span>line2\n</span>line3</code></pre>", "```\nline1\nline2\nline3\n```"},
        {"white space at any depth", "<pre><code><span><b>a   b</b></span>\n  c</code></pre>",
         "```\na   b\n  c\n```"},
        {"blank lines at the ends go", "<pre>\n \n  x\n\n  y\n\t\n</pre>", "```\n  x\n\n  y\n```"},
        {"references decoded", "<pre><code>a &lt; b</code></pre>", "```\na < b\n```"},
        {"empty block", "<pre></pre>", "```\n\n```"},
        {"a fence inside the code", "<pre><code>x\n```\ny ````` z</code></pre>", "``````\nx\n```\ny ````` z\n``````"},
        {"clean-up reaches inside", "<pre>a  \n\n\n\nb</pre>", "```\na\n\nb\n```"},
        {"set off by blank lines", "x<pre>c</pre>y", "x\n\n```\nc\n```\n\ny"},
    };
    // Every code block case is checked even after one fails.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html), c.markdown) << c.name;
}

// A nested list is indented three spaces per level. A block inside an item is indented by the
// marker's width: two spaces after "- " and three after "1. ". Item numbers count li elements
// only. A checkbox at the start of an item becomes [x] or [ ]; one later in the item is dropped.
TEST(HTMLToMarkdown, Lists)
{
    const Case cases[] = {
        {"nested bullet", "<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>", "- a\n- b\n   - c"},
        {"numbered", "<ol><li>x</li><li>y</li></ol>", "1. x\n2. y"},
        {"three levels", "<ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li></ol>", "1. a\n   1. b\n      1. c"},
        {"numbers count items only", "<ol><li>a</li><p>no</p><li>b</li></ol>", "1. a\n2. b"},
        {"paragraphs of an item join", "<ul><li><p>a</p><p>b</p></li></ul>", "- a b"},
        {"break in an item", "<ul><li>a<br>b</li></ul>", "- a\nb"},
        {"item text trimmed", "<ul><li>\n  a\n</li><li></li></ul>", "- a\n-"},
        {"list in a div is indented into the item", "<ul><li>a<div><ul><li>x</li></ul></div></li></ul>", "- a\n\n  - x"},
        {"text after the nested list joins the line", "<ul><li>a<ul><li>n</li></ul> later</li></ul>", "- a later\n   - n"},
        {"several nested lists", "<ul><li>a<ul></ul><ul><li>x</li></ul><ul><li>y</li></ul></li></ul>",
         "- a\n   - x\n\n   - y"},
        // A list directly inside a list is converted one level deeper.
        {"list in a list", "<ul><ul><li>a</li></ul><li>b</li></ul>", "   - a\n- b"},
        {"numbered list in a list", "<ol><li>a</li><ol><li>b</li></ol><li>c</li></ol>", "1. a\n   1. b\n2. c"},
        {"empty list in a list", "<ul><li>a</li><ul></ul><li>b</li></ul>", "- a\n- b"},
        {"quote in an item", "<ul><li>q<blockquote>x<br>y</blockquote></li></ul>", "- q\n\n  > x\n  > y"},
        // A block in an item is indented into it, and so is what follows it.
        {"code in a numbered item", "<ol><li>Call <code>fetch()</code>:<pre><code>a\n  b</code></pre></li><li>Check</li></ol>",
         "1. Call `fetch()`:\n\n   ```\n   a\n     b\n   ```\n2. Check"},
        {"a second paragraph", "<ul><li>a<div><p>b</p></div><p>c</p></li></ul>", "- a\n\n  b\n\n  c"},
        {"text after a block", "<ul><li>a<pre>x</pre>b</li></ul>", "- a\n\n  ```\n  x\n  ```\n\n  b"},
        {"a block first", "<ul><li><pre>x</pre></li></ul>", "- ```\n  x\n  ```"},
        {"a block in a nested item", "<ul><li>a<ul><li>b<pre>x</pre></li></ul></li></ul>",
         "- a\n   - b\n\n     ```\n     x\n     ```"},
        {"a block in a quoted item", "<blockquote><ol><li>a<pre>x</pre></li></ol></blockquote>",
         "> 1. a\n>\n>    ```\n>    x\n>    ```"},
        {"task items", "<ul><li><input type=checkbox checked disabled> done</li><li><input type='checkbox'> open</li>"
                       "<li><p><input type=checkbox checked>in a paragraph</p></li><li>x <input type=checkbox></li></ul>",
         "- [x] done\n- [ ] open\n- [x] in a paragraph\n- x"},
    };
    // Each list case runs through the same convert call.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html), c.markdown) << c.name;
}

// The first row is always the header, followed by one "---" per column. Short rows are padded with
// empty cells, and places a span covers are filled with empty cells. Spans of 999999 are treated
// as a single cell. Pipes in text are escaped. Lists, breaks and quotes inside a cell are
// flattened onto one line. A caption goes above the table, and a table with no cells produces
// nothing.
TEST(HTMLToMarkdown, Tables)
{
    const Case cases[] = {
        {"header and row", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>",
         "| A | B |\n| --- | --- |\n| 1 | 2 |"},
        {"short row filled", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td></tr></table>",
         "| A | B |\n| --- | --- |\n| 1 |  |"},
        {"single row", "<table><tr><td>only</td></tr></table>", "| only |\n| --- |"},
        {"no cells", "<table><caption>c</caption></table>", ""},
        {"caption above", "<table><caption>Cities <i>2021</i></caption><tr><td>x</td></tr></table>",
         "Cities *2021*\n\n| x |\n| --- |"},
        // A spanned cell fills the places it covers; the rest of its row stays
        // in its columns.
        {"row span", "<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td>1</td><td rowspan=2>r</td><td>2</td></tr>"
                     "<tr><td>3</td><td>4</td></tr></table>",
         "| A | B | C |\n| --- | --- | --- |\n| 1 | r | 2 |\n| 3 |  | 4 |"},
        {"column span", "<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td colspan='2'>wide</td><td>x</td></tr></table>",
         "| A | B | C |\n| --- | --- | --- |\n| wide |  | x |"},
        {"both spans", "<table><tr><td rowspan=2 colspan=2>ab</td><td>c</td></tr><tr><td>f</td></tr><tr><td>g</td><td>h</td><td>i</td></tr></table>",
         "| ab |  | c |\n| --- | --- | --- |\n|  |  | f |\n| g | h | i |"},
        {"a row span past the last cell", "<table><tr><td>a</td><td rowspan=3>z</td></tr><tr><td>b</td></tr><tr></tr><tr><td>c</td></tr></table>",
         "| a | z |\n| --- | --- |\n| b |  |\n| c |  |"},
        {"spans beyond reason are one cell", "<table><tr><td colspan=999999 rowspan=999999>x</td><td>y</td></tr></table>",
         "| x | y |\n| --- | --- |"},
        {"list and break in cells", "<table><tr><td><ul><li>a</li><li>b</li></ul></td><td>x<br>y</td></tr></table>",
         "| - a - b | x y |\n| --- | --- |"},
        {"pipes escaped", "<table><tr><td>a|b</td><td>cache | redis</td></tr></table>",
         "| a\\|b | cache \\| redis |\n| --- | --- |"},
        {"quote in a cell", "<table><tr><td><blockquote>a<br>b</blockquote></td></tr></table>", "| > a > b |\n| --- |"},
        // Rows of a nested table are rows of the outer one; the cell that
        // holds it keeps only its own text.
        {"nested table", "<table><tr><td>outer<table><tr><td>in1</td><td>in2</td></tr></table></td></tr>"
                         "<tr><td>last</td></tr></table>",
         "| outer |  |\n| --- | --- |\n| in1 | in2 |\n| last |  |"},
    };
    // Each table case is compared as a whole string, header and separator included.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html), c.markdown) << c.name;
}

// Nested tables would otherwise double the output with every level.
TEST(HTMLToMarkdown, NestedTablesStayLinear)
{
    // Worked count: 100 nested tables with one "x" each give 100 rows, the first as header and 99
    // after the separator.
    const std::string html = repeat("<table><tr><td>x", 100) + repeat("</td></tr></table>", 100);
    std::string expected = "| x |\n| --- |" + repeat("\n| x |", 99);
    EXPECT_EQ(convert(html), expected);
}

// html and body take two levels, so maxNestingDepth minus 2 divs still convert. One more div and
// the whole input comes back unchanged.
TEST(HTMLToMarkdown, NestingLimit)
{
    // html and body are two levels of the limit.
    const std::string fits = repeat("<div>", maxNestingDepth - 2) + "x";
    // One div more than fits: the whole input comes back unchanged, not a partial result.
    const std::string tooDeep = repeat("<div>", maxNestingDepth - 1) + "x";
    EXPECT_EQ(convert(fits), "x");
    EXPECT_EQ(convert(tooDeep), tooDeep);

    // Implied end tags are not depth.
    EXPECT_EQ(convert(repeat("<li>x", 10000)), repeat("x", 10000));
    // The li elements close one another, so 3000 items in one ul form one flat list, not 3000
    // levels.
    EXPECT_EQ(convert("<ul>" + repeat("<li>x", 3000) + "</ul>"), "- x" + repeat("\n- x", 2999));
    EXPECT_EQ(convert(repeat("<p>x", 10000)), "x" + repeat("\n\nx", 9999));
    // Cells and rows that close one another are not depth either: 3000 rows give one header and
    // 2999 body rows.
    EXPECT_EQ(convert("<table>" + repeat("<tr><td>x<td>y", 3000) + "</table>"),
              "| x | y |\n| --- | --- |" + repeat("\n| x | y |", 2999));
}

// The parser compares each attribute of a tag with every one before it: a tag
// with thousands of them is refused like a document nested too deep.
TEST(HTMLToMarkdown, AttributeLimit)
{
    // Builds a p tag with count distinct attributes, a0 to a(count-1), each with value v.
    const auto tag = [](std::size_t count) {
        std::string html = "<p";
        for (std::size_t i = 0; i < count; ++i)
            html += " a" + std::to_string(i) + "=\"v\"";
        return html + ">x</p>";
    };
    EXPECT_EQ(convert(tag(maxTagAttributes)), "x");
    // One attribute past the limit returns the input unchanged.
    EXPECT_EQ(convert(tag(maxTagAttributes + 1)), tag(maxTagAttributes + 1));
    // substr(2) drops "<p", so the attributes land on the end tag </b. End tags are limited too.
    EXPECT_EQ(convert("<b>y</b" + tag(maxTagAttributes + 1).substr(2)), "<b>y</b" + tag(maxTagAttributes + 1).substr(2));
}

TEST(HTMLToMarkdown, DocumentWithoutBody)
{
    // A frameset document has no body to convert, so the input comes back unchanged.
    const std::string frames = "<frameset><frame src=a.html></frameset>";
    EXPECT_EQ(convert(frames), frames);
}

// Numeric references past U+10FFFF overflow inside the parser; found by
// fuzzing, where one came out as a stray byte and another swallowed the text
// after it.
TEST(HTMLToMarkdown, HugeNumericReferencesAreReplacementCharacters)
{
    // The UTF-8 bytes of U+FFFD, which every reference past U+10FFFF must become, whatever its
    // size or base.
    const std::string fffd = "\xEF\xBF\xBD";
    for (const char* reference : {"&#5555555555513;", "&#4294967295;", "&#4294967353;", "&#x110000;", "&#xFFFFFFFFFFFF;",
                                  "&#55555555555555555555555555513;"})
        EXPECT_EQ(lumeno::HTMLToMarkdown::convert(std::string("<p>an") + reference + "t</p>"), "an" + fffd + "t")
            << reference;
    // U+10FFFF is still accepted and encoded as four bytes. Leading zeros do not change the value,
    // so decimal 65 gives "A".
    EXPECT_EQ(lumeno::HTMLToMarkdown::convert("<p>&#x10FFFF;&#0000000000065;</p>"), "\xF4\x8F\xBF\xBF" "A");
}

// Word processors and editors show emphasis with styles; Google Docs wraps a
// whole copy in a bold tag whose style takes the weight back.
TEST(HTMLToMarkdown, EmphasisFromStyles)
{
    // The cases show that font-weight 600, 700 or bold counts as bold, while 500, 400 and normal
    // do not. A style of normal on a b tag cancels it. Only the font-weight property itself
    // counts: mso-bidi-font-weight leaves the b bold. A bold or code style inside an element that
    // is already bold, such as a heading, header cell or b, adds nothing. Adjacent monospace spans
    // join into one code span, but "Arial, monospace" is not code. Code holding a backtick gets a
    // longer delimiter, padded with spaces when the content starts with one.
    const Case cases[] = {
        {"a Google Docs copy",
         "<meta charset='utf-8'><b style=\"font-weight:normal;\" id=\"docs-internal-guid-12ab\"><p dir=\"ltr\">"
         "<span style=\"font-size:11pt;font-family:Arial,sans-serif;font-weight:400;\">plain </span>"
         "<span style=\"font-weight:700;\">bold</span><span style=\"font-style:italic;\"> it</span> "
         "<span style=\"font-family:'Courier New',monospace;\">code()</span></p><br><ul><li><p>item</p></li></ul></b>",
         "plain **bold** *it* `code()`\n\n- item"},
        {"weights", "<span style='font-weight: 600'>a</span> <span style='font-weight:bold !important'>b</span> "
                    "<span style='FONT-WEIGHT: 500'>c</span> <b style='font-weight: 400'>d</b>",
         "**a** **b** c d"},
        {"a property that only ends like one", "<b style='mso-bidi-font-weight:normal'>x</b>", "**x**"},
        {"bold and italic", "<span style='font-weight:bold;font-style:italic'>x</span>", "***x***"},
        {"no emphasis twice", "<h2><span style='font-weight:700'>T</span></h2><b><span style='font-weight:700'>u</span></b>"
                              "<table><tr><th><span style='font-weight:700'>h</span></th></tr></table>",
         "## T\n\n**u**\n\n| h |\n| --- |"},
        {"monospace spans join", "<p><span style='font-family:monospace'>a(</span><span style='font-family:\"Roboto Mono\"'>)</span>"
                                 " <span style='font-family: Arial, monospace'>not code</span></p>",
         "`a()` `not code`"},
        {"font faces", "<font face='Liberation Mono, monospace'>x()</font>", "`x()`"},
        {"a styled span around blocks adds nothing", "<span style='font-weight:700;font-family:monospace'><p>a</p><p>b</p></span>",
         "a\n\nb"},
        {"backticks in code", "<code>a`b</code> <code>`c</code>", "``a`b`` `` `c ``"},
        {"white space at the edges goes outside", "<p><strong>Note: </strong>text <em> x</em> <b>a<br></b>b</p>",
         "**Note:** text  *x* **a**\nb"},
    };
    // Each style case uses convert with no page address.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html), c.markdown) << c.name;
}

// Text that was inert on the page stays inert in Markdown: a "<" that would
// open a tag there is written "&lt;"; other characters stay as they are.
TEST(HTMLToMarkdown, TagsWrittenOnThePageStayText)
{
    // "<" is written as "&lt;" only where a tag or declaration could start after it: a letter,
    // "/", "!" or "?". "a < b" and "<3" stay as they are. Code spans, code blocks and the text of
    // links and images follow the same rule: code is never escaped.
    const Case cases[] = {
        {"a script tag", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", "&lt;script>alert(1)&lt;/script>"},
        {"comments and declarations", "<p>&lt;!-- x --&gt; &lt;?php &lt;!DOCTYPE</p>", "&lt;!-- x --> &lt;?php &lt;!DOCTYPE"},
        {"comparisons stay", "<p>a &lt; b, &lt;3, *x*, &amp;lt;</p>", "a < b, <3, *x*, &lt;"},
        {"code stays", "<p><code>&lt;b&gt;</code></p><pre>&lt;i&gt;</pre>", "`<b>`\n\n```\n<i>\n```"},
        {"in a link and an image", "<a href='https://e.x/'>&lt;b&gt;</a><img alt='&lt;i&gt;' src='https://e.x/i.png'>",
         "[&lt;b>](https://e.x/)![&lt;i>](https://e.x/i.png)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html), c.markdown) << c.name;
}

TEST(HTMLToMarkdown, LinksAndImages)
{
    // Adds the page address that links and images are resolved against; an empty base means there
    // is no page.
    struct Case {
        const char* name;
        const char* html;
        const char* base;
        const char* markdown;
    } cases[] = {
        {"resolved against the page", "<a href='/wiki/Volga'>Volga</a> <a href='#cite_note-1'>[1]</a>",
         "https://en.wikipedia.org/wiki/Russia",
         "[Volga](https://en.wikipedia.org/wiki/Volga) [[1]](https://en.wikipedia.org/wiki/Russia#cite_note-1)"},
        {"no page: a fragment link keeps its text", "<p>See <a href='#x'>below</a>, <a href='/y'>y</a>.</p>", "",
         "See below, [y](/y)."},
        {"a heading's own link", "<h2 id='syntax'><a href='#syntax'>Syntax</a></h2>", "", "## Syntax"},
        {"a heading's own link, made absolute", "<h2 id='s'><a href='https://d.x/p#s'>Syntax</a></h2>", "https://d.x/p",
         "## Syntax"},
        {"a permalink sign", "<section id='s'><h2>Syntax<a class='headerlink' href='#s'>\xC2\xB6</a></h2></section>", "",
         "## Syntax"},
        {"a heading linking elsewhere", "<h2 id='s'><a href='/other#s'>Other</a></h2>", "https://d.x/p",
         "## [Other](https://d.x/other#s)"},
        {"an image on the web", "<p>After <img src='https://example.org/x.png' alt='chart'> inline</p>", "",
         "After ![chart](https://example.org/x.png) inline"},
        {"an image resolved", "<img src='//upload.wikimedia.org/a[1].jpg' alt='A [b]'>", "https://en.wikipedia.org/wiki/V",
         "![A \\[b\\]](https://upload.wikimedia.org/a%5B1%5D.jpg)"},
        {"no double space", "<p>a <img src='data:image/png;base64,AA'> b <img src=x.png> c</p>", "", "a b c"},
        {"off the web: its text", "<p>a <img src='p.png' alt='pic'> b</p>", "", "a pic b"},
    };
    // Without a page, a fragment link keeps only its text and a relative link stays relative. A
    // heading's link to its own id and a permalink sign are dropped. Images that are data URIs or
    // relative without a page leave only their alt text, and no doubled space. Brackets in alt
    // text are escaped, while brackets in the address are percent-encoded.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html, c.base), c.markdown) << c.name;
}
