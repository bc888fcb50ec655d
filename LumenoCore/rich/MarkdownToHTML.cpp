#include "LumenoCore/rich/MarkdownToHTML.h"

#include "LumenoCore/text/Unicode.h"
#include "LumenoCore/rich/WebAddress.h"

#include <cmark.h>
#include <malloc.h>
#include <algorithm>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace lumeno::MarkdownToHTML {

namespace {

// Text as cmark writes it into HTML.
void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

using unicode::Cluster;
using unicode::clusterAt;

constexpr std::size_t npos = std::string_view::npos;

// Walks the lines of a text (the Line list) without storing them.
class LineCursor {
public:
    explicit LineCursor(std::string_view text, std::size_t start = 0) : text_(text) { load(start); }
    bool done() const { return done_; }
    std::string_view line() const { return line_; }
    std::size_t start() const { return start_; }
    // Where the line ends: its "\n", or the end of the text.
    std::size_t end() const { return start_ + line_.size(); }
    bool hasNext() const { return end() < text_.size(); }
    void next()
    {
        if (hasNext())
            load(end() + 1);
        else
            done_ = true;
    }

private:
    void load(std::size_t start)
    {
        start_ = start;
        const std::size_t end = text_.find('\n', start);
        line_ = text_.substr(start, end == npos ? npos : end - start);
    }

    std::string_view text_, line_;
    std::size_t start_ = 0;
    bool done_ = false;
};

// Builds a text line by line, joined with "\n", and keeps its last line at
// hand.
class LineWriter {
public:
    explicit LineWriter(std::size_t capacity) { text_.reserve(capacity); }
    void add(std::string_view line)
    {
        if (count_++)
            text_ += '\n';
        lastStart_ = text_.size();
        text_ += line;
    }
    bool empty() const { return count_ == 0; }
    std::string_view last() const { return std::string_view(text_).substr(lastStart_); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    std::size_t count_ = 0, lastStart_ = 0;
};

// --- Fences ------------------------------------------------------------------------

// A code fence as CommonMark reads one: a run of three or more backticks or
// tildes after optional indentation (a backtick fence's info string holds no
// backtick); it is closed by a run of the same character at least as long,
// with nothing but white space after it.
struct Fence {
    char mark;
    std::size_t length;
};

std::size_t indentationOf(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i;
}

std::optional<Fence> fenceOpening(std::string_view line)
{
    std::size_t i = indentationOf(line);
    if (i >= line.size() || (line[i] != '`' && line[i] != '~'))
        return std::nullopt;
    const char mark = line[i];
    const std::size_t start = i;
    while (i < line.size() && line[i] == mark)
        ++i;
    if (i - start < 3)
        return std::nullopt;
    if (mark == '`' && line.find('`', i) != npos)
        return std::nullopt;
    return Fence{mark, i - start};
}

bool closesFence(std::string_view line, const Fence& fence)
{
    std::size_t i = indentationOf(line);
    const std::size_t start = i;
    while (i < line.size() && line[i] == fence.mark)
        ++i;
    if (i - start < fence.length)
        return false;
    return unicode::isBlank(line.substr(i));
}

// Follows the fences of a text line by line.
class FenceTracker {
public:
    // Whether the line is code: a fence line or a line inside a fence.
    bool isCode(std::string_view line)
    {
        if (open_) {
            if (closesFence(line, *open_))
                open_.reset();
            return true;
        }
        open_ = fenceOpening(line);
        return open_.has_value();
    }

private:
    std::optional<Fence> open_;
};

// --- List preparation ------------------------------------------------------------

// "^(\d+)\.\s": digits from the first column, a period, one
// white-space character. Gives where the digits and the match end.
bool matchNumberedItem(std::string_view line, std::size_t* digitsEnd = nullptr, std::size_t* matchEnd = nullptr)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const Cluster c = clusterAt(line, i);
        if (!unicode::isDecimalDigit(c.first))
            break;
        i = c.end;
    }
    if (i == 0 || i >= line.size())
        return false;
    const Cluster dot = clusterAt(line, i);
    if (!dot.is('.') || dot.end >= line.size())
        return false;
    const Cluster space = clusterAt(line, dot.end);
    if (!unicode::isWhiteSpace(space.first))
        return false;
    if (digitsEnd)
        *digitsEnd = i;
    if (matchEnd)
        *matchEnd = space.end;
    return true;
}

