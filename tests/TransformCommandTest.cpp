/*
 * Runs TransformCommand::run over an in-memory pasteboard, settings store and log. The tests check
 * which road it takes, HTML or text, what it writes back in both the text and HTML flavours, and
 * the log lines it leaves. Each test fills the pasteboard's fields, then calls run through a fresh
 * Fixture; run returns nullopt when the clipboard held nothing usable. The helpers statusText,
 * replaceEmDashes and countLines are also checked directly.
 */
#include "tests/fakes/MemoryPlatform.h"
#include "LumenoCore/command/TransformCommand.h"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::TransformCommand;
using lumeno::platform::Flavor;
using namespace lumeno::platform::memory;

namespace {
// Members are built in declaration order, so pasteboard already exists when clipboard is
// constructed over it.
struct Fixture {
    MemoryPasteboard pasteboard;
    MemorySettingsStore settings;
    MemoryLog log;
    ClipboardManager clipboard{pasteboard};

    // The log is passed by address; an empty result means nothing was transformed or written.
    std::optional<Result> run() { return TransformCommand::run(clipboard, settings, &log); }
};
} // namespace

// The page's address beside the HTML makes its links and images absolute in
// both flavours; on the text road it reaches the rendering.
TEST(TransformCommand, ResolvesAgainstTheSourceURL)
{
    {
        Fixture f;
        f.pasteboard.html = "<ul><li><a href='/wiki/Volga'>Volga</a> <img src='img/v.png' alt='v'></li></ul>";
        // Relative references resolve against this URL: "/wiki/Volga" replaces the whole path,
        // while "img/v.png" replaces only the last segment "Russia".
        f.pasteboard.sourceURL = "https://en.wikipedia.org/wiki/Russia";
        ASSERT_TRUE(f.run());
        EXPECT_EQ(f.pasteboard.text,
                  "- [Volga](https://en.wikipedia.org/wiki/Volga) ![v](https://en.wikipedia.org/wiki/img/v.png)");
        // The HTML flavour is rewritten as well, with the absolute link in double quotes.
        EXPECT_NE(f.pasteboard.html->find("href=\"https://en.wikipedia.org/wiki/Volga\""), std::string::npos);
    }
    {
        Fixture f;
        f.pasteboard.text = "See [the guide](docs/guide.md).";
        f.pasteboard.sourceURL = "https://github.com/acme/tool/blob/main/README.md";
        ASSERT_TRUE(f.run());
        // On the text road the Markdown keeps its relative link; only the rendered HTML gets the
        // resolved one, with README.md replaced by docs/guide.md.
        EXPECT_EQ(f.pasteboard.text, "See [the guide](docs/guide.md).");
        EXPECT_NE(f.pasteboard.html->find("href=\"https://github.com/acme/tool/blob/main/docs/guide.md\""),
                  std::string::npos);
    }
}

TEST(TransformCommand, ChoosesTheRoad)
{
    {
        Fixture f; // semantic HTML and no text: the HTML road
        f.pasteboard.html = "<h2>Title</h2><ul><li>a</li></ul>";
        const auto result = f.run();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->road, Road::HTML);
        // Reads are recorded in order: source URL, then HTML, then plain text.
        EXPECT_EQ(f.pasteboard.reads, (std::vector<Flavor>{Flavor::SourceURL, Flavor::HTML, Flavor::PlainText}));
        EXPECT_EQ(f.pasteboard.text, "## Title\n\n- a");
        // The log gives the trigger, the road, and the count of non-empty output lines, two here
        // ("## Title" and "- a").
        EXPECT_EQ(f.log.lines, (std::vector<std::string>{"[Lumeno] Transform triggered",
                                                         "[Lumeno] HTML path \xE2\x80\x94 converting HTML to markdown",
                                                         "[Lumeno] Transformed 2 lines (HTML path)"}));
    }
    {
        Fixture f; // HTML without block structure is dropped for the text
        f.pasteboard.html = "<span>x</span>";
        // The escape sequences around "bold" are gone from the output.
        f.pasteboard.text = "\x1B[1mbold\x1B[0m";
        const auto result = f.run();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->road, Road::text);
        EXPECT_EQ(f.pasteboard.text, "bold");
        // The text road renders its Markdown result into the HTML flavour.
        EXPECT_EQ(f.pasteboard.html, "<p>bold</p>\n");
        EXPECT_EQ(f.log.lines.back(), "[Lumeno] Transformed 1 lines (text path)");
    }
    {
        Fixture f; // nothing usable: nothing written
        f.pasteboard.html = "<b>x</b>";
        // Inline-only HTML and no text: run returns nullopt, nothing is written, and the log says
        // the clipboard is empty.
        EXPECT_FALSE(f.run());
        EXPECT_EQ(f.pasteboard.writes, 0);
        EXPECT_EQ(f.log.lines, (std::vector<std::string>{"[Lumeno] Transform triggered", "[Lumeno] Clipboard empty"}));
        EXPECT_EQ(statusText(std::nullopt), "Clipboard empty");
    }
    {
        Fixture f; // present but empty text still goes the text road
        // Empty text is not the same as no text: it is transformed, written once, and counts as
        // zero lines.
        f.pasteboard.text = "";
        const auto result = f.run();
        ASSERT_TRUE(result);
        EXPECT_EQ(f.pasteboard.writes, 1);
        EXPECT_EQ(f.log.lines.back(), "[Lumeno] Transformed 0 lines (text path)");
        EXPECT_EQ(statusText(result), "Transformed (0 lines, text)");
    }
}

