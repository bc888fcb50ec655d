#include "LumenoCore/rich/HTMLToMarkdown.h"

#include "LumenoCore/text/CodeBlocks.h"

#include "LumenoCore/rich/HTMLNesting.h"
#include "LumenoCore/text/Lines.h"
#include "LumenoCore/text/PipeTables.h"
#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/text/Whitespace.h"
#include "LumenoCore/rich/WebAddress.h"

#include <gumbo.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lumeno::HTMLToMarkdown {

namespace {

// --- The document tree ---------------------------------------------------------

bool isElement(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Whitespace-only text and CDATA are text nodes too.
bool isText(const GumboNode* node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

GumboTag tagOf(const GumboNode* node) { return node->v.element.tag; }

const GumboVector& childrenOf(const GumboNode* node) { return node->v.element.children; }

const GumboNode* childAt(const GumboNode* node, unsigned i)
{
    return static_cast<const GumboNode*>(childrenOf(node).data[i]);
}

std::string_view wholeText(const GumboNode* node) { return node->v.text.text; }

std::string_view attributeValue(const GumboNode* element, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&element->v.element.attributes, name);
    return attribute ? std::string_view(attribute->value) : std::string_view();
}

bool isHeading(GumboTag t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }
bool isList(GumboTag t) { return t == GUMBO_TAG_UL || t == GUMBO_TAG_OL; }

// Elements before which the normalised text of an element gets a space.
bool isBlockLevel(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_HTML: case GUMBO_TAG_HEAD: case GUMBO_TAG_BODY: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_META: case GUMBO_TAG_LINK: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_FRAME: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_SECTION: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_HGROUP: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_P: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: case GUMBO_TAG_PRE: case GUMBO_TAG_DIV: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_HR:
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET: case GUMBO_TAG_INS: case GUMBO_TAG_DEL: case GUMBO_TAG_S: case GUMBO_TAG_DL:
    case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_LI: case GUMBO_TAG_TABLE: case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TBODY: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL:
    case GUMBO_TAG_TR: case GUMBO_TAG_TH: case GUMBO_TAG_TD: case GUMBO_TAG_VIDEO: case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_CANVAS: case GUMBO_TAG_DETAILS: case GUMBO_TAG_MENU: case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_MAIN: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

bool keepsWhitespace(const GumboNode* node)
{
    if (!node || !isElement(node))
        return false;
    const GumboTag t = tagOf(node);
    return t == GUMBO_TAG_PRE || t == GUMBO_TAG_PLAINTEXT || t == GUMBO_TAG_TITLE || t == GUMBO_TAG_TEXTAREA;
}

// Script and style contents are data, not text.
bool holdsData(const GumboNode* node)
{
    return node && isElement(node) && (tagOf(node) == GUMBO_TAG_SCRIPT || tagOf(node) == GUMBO_TAG_STYLE);
}

// Calls visit(node) for every node below root in document order, without
// recursion; visit returns false to skip the node's children.
template <typename Visit>
void walkDescendants(const GumboNode* root, Visit visit)
{
    std::vector<std::pair<const GumboNode*, unsigned>> path{{root, 0}};
    while (!path.empty()) {
        auto& [node, next] = path.back();
        if (next >= childrenOf(node).length) {
            path.pop_back();
            continue;
        }
        const GumboNode* child = childAt(node, next++);
        if (visit(child) && isElement(child) && childrenOf(child).length > 0)
            path.push_back({child, 0});
    }
}

// --- Text --------------------------------------------------------------------------

bool isAsciiRunSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a "<" followed by c would open a tag, a comment or a declaration in
// Markdown.
bool opensTag(char c) { return isAsciiLetter(c) || c == '/' || c == '!' || c == '?'; }

// The ICU pattern "\s+" replaced by " ", after "\n" by " ": every run of
// tab, LF, FF, CR and Unicode separators (the no-break space among them)
// becomes one space; nothing is trimmed. With escapeTags, text that was
// inert on the page stays inert in Markdown: a "<" that would open a tag
// there is written "&lt;".
void appendCollapsed(std::string& out, std::string_view text, bool escapeTags = false)
{
    bool inRun = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        bool space;
        if (b < 0x80) {
            space = isAsciiRunSpace(b);
        } else {
            space = unicode::isIcuSpace(unicode::decodeAt(text, i, &length));
        }
        if (space) {
            if (!inRun)
                out += ' ';
            inRun = true;
        } else {
            if (escapeTags && b == '<' && i + 1 < text.size() && opensTag(text[i + 1]))
                out += "&lt;";
            else
                out.append(text, i, length);
            inRun = false;
        }
        i += length;
    }
}

// The normalised text of an element: its descendant text nodes in order,
// white space collapsed except under pre, plaintext, title and textarea (the
// parent or the parent's parent), a space before each block-level element and
// br, trimmed at both ends.
std::string normalisedText(const GumboNode* element, bool trim = true)
{
    std::string text;
    auto endsWithSpace = [&] { return !text.empty() && text.back() == ' '; };
    walkDescendants(element, [&](const GumboNode* node) {
        if (isElement(node)) {
            const GumboTag t = tagOf(node);
            if ((isBlockLevel(t) || t == GUMBO_TAG_BR) && !text.empty() && !endsWithSpace())
                text += ' ';
            return true;
        }
        if (!isText(node) || holdsData(node->parent))
            return false;
        const std::string_view whole = wholeText(node);
        if (keepsWhitespace(node->parent) || (node->parent && keepsWhitespace(node->parent->parent))) {
            text += whole;
            return false;
        }
        // Runs of space, tab, LF, FF and CR become one space, and none
        // follows a space already written; the no-break space is not one.
        for (const char c : whole) {
            if (!isAsciiRunSpace(static_cast<unsigned char>(c)))
                text += c;
            else if (!endsWithSpace())
                text += ' ';
        }
        return false;
    });
    return trim ? std::string(unicode::trimSpaceAndLineBreaks(text)) : text;
}

bool isBlankText(std::string_view s) { return unicode::trimSpaceAndLineBreaks(s).empty(); }

// Code text drops its leading and trailing lines that hold only white space;
// the lines between, and the indentation of the first one, stay as they are.
std::string_view trimBlankLines(std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', start)) {
        if (!isBlankText(text.substr(start, feed - start)))
            break;
        start = feed + 1;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t feed = text.rfind('\n', end - 1);
        const std::size_t lineStart = feed == std::string_view::npos || feed < start ? start : feed + 1;
        if (!isBlankText(text.substr(lineStart, end - lineStart)))
            break;
        end = lineStart == start ? start : lineStart - 1;
    }
    return text.substr(start, end - start);
}

// The value of a property in an element's style attribute («font-weight:
// 700»), by name, case-insensitive; the last declaration wins. Empty when
// the property is not set.
std::string_view styleValue(const GumboNode* element, std::string_view property)
{
    const std::string_view style = attributeValue(element, "style");
    std::string_view found;
    std::size_t start = 0;
    while (start < style.size()) {
        std::size_t end = style.find(';', start);
        if (end == std::string_view::npos)
            end = style.size();
        const std::string_view declaration = style.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = unicode::trimSpaceAndLineBreaks(declaration.substr(0, colon));
        if (name.size() != property.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = (name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] + 32) : name[i]) == property[i];
        if (!same)
            continue;
        std::string_view value = unicode::trimSpaceAndLineBreaks(declaration.substr(colon + 1));
        if (const std::size_t bang = value.find('!'); bang != std::string_view::npos)
            value = unicode::trimSpaceAndLineBreaks(value.substr(0, bang)); // «!important»
        found = value;
    }
    return found;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// Whether an element is laid out as a block of its own: block-level by its
// tag, or a span or other element styled «display: block».
bool isLaidOutAsBlock(const GumboNode* element)
{
    return isBlockLevel(tagOf(element)) || lowerAscii(styleValue(element, "display")) == "block";
}

// The text of an element inside a pre (the pre itself or its code): every
// descendant text node as it is, at any depth, a line break for each br, and
// each element laid out as a block (the line wrappers of highlighters and
// editors) on lines of its own; the blank lines at both ends dropped.
std::string preformattedText(const GumboNode* element)
{
    std::string text;
    bool blockEnded = false; // the text that follows starts a new line
    const auto newLine = [&] {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        blockEnded = false;
    };
    std::vector<std::pair<const GumboNode*, unsigned>> path{{element, 0}};
    while (!path.empty()) {
        auto& [node, next] = path.back();
        if (next >= childrenOf(node).length) {
            if (path.size() > 1 && isLaidOutAsBlock(node))
                blockEnded = true;
            path.pop_back();
            continue;
        }
        const GumboNode* child = childAt(node, next++);
        if (isElement(child)) {
            if (tagOf(child) == GUMBO_TAG_BR) {
                text += '\n';
                blockEnded = false;
                continue;
            }
            if (isLaidOutAsBlock(child))
                newLine();
            if (childrenOf(child).length > 0)
                path.push_back({child, 0});
            continue;
        }
        if (isText(child) && !holdsData(child->parent)) {
            if (blockEnded)
                newLine();
            text += wholeText(child);
        }
    }
    return std::string(trimBlankLines(text));
}

// A code span holding the text: delimited by a run of backticks longer than
// any in it, with a space inside each end when the text begins or ends with
// a backtick.
void appendCodeSpan(std::string& out, std::string_view text)
{
    std::size_t longest = 0, run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
    out += fence;
    if (pad)
        out += ' ';
    out += text;
    if (pad)
        out += ' ';
    out += fence;
}

// --- Styles ------------------------------------------------------------------------
//
// Word processors and some editors show emphasis through styles rather than
// tags: a span with a bold weight, an italic style, a monospace family.

enum Mark : unsigned { boldMark = 1, italicMark = 2, monoMark = 4 };

// Numeric weights from 600 up are bold, as are "bold" and "bolder".
std::optional<bool> isBoldWeight(std::string_view weight)
{
    const std::string w = lowerAscii(weight);
    if (w == "bold" || w == "bolder")
        return true;
    if (w == "normal" || w == "lighter")
        return false;
    if (w.empty() || w.size() > 4 || w.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(w) >= 600;
}

bool isItalicStyle(std::string_view style)
{
    const std::string v = lowerAscii(style);
    return v.rfind("italic", 0) == 0 || v.rfind("oblique", 0) == 0;
}

// A family list whose first family, or whose generic family, is monospace.
bool isMonospaceFamily(std::string_view families)
{
    static constexpr std::string_view monospaceNames[] = {
        "mono", "courier", "consolas", "menlo", "monaco", "inconsolata", "lucida console", "source code",
        "fira code", "cascadia code", "fixedsys", "lucida sans typewriter",
    };
    bool first = true;
    std::size_t start = 0;
    while (start <= families.size()) {
        std::size_t end = families.find(',', start);
        if (end == std::string_view::npos)
            end = families.size();
        std::string name = lowerAscii(unicode::trimSpaceAndLineBreaks(families.substr(start, end - start)));
        start = end + 1;
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        if (name == "monospace" || name == "ui-monospace")
            return true;
        if (first) {
            for (const std::string_view m : monospaceNames)
                if (name.find(m) != std::string::npos)
                    return true;
        }
        first = false;
    }
    return false;
}

// The emphasis a span or font element shows by its style (or face).
unsigned styleMarks(const GumboNode* element)
{
    unsigned marks = 0;
    if (isBoldWeight(styleValue(element, "font-weight")).value_or(false))
        marks |= boldMark;
    if (isItalicStyle(styleValue(element, "font-style")))
        marks |= italicMark;
    std::string_view family = styleValue(element, "font-family");
    if (family.empty() && tagOf(element) == GUMBO_TAG_FONT)
        family = attributeValue(element, "face");
    if (!family.empty() && isMonospaceFamily(family))
        marks |= monoMark;
    return marks;
}

// The language a highlighter names in a class «language-python» or
// «lang-py» of the pre or its code; empty when none.
std::string_view codeLanguage(const GumboNode* pre, const GumboNode* code)
{
    for (const GumboNode* element : {code, pre}) {
        if (!element)
            continue;
        const std::string_view classes = attributeValue(element, "class");
        std::size_t start = 0;
        while (start < classes.size()) {
            std::size_t end = classes.find_first_of(" \t\n", start);
            if (end == std::string_view::npos)
                end = classes.size();
            std::string_view name = classes.substr(start, end - start);
            start = end + 1;
            for (const std::string_view prefix : {std::string_view("language-"), std::string_view("lang-")}) {
                if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size())
                    continue;
                name.remove_prefix(prefix.size());
                if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-#.")
                    == std::string_view::npos)
                    return name;
            }
        }
    }
    return {};
}