// "^\s*[-*]\s"
bool isBulletItem(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const Cluster c = clusterAt(line, i);
        if (!unicode::isWhiteSpace(c.first))
            break;
        i = c.end;
    }
    if (i >= line.size())
        return false;
    const Cluster marker = clusterAt(line, i);
    if (!(marker.is('-') || marker.is('*')) || marker.end >= line.size())
        return false;
    return unicode::isWhiteSpace(clusterAt(line, marker.end).first);
}

// A line that starts with a space or a tab: under a list item, it belongs
// to the item (a continuation, a nested list, a block indented into it).
bool isIndented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// An item of a list nested under another: spaces or tabs, then a numbered or
// bullet item. «   - apt» under «1. Install» is what a nested HTML list
// becomes.
bool isNestedListLine(std::string_view line)
{
    const std::size_t i = indentationOf(line);
    if (i == 0)
        return false;
    const std::string_view rest = line.substr(i);
    return matchNumberedItem(rest) || isBulletItem(rest);
}

// The list preparation; nothing when the text stays as it is, which is the
// usual case for Markdown from the HTML road.
std::optional<std::string> prepareLists(std::string_view text)
{
    // The nearest-neighbour searches skip blank lines and the indented lines
    // that belong to the item above them.
    std::vector<char> numbered, blank, skipped;
    for (LineCursor line(text); !line.done(); line.next()) {
        numbered.push_back(matchNumberedItem(line.line()));
        blank.push_back(unicode::isBlank(line.line()));
        skipped.push_back(!numbered.back() && (blank.back() || isIndented(line.line())));
    }
    const std::size_t n = numbered.size();
    std::vector<char> numberedBefore(n), numberedAfter(n);
    for (std::size_t i = 0, last = npos; i < n; ++i) {
        numberedBefore[i] = last != npos && numbered[last];
        if (!skipped[i])
            last = i;
    }
    for (std::size_t i = n, next = npos; i-- > 0;) {
        numberedAfter[i] = next != npos && numbered[next];
        if (!skipped[i])
            next = i;
    }

    // First what becomes of each line: an empty line in front of it, its
    // period escaped. The last line written is all the decisions look at,
    // and whether it is an indented line of a list item.
    enum : char { Keep = 0, Gap = 1, Escape = 2 };
    std::vector<char> change(n, Keep);
    bool changed = false;
    //
    // Of the last line the decisions ask whether it is text (not blank), a
    // numbered item, a bullet item; the last is found only when asked. An
    // escaped line is text and neither.
    struct LastLine {
        std::string_view line;
        bool text, numbered;
        signed char bullet; // -1 until asked
    };
    std::optional<LastLine> last; // none before the first line
    bool lastInItem = false, underItem = false;
    auto lastIsText = [&] { return last && last->text; };
    auto lastIsBullet = [&] {
        if (last->bullet < 0)
            last->bullet = isBulletItem(last->line);
        return last->bullet == 1;
    };
    FenceTracker fences;
    std::size_t i = 0;
    for (LineCursor cursor(text); !cursor.done(); cursor.next(), ++i) {
        const std::string_view line = cursor.line();
        const bool code = fences.isCode(line);
        signed char bullet = -1;
        bool item = false;
        if (!code && numbered[i]) {
            if (numberedBefore[i] || numberedAfter[i]) {
                if (lastIsText() && !last->numbered && !lastInItem)
                    change[i] |= Gap;
                item = true;
            } else {
                // A lone numbered line keeps its empty line even after a
                // nested list, or cmark would fold it into the nested item.
                if (lastIsText())
                    change[i] |= Gap;
                change[i] |= Escape;
            }
        } else if (!code && (bullet = isBulletItem(line))) {
            if (lastIsText() && !lastIsBullet() && !lastInItem && !(isNestedListLine(line) && last->numbered))
                change[i] |= Gap;
            item = true;
        }
        if (!blank[i]) {
            if (item || (!code && isNestedListLine(line)))
                underItem = true;
            else if (!isIndented(line))
                underItem = false;
            lastInItem = isIndented(line) && underItem;
        }
        changed |= change[i] != Keep;
        if (change[i] & Escape)
            last = LastLine{line, true, false, 0};
        else
            last = LastLine{line, !blank[i], numbered[i] != 0, bullet};
    }
    if (!changed)
        return std::nullopt;

    LineWriter out(text.size() + text.size() / 16);
    std::string escaped;
    i = 0;
    for (LineCursor cursor(text); !cursor.done(); cursor.next(), ++i) {
        const std::string_view line = cursor.line();
        if (change[i] & Gap)
            out.add({});
        if (change[i] & Escape) {
            std::size_t digitsEnd, matchEnd;
            matchNumberedItem(line, &digitsEnd, &matchEnd);
            escaped.assign(line.substr(0, digitsEnd));
            escaped += "\\. ";
            escaped += line.substr(matchEnd);
            out.add(escaped);
        } else {
            out.add(line);
        }
    }
    return out.take();
}