TEST(TransformCommand, RefusedHTMLGivesWayToThePlainText)
{
    // 600 nested divs inside a list item, past the 512-deep limit the refusal message names.
    std::string tooDeep = "<ul><li>";
    for (int i = 0; i < 600; ++i)
        tooDeep += "<div>";
    tooDeep += "x";
    // The common start of the refusal log line; its ending tells which fallback was taken.
    const std::string refusal = "[Lumeno] The HTML could not be converted (it nests elements more than 512 deep); ";
    {
        Fixture f;
        f.pasteboard.html = tooDeep;
        f.pasteboard.text = "\x1B[1mx\x1B[0m";
        const auto result = f.run();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->road, Road::text);
        EXPECT_EQ(f.pasteboard.text, "x");
        EXPECT_EQ(f.pasteboard.html, "<p>x</p>\n");
        EXPECT_EQ(f.log.lines, (std::vector<std::string>{"[Lumeno] Transform triggered",
                                                         "[Lumeno] HTML path \xE2\x80\x94 converting HTML to markdown",
                                                         refusal + "using the plain text instead",
                                                         "[Lumeno] Transformed 1 lines (text path)"}));
    }
    {
        Fixture f; // with no plain text the document stands for itself
        f.pasteboard.html = tooDeep;
        const auto result = f.run();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->road, Road::HTML);
        // With no plain text to fall back on, the road stays HTML and the text flavour receives
        // the HTML source unchanged.
        EXPECT_EQ(f.pasteboard.text, tooDeep);
        EXPECT_EQ(f.log.lines.at(2), refusal + "keeping it as it came");
    }
}

// A "|" in a table cell stays in its cell in both flavours, on either road.
TEST(TransformCommand, PipesInTableCells)
{
    const std::string row = "<tr><td>cache | redis</td><td>db1</td></tr>";
    // The same two-column table goes through each road; on the text road it arrives as a captured
    // text table.
    for (const bool htmlRoad : {true, false}) {
        Fixture f;
        if (htmlRoad)
            f.pasteboard.html = "<table><tr><th>service</th><th>host</th></tr>" + row + "</table>";
        else
            f.pasteboard.text = "\xE2\x94\x82 service \xE2\x94\x82 host \xE2\x94\x82\n"
                                "\xE2\x94\x82 cache | redis \xE2\x94\x82 db1 \xE2\x94\x82";
        f.run();
        // The literal pipe is escaped as \| so the Markdown row keeps two cells, and the HTML
        // holds the row exactly as given.
        EXPECT_EQ(f.pasteboard.text, "| service | host |\n| --- | --- |\n| cache \\| redis | db1 |") << htmlRoad;
        EXPECT_NE(f.pasteboard.html->find(row), std::string::npos) << *f.pasteboard.html;
    }
}

TEST(TransformCommand, EmDashOptionAppliesToBothFlavours)
{
    Fixture f;
    f.pasteboard.text = "x \xE2\x80\x94 y\xE2\x80\x94z";
    f.run();
    // replaceEmDash is absent from the settings, so the dashes pass through unchanged.
    EXPECT_EQ(f.pasteboard.text, "x \xE2\x80\x94 y\xE2\x80\x94z"); // off when absent
    f.settings.values["replaceEmDash"] = true;
    f.pasteboard.text = "x \xE2\x80\x94 y\xE2\x80\x94z";
    f.run();
    // With the option on, a spaced dash becomes comma-space ("x , y" shape to "x, y"), and an
    // unspaced one becomes a bare comma.
    EXPECT_EQ(f.pasteboard.text, "x, y,z");
    EXPECT_EQ(f.pasteboard.html, "<p>x, y,z</p>\n");
    f.pasteboard.text = "run it --- now";
    f.run();
    // Three hyphens in the Markdown render as themselves, so the HTML has no dash for the option
    // to replace.
    EXPECT_EQ(f.pasteboard.html, "<p>run it --- now</p>\n"); // no dash appears in the rendering
    // With no space after the dash, the space before it is kept ("a ,b"), and the other dash
    // sequence later in the string is left alone.
    EXPECT_EQ(replaceEmDashes("a \xE2\x80\x94" "b \xE2\x80\x93 c"), "a ,b \xE2\x80\x93 c");
}

TEST(TransformCommand, CountsNonEmptyLines)
{
    // Only lines with content count; the blank line between and the empty tail after the last
    // newline do not.
    EXPECT_EQ(countLines("a\n\nb\n"), 2);
    // A line of spaces still counts as one.
    EXPECT_EQ(countLines("  \n"), 1);
    EXPECT_EQ(countLines(""), 0);
    // A lone CR is counted as one line.
    EXPECT_EQ(countLines("\r"), 1);
}