const GumboNode* firstDescendant(const GumboNode* element, GumboTag tag)
{
    const GumboNode* found = nullptr;
    walkDescendants(element, [&](const GumboNode* node) {
        if (found)
            return false;
        if (isElement(node) && tagOf(node) == tag)
            found = node;
        return !found;
    });
    return found;
}

// Whether the cluster c starting at s[at] is blank: all its code points are
// white space or line breaks.
bool isBlankCluster(std::string_view s, std::size_t at, const unicode::Cluster& c)
{
    return unicode::isWhiteSpace(c.first) && (c.single || isBlankText(s.substr(at, c.end - at)));
}

// --- Regions -----------------------------------------------------------------------
//
// A block quote trims its content and puts "> " in front of every line of it;
// a list item trims its text, and indents the lines of the blocks it holds
// to its content. Done where the rule finishes, that would copy the content
// once for every quote or item around it, which for deep nesting costs the
// depth times the output. Instead these rules mark their regions in the
// output (with NUL, which parsed text never holds) and one pass over the
// finished text trims them and writes the prefixes.

constexpr std::string_view quoteStart{"\0\1", 2}, quoteEnd{"\0\2", 2};
constexpr std::string_view trimStart{"\0\3", 2}, trimEnd{"\0\4", 2};
// An indent region's start mark carries its width in two more bytes.
constexpr std::string_view indentStartMark{"\0\5", 2}, indentEnd{"\0\6", 2};
constexpr std::size_t maxIndentWidth = 0x3FFF;