// --- Pipe tables -------------------------------------------------------------------

bool startsWithPipe(std::string_view s) { return !s.empty() && clusterAt(s, 0).is('|'); }

bool isPipeLine(std::string_view line)
{
    // Most lines tell at their first character that is not a space or tab.
    const std::size_t i = indentationOf(line);
    if (i < line.size() && static_cast<unsigned char>(line[i]) < 0x80)
        return line[i] == '|';
    return startsWithPipe(unicode::trim(line));
}

// Splits at every "|" that is a character of its own; empty pieces count.
std::vector<std::string_view> splitAtPipes(std::string_view s)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Cluster c = clusterAt(s, i);
        if (c.is('|')) {
            pieces.push_back(s.substr(start, i - start));
            start = c.end;
        }
        i = c.end;
    }
    pieces.push_back(s.substr(start));
    return pieces;
}

bool isSeparatorRow(std::string_view line)
{
    const std::string_view trimmed = unicode::trim(line);
    if (!startsWithPipe(trimmed))
        return false;
    bool anyPiece = false;
    for (const std::string_view piece : splitAtPipes(trimmed)) {
        if (piece.empty())
            continue;
        anyPiece = true;
        const std::string_view cell = unicode::trim(piece);
        if (cell.empty())
            return false;
        for (std::size_t i = 0; i < cell.size();) {
            const Cluster c = clusterAt(cell, i);
            if (!(c.is('-') || c.is(':') || c.is(' ')))
                return false;
            i = c.end;
        }
    }
    return anyPiece;
}

// Whether the cluster that ends at `end` is a backslash of its own.
bool followsBackslash(std::string_view s, std::size_t end)
{
    return end > 0 && s[end - 1] == '\\' && unicode::lastClusterStart(s.substr(0, end)) == end - 1;
}

// The cells of a table row: the pieces between the "|" characters that are
// not escaped as "\|", without the row's leading and trailing "|", trimmed.
std::vector<std::string_view> parseCells(std::string_view line)
{
    std::string_view t = unicode::trim(line);
    if (startsWithPipe(t))
        t.remove_prefix(clusterAt(t, 0).end);
    if (!t.empty()) {
        const std::size_t last = unicode::lastClusterStart(t);
        if (clusterAt(t, last).is('|') && !followsBackslash(t, last))
            t.remove_suffix(t.size() - last);
    }
    // A character starts at byte i: after an ASCII byte always, else where
    // a cluster ends.
    const auto starts = [&](std::size_t i) {
        return i == 0 || static_cast<unsigned char>(t[i - 1]) < 0x80 || unicode::isBoundary(t, i);
    };
    std::vector<std::string_view> cells;
    cells.reserve(static_cast<std::size_t>(std::count(t.begin(), t.end(), '|')) + 1);
    std::size_t start = 0;
    for (std::size_t i = t.find('|'); i != npos; i = t.find('|', i + 1)) {
        // A "|" standing alone as a character, not after a backslash that
        // stands alone.
        if (!starts(i) || (i + 1 < t.size() && clusterAt(t, i).end != i + 1))
            continue;
        if (i > 0 && t[i - 1] == '\\' && starts(i - 1))
            continue;
        cells.push_back(unicode::trim(t.substr(start, i - start)));
        start = i + 1;
    }
    cells.push_back(unicode::trim(t.substr(start)));
    return cells;
}

// The table runs of a text (header, separator, body rows). Each stands in
// the text for cmark as one line, "# " and a token with the run's number:
// a heading interrupts a paragraph as a table does, and the token, which
// the text does not hold anywhere, is found again in cmark's tree.
struct Tables {
    std::string token;
    std::vector<std::vector<std::string_view>> runs;

    // The line keeps the indentation of the run's first line, so that it
    // stays inside the list item or code block the run is in.
    std::string line(std::size_t run) const
    {
        const std::string_view first = runs[run][0];
        return std::string(first.substr(0, indentationOf(first))) + "# " + token + std::to_string(run);
    }

    // The run whose line this is, trimmed.
    std::optional<std::size_t> runOfLine(std::string_view line) const
    {
        return line.substr(0, 2) == "# " ? runNamed(line.substr(2)) : std::nullopt;
    }

    // The run a line of text names, if it names one.
    std::optional<std::size_t> runNamed(std::string_view text) const
    {
        if (runs.empty() || text.substr(0, token.size()) != token)
            return std::nullopt;
        std::size_t run = 0;
        const std::string_view digits = text.substr(token.size());
        if (digits.empty() || digits.size() > 18)
            return std::nullopt;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            run = run * 10 + std::size_t(c - '0');
        }
        return run < runs.size() ? std::optional<std::size_t>(run) : std::nullopt;
    }
};

// A token that occurs nowhere in the text.
std::string uniqueToken(std::string_view text)
{
    static std::mt19937_64 random{std::random_device{}()};
    while (true) {
        char token[32];
        std::snprintf(token, sizeof token, "LumenoTable%016llxn", static_cast<unsigned long long>(random()));
        if (text.find(token) == npos)
            return token;
    }
}

// The text with each table run replaced by its line; nothing when it holds
// no table.
std::optional<std::string> replaceTables(std::string_view text, Tables& tables)
{
    std::string out;
    std::size_t copied = 0;
    std::vector<std::string_view> run;
    for (LineCursor cursor(text); !cursor.done();) {
        if (!isPipeLine(cursor.line()) || !cursor.hasNext()) {
            cursor.next();
            continue;
        }
        LineCursor below(text, cursor.end() + 1);
        if (!isSeparatorRow(below.line())) {
            cursor.next();
            continue;
        }
        run.assign({cursor.line(), below.line()});
        while (below.hasNext()) {
            LineCursor following(text, below.end() + 1);
            if (!isPipeLine(following.line()))
                break;
            run.push_back(following.line());
            below = following;
        }
        if (tables.runs.empty()) {
            tables.token = uniqueToken(text);
            out.reserve(text.size());
        }
        out.append(text, copied, cursor.start() - copied);
        tables.runs.push_back(run);
        out += tables.line(tables.runs.size() - 1);
        copied = below.end(); // the line feed after the run stays
        cursor = below;
        cursor.next();
    }
    if (tables.runs.empty())
        return std::nullopt;
    out.append(text, copied, npos);
    return out;
}

// --- The document tree -----------------------------------------------------------

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using Document = std::unique_ptr<cmark_node, NodeDeleter>;

// cmark's safe defaults: no raw HTML written, and link and image targets
// that could run a script or open a local file left empty. No typographic
// punctuation: the HTML flavour says what the Markdown flavour says, "--"
// and straight quotes included.
constexpr int cmarkOptions = CMARK_OPT_DEFAULT;

// `fed`, when given, is let go once cmark has read the text: the blocks hold
// their own copies, and the inlines, parsed at the end, are the largest part
// of the tree.
Document parseMarkdown(std::string_view text, std::optional<std::string>* fed = nullptr)
{
    cmark_parser* parser = cmark_parser_new(cmarkOptions);
    // cmark reads NUL as U+FFFD, as CommonMark wants, and goes on after it.
    cmark_parser_feed(parser, text.data(), text.size());
    if (fed)
        fed->reset();
    Document document(cmark_parser_finish(parser));
    cmark_parser_free(parser);
    return document;
}

cmark_node* newNode(cmark_node_type type) { return cmark_node_new(type); }

cmark_node* customNode(cmark_node_type type, const char* onEnter, const char* onExit)
{
    cmark_node* node = newNode(type);
    cmark_node_set_on_enter(node, onEnter);
    cmark_node_set_on_exit(node, onExit);
    return node;
}

cmark_node* textNode(std::string_view literal)
{
    cmark_node* node = newNode(CMARK_NODE_TEXT);
    cmark_node_set_literal(node, std::string(literal).c_str());
    return node;
}

std::string_view literalOf(cmark_node* node)
{
    const char* literal = cmark_node_get_literal(node);
    return literal ? std::string_view(literal) : std::string_view();
}

// Puts `replacement` where `node` is and frees the node.
void replaceNode(cmark_node* node, cmark_node* replacement)
{
    cmark_node_insert_before(node, replacement);
    cmark_node_free(node);
}

// Moves the children of `from` to the end of `to`.
void moveChildren(cmark_node* from, cmark_node* to)
{
    while (cmark_node* child = cmark_node_first_child(from))
        cmark_node_append_child(to, child);
}

// An HTML block's text, for reading it again as Markdown: a "<" that would
// start an HTML block again (up to three spaces into a line outside code)
// is escaped with a backslash, so it reads as text.
std::string withBlockTagsEscaped(std::string_view literal)
{
    std::string out;
    out.reserve(literal.size() + 16);
    FenceTracker fences;
    for (LineCursor cursor(literal); !cursor.done(); cursor.next()) {
        const std::string_view line = cursor.line();
        if (cursor.start() > 0)
            out += '\n';
        std::size_t i = 0;
        while (i < 3 && i < line.size() && line[i] == ' ')
            ++i;
        if (!fences.isCode(line) && i < line.size() && line[i] == '<') {
            out.append(line.substr(0, i));
            out += '\\';
            out.append(line.substr(i));
        } else {
            out.append(line);
        }
    }
    return out;
}