void appendIndentStart(std::string& out, std::size_t width)
{
    width = std::min(width, maxIndentWidth);
    out += indentStartMark;
    out += char(0x80 | (width >> 7));
    out += char(0x80 | (width & 0x7F));
}

// The text with its regions resolved: the content of each region trimmed of
// white space and line breaks at both ends, and every line (pieces between
// "\n") prefixed with "> " once for every quote it lies in and with spaces
// for every indent, outermost first. Regions hold text that is never blank
// ("> " or an item's marker), so the rules that test for blank content may
// see the marks and count them as text.
std::string resolveRegions(std::string marked)
{
    if (marked.find('\0') == std::string::npos)
        return marked;
    const std::string_view text = marked;
    enum class Kind { quote, trim, indent };
    struct Region {
        Kind kind;
        std::size_t width;  // of its prefix: 2 for a quote, the indent's, 0
        bool started;       // its first non-blank character has been written
    };
    std::vector<Region> regions;
    std::string prefix; // of every line: the prefixes of the started regions
    std::string out, pending;
    out.reserve(text.size() + text.size() / 4);

    auto startRegions = [&] {
        for (Region& r : regions) {
            if (r.started)
                continue;
            r.started = true;
            if (r.kind == Kind::quote) {
                out += "> ";
                prefix += "> ";
            } else if (r.kind == Kind::indent) {
                prefix.append(r.width, ' ');
            }
        }
    };
    auto flushPending = [&] {
        for (const char c : pending) {
            out += c;
            if (c == '\n')
                out += prefix;
        }
        pending.clear();
    };

    for (std::size_t i = 0; i < text.size();) {
        // Outside every region the text stays as it is, up to the next mark
        // (a NUL is a character of its own, so no cluster runs across it).
        if (regions.empty() && text[i] != '\0') {
            const std::size_t mark = std::min(text.find('\0', i), text.size());
            out.append(text, i, mark - i);
            i = mark;
            continue;
        }
        // A run of printable ASCII is text, one character per byte; its last
        // byte stays for the cluster rule when a non-ASCII byte (a combining
        // mark, say) follows it.
        std::size_t run = i;
        while (run < text.size() && text[run] > ' ' && text[run] < 0x7F)
            ++run;
        if (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x80 && run > i)
            --run;
        if (run > i) {
            startRegions();
            flushPending();
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        if (text[i] == '\0' && i + 1 < text.size()) {
            const std::string_view mark = text.substr(i, 2);
            i += 2;
            if (mark == indentStartMark) {
                // The lines of an indent start with the region around it: the
                // blank lines before its first text stay when there is text
                // before them, and go when there is none.
                Region r{Kind::indent, 0, regions.empty() || regions.back().started};
                if (i + 1 < text.size()) {
                    r.width = (std::size_t(text[i] & 0x7F) << 7) | std::size_t(text[i + 1] & 0x7F);
                    i += 2;
                }
                if (r.started)
                    prefix.append(r.width, ' ');
                regions.push_back(r);
            } else if (mark == quoteStart || mark == trimStart) {
                if (!regions.empty()) {
                    startRegions();
                    flushPending();
                }
                regions.push_back({mark == quoteStart ? Kind::quote : Kind::trim, mark == quoteStart ? 2u : 0u, false});
            } else if (!regions.empty()) {
                const Region r = regions.back();
                if (!r.started && r.kind == Kind::quote)
                    out += "> "; // an empty quote is one empty line
                if (r.started)
                    prefix.resize(prefix.size() - r.width);
                pending.clear(); // trailing white space of the region
                regions.pop_back();
            }
            continue;
        }
        const unicode::Cluster c = unicode::clusterAt(text, i);
        const bool blank = isBlankCluster(text, i, c);
        if (regions.empty()) {
            out.append(text, i, c.end - i);
        } else if (blank) {
            if (regions.back().started)
                pending.append(text, i, c.end - i);
        } else {
            startRegions();
            flushPending();
            out.append(text, i, c.end - i);
        }
        i = c.end;
    }
    return out;
}

// --- The walk ----------------------------------------------------------------------
//
// Element rules nest as deep as the document. Each open rule is a frame on an
// explicit stack: the loop takes the top frame, lets it walk on to its next
// child (which may open a frame of its own) and, once its children are done,
// finishes it. Rules write straight into their parent's text and mend it
// when they finish (drop a "**" whose content stayed empty, say); only table
// cells collect their text apart.

enum class Rule {
    Children,      // the children, nothing around them
    Heading,
    Paragraph,
    Emphasis,      // strong, b, em, i, and styled spans: wrapped in asterisks
    Link,
    Section,       // div, section, article, main, figure, figcaption
    Blockquote,
    List,
    ListItem,
    ItemParagraph, // a p directly in an li
    Table,
    Cell,
    Term,          // dt: a bold term on a line of its own
};

struct Frame {
    Rule rule;
    const GumboNode* node;
    int listDepth;     // the depth the children are converted at
    bool inCell;       // inside a table cell, whose table has taken every row below
    std::string* out;  // where the element's Markdown goes
    std::size_t mark;  // where it starts in *out
    unsigned next = 0; // the next child to walk

    // What the element's children are inside of: emphasis already shown
    // (so a bold span in a heading adds none), the list item whose text
    // they are, the heading they are in.
    unsigned marks = 0;
    Frame* item = nullptr;
    const GumboNode* heading = nullptr;

    std::string href;               // Link
    std::string_view wrap;          // Emphasis: "**", "*" or "***"
    bool indentOpen = false;        // ListItem: the lines of its blocks are indented
    bool ordered = false;           // List
    bool childList = false;         // List: a list directly inside another list
    int itemNumber = 0;             // List
    bool nestedLists = false;       // ListItem: walking its lists, after its text
    std::size_t textStart = 0;      // ListItem: where its text starts
    std::size_t blankUpTo = 0;      // ListItem: its text is blank up to here
    std::size_t nestedStart = 0;    // ListItem: where its lists start
    std::size_t paragraphStart = 0; // ItemParagraph: where its text starts
    std::size_t prefixWidth = 0;    // ListItem: the width of its marker and indentation

    // Table: the rows below it, the one being walked, the cells of that one
    // so far, the rows done. Cell: its text and its table.
    std::vector<const GumboNode*> rows;
    std::size_t row = 0;
    struct Cell {
        std::string text;
        unsigned columns, rows; // its colspan and rowspan
    };
    std::vector<Cell> cells;
    std::vector<std::vector<std::string>> grid;
    std::vector<unsigned> spannedRows; // Table: per column, the rows a span above still covers
    std::size_t spanBudget = 0;        // Table: empty cells spans may still add
    unsigned columns = 1, rowSpan = 1; // Cell: its colspan and rowspan
    std::string cellText;
    Frame* table = nullptr;
};

// Walks the document tree with an explicit stack of frames and writes its
// Markdown.
class MarkdownWriter {
public:
    explicit MarkdownWriter(std::string_view baseURL) : baseURL_(baseURL) {}

    // The children of the body at depth 0, its regions still marked. The
    // Markdown is reserved the page's size, rarely outgrown: a reservation
    // takes memory only as it is written, a growing copy takes it twice.
    std::string convertBody(const GumboNode* body, std::size_t pageSize)
    {
        std::string out;
        out.reserve(pageSize);
        open(Rule::Children, body, 0, false, out);
        run();
        return out;
    }

private:
    Frame& open(Rule rule, const GumboNode* node, int listDepth, bool inCell, std::string& out)
    {
        const Frame* parent = frames_.empty() ? nullptr : &frames_.back();
        Frame& f = frames_.emplace_back();
        if (parent) {
            f.marks = parent->marks;
            f.item = parent->item;
            f.heading = parent->heading;
        }
        f.rule = rule;
        f.node = node;
        f.listDepth = listDepth;
        f.inCell = inCell;
        f.out = &out;
        f.mark = out.size();
        return f;
    }

    void run()
    {
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            if (!advance(f)) {
                finish(f);
                frames_.pop_back();
            }
        }
    }

    // Walks f on to its next child that opens a frame; false once f has no
    // children left.
    bool advance(Frame& f)
    {
        switch (f.rule) {
        case Rule::List:
            return advanceList(f);
        case Rule::ListItem:
            return advanceItem(f);
        case Rule::Table:
            return advanceTable(f);
        default:
            break;
        }
        std::string& out = f.rule == Rule::Cell ? f.cellText : *f.out;
        while (f.next < childrenOf(f.node).length) {
            const GumboNode* child = childAt(f.node, f.next++);
            if (isText(child))
                appendText(out, wholeText(child));
            else if (isElement(child) && processElement(child, f.listDepth, f.inCell, out))
                return true;
        }
        return false;
    }

    // A text node's collapsed text, its tags escaped. After an element that
    // left a space behind and wrote nothing, the space the text starts with
    // is dropped, so that no double space stays.
    void appendText(std::string& out, std::string_view text)
    {
        const bool dropSpace = dropSpaceIn_ == &out && dropSpaceAt_ == out.size();
        const std::size_t start = out.size();
        appendCollapsed(out, text, true);
        if (dropSpace && out.size() > start && out[start] == ' ')
            out.erase(start, 1);
    }

    void dropNextSpace(std::string& out)
    {
        dropSpaceIn_ = &out;
        dropSpaceAt_ = out.size();
    }

    // Converts an element into out at the given list depth. Returns true when
    // it opened a frame, which the loop goes on with. The frame whose
    // children are walked is on top of the stack.
    bool processElement(const GumboNode* element, int listDepth, bool inCell, std::string& out)
    {
        Frame& parent = frames_.back();
        const GumboTag tag = tagOf(element);
        if (isHeading(tag)) {
            out += "\n\n";
            out.append(static_cast<std::size_t>(tag - GUMBO_TAG_H1 + 1), '#');
            out += ' ';
            const bool opened = openChildren(Rule::Heading, element, 0, inCell, out);
            if (!opened)
                out += "\n\n"; // the content is not tested for emptiness
            else {
                frames_.back().marks |= boldMark;
                frames_.back().heading = element;
            }
            return opened;
        }
        switch (tag) {
        case GUMBO_TAG_P:
            return openWrapped(Rule::Paragraph, element, 0, inCell, out, "\n\n");
        case GUMBO_TAG_BR:
            out += '\n';
            return false;
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_B:
            // A bold tag whose style takes the weight back (Google Docs wraps a
            // whole copy in one) adds no emphasis.
            if (!isBoldWeight(styleValue(element, "font-weight")).value_or(true))
                return openChildren(Rule::Children, element, listDepth, inCell, out);
            return openEmphasis(element, inCell, out, boldMark);
        case GUMBO_TAG_EM:
        case GUMBO_TAG_I:
            if (lowerAscii(styleValue(element, "font-style")) == "normal")
                return openChildren(Rule::Children, element, listDepth, inCell, out);
            return openEmphasis(element, inCell, out, italicMark);
        case GUMBO_TAG_SPAN:
        case GUMBO_TAG_FONT:
            return processStyled(element, listDepth, inCell, out, parent);
        case GUMBO_TAG_CODE: {
            const std::string text = normalisedText(element);
            if (!text.empty())
                appendCodeSpan(out, text);
            return false;
        }
        case GUMBO_TAG_A:
            return processLink(element, inCell, out);
        case GUMBO_TAG_IMG:
            processImage(element, out);
            return false;
        case GUMBO_TAG_INPUT:
            processCheckbox(element, out, parent);
            return false;
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
            return false;
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
            openList(element, listDepth, inCell, out, false);
            return true;
        case GUMBO_TAG_PRE: {
            const GumboNode* code = firstDescendant(element, GUMBO_TAG_CODE);
            const std::string text = preformattedText(code ? code : element);
            const std::string fence = CodeBlocks::fenceFor(text);
            out += "\n\n" + fence;
            out += codeLanguage(element, code);
            out += "\n";
            out += text;
            out += "\n" + fence + "\n\n";
            return false;
        }
        case GUMBO_TAG_TABLE:
            if (inCell)
                return false; // its rows are rows of the table around it
            openTable(element, out);
            return true;
        case GUMBO_TAG_BLOCKQUOTE:
            out += "\n\n";
            out += quoteStart;
            if (openChildren(Rule::Blockquote, element, listDepth, inCell, out))
                return true;
            finishBlockquote(out);
            return false;
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DD:
            return openWrapped(Rule::Section, element, listDepth, inCell, out, "\n\n");
        case GUMBO_TAG_DT:
            if (!openWrapped(Rule::Term, element, 0, inCell, out, "\n\n**"))
                return false;
            frames_.back().marks |= boldMark;
            return true;
        default:
            return openChildren(Rule::Children, element, listDepth, inCell, out);
        }
    }

    bool openEmphasis(const GumboNode* element, bool inCell, std::string& out, unsigned marks)
    {
        const std::string_view wrap = marks == (boldMark | italicMark) ? "***" : marks == boldMark ? "**" : "*";
        if (!openWrapped(Rule::Emphasis, element, 0, inCell, out, wrap))
            return false;
        frames_.back().wrap = wrap;
        frames_.back().marks |= marks;
        return true;
    }

    // A span or font element: the emphasis its style shows and its
    // surroundings do not yet, when it holds no block. Monospace text is a
    // code span, joined with the monospace spans right after it (editors
    // split a run of code into many).
    bool processStyled(const GumboNode* element, int listDepth, bool inCell, std::string& out, Frame& parent)
    {
        const unsigned marks = styleMarks(element) & ~parent.marks;
        if (marks == 0 || containsBlock(element))
            return openChildren(Rule::Children, element, listDepth, inCell, out);
        if (marks & monoMark) {
            std::string text = normalisedText(element, false);
            const GumboNode* container = element->parent;
            while (container && isElement(container) && parent.node == container
                   && parent.next < childrenOf(container).length) {
                const GumboNode* next = childAt(container, parent.next);
                if (!isElement(next) || (tagOf(next) != GUMBO_TAG_SPAN && tagOf(next) != GUMBO_TAG_FONT)
                    || !(styleMarks(next) & monoMark) || containsBlock(next))
                    break;
                const std::string more = normalisedText(next, false);
                if (!text.empty() && text.back() == ' ' && !more.empty() && more.front() == ' ')
                    text.pop_back();
                text += more;
                ++parent.next;
            }
            // The spaces at the ends stand outside the code.
            const std::string_view code = unicode::trimSpaceAndLineBreaks(text);
            if (!code.empty()) {
                if (text.front() == ' ' && !out.empty() && out.back() != ' ')
                    out += ' ';
                appendCodeSpan(out, code);
                if (text.back() == ' ')
                    dropNextSpace(out += ' ');
            }
            return false;
        }
        return openEmphasis(element, inCell, out, marks & (boldMark | italicMark));
    }

    // Whether an element holds a block-level element at any depth. Each
    // element is looked at once, however many styled spans ask.
    bool containsBlock(const GumboNode* element)
    {
        if (const auto known = blockMemo_.find(element); known != blockMemo_.end())
            return known->second;
        std::vector<std::pair<const GumboNode*, unsigned>> path{{element, 0}};
        std::vector<bool> holds{false};
        while (!path.empty()) {
            auto& [node, next] = path.back();
            if (next >= childrenOf(node).length) {
                const bool result = holds.back();
                blockMemo_[node] = result;
                path.pop_back();
                holds.pop_back();
                if (!holds.empty() && result)
                    holds.back() = true;
                continue;
            }
            const GumboNode* child = childAt(node, next++);
            if (!isElement(child))
                continue;
            if (isBlockLevel(tagOf(child))) {
                holds.back() = true;
                continue;
            }
            if (const auto known = blockMemo_.find(child); known != blockMemo_.end()) {
                if (known->second)
                    holds.back() = true;
                continue;
            }
            path.push_back({child, 0});
            holds.push_back(false);
        }
        return blockMemo_[element];
    }

    // The target a link or image points at: resolved against the page's
    // address when it is known. Without it, a link to a place on the same
    // page leads nowhere once pasted, and gives no target.
    std::string targetOf(std::string_view reference) const
    {
        if (reference.empty())
            return {};
        if (baseURL_.empty())
            return reference.front() == '#' ? std::string() : std::string(reference);
        if (const std::optional<std::string> resolved = WebAddress::resolve(reference, baseURL_))
            return *resolved;
        return std::string(reference);
    }

    // A link inside a heading to the heading itself (to its id, the id of
    // an element around it, or the link's own), on this page.
    bool isHeadingPermalink(const GumboNode* link, std::string_view target) const
    {
        if (!frames_.back().heading)
            return false;
        const std::string_view fragment = WebAddress::fragment(target);
        if (fragment.empty())
            return false;
        if (!baseURL_.empty() && WebAddress::withoutFragment(target) != WebAddress::withoutFragment(baseURL_))
            return false;
        for (const GumboNode* node = link; node && isElement(node); node = node->parent)
            if (attributeValue(node, "id") == fragment)
                return true;
        return false;
    }

    bool processLink(const GumboNode* element, bool inCell, std::string& out)
    {
        const std::string_view href = attributeValue(element, "href");
        const std::string target = targetOf(href);
        if (isHeadingPermalink(element, target.empty() ? std::string(href) : target)) {
            // A permalink sign (¶, #, an icon) goes; a permalink around the
            // heading's words leaves the words.
            const std::string words = normalisedText(element);
            bool hasWords = false;
            for (std::size_t i = 0, length = 1; i < words.size() && !hasWords; i += length)
                hasWords = unicode::isWordCharacter(unicode::decodeAt(words, i, &length));
            if (!hasWords)
                return false;
            return openChildren(Rule::Children, element, 0, inCell, out);
        }
        if (target.empty())
            return openChildren(Rule::Children, element, 0, inCell, out);
        if (!openWrapped(Rule::Link, element, 0, inCell, out, "["))
            return false;
        frames_.back().href = target;
        return true;
    }

    // An image on the web keeps its place: «![alt](address)». Any other
    // image leaves its alternative text.
    void processImage(const GumboNode* element, std::string& out)
    {
        std::string alt;
        appendCollapsed(alt, attributeValue(element, "alt"), true);
        const std::string_view trimmedAlt = unicode::trimSpaceAndLineBreaks(alt);
        const std::string target = targetOf(attributeValue(element, "src"));
        if (WebAddress::isWebAddress(target)) {
            out += "![";
            for (const char c : trimmedAlt) {
                if (c == '[' || c == ']' || c == '\\')
                    out += '\\';
                out += c;
            }
            out += "](";
            out += target;
            out += ')';
        } else if (!trimmedAlt.empty()) {
            out += trimmedAlt;
        } else if (!out.empty() && out.back() == ' ') {
            dropNextSpace(out);
        }
    }

    // A checkbox at the start of a list item makes it a task: «[x] » when
    // checked, «[ ] » when not.
    void processCheckbox(const GumboNode* element, std::string& out, Frame& parent)
    {
        if (lowerAscii(attributeValue(element, "type")) != "checkbox")
            return;
        Frame* item = parent.item;
        if (!item || item->out != &out || !isItemTextBlank(*item))
            return;
        out += gumbo_get_attribute(&element->v.element.attributes, "checked") ? "[x] " : "[ ] ";
        dropNextSpace(out);
    }

    // Opens a frame for an element's children; false when it has none.
    bool openChildren(Rule rule, const GumboNode* element, int listDepth, bool inCell, std::string& out)
    {
        if (childrenOf(element).length == 0)
            return false;
        open(rule, element, listDepth, inCell, out);
        return true;
    }

    // For the rules that drop empty content: writes what goes in front of
    // the content and opens the frame, or writes nothing when there are no
    // children.
    bool openWrapped(Rule rule, const GumboNode* element, int listDepth, bool inCell, std::string& out,
                     std::string_view opening)
    {
        if (childrenOf(element).length == 0)
            return false;
        open(rule, element, listDepth, inCell, out);
        out += opening;
        return true;
    }

    void finish(Frame& f)
    {
        std::string& out = *f.out;
        switch (f.rule) {
        case Rule::Children:
            break;
        case Rule::Heading:
            out += "\n\n";
            break;
        case Rule::Paragraph:
            // Blank means only horizontal white space here.
            if (unicode::isBlank(std::string_view(out).substr(f.mark + 2)))
                out.resize(f.mark);
            else
                out += "\n\n";
            break;
        case Rule::Emphasis:
            finishEmphasis(out, f.mark, f.wrap);
            break;
        case Rule::Term:
            if (isBlankText(std::string_view(out).substr(f.mark + 4))) {
                out.resize(f.mark);
            } else {
                finishEmphasis(out, f.mark + 2, "**");
                out += "\n\n";
            }
            break;
        case Rule::Link:
            if (out.size() == f.mark + 1) {
                out.resize(f.mark);
            } else {
                out += "](";
                out += f.href;
                out += ')';
            }
            break;
        case Rule::Section:
            if (isBlankFrom(out, f.mark + 2))
                out.resize(f.mark);
            else
                out += "\n\n";
            break;
        case Rule::Blockquote:
            finishBlockquote(out);
            break;
        case Rule::List:
            finishList(f);
            break;
        case Rule::ListItem:
            finishItem(f);
            break;
        case Rule::ItemParagraph:
            // The paragraph joins the item's text after one space, unless it
            // holds nothing.
            if (isBlankText(std::string_view(out).substr(f.paragraphStart)))
                out.resize(f.mark);
            break;
        case Rule::Table:
            finishTable(f);
            break;
        case Rule::Cell:
            finishCell(f);
            break;
        }
    }

    // Closes emphasis opened at `mark`. Empty content drops the opening;
    // white space at either end of the content moves outside the markers,
    // where Markdown reads them as emphasis («**Note:** text», not
    // «**Note: **text»). Content of white space alone stays inside.
    static void finishEmphasis(std::string& out, std::size_t mark, std::string_view wrap)
    {
        const std::size_t content = mark + wrap.size();
        if (out.size() == content) {
            out.resize(mark);
            return;
        }
        const auto isEdgeSpace = [](char c) { return c == ' ' || c == '\n'; };
        std::size_t lead = content;
        while (lead < out.size() && isEdgeSpace(out[lead]))
            ++lead;
        if (lead == out.size()) {
            out += wrap;
            return;
        }
        std::rotate(out.begin() + std::ptrdiff_t(mark), out.begin() + std::ptrdiff_t(content),
                    out.begin() + std::ptrdiff_t(lead));
        std::size_t trail = out.size();
        while (isEdgeSpace(out[trail - 1]))
            --trail;
        const std::string spaces = out.substr(trail);
        out.resize(trail);
        out += wrap;
        out += spaces;
    }

    static void finishBlockquote(std::string& out)
    {
        out += quoteEnd;
        out += "\n\n";
    }

    // Whether out[from, end) is blank (white space and line breaks). Nested
    // sections would each scan the same leading blank run; the run found by
    // the last scan is skipped when a scan comes to its start.
    bool isBlankFrom(const std::string& out, std::size_t from)
    {
        auto isBlankAt = [&](std::size_t i, std::size_t* end) {
            const unicode::Cluster c = unicode::clusterAt(out, i);
            *end = c.end;
            return isBlankCluster(out, i, c);
        };
        std::size_t i = from, end;
        while (i < out.size()) {
            if (blankRun_.text == &out && i == blankRun_.from && blankRun_.to < out.size()
                && !isBlankAt(blankRun_.to, &end)) {
                i = blankRun_.to;
                break;
            }
            if (!isBlankAt(i, &end))
                break;
            i = end;
        }
        if (i < out.size())
            blankRun_ = {&out, from, i};
        return i >= out.size();
    }

    // --- Lists ------------------------------------------------------------------
    //
    // An item's line comes first and its lists after it, whatever their order
    // among its children; so the item walks its children twice, first for its
    // text, then for its lists, and writes both straight into the output.

    // A list writes "\n", its items and "\n". Where every "\n" at the start
    // of its result goes (the first of an item's lists, a list standing
    // directly in a list), the first one is not written; a list in a list
    // also loses those at its end and ends in one "\n", when not empty.
    void openList(const GumboNode* element, int listDepth, bool inCell, std::string& out, bool skipLeadingFeed,
                  bool childList = false)
    {
        Frame& f = open(Rule::List, element, listDepth, inCell, out);
        f.ordered = tagOf(element) == GUMBO_TAG_OL;
        f.childList = childList;
        if (!skipLeadingFeed)
            out += '\n';
    }

    void finishList(Frame& f)
    {
        std::string& out = *f.out;
        out += '\n';
        if (f.childList) {
            while (out.size() > f.mark && out.back() == '\n')
                out.pop_back();
            if (out.size() > f.mark)
                out += '\n';
        }
    }

    bool advanceList(Frame& list)
    {
        std::string& items = *list.out;
        while (list.next < childrenOf(list.node).length) {
            const GumboNode* child = childAt(list.node, list.next++);
            if (!isElement(child))
                continue; // text between items is not looked at
            const GumboTag tag = tagOf(child);
            if (tag == GUMBO_TAG_LI) {
                std::string prefix(static_cast<std::size_t>(list.listDepth) * 3, ' ');
                prefix += list.ordered ? std::to_string(++list.itemNumber) + ". " : "- ";
                Frame& item = open(Rule::ListItem, child, list.listDepth, list.inCell, items);
                item.item = &item;
                item.prefixWidth = prefix.size();
                items += prefix;
                items += trimStart;
                item.textStart = item.blankUpTo = items.size();
                return true;
            }
            if (isList(tag)) {
                // A list standing directly in a list is converted one level
                // deeper, as if an item held it.
                openList(child, list.listDepth + 1, list.inCell, items, true, true);
                return true;
            }
            // any other element is skipped with everything inside it
        }
        return false;
    }

    bool advanceItem(Frame& item)
    {
        std::string& out = *item.out;
        while (true) {
            if (item.next >= childrenOf(item.node).length) {
                if (item.nestedLists)
                    return false;
                if (item.indentOpen)
                    out += indentEnd;
                out += trimEnd;
                out += '\n';
                item.nestedLists = true;
                item.nestedStart = out.size();
                item.next = 0;
                continue;
            }
            const GumboNode* child = childAt(item.node, item.next++);
            const bool list = isElement(child) && isList(tagOf(child));
            if (item.nestedLists) {
                if (!list)
                    continue;
                // Lists that gave only line feeds so far leave nothing.
                if (out.size() > item.nestedStart && out[item.nestedStart] == '\n')
                    out.resize(item.nestedStart);
                openList(child, item.listDepth + 1, item.inCell, out, out.size() == item.nestedStart);
                return true;
            }
            if (list)
                continue;
            if (isText(child)) {
                appendText(out, wholeText(child));
            } else if (isElement(child) && !item.inCell && isItemBlock(child, item)) {
                // A block in an item is indented to the item's content, so
                // that it stays in the item; so is all that follows it. In
                // there lists start again at depth 0.
                if (!item.indentOpen) {
                    appendIndentStart(out, item.prefixWidth);
                    item.indentOpen = true;
                }
                if (processElement(child, 0, item.inCell, out))
                    return true;
            } else if (isElement(child) && tagOf(child) == GUMBO_TAG_P) {
                if (childrenOf(child).length == 0)
                    continue;
                Frame& p = open(Rule::ItemParagraph, child, 0, item.inCell, out);
                if (!isItemTextBlank(item))
                    out += ' ';
                p.paragraphStart = out.size();
                return true;
            } else if (isElement(child) && processElement(child, item.listDepth, item.inCell, out)) {
                return true;
            }
        }
    }

    // The children of an item that are blocks of their own: code, tables,
    // quotes, sections, headings, definition lists, and once one of those
    // has come, paragraphs too.
    static bool isItemBlock(const GumboNode* child, const Frame& item)
    {
        const GumboTag t = tagOf(child);
        switch (t) {
        case GUMBO_TAG_PRE: case GUMBO_TAG_TABLE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_MAIN: case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD:
            return true;
        case GUMBO_TAG_P:
            return item.indentOpen;
        default:
            return isHeading(t);
        }
    }

    // Whether the item's text so far is blank; each character is looked at
    // once, however many paragraphs ask.
    static bool isItemTextBlank(Frame& item)
    {
        const std::string& out = *item.out;
        item.blankUpTo = std::min(std::max(item.blankUpTo, item.textStart), out.size());
        while (item.blankUpTo < out.size()) {
            const unicode::Cluster c = unicode::clusterAt(out, item.blankUpTo);
            if (!isBlankCluster(out, item.blankUpTo, c))
                return false;
            item.blankUpTo = c.end;
        }
        return true;
    }

    static void finishItem(Frame& item)
    {
        std::string& out = *item.out;
        while (out.size() > item.nestedStart && out.back() == '\n')
            out.pop_back();
        if (out.size() > item.nestedStart)
            out += '\n';
    }

    // --- Tables -----------------------------------------------------------------
    //
    // Every tr below the table is a row of it, those of nested tables
    // included; a table inside a cell therefore adds nothing to the cell's
    // text, or its rows would be written once for every table around them.

    void openTable(const GumboNode* table, std::string& out)
    {
        Frame& f = open(Rule::Table, table, 0, false, out);
        walkDescendants(table, [&](const GumboNode* node) {
            if (isElement(node) && tagOf(node) == GUMBO_TAG_TR)
                f.rows.push_back(node);
            return true;
        });
        // Spans may add a few empty cells for every cell of the table, no more.
        f.spanBudget = 64 + 16 * f.rows.size();
        // The caption is a paragraph above the table; its frame, on top,
        // writes it before the table is written. A table without cells
        // gives nothing, its caption included.
        const bool hasCells = std::any_of(f.rows.begin(), f.rows.end(), [](const GumboNode* tr) {
            for (unsigned i = 0; i < childrenOf(tr).length; ++i) {
                const GumboNode* cell = childAt(tr, i);
                if (isElement(cell) && (tagOf(cell) == GUMBO_TAG_TD || tagOf(cell) == GUMBO_TAG_TH))
                    return true;
            }
            return false;
        });
        for (unsigned i = 0; hasCells && i < childrenOf(table).length; ++i) {
            const GumboNode* child = childAt(table, i);
            if (isElement(child) && tagOf(child) == GUMBO_TAG_CAPTION) {
                openWrapped(Rule::Paragraph, child, 0, false, out, "\n\n");
                break;
            }
        }
    }

    static unsigned spanOf(const GumboNode* cell, const char* name, unsigned most)
    {
        const std::string_view value = unicode::trimSpaceAndLineBreaks(attributeValue(cell, name));
        unsigned n = 0;
        for (const char c : value) {
            if (c < '0' || c > '9')
                break;
            n = std::min(most, n * 10 + unsigned(c - '0'));
        }
        return std::max(n, 1u);
    }

    // The row's cells in their places: a cell spanning columns fills them
    // (its text in the first, empty cells in the others), and the places
    // that spans from rows above cover are empty cells.
    static void placeRow(Frame& table)
    {
        std::vector<std::string> row;
        std::vector<unsigned>& above = table.spannedRows;
        std::size_t column = 0;
        const auto skipCovered = [&] {
            while (column < above.size() && above[column] > 0) {
                row.emplace_back();
                --above[column++];
            }
        };
        for (Frame::Cell& cell : table.cells) {
            skipCovered();
            unsigned columns = cell.columns, rows = cell.rows;
            if (std::size_t(columns - 1) + (rows - 1) > table.spanBudget)
                columns = rows = 1;
            table.spanBudget -= std::size_t(columns - 1) + (rows - 1);
            row.push_back(std::move(cell.text));
            row.resize(row.size() + columns - 1);
            if (above.size() < column + columns)
                above.resize(column + columns, 0);
            for (unsigned k = 0; k < columns; ++k)
                above[column + k] = rows - 1;
            column += columns;
        }
        // Places covered from above after the last cell, up to the last one.
        std::size_t last = above.size();
        while (last > column && above[last - 1] == 0)
            --last;
        for (; column < last; ++column) {
            row.emplace_back();
            if (above[column] > 0)
                --above[column];
        }
        table.grid.push_back(std::move(row));
    }

    bool advanceTable(Frame& table)
    {
        while (table.row < table.rows.size()) {
            const GumboNode* tr = table.rows[table.row];
            while (table.next < childrenOf(tr).length) {
                const GumboNode* cell = childAt(tr, table.next++);
                if (!isElement(cell) || (tagOf(cell) != GUMBO_TAG_TD && tagOf(cell) != GUMBO_TAG_TH))
                    continue;
                // A cell writes nothing where the table does; its text goes to
                // its own buffer, then into the table's row.
                Frame& f = open(Rule::Cell, cell, 0, true, *table.out);
                f.table = &table;
                f.columns = spanOf(cell, "colspan", 1000);
                f.rowSpan = spanOf(cell, "rowspan", 65534);
                if (tagOf(cell) == GUMBO_TAG_TH)
                    f.marks |= boldMark;
                return true;
            }
            if (!table.cells.empty()) {
                placeRow(table);
            } else {
                for (unsigned& rows : table.spannedRows)
                    rows = rows > 0 ? rows - 1 : 0;
            }
            table.cells.clear();
            ++table.row;
            table.next = 0;
        }
        return false;
    }

    // A cell's text on one line: every run of white space (ICU "\s", line
    // feeds included) one space, trimmed.
    static void finishCell(Frame& cell)
    {
        const std::string resolved = resolveRegions(cell.cellText);
        std::string text;
        text.reserve(resolved.size());
        appendCollapsed(text, resolved);
        cell.table->cells.push_back({std::string(unicode::trimSpaceAndLineBreaks(text)), cell.columns, cell.rowSpan});
    }

    static void finishTable(Frame& table)
    {
        if (table.grid.empty())
            return;
        std::size_t columns = 0;
        for (const auto& row : table.grid)
            columns = std::max(columns, row.size());
        std::string& out = *table.out;
        out += "\n\n";
        PipeTables::appendRow(out, table.grid.front(), columns);
        out += '\n';
        PipeTables::appendDelimiterRow(out, columns);
        out += '\n';
        for (std::size_t r = 1; r < table.grid.size(); ++r) {
            PipeTables::appendRow(out, table.grid[r], columns);
            out += '\n';
        }
        out += '\n';
    }

    // Stable addresses: frames point at their parents' buffers.
    std::deque<Frame> frames_;
    std::string_view baseURL_;
    std::unordered_map<const GumboNode*, bool> blockMemo_;
    const std::string* dropSpaceIn_ = nullptr;
    std::size_t dropSpaceAt_ = 0;
    struct {
        const std::string* text = nullptr;
        std::size_t from = 0, to = 0;
    } blankRun_;
};