// The nodes of cmark's tree that our rules change, changed in one walk.
//
// - Raw HTML shows as the text it is: an inline tag becomes text, an HTML
//   block is read again as Markdown with its tags as text (what the text
//   would give had its "<" been escaped before parsing).
// - An autolink shows as the text it was written as.
// - The line of a table run becomes the table; a table line inside code
//   gives back the run's own lines.
// - Relative link and image targets are resolved against the page's
//   address, when it is known.
// - A hard line break inside a list item becomes a space.
// - A list item that begins with "[ ]" or "[x]" shows a checkbox.
class TreeRules {
public:
    TreeRules(std::string_view baseURL, const Tables& tables) : baseURL_(baseURL), tables_(tables) {}

    // Applies the rules to every node below root. `items` is the number of
    // list items around root.
    void apply(cmark_node* root, bool reparsed = false, int items = 0)
    {
        cmark_node* node = cmark_node_first_child(root);
        while (node) {
            bool descend = true;
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_HEADING:
                if (cmark_node* table = tableFor(node)) {
                    replaceNode(node, table);
                    node = table;
                    descend = false;
                }
                break;
            case CMARK_NODE_CODE_BLOCK:
                restoreRunsInCode(node);
                break;
            case CMARK_NODE_TEXT:
                node = restoreRunInText(node);
                break;
            case CMARK_NODE_HTML_BLOCK:
                node = reparsed ? htmlBlockAsText(node) : reparseHTMLBlock(node, items);
                descend = false;
                break;
            case CMARK_NODE_HTML_INLINE: {
                cmark_node* text = textNode(literalOf(node));
                replaceNode(node, text);
                node = text;
                break;
            }
            case CMARK_NODE_LINK:
            case CMARK_NODE_IMAGE:
                if (isAutolink(node)) {
                    std::string written = "<";
                    written += literalOf(cmark_node_first_child(node));
                    written += '>';
                    cmark_node* text = textNode(written);
                    replaceNode(node, text);
                    node = text;
                    descend = false;
                } else {
                    resolveTarget(node);
                }
                break;
            case CMARK_NODE_LINEBREAK:
                if (items > 0) {
                    // What a rich editor shows of a soft break: a space.
                    cmark_node* space = textNode(" ");
                    cmark_node_insert_before(node, space);
                    replaceNode(node, newNode(CMARK_NODE_SOFTBREAK));
                    node = cmark_node_next(space);
                }
                break;
            case CMARK_NODE_ITEM:
                markTask(node);
                break;
            default:
                break;
            }
            if (descend && cmark_node_first_child(node)) {
                if (cmark_node_get_type(node) == CMARK_NODE_ITEM)
                    ++items;
                node = cmark_node_first_child(node);
                continue;
            }
            while (node != root && !cmark_node_next(node)) {
                node = cmark_node_parent(node);
                if (node != root && cmark_node_get_type(node) == CMARK_NODE_ITEM)
                    --items;
            }
            node = node == root ? nullptr : cmark_node_next(node);
        }
    }

private:
    cmark_node* tableFor(cmark_node* heading)
    {
        if (tables_.runs.empty() || cmark_node_get_heading_level(heading) != 1)
            return nullptr;
        cmark_node* text = cmark_node_first_child(heading);
        if (!text || cmark_node_next(text) || cmark_node_get_type(text) != CMARK_NODE_TEXT)
            return nullptr;
        const std::optional<std::size_t> run = tables_.runNamed(literalOf(text));
        return run ? tableNode(*run) : nullptr;
    }

    // A table run as cmark nodes that write the markup of a table, its cells'
    // Markdown rendered inline. A cell without Markdown syntax is written
    // here as cmark writes text; the markup between the other cells goes
    // into custom nodes, so a table of plain cells is one node. The cells
    // with syntax, of all tables, are read in one document, each as a
    // paragraph of its own, the first time a table is made.
    cmark_node* tableNode(std::size_t run)
    {
        if (!cellsRead_)
            readCells();
        const std::vector<std::string_view>& lines = tables_.runs[run];
        cmark_node* table = customNode(CMARK_NODE_CUSTOM_BLOCK, "<table>", "</table>");
        std::string markup = "<thead>\n";
        const auto flush = [&] {
            if (markup.empty())
                return;
            cmark_node_append_child(table, customNode(CMARK_NODE_CUSTOM_INLINE, markup.c_str(), ""));
            markup.clear();
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == 1)
                continue; // the separator row
            const std::string_view tag = i == 0 ? "th" : "td";
            if (i == 2)
                markup += "<tbody>\n";
            markup += "<tr>";
            for (const std::string_view cell : rowCells_[run][i]) {
                markup += '<';
                markup += tag;
                markup += '>';
                if (isPlainCell(cell)) {
                    appendEscaped(markup, cell);
                } else if (nextCell_) {
                    flush();
                    cmark_node* paragraph = nextCell_;
                    nextCell_ = cmark_node_next(paragraph);
                    dropCellPrefix(paragraph);
                    moveChildren(paragraph, table);
                } else {
                    appendEscaped(markup, cell);
                }
                markup += "</";
                markup += tag;
                markup += '>';
            }
            markup += "</tr>\n";
            if (i == 0)
                markup += "</thead>\n";
        }
        if (lines.size() > 2)
            markup += "</tbody>\n";
        flush();
        return table;
    }

    // Text in which no Markdown syntax can start.
    static bool isPlainCell(std::string_view cell)
    {
        return cell.find_first_of(std::string_view("\\`*_[]<&!\0", 10)) == npos;
    }


    // Every cell goes after "¡" (U+00A1, a punctuation character, so that
    // emphasis opens after it as at the start of a line) and stands alone
    // between blank lines: nothing in it can start a block.
    static constexpr std::string_view cellPrefix = "\xC2\xA1";

    void readCells()
    {
        cellsRead_ = true;
        std::string text;
        std::size_t count = 0;
        rowCells_.reserve(tables_.runs.size());
        for (const auto& lines : tables_.runs) {
            auto& rows = rowCells_.emplace_back(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i == 1)
                    continue;
                rows[i] = parseCells(lines[i]);
                for (const std::string_view cell : rows[i]) {
                    if (isPlainCell(cell))
                        continue;
                    text += cellPrefix;
                    text += cell;
                    text += "\n\n";
                    ++count;
                }
            }
        }
        if (count == 0)
            return;
        cells_ = parseMarkdown(text);
        if (!cells_)
            return;
        std::size_t paragraphs = 0;
        for (cmark_node* p = cmark_node_first_child(cells_.get()); p; p = cmark_node_next(p))
            paragraphs += cmark_node_get_type(p) == CMARK_NODE_PARAGRAPH;
        // Each cell one paragraph, or the cells are written as plain text.
        if (paragraphs != count)
            return;
        TreeRules(baseURL_, noTables_).apply(cells_.get(), true);
        nextCell_ = cmark_node_first_child(cells_.get());
    }

    static void dropCellPrefix(cmark_node* paragraph)
    {
        cmark_node* first = cmark_node_first_child(paragraph);
        if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT)
            return;
        const std::string_view literal = literalOf(first);
        if (literal.substr(0, cellPrefix.size()) != cellPrefix)
            return;
        if (literal.size() == cellPrefix.size())
            cmark_node_free(first);
        else
            cmark_node_set_literal(first, std::string(literal.substr(cellPrefix.size())).c_str());
    }

    // A table line inside code stands for the run's own lines.
    void restoreRunsInCode(cmark_node* code)
    {
        if (tables_.runs.empty())
            return;
        const std::string_view literal = literalOf(code);
        if (literal.find(tables_.token) == npos)
            return;
        std::string restored;
        for (LineCursor cursor(literal); !cursor.done(); cursor.next()) {
            const std::string_view line = cursor.line();
            const std::optional<std::size_t> run = tables_.runOfLine(unicode::trim(line));
            if (run) {
                // The code lost as much indentation from each line of the
                // run as from the run's line.
                const std::vector<std::string_view>& lines = tables_.runs[*run];
                const std::size_t had = indentationOf(lines[0]), kept = indentationOf(line);
                const std::size_t lost = had > kept ? had - kept : 0;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    std::string_view l = lines[i];
                    for (std::size_t k = 0; k < lost && !l.empty() && l[0] == ' '; ++k)
                        l.remove_prefix(1);
                    restored += l;
                    if (i + 1 < lines.size())
                        restored += '\n';
                }
            } else {
                restored += line;
            }
            if (cursor.hasNext())
                restored += '\n';
        }
        cmark_node_set_literal(code, restored.c_str());
    }

    // A run's line that became paragraph text (indented under a paragraph
    // line, where no heading starts) gives back the run's lines as text.
    cmark_node* restoreRunInText(cmark_node* text)
    {
        if (tables_.runs.empty())
            return text;
        const std::optional<std::size_t> run = tables_.runOfLine(literalOf(text));
        if (!run)
            return text;
        const std::vector<std::string_view>& lines = tables_.runs[*run];
        cmark_node* last = nullptr;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cmark_node_insert_before(text, newNode(CMARK_NODE_SOFTBREAK));
            last = textNode(unicode::trim(lines[i]));
            cmark_node_insert_before(text, last);
        }
        cmark_node_free(text);
        return last;
    }

    // An HTML block read again as Markdown with its tags as text; gives the
    // last node put in its place.
    cmark_node* reparseHTMLBlock(cmark_node* block, int items)
    {
        const Document again = parseMarkdown(withBlockTagsEscaped(literalOf(block)));
        if (!again || !cmark_node_first_child(again.get()))
            return htmlBlockAsText(block);
        apply(again.get(), true, items);
        cmark_node* last = nullptr;
        while (cmark_node* child = cmark_node_first_child(again.get())) {
            cmark_node_insert_before(block, child);
            last = child;
        }
        cmark_node_free(block);
        return last;
    }

    // Where an HTML block is left after that: a paragraph with its text.
    static cmark_node* htmlBlockAsText(cmark_node* block)
    {
        std::string_view literal = literalOf(block);
        while (!literal.empty() && literal.back() == '\n')
            literal.remove_suffix(1);
        cmark_node* paragraph = newNode(CMARK_NODE_PARAGRAPH);
        cmark_node_append_child(paragraph, textNode(literal));
        replaceNode(block, paragraph);
        return paragraph;
    }

    // «<https://a.b>» and «<a@b.c>»: a link whose text is its target (or the
    // target after "mailto:"), written with one character before and after
    // the text on the same line.
    static bool isAutolink(cmark_node* link)
    {
        if (cmark_node_get_type(link) != CMARK_NODE_LINK)
            return false;
        cmark_node* text = cmark_node_first_child(link);
        if (!text || cmark_node_next(text) || cmark_node_get_type(text) != CMARK_NODE_TEXT)
            return false;
        const char* title = cmark_node_get_title(link);
        if (title && *title)
            return false;
        const std::string_view url = cmark_node_get_url(link) ? cmark_node_get_url(link) : "";
        const std::string_view literal = literalOf(text);
        if (url != literal && !(url.substr(0, 7) == "mailto:" && url.substr(7) == literal))
            return false;
        return cmark_node_get_start_line(link) == cmark_node_get_end_line(link)
               && cmark_node_get_start_line(text) == cmark_node_get_start_line(link)
               && cmark_node_get_start_column(text) == cmark_node_get_start_column(link) + 1
               && cmark_node_get_end_column(link) == cmark_node_get_end_column(text) + 1;
    }

    void resolveTarget(cmark_node* node)
    {
        if (baseURL_.empty())
            return;
        const char* url = cmark_node_get_url(node);
        if (!url || !*url || WebAddress::hasScheme(url))
            return;
        if (const std::optional<std::string> resolved = WebAddress::resolve(url, baseURL_))
            cmark_node_set_url(node, resolved->c_str());
    }

    // «[ ] » or «[x] » at the start of an item's first paragraph.
    static void markTask(cmark_node* item)
    {
        cmark_node* paragraph = cmark_node_first_child(item);
        if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH)
            return;
        cmark_node* first = cmark_node_first_child(paragraph);
        if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT || literalOf(first).substr(0, 1) != "[")
            return;
        // cmark may have split the marker over a few text nodes.
        std::string start;
        std::vector<cmark_node*> texts;
        for (cmark_node* n = cmark_node_first_child(paragraph);
             n && cmark_node_get_type(n) == CMARK_NODE_TEXT && start.size() < 4; n = cmark_node_next(n)) {
            start += literalOf(n);
            texts.push_back(n);
        }
        if (start.size() < 3 || start[0] != '[' || start[2] != ']')
            return;
        const bool checked = start[1] == 'x' || start[1] == 'X';
        if (!checked && start[1] != ' ')
            return;
        const bool endsParagraph = start.size() == 3 && !cmark_node_next(texts.back());
        if (!endsParagraph && (start.size() < 4 || (start[3] != ' ' && start[3] != '\t')))
            return;
        // Takes the three characters of the marker off the text nodes.
        std::size_t remove = 3;
        for (cmark_node* n : texts) {
            const std::string_view literal = literalOf(n);
            const std::size_t here = std::min(remove, literal.size());
            remove -= here;
            if (here == literal.size())
                cmark_node_free(n);
            else
                cmark_node_set_literal(n, std::string(literal.substr(here)).c_str());
            if (remove == 0)
                break;
        }
        cmark_node* box = customNode(CMARK_NODE_CUSTOM_INLINE,
                                     checked ? "<input type=\"checkbox\" disabled=\"\" checked=\"\" />"
                                             : "<input type=\"checkbox\" disabled=\"\" />",
                                     "");
        cmark_node_prepend_child(paragraph, box);
    }

    std::string_view baseURL_;
    const Tables& tables_;
    const Tables noTables_;
    Document cells_;
    bool cellsRead_ = false;
    cmark_node* nextCell_ = nullptr;
    // The cells of each row of each run (none for the separator rows).
    std::vector<std::vector<std::vector<std::string_view>>> rowCells_;
};