// --- Parsing -------------------------------------------------------------------------

struct OutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

const GumboNode* findBody(const GumboOutput& output)
{
    const GumboNode* root = output.root;
    if (!root || !isElement(root))
        return nullptr;
    for (unsigned i = 0; i < childrenOf(root).length; ++i) {
        const GumboNode* child = childAt(root, i);
        if (isElement(child) && tagOf(child) == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

void removeZeroWidthSpaces(std::string& s)
{
    static constexpr std::string_view zwsp = "\xE2\x80\x8B";
    std::size_t r = s.find(zwsp);
    if (r == std::string::npos)
        return;
    std::size_t w = r;
    while (r < s.size()) {
        r += zwsp.size();
        const std::size_t next = std::min(s.find(zwsp, r), s.size());
        std::copy(s.begin() + std::ptrdiff_t(r), s.begin() + std::ptrdiff_t(next), s.begin() + std::ptrdiff_t(w));
        w += next - r;
        r = next;
    }
    s.resize(w);
}

} // namespace

std::size_t maxRecreatedElements(std::size_t htmlBytes) { return 16384 + htmlBytes / 16; }

namespace {

// Numeric character references beyond U+10FFFF stand for U+FFFD. The parser
// adds up their digits without checking for overflow, so such a reference
// can come out as a stray byte or swallow the text after it; they are
// rewritten to U+FFFD's own number before parsing. Nothing when none occurs.
std::optional<std::string> repairHugeReferences(std::string_view html)
{
    std::optional<std::string> out;
    std::size_t copied = 0;
    for (std::size_t amp = html.find("&#"); amp != std::string_view::npos; amp = html.find("&#", amp + 2)) {
        std::size_t i = amp + 2;
        const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digits = i;
        std::uint64_t value = 0;
        for (; i < html.size(); ++i) {
            const char c = html[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit), 0x110000);
        }
        if (i == digits || value <= 0x10FFFF)
            continue;
        if (!out)
            out.emplace().reserve(html.size());
        out->append(html, copied, digits - copied);
        out->append(hex ? "FFFD" : "65533");
        copied = i;
    }
    if (out)
        out->append(html, copied, std::string_view::npos);
    return out;
}

} // namespace

Conversion convertReporting(std::string_view html, std::string_view baseURL)
{
    // Text from outside may hold ill-formed UTF-8; it is read with U+FFFD.
    if (!unicode::isValidUtf8(html)) {
        const std::string valid = unicode::toValidUtf8(html);
        return convertReporting(valid, baseURL);
    }
    const auto refuse = [html](std::string why) { return Conversion{std::string(html), std::move(why)}; };
    // A document the parser would build too deep, inflate with re-created
    // elements or slow down with a tag of thousands of attributes counts as
    // one it fails on.
    const HTMLNesting::Nesting limits{maxNestingDepth, maxRecreatedElements(html.size())};
    const HTMLNesting::Nesting nesting = HTMLNesting::measure(html, limits, maxTagAttributes);
    if (nesting.depth > limits.depth)
        return refuse("it nests elements more than " + std::to_string(limits.depth) + " deep");
    if (nesting.recreated > limits.recreated)
        return refuse("it would make the parser re-create more than " + std::to_string(limits.recreated)
                      + " formatting elements");
    if (nesting.attributes > maxTagAttributes)
        return refuse("one of its tags holds more than " + std::to_string(maxTagAttributes) + " attributes");

    const std::optional<std::string> repaired = repairHugeReferences(html);
    const std::string_view source = repaired ? std::string_view(*repaired) : html;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&options, source.data(), source.size()));
    if (!output)
        return refuse("the HTML parser gave no document");
    const GumboNode* body = findBody(*output);
    if (!body)
        return refuse("it has no body");

    std::string marked = MarkdownWriter(baseURL).convertBody(body, source.size());
    // The tree is the largest thing held; nothing reads it from here on.
    // Its many small blocks stay with the allocator once freed, and the
    // large buffers below are mapped apart from them, so its pages are
    // handed back first.
    output.reset();
    malloc_trim(0);
    std::string markdown = resolveRegions(std::move(marked));
    removeZeroWidthSpaces(markdown);
    // The parser's text is UTF-8 but for defects like the one above; what
    // leaves here is valid whatever it let through.
    if (!unicode::isValidUtf8(markdown))
        markdown = unicode::toValidUtf8(markdown);
    Whitespace::normalizeWhitespaceOf(markdown);
    return {std::move(markdown), {}};
}

std::string convert(std::string_view html, std::string_view baseURL)
{
    return convertReporting(html, baseURL).markdown;
}

} // namespace lumeno::HTMLToMarkdown