std::string escapeAll(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text);
    return out;
}

// Where the HTML goes, piece by piece; false stops the writing.
using Sink = std::function<bool(std::string_view)>;

enum class Rendered { Written, Stopped, Failed };

// cmark's rendering of the prepared text, our rules applied to its tree,
// handed to `sink` one top-level block at a time: a block is let go once
// written, so the tree shrinks as the HTML grows. The prepared text is let go
// once read; the text itself, when the caller hands it over in `owner`, once
// the rules have read its tables. Failed means cmark gave nothing and nothing
// was written.
Rendered render(std::optional<std::string>& prepared, std::string_view text, const Tables& tables,
                std::string_view baseURL, std::string* owner, const Sink& sink)
{
    Document document = parseMarkdown(prepared ? std::string_view(*prepared) : text, &prepared);
    if (!document)
        return Rendered::Failed;
    TreeRules(baseURL, tables).apply(document.get());
    if (owner) {
        std::string().swap(*owner);
        malloc_trim(0);
    }
    // Every block cmark writes ends with a line feed, so the blocks written
    // one by one join into what the whole document would give.
    while (cmark_node* block = cmark_node_first_child(document.get())) {
        char* rendered = cmark_render_html(block, cmarkOptions);
        cmark_node_free(block);
        if (!rendered) // cmark's allocator aborts first
            return Rendered::Stopped;
        // cmark writes valid UTF-8 for valid UTF-8.
        const bool more = sink(rendered);
        std::free(rendered);
        if (!more)
            return Rendered::Stopped;
    }
    return Rendered::Written;
}

} // namespace

std::string prepareListsForMarkdown(std::string_view text)
{
    std::optional<std::string> prepared = prepareLists(text);
    return prepared ? std::move(*prepared) : std::string(text);
}

namespace {

// Tables and list preparation, then the rendering. The table runs stand for
// lines of the markdown itself, so each prepared copy goes as soon as the
// next is made.
Rendered toHTML(std::string_view markdown, std::string_view baseURL, std::string* owner, const Sink& sink)
{
    Tables tables;
    std::optional<std::string> prepared = replaceTables(markdown, tables);
    if (std::optional<std::string> withLists = prepareLists(prepared ? std::string_view(*prepared) : markdown))
        prepared = std::move(withLists);
    return render(prepared, markdown, tables, baseURL, owner, sink);
}

std::string toHTML(std::string_view markdown, std::string_view baseURL, std::string* owner)
{
    std::string html;
    const auto append = [&html](std::string_view piece) {
        html += piece;
        return true;
    };
    if (toHTML(markdown, baseURL, owner, append) == Rendered::Failed)
        return "<p>" + escapeAll(markdown) + "</p>";
    return html;
}

} // namespace

std::string textToHTML(std::string_view markdown, std::string_view baseURL)
{
    // Text from outside may hold ill-formed UTF-8; it is read with U+FFFD.
    if (!unicode::isValidUtf8(markdown)) {
        std::string valid = unicode::toValidUtf8(markdown);
        return toHTML(valid, baseURL, &valid);
    }
    return toHTML(markdown, baseURL, nullptr);
}

bool writeHTMLReleasing(std::string markdown, const std::function<bool(std::string_view)>& write,
                        std::string_view baseURL)
{
    if (!unicode::isValidUtf8(markdown))
        markdown = unicode::toValidUtf8(markdown);
    // cmark fails before the text is let go.
    if (const Rendered rendered = toHTML(markdown, baseURL, &markdown, write); rendered != Rendered::Failed)
        return rendered == Rendered::Written;
    return write("<p>" + escapeAll(markdown) + "</p>");
}

} // namespace lumeno::MarkdownToHTML
