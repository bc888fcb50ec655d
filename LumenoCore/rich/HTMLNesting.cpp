/*
 * Estimates how deep a tree an HTML parser would build from a string, and how many formatting
 * elements it would re-create, without building the tree. measure scans the input with a light
 * tokenizer that skips text, comments, doctypes and raw-text bodies, while readTag turns each tag
 * into a tag id, a hash of its lower-cased name and the few attribute facts the rules need. Each
 * token goes to Gauge, which keeps a stack of open elements with per-tag open counts, the index of
 * the nearest table-like or select element, and the list of active formatting elements, and
 * follows the tree builder's insertion modes far enough to see every push, pop, reconstruction and
 * adoption-agency move. Scanning stops as soon as a depth, re-creation or attribute limit is
 * passed, and what was measured so far is returned.
 */
#include "LumenoCore/rich/HTMLNesting.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumeno::HTMLNesting {

namespace {

// One not-found value for string searches as well as for indices into the stack and the formatting
// list.
constexpr std::size_t npos = std::string_view::npos;

// --- Tags --------------------------------------------------------------------------

// The tags the tree builder treats apart. Every other tag the parser knows by
// name gets an id of its own after these, and all names it does not know
// share one id, as they do in the parser, where an end tag of any unknown
// name closes an open element of any unknown name.
enum Tag : std::uint16_t {
    A, Address, AnnotationXml, Applet, Area, Article, Aside, B, Base, Basefont, Bgsound, Big, Blockquote, Body, Br,
    Button, Caption, Center, Code, Col, Colgroup, Dd, Desc, Details, Dir, Div, Dl, Dt, Em, Embed, Fieldset,
    Figcaption, Figure, Font, Footer, ForeignObject, Form, Frame, Frameset, H1, H2, H3, H4, H5, H6, Head, Header,
    Hgroup, Hr, Html, I, Iframe, Image, Img, Input, Isindex, Keygen, Li, Link, Listing, Main, Malignmark, Marquee,
    Math, Menu, Menuitem, Meta, Mglyph, Mi, Mn, Mo, Ms, Mtext, Nav, Nobr, Noembed, Noframes, Noscript, Object, Ol,
    Optgroup, Option, P, Param, Plaintext, Pre, Rb, Rp, Rt, Rtc, Ruby, S, Script, Section, Select, Small, Source, Span,
    Strike, Strong, Style, Sub, Summary, Sup, Svg, Table, Tbody, Td, Template, Textarea, Tfoot, Th, Thead, Title, Tr,
    Track, Tt, U, Ul, Var, Wbr, Xmp,
    kNamedTags
};

// Must follow the enum's order exactly: lookUpTag maps namedTags[i] to id i, so a name out of
// place would get another tag's rules.
constexpr const char* namedTags[kNamedTags] = {
    "a", "address", "annotation-xml", "applet", "area", "article", "aside", "b", "base", "basefont", "bgsound", "big",
    "blockquote", "body", "br", "button", "caption", "center", "code", "col", "colgroup", "dd", "desc", "details",
    "dir", "div", "dl", "dt", "em", "embed", "fieldset", "figcaption", "figure", "font", "footer", "foreignobject",
    "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i",
    "iframe", "image", "img", "input", "isindex", "keygen", "li", "link", "listing", "main", "malignmark", "marquee",
    "math", "menu", "menuitem", "meta", "mglyph", "mi", "mn", "mo", "ms", "mtext", "nav", "nobr", "noembed",
    "noframes", "noscript", "object", "ol", "optgroup", "option", "p", "param", "plaintext", "pre", "rb", "rp", "rt",
    "rtc", "ruby", "s", "script", "section", "select", "small", "source", "span", "strike", "strong", "style", "sub",
    "summary", "sup", "svg", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr",
    "track", "tt", "u", "ul", "var", "wbr", "xmp",
};

// Known to the parser, with no rule of their own.
constexpr const char* otherKnownTags[] = {
    "abbr", "acronym", "audio", "bdi", "bdo", "blink", "canvas", "cite", "data", "datalist", "del", "dfn", "ins",
    "kbd", "label", "legend", "map", "mark", "meter", "multicol", "nextid", "output", "progress", "q", "samp",
    "spacer", "time", "video",
};

// The other known names get the ids after the named tags, in their order, and kUnknown comes right
// after them; kTagCount sizes openCount_, which is indexed by every id including kUnknown.
constexpr std::uint16_t kUnknown = kNamedTags + sizeof otherKnownTags / sizeof *otherKnownTags;
constexpr std::uint16_t kTagCount = kUnknown + 1;

// Expects a name already lower-cased and under 32 characters; "DIV" has to arrive as "div". Any
// name missing from both lists gets kUnknown.
std::uint16_t lookUpTag(std::string_view lowerName)
{
    // Built once, on first use; its string_views point at the string literals of the two arrays,
    // which live for the whole program.
    static const std::unordered_map<std::string_view, std::uint16_t> byName = [] {
        std::unordered_map<std::string_view, std::uint16_t> map;
        for (std::uint16_t i = 0; i < kNamedTags; ++i)
            map.emplace(namedTags[i], i);
        std::uint16_t id = kNamedTags;
        for (const char* name : otherKnownTags)
            map.emplace(name, id++);
        return map;
    }();
    const auto it = byName.find(lowerName);
    return it == byName.end() ? kUnknown : it->second;
}

enum Namespace : std::uint8_t { HTMLNamespace, SVGNamespace, MathMLNamespace };

// Tag sets, as bit masks over the named tags.
struct TagSet {
    // Two 64-bit words cover up to 128 named tags: tag t is bit t % 64 of word t / 64, so id 70 is
    // bit 6 of bits[1].
    std::uint64_t bits[2] = {0, 0};
    constexpr TagSet(std::initializer_list<Tag> tags)
    {
        for (Tag t : tags)
            bits[t / 64] |= std::uint64_t(1) << (t % 64);
    }
    // Ids of the other known tags and kUnknown are never members, so each set applies to named
    // tags only.
    constexpr bool has(std::uint16_t t) const { return t < kNamedTags && (bits[t / 64] >> (t % 64) & 1); }
};
// Guards the two-word layout of TagSet: one more tag past 128 would need a third word.
static_assert(kNamedTags <= 128);

// The "special" category of the HTML elements.
constexpr TagSet specialTags{
    Address, Applet, Area, Article, Aside, Base, Basefont, Bgsound, Blockquote, Body, Br, Button, Caption, Center, Col,
    Colgroup, Menuitem, Dd, Details, Dir, Div, Dl, Dt, Embed, Fieldset, Figcaption, Figure, Footer, Form, Frame,
    Frameset, H1, H2, H3, H4, H5, H6, Head, Header, Hgroup, Hr, Html, Iframe, Img, Input, Isindex, Li, Link, Listing,
    Marquee, Menu, Meta, Nav, Noembed, Noframes, Noscript, Object, Ol, P, Param, Plaintext, Pre, Script, Section,
    Select, Style, Summary, Table, Tbody, Td, Template, Textarea, Tfoot, Th, Thead, Title, Tr, Ul, Wbr, Xmp};
// Start tags that close an open p first.
constexpr TagSet closesParagraph{Address, Article, Aside, Blockquote, Center, Details, Dir, Div, Dl, Fieldset,
                                 Figcaption, Figure, Footer, Header, Hgroup, Main, Menu, Nav, Ol, P, Section, Summary,
                                 Ul};
// End tags closing an element in scope, with everything above it.
constexpr TagSet closedInScope{Address, Article, Aside, Blockquote, Button, Center, Details, Dir, Div, Dl, Fieldset,
                               Figcaption, Figure, Footer, Header, Hgroup, Listing, Main, Menu, Nav, Ol, Pre,
                               Section, Summary, Ul};
// A start tag of one of these goes through pushFormatting and gets an entry in the formatting
// list; its end tag goes through adoptionAgency.
constexpr TagSet formattingTags{A, B, Big, Code, Em, Font, I, Nobr, S, Small, Strike, Strong, Tt, U};
// Elements that open nothing.
constexpr TagSet voidTags{Area, Base, Basefont, Bgsound, Br, Col, Embed, Frame, Hr, Image, Img, Input, Isindex, Keygen,
                          Link, Menuitem, Meta, Param, Source, Track, Wbr};
// Start tags after which the active formatting elements are reconstructed.
constexpr TagSet noReconstruction{Address, Article, Aside, Blockquote, Center, Details, Dir, Div, Dl, Fieldset,
                                  Figcaption, Figure, Footer, Header, Hgroup, Main, Menu, Nav, Ol, P, Section,
                                  Summary, Ul, Template, Rb, Rtc,
                                  H1, H2, H3, H4, H5, H6, Pre, Listing, Form, Li, Dd, Dt, Plaintext, Table, Hr, Param,
                                  Source, Track, Textarea, Iframe, Noembed, Rp, Rt, Base, Basefont, Bgsound, Menuitem,
                                  Link, Meta, Noframes, Script, Style, Title, Html, Body, Frameset, Caption, Col,
                                  Colgroup, Frame, Head, Tbody, Td, Tfoot, Th, Thead, Tr, Isindex,
                                  // these reconstruct at a later step of their own
                                  A, Nobr, Option, Optgroup, Button, Xmp};
// Start tags that leave foreign content.
constexpr TagSet breakoutTags{B, Big, Blockquote, Body, Br, Center, Code, Dd, Div, Dl, Dt, Em, Embed, H1, H2, H3, H4,
                              H5, H6, Head, Hr, I, Img, Li, Listing, Menu, Meta, Nobr, Ol, P, Pre, Ruby, S, Small,
                              Span, Strong, Strike, Sub, Sup, Table, Tt, U, Ul, Var};
// Any open heading is closed by the end tag of any heading, and a heading start tag closes a
// heading that is the current node.
constexpr TagSet headings{H1, H2, H3, H4, H5, H6};
// The row groups; as end tags in a row or row group they close back to their section.
constexpr TagSet tableSections{Tbody, Thead, Tfoot};
// Table parts that close an open cell or caption before they are handled again; in a select in a
// table these tags (apart from col and colgroup) close the select first.
constexpr TagSet tableStructure{Caption, Col, Colgroup, Tbody, Td, Tfoot, Th, Thead, Tr};

// What the tokenizer does after a start tag.
enum class Content { Markup, RawText, ScriptData, PlainText };

// --- The stack of open elements ------------------------------------------------

enum class Mode { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup, Select, SelectInTable, Template };

// One entry of the stack of open elements; its index in stack_ is what context and the formatting
// list refer to, so every shift of indices needs reindex.
struct Open {
    std::uint16_t tag;
    Namespace ns;
    bool htmlIntegration;  // an annotation-xml holding HTML
    std::uint64_t name;    // hash of the lower-cased name, for foreign end tags
    // mode() reads the current node's context to find the insertion mode; a table-like element or
    // select points at its own index, every other element copies the one below it.
    std::uint32_t context; // index of the nearest table or select element at or below, or none
    std::int32_t formatting = -1; // its entry in the list of active formatting elements
    Mode templateMode = Mode::Template; // for a template: how its content is read
    // Kept apart from the stack index because an element removed from the middle stays an ancestor
    // of those above it, as push explains.
    std::uint32_t level = 0;            // its depth in the tree
    bool leaving = false;               // marked for removal by the adoption agency
};

constexpr std::uint32_t noContext = 0xFFFFFFFF;
// Tag value of a scope marker in the formatting list; no tag id reaches it, since all are below
// kTagCount.
constexpr std::uint16_t marker = 0xFFFF;

// element points into stack_ and Open::formatting points back here; whatever moves or removes one
// side repairs the other, as reindex and removeFormatting do.
struct FormattingEntry {
    std::uint16_t tag;    // `marker` for a scope marker
    std::int32_t element; // index in the stack, -1 once the element is closed
    std::uint64_t attributes = 0;
};

struct StartTag {
    std::uint16_t tag;
    std::uint64_t name;
    bool selfClosing = false;
    bool fontAttribute = false; // color, face or size
    bool htmlEncoding = false;  // encoding="text/html" or "application/xhtml+xml"
    // Compared whole between formatting entries, which is how pushFormatting tells two b elements
    // apart.
    std::uint64_t attributes = 0; // the attributes as a set, for telling formatting elements apart
    bool hiddenInput = false;     // type="hidden"
    std::size_t attributeCount = 0;
};

// Follows the tree construction through startTag, endTag and text, which take the tokens in
// document order; measure checks overLimit between tokens.
class Gauge {
public:
    // openCount_ has one slot for every id up to kUnknown, all at zero at first.
    explicit Gauge(Nesting limits) : limits_(limits), openCount_(kTagCount, 0) {}

    Nesting measured() const { return {deepest_, recreated_}; }
    // Strictly greater: a document exactly as deep as the limit still passes.
    bool overLimit() const { return deepest_ > limits_.depth || recreated_ > limits_.recreated; }
    // Foreign content is judged by the current node's namespace alone; an empty stack counts as
    // HTML.
    bool inForeignContent() const { return !stack_.empty() && stack_.back().ns != HTMLNamespace; }

    Content startTag(const StartTag& t);
    void endTag(std::uint16_t tag, std::uint64_t name);
    void text(bool whitespaceOnly);

private:
    // html and body are always open below the stack kept here.
    static constexpr std::size_t implied = 2;

    bool isHTML(const Open& e, std::uint16_t tag) const { return e.ns == HTMLNamespace && e.tag == tag; }
    // Besides the HTML set, MathML text elements with annotation-xml and SVG foreignObject and
    // desc count as special here.
    bool isSpecial(const Open& e) const
    {
        if (e.ns == HTMLNamespace)
            return specialTags.has(e.tag);
        if (e.ns == MathMLNamespace)
            return e.tag == Mi || e.tag == Mo || e.tag == Mn || e.tag == Ms || e.tag == Mtext || e.tag == AnnotationXml;
        return e.tag == ForeignObject || e.tag == Desc;
    }
    // The boundaries of the general scope; findInScope adds ol and ul for list items, button for
    // buttons, and uses its own lists for table and select scope.
    bool isScopeBoundary(const Open& e) const
    {
        if (e.ns == HTMLNamespace)
            return e.tag == Applet || e.tag == Caption || e.tag == Table || e.tag == Td || e.tag == Th
                   || e.tag == Marquee || e.tag == Object || e.tag == Template;
        if (e.ns == MathMLNamespace)
            return e.tag == Mi || e.tag == Mo || e.tag == Mn || e.tag == Ms || e.tag == Mtext || e.tag == AnnotationXml;
        return e.tag == ForeignObject || e.tag == Desc || e.tag == Title;
    }
    bool isMathMLTextIntegrationPoint(const Open& e) const
    {
        return e.ns == MathMLNamespace
               && (e.tag == Mi || e.tag == Mo || e.tag == Mn || e.tag == Ms || e.tag == Mtext);
    }
    // htmlIntegration is true only for an annotation-xml whose encoding was text/html or
    // application/xhtml+xml.
    bool isHTMLIntegrationPoint(const Open& e) const
    {
        return (e.ns == SVGNamespace && (e.tag == ForeignObject || e.tag == Desc || e.tag == Title))
               || e.htmlIntegration;
    }

    // Not stored: derived each time from the current node's context element, with a template's own
    // templateMode for a template.
    Mode mode() const;
    // The bottom of the stack has nothing below it, so it inherits noContext.
    std::uint32_t contextBelow(std::size_t index) const { return index == 0 ? noContext : stack_[index - 1].context; }
    void setContext(std::size_t index);

    void push(std::uint16_t tag, Namespace ns = HTMLNamespace, std::uint64_t name = 0, bool htmlIntegration = false);
    void pop();
    // popTo(i) leaves exactly i elements, each popped one at a time so its formatting entry is
    // marked closed.
    void popTo(std::size_t index); // pops the element at index too
    void popUntil(std::uint16_t tag);
    void remove(std::size_t index);
    void reindex(std::size_t from, std::size_t to);

    enum class Scope { General, ListItem, Button, Table, Select };
    std::size_t findInScope(std::uint16_t tag, Scope scope) const;

    void openTemplate()
    {
        push(Template);
        insertMarker();
    }
    void pushFormatting(std::uint16_t tag, std::uint64_t attributes);
    // A marker belongs to the element just opened (a cell, caption, template,
    // applet, marquee or object) and knows when it closes.
    void insertMarker()
    {
        // The marker points at the element just pushed; when that element pops, the marker's
        // element becomes -1, which lastFormattingEntry reports through behindClosedMarker.
        formatting_.push_back({marker, static_cast<std::int32_t>(stack_.size() - 1)});
        stack_.back().formatting = static_cast<std::int32_t>(formatting_.size() - 1);
    }
    void clearFormattingToMarker();
    void removeFormatting(std::size_t entry);
    std::size_t lastFormattingEntry(std::uint16_t tag, bool* behindClosedMarker = nullptr) const;
    void reconstructFormatting();
    void adoptionAgency(std::uint16_t tag, bool endTag);
    void closeOrdinary(std::uint16_t tag);

    void closeParagraph();
    bool closeCell(); // false when no cell is open in table scope
    void closeListItem(bool item);

    Content startInBody(const StartTag& t);
    Content startInTable(const StartTag& t, Mode m);
    void endInBody(std::uint16_t tag);
    void endInTable(std::uint16_t tag, Mode m);

    Nesting limits_;
    // Starts at 2 for the html and body that are always open, so even an empty document measures a
    // depth of 2.
    std::size_t deepest_ = implied;
    std::size_t recreated_ = 0;
    std::vector<Open> stack_;
    // Only HTML-namespace elements are counted, by push, pop, remove and adoptionAgency; a zero
    // lets findInScope, closeOrdinary and closeListItem return at once without walking the stack.
    std::vector<std::uint32_t> openCount_; // open HTML elements by tag
    std::vector<FormattingEntry> formatting_;
    // Set when a form opens outside every template; while it is set, another form start tag
    // outside templates is ignored, and a form end tag clears it.
    bool formOpen_ = false;
    // Framesets nest only in a document that starts with one, where
    // everything else is ignored. They are counted apart, as if that were
    // always so, while the rest is counted as if it never were.
    std::size_t framesets_ = 0;
};

// Example: for a stack table, tbody, tr, td, b the current node b carries the td's index as its
// context, so the mode is Cell; with no context anywhere it is Body.
Mode Gauge::mode() const
{
    if (stack_.empty() || stack_.back().context == noContext)
        return Mode::Body;
    const std::uint32_t at = stack_.back().context;
    switch (stack_[at].tag) {
    case Td:
    case Th:
        return Mode::Cell;
    case Tr:
        return Mode::Row;
    case Tbody:
    case Thead:
    case Tfoot:
        return Mode::TableBody;
    case Caption:
        return Mode::Caption;
    case Colgroup:
        return Mode::ColumnGroup;
    case Select: {
        // A select counts as in a table when the context below it is table-related; nothing below,
        // another select or a template gives the plain Select mode.
        const std::uint32_t below = contextBelow(at);
        return below != noContext && stack_[below].tag != Select && stack_[below].tag != Template ? Mode::SelectInTable
                                                                                                  : Mode::Select;
    }
    case Template:
        return stack_[at].templateMode;
    default:
        return Mode::Table;
    }
}

// Runs for every push and for every index reindex touches, since removing or moving elements
// shifts the indices the contexts hold.
void Gauge::setContext(std::size_t index)
{
    Open& e = stack_[index];
    static constexpr TagSet contexts{Table, Tbody, Thead, Tfoot, Tr, Td, Th, Caption, Colgroup, Select, Template};
    e.context = e.ns == HTMLNamespace && contexts.has(e.tag) ? static_cast<std::uint32_t>(index) : contextBelow(index);
}

// An element removed from the middle of the stack (a form, an a) stays an
// ancestor of those above it, so the tree can be deeper than the stack; the
// depth is the greater of the two.
void Gauge::push(std::uint16_t tag, Namespace ns, std::uint64_t name, bool htmlIntegration)
{
    // The level is one more than the element below, not the stack size. With div, form, span open,
    // span is at level 5; after the form is removed the stack holds two elements but span keeps
    // level 5, and its next child gets level 6.
    const std::uint32_t level = (stack_.empty() ? implied : stack_.back().level) + 1;
    stack_.push_back({tag, ns, htmlIntegration, name, noContext});
    stack_.back().level = level;
    setContext(stack_.size() - 1);
    if (ns == HTMLNamespace)
        ++openCount_[tag];
    // The deepest point is the larger of the stack size plus the two implied elements and the new
    // element's level.
    deepest_ = std::max({deepest_, stack_.size() + implied, std::size_t(level)});
}

void Gauge::pop()
{
    // Only the back-link is cleared: the entry stays in the list as a closed element, which
    // reconstructFormatting can open again later.
    const Open& e = stack_.back();
    if (e.formatting >= 0)
        formatting_[static_cast<std::size_t>(e.formatting)].element = -1;
    if (e.ns == HTMLNamespace)
        --openCount_[e.tag];
    stack_.pop_back();
}

void Gauge::popTo(std::size_t index)
{
    while (stack_.size() > index)
        pop();
}

// Pops through the nearest HTML element with the tag, that element included; with none open it
// would empty the stack, so the callers here make sure it is open first.
void Gauge::popUntil(std::uint16_t tag)
{
    while (!stack_.empty()) {
        const bool last = isHTML(stack_.back(), tag);
        pop();
        if (last)
            return;
    }
}

// Fixes the links and contexts of the elements at indices [from, to).
void Gauge::reindex(std::size_t from, std::size_t to)
{
    // Each element in the range gets its context recomputed from the one below it, and its
    // formatting entry is pointed at its new index.
    for (std::size_t i = from; i < to; ++i) {
        setContext(i);
        if (stack_[i].formatting >= 0)
            formatting_[static_cast<std::size_t>(stack_[i].formatting)].element = static_cast<std::int32_t>(i);
    }
}

// Levels above are left as they were, so the removed element still counts as their ancestor;
// contexts and formatting back-links of everything that shifted down are repaired.
void Gauge::remove(std::size_t index)
{
    Open& e = stack_[index];
    if (e.formatting >= 0)
        formatting_[static_cast<std::size_t>(e.formatting)].element = -1;
    if (e.ns == HTMLNamespace)
        --openCount_[e.tag];
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
    reindex(index, stack_.size());
}

std::size_t Gauge::findInScope(std::uint16_t tag, Scope scope) const
{
    // Every scope but Select can return at once when no element of the tag is open; Select scope
    // walks anyway.
    if (openCount_[tag] == 0 && scope != Scope::Select)
        return npos;
    // Walks down from the current node and returns the index of the nearest HTML element with the
    // tag, or npos at the first boundary of the scope. In select scope everything but optgroup and
    // option is a boundary: select, optgroup, option finds the select at 0, while select, div does
    // not.
    for (std::size_t i = stack_.size(); i-- > 0;) {
        const Open& e = stack_[i];
        if (isHTML(e, tag))
            return i;
        switch (scope) {
        case Scope::General:
            if (isScopeBoundary(e))
                return npos;
            break;
        case Scope::ListItem:
            if (isScopeBoundary(e) || isHTML(e, Ol) || isHTML(e, Ul))
                return npos;
            break;
        case Scope::Button:
            if (isScopeBoundary(e) || isHTML(e, Button))
                return npos;
            break;
        case Scope::Table:
            if (isHTML(e, Table) || isHTML(e, Template))
                return npos;
            break;
        case Scope::Select:
            if (!(isHTML(e, Optgroup) || isHTML(e, Option)))
                return npos;
            break;
        }
    }
    return npos;
}

// --- Active formatting elements --------------------------------------------------
//
// After the last marker the list holds at most three entries with the same
// tag and attributes (the "Noah's ark" clause). Attributes are compared by a
// hash of their names and raw values: values that differ only in how they are
// written count as different, which keeps more entries, so more elements are
// re-created and counted.

void Gauge::pushFormatting(std::uint16_t tag, std::uint64_t attributes)
{
    // Counts the entries after the last marker with the same tag and attribute sum; a fourth
    // pushes out the earliest. Four b tags in a row leave three entries, so at most three b are
    // re-created after a block closes them.
    std::size_t same = 0, earliest = npos;
    for (std::size_t i = formatting_.size(); i-- > 0 && formatting_[i].tag != marker;) {
        if (formatting_[i].tag == tag && formatting_[i].attributes == attributes) {
            ++same;
            earliest = i;
        }
    }
    if (same >= 3)
        removeFormatting(earliest);
    push(tag);
    formatting_.push_back({tag, static_cast<std::int32_t>(stack_.size() - 1), attributes});
    stack_.back().formatting = static_cast<std::int32_t>(formatting_.size() - 1);
}

void Gauge::removeFormatting(std::size_t entry)
{
    // Clears the removed entry's back-link, then renumbers the back-links of every later entry,
    // which each moved down by one.
    if (formatting_[entry].element >= 0)
        stack_[static_cast<std::size_t>(formatting_[entry].element)].formatting = -1;
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(entry));
    for (std::size_t j = entry; j < formatting_.size(); ++j) {
        if (formatting_[j].element >= 0)
            stack_[static_cast<std::size_t>(formatting_[j].element)].formatting = static_cast<std::int32_t>(j);
    }
}

void Gauge::clearFormattingToMarker()
{
    // Pops entries through the last marker, the marker included, clearing the back-link of any
    // element still open; with no marker it empties the list.
    while (!formatting_.empty()) {
        const FormattingEntry entry = formatting_.back();
        if (entry.element >= 0)
            stack_[static_cast<std::size_t>(entry.element)].formatting = -1;
        formatting_.pop_back();
        if (entry.tag == marker)
            return;
    }
}

// Searches back only as far as the last marker; behindClosedMarker tells whether that marker's
// element has already closed, and is false when the search ran off the start of the list.
std::size_t Gauge::lastFormattingEntry(std::uint16_t tag, bool* behindClosedMarker) const
{
    for (std::size_t i = formatting_.size(); i-- > 0;) {
        if (formatting_[i].tag == marker) {
            if (behindClosedMarker)
                *behindClosedMarker = formatting_[i].element < 0;
            return npos;
        }
        if (formatting_[i].tag == tag)
            return i;
    }
    if (behindClosedMarker)
        *behindClosedMarker = false;
    return npos;
}

// Closed formatting elements after the last marker are opened again, each a
// new element.
void Gauge::reconstructFormatting()
{
    // Nothing to do when the list is empty, ends with a marker, or ends with an entry whose
    // element is still open.
    if (formatting_.empty() || formatting_.back().tag == marker || formatting_.back().element >= 0)
        return;
    // Walks back over the run of closed entries at the end, stopping at a marker or an open entry,
    // then opens a new element for each from the earliest on. For p, b, i, text, end of p, text:
    // the end of p closes b and i, and the second text re-opens b then i, adding 2 to recreated_.
    std::size_t first = formatting_.size() - 1;
    while (first > 0 && formatting_[first - 1].tag != marker && formatting_[first - 1].element < 0)
        --first;
    for (std::size_t i = first; i < formatting_.size(); ++i) {
        push(formatting_[i].tag);
        ++recreated_;
        formatting_[i].element = static_cast<std::int32_t>(stack_.size() - 1);
        stack_.back().formatting = static_cast<std::int32_t>(i);
    }
}

// The end tag of a formatting element (the adoption agency). Without a
// special element above it, the element closes with everything above. With
// one, the parser moves the element to just inside that block; between the
// two, the other elements leave the stack, except formatting elements: the
// nearest three stay as they are, those past them stay on the stack but
// leave the list of active formatting elements. Then it tries again, at most
// eight times. With no such formatting element, an end tag is an ordinary
// one, and a start tag (a second nobr) changes nothing; so does an end tag
// whose search stops at the marker of an element already closed (the parser
// leaves such markers behind where a template closes a cell).
void Gauge::adoptionAgency(std::uint16_t tag, bool endTag)
{
    // Eight rounds at most, the outer limit of the adoption agency; each round handles the nearest
    // entry of the tag.
    for (int round = 0; round < 8; ++round) {
        bool behindClosedMarker = false;
        const std::size_t entry = lastFormattingEntry(tag, &behindClosedMarker);
        if (entry == npos) {
            // Only the first round of an end tag falls back to the ordinary end-tag rule; a start
            // tag (an a or a second nobr) and a search stopped at a closed marker change nothing.
            if (round == 0 && endTag && !behindClosedMarker)
                closeOrdinary(tag);
            return;
        }
        // An entry whose element is no longer open is simply dropped.
        if (formatting_[entry].element < 0) {
            removeFormatting(entry);
            return;
        }
        const auto at = static_cast<std::size_t>(formatting_[entry].element);
        std::size_t furthestBlock = npos;
        // Walks from the current node down to just above the formatting element: any scope
        // boundary means the element is not in scope and the tag is ignored; the special element
        // nearest the formatting element becomes the furthest block.
        for (std::size_t i = stack_.size(); i-- > at + 1;) {
            if (isScopeBoundary(stack_[i]))
                return; // not in scope
            if (isSpecial(stack_[i]))
                furthestBlock = i;
        }
        // No special element above it: an end of b in b, i, text closes i and b and drops b's
        // entry.
        if (furthestBlock == npos) {
            popTo(at);
            removeFormatting(entry);
            return;
        }
        // The counter counts every element walked downward from the furthest block. Other elements
        // are marked to leave the stack; a formatting element among the first three walked is
        // cloned in place and counted, one walked later loses its list entry but, not being
        // marked, stays on the stack.
        int counter = 0;
        for (std::size_t i = furthestBlock; i-- > at + 1;) {
            Open& e = stack_[i];
            e.leaving = e.formatting < 0;
            if (++counter > 3 && e.formatting >= 0)
                removeFormatting(static_cast<std::size_t>(e.formatting));
            else if (e.formatting >= 0)
                ++recreated_; // cloned in place
        }
        // The stack is compacted in place: kept elements up to the furthest block move down over
        // the leaving ones, the formatting element goes just above the furthest block and counts
        // as re-created, and the elements above follow. Open counts of leaving HTML elements are
        // lowered as they are dropped.
        const Open moved = stack_[at];
        std::size_t w = at;
        for (std::size_t r = at + 1; r <= furthestBlock; ++r) {
            if (stack_[r].leaving)
                openCount_[stack_[r].tag] -= stack_[r].ns == HTMLNamespace;
            else
                stack_[w++] = stack_[r];
        }
        stack_[w++] = moved;
        ++recreated_;
        for (std::size_t r = furthestBlock + 1; r < stack_.size(); ++r)
            stack_[w++] = stack_[r];
        stack_.resize(w);
        // Indices moved, so contexts and formatting back-links are repaired, and levels are
        // rebuilt from the formatting element's old index upward because the kept elements form
        // one chain again.
        reindex(at, stack_.size());
        for (std::size_t i = at; i < stack_.size(); ++i)
            stack_[i].level = (i == 0 ? implied : stack_[i - 1].level) + 1;
    }
}

// An end tag with no rule of its own closes the nearest open element of its
// name, unless a special element stands above that.
void Gauge::closeOrdinary(std::uint16_t tag)
{
    // An unknown name uses the shared kUnknown id, so the end tag of any unknown name closes the
    // nearest element of any unknown name: x-a, span, then the end of x-b closes span and x-a.
    if (openCount_[tag] == 0)
        return;
    for (std::size_t i = stack_.size(); i-- > 0;) {
        const Open& e = stack_[i];
        if (isHTML(e, tag)) {
            popTo(i);
            return;
        }
        if (isSpecial(e))
            return;
    }
}

// --- Implied end tags ------------------------------------------------------------

void Gauge::closeParagraph()
{
    // A p is closed only within button scope, together with everything above it; without one
    // nothing happens.
    const std::size_t p = findInScope(P, Scope::Button);
    if (p != npos)
        popTo(p);
}

bool Gauge::closeCell()
{
    // A td is looked for first, then a th, in table scope; the cell closes with all above it and
    // the formatting list is cleared to the cell's marker.
    std::size_t cell = findInScope(Td, Scope::Table);
    if (cell == npos)
        cell = findInScope(Th, Scope::Table);
    if (cell == npos)
        return false;
    popTo(cell);
    clearFormattingToMarker();
    return true;
}

// An li closes the open li, a dd or dt the open dd or dt, unless a special
// element other than address, div and p stands between.
void Gauge::closeListItem(bool item)
{
    // Only counts are checked first: with no li, or no dd and no dt, open, the stack is not
    // walked.
    if (item ? openCount_[Li] == 0 : openCount_[Dd] + openCount_[Dt] == 0)
        return;
    for (std::size_t i = stack_.size(); i-- > 0;) {
        const Open& e = stack_[i];
        if (item ? isHTML(e, Li) : (isHTML(e, Dd) || isHTML(e, Dt))) {
            popTo(i);
            return;
        }
        if (isSpecial(e) && !isHTML(e, Address) && !isHTML(e, Div) && !isHTML(e, P))
            return;
    }
}

// --- Tokens ------------------------------------------------------------------------

void Gauge::text(bool whitespaceOnly)
{
    // Text in foreign content never reconstructs formatting; whitespace between table parts
    // reconstructs nothing, while other text in table modes is moved out of the table and
    // reconstructs as in the body. Select and column-group text changes nothing.
    if (inForeignContent())
        return;
    switch (mode()) {
    case Mode::Body:
    case Mode::Cell:
    case Mode::Caption:
    case Mode::Template:
        reconstructFormatting();
        break;
    case Mode::Table:
    case Mode::TableBody:
    case Mode::Row:
        if (!whitespaceOnly)
            reconstructFormatting();
        break;
    default:
        break;
    }
}

Content Gauge::startTag(const StartTag& t)
{
    // Counted before anything else, in every mode and namespace, so nested framesets reach the
    // depth apart from everything else.
    if (t.tag == Frameset) {
        ++framesets_;
        deepest_ = std::max(deepest_, framesets_ + 1);
    }
    if (inForeignContent()) {
        const Open& top = stack_.back();
        // HTML rules apply at a MathML text element (except for mglyph and malignmark), for an svg
        // inside annotation-xml, and at any HTML integration point.
        const bool htmlRules = (isMathMLTextIntegrationPoint(top) && t.tag != Mglyph && t.tag != Malignmark)
                               || (top.ns == MathMLNamespace && top.tag == AnnotationXml && t.tag == Svg)
                               || isHTMLIntegrationPoint(top);
        if (!htmlRules) {
            // A breakout tag, or a font with color, face or size, pops the current foreign element
            // and keeps popping while the new current node is foreign and no integration point,
            // then is handled by the HTML rules below.
            if (breakoutTags.has(t.tag) || (t.tag == Font && t.fontAttribute)) {
                do {
                    pop();
                } while (!stack_.empty() && stack_.back().ns != HTMLNamespace
                         && !isMathMLTextIntegrationPoint(stack_.back()) && !isHTMLIntegrationPoint(stack_.back()));
            } else {
                // The namespace is copied before push, which may reallocate stack_ and leave top
                // referring to freed memory; a self-closing foreign tag opens nothing.
                const Namespace ns = top.ns;
                if (!t.selfClosing)
                    push(t.tag, ns, t.name, ns == MathMLNamespace && t.tag == AnnotationXml && t.htmlEncoding);
                return Content::Markup;
            }
        }
    }
    // Each pass either handles the tag or closes an element and goes round
    // again, so this ends.
    while (true) {
        // The mode is read afresh on each pass, since the previous pass may have closed the
        // element that decided it.
        const Mode m = mode();
        switch (m) {
        case Mode::Select:
        case Mode::SelectInTable:
            // In a select inside a table these table tags close the select and are handled again
            // in the table's mode.
            if (m == Mode::SelectInTable && (t.tag == Caption || t.tag == Table || tableStructure.has(t.tag))
                && t.tag != Col && t.tag != Colgroup) {
                popUntil(Select);
                continue;
            }
            // An open option is closed by a new option or optgroup, and an open optgroup by a new
            // optgroup.
            if (t.tag == Option || t.tag == Optgroup) {
                if (isHTML(stack_.back(), Option))
                    pop();
                if (t.tag == Optgroup && isHTML(stack_.back(), Optgroup))
                    pop();
                push(t.tag);
                return Content::Markup;
            }
            if (t.tag == Select) {
                popUntil(Select);
                return Content::Markup;
            }
            // input, keygen and textarea close a select that is in select scope and go round
            // again; otherwise they are ignored.
            if (t.tag == Input || t.tag == Keygen || t.tag == Textarea) {
                if (findInScope(Select, Scope::Select) == npos)
                    return Content::Markup;
                popUntil(Select);
                continue;
            }
            if (t.tag == Script) {
                push(Script);
                return Content::ScriptData;
            }
            if (t.tag == Template) {
                openTemplate();
                return Content::Markup;
            }
            // Anything else in a select opens nothing.
            return Content::Markup; // everything else is ignored
        case Mode::Cell:
        case Mode::Caption:
            // A table part closes the open cell, or the caption with its formatting, and goes
            // round again in the enclosing mode; when there is nothing to close the tag is
            // ignored.
            if (tableStructure.has(t.tag)) {
                if (m == Mode::Cell) {
                    if (!closeCell())
                        return Content::Markup;
                } else {
                    if (findInScope(Caption, Scope::Table) == npos)
                        return Content::Markup;
                    popUntil(Caption);
                    clearFormattingToMarker();
                }
                continue;
            }
            return startInBody(t);
        // Anything but col or template closes the colgroup and goes round again; when the current
        // node is not the colgroup, such as a template inside it, the tag is ignored.
        case Mode::ColumnGroup:
            if (t.tag == Col)
                return Content::Markup;
            if (t.tag == Template) {
                openTemplate();
                return Content::Markup;
            }
            if (!isHTML(stack_.back(), Colgroup))
                return Content::Markup;
            pop();
            continue;
        // Head tags use the body rules; any other first tag fixes how the template's content is
        // read and goes round again in that mode, so a tr straight inside a template switches it
        // to TableBody. Later tags find that mode through mode() and do not come here.
        case Mode::Template: {
            static constexpr TagSet headTags{Base, Basefont, Bgsound, Link, Meta, Noframes, Script, Style, Template,
                                             Title};
            if (headTags.has(t.tag))
                return startInBody(t);
            Mode& contentMode = stack_[stack_.back().context].templateMode;
            if (t.tag == Caption || t.tag == Colgroup || tableSections.has(t.tag))
                contentMode = Mode::Table;
            else if (t.tag == Col)
                contentMode = Mode::ColumnGroup;
            else if (t.tag == Tr)
                contentMode = Mode::TableBody;
            else if (t.tag == Td || t.tag == Th)
                contentMode = Mode::Row;
            else
                contentMode = Mode::Body;
            continue;
        }
        case Mode::Table:
        case Mode::TableBody:
        case Mode::Row: {
            const Content c = startInTable(t, m);
            if (c != static_cast<Content>(-1))
                return c;
            continue;
        }
        case Mode::Body:
            return startInBody(t);
        }
    }
}

// Returns Content(-1) when it closed something and the tag is to be handled
// again.
Content Gauge::startInTable(const StartTag& t, Mode m)
{
    // Content(-1) is none of the four values, so startTag can tell it apart and go round again.
    constexpr auto again = static_cast<Content>(-1);
    // In these modes the current node's context is the table, section or row itself; popTo(context
    // + 1) clears the stack back to it.
    const std::uint32_t context = stack_.back().context;
    switch (t.tag) {
    case Caption:
    case Colgroup:
    case Col:
    case Tbody:
    case Thead:
    case Tfoot:
        // Straight in a table, a caption gets a marker, a col opens an implied colgroup, and a
        // colgroup or section is pushed as it is.
        if (m == Mode::Table) {
            popTo(context + 1);
            if (t.tag == Caption) {
                push(Caption);
                insertMarker();
            } else {
                push(t.tag == Col ? std::uint16_t(Colgroup) : t.tag);
            }
            return Content::Markup;
        }
        // In a template read as a row group or row there is nothing to close, so the tag is
        // ignored.
        if (stack_[context].tag == Template)
            return Content::Markup;
        popTo(context); // the tr or the table section
        return again;
    case Tr:
    case Td:
    case Th:
        // A tr, td or th straight in a table gets an implied tbody and is handled again: table
        // then td pushes tbody, then tr, then td, three levels above the table.
        if (m == Mode::Table) {
            popTo(context + 1);
            push(Tbody);
            return again;
        }
        if (m == Mode::TableBody) {
            popTo(context + 1);
            push(Tr);
            return t.tag == Tr ? Content::Markup : again;
        }
        if (t.tag == Tr) {
            if (stack_[context].tag == Template)
                return Content::Markup;
            popTo(context);
            return again;
        }
        popTo(context + 1);
        push(t.tag);
        insertMarker();
        return Content::Markup;
    case Table: {
        // A table inside a table closes the outer one when it is in table scope and is handled
        // again in the outer mode.
        const std::size_t table = findInScope(Table, Scope::Table);
        if (table == npos)
            return Content::Markup;
        popTo(table);
        return again;
    }
    case Style:
        push(Style);
        return Content::RawText;
    case Script:
        push(Script);
        return Content::ScriptData;
    case Template:
        openTemplate();
        return Content::Markup;
    case Input:
        // A hidden input opens nothing; any other input goes through the body rules as
        // foster-parented content.
        if (t.hiddenInput)
            return Content::Markup;
        return startInBody(t);
    case Form:
        return Content::Markup;
    default:
        return startInBody(t); // foster-parented
    }
}

Content Gauge::startInBody(const StartTag& t)
{
    const std::uint16_t tag = t.tag;
    // Most start tags first re-open closed formatting elements; the ones listed in
    // noReconstruction skip it or do it at a step of their own.
    if (!noReconstruction.has(tag))
        reconstructFormatting();
    // Block starts close an open p in button scope; nothing else above it is closed.
    if (closesParagraph.has(tag)) {
        closeParagraph();
        push(tag);
        return Content::Markup;
    }
    if (headings.has(tag)) {
        closeParagraph();
        // A heading directly on top of another closes it, so h1 then h2 leaves siblings.
        if (!stack_.empty() && stack_.back().ns == HTMLNamespace && headings.has(stack_.back().tag))
            pop();
        push(tag);
        return Content::Markup;
    }
    if (formattingTags.has(tag)) {
        // A second a while one is in the list runs the adoption agency for the old one, then
        // removes what is left of it from the list and the stack, so the new a does not open
        // inside the old.
        if (tag == A && lastFormattingEntry(A) != npos) {
            adoptionAgency(A, false);
            if (const std::size_t e = lastFormattingEntry(A); e != npos) {
                const std::int32_t element = formatting_[e].element;
                removeFormatting(e);
                if (element >= 0)
                    remove(static_cast<std::size_t>(element));
            }
        }
        if (tag == A || tag == Nobr)
            reconstructFormatting();
        // A nobr while one is in scope is treated like the end of the old one before the new one
        // opens.
        if (tag == Nobr && findInScope(Nobr, Scope::General) != npos) {
            adoptionAgency(Nobr, false);
            reconstructFormatting();
        }
        pushFormatting(tag, t.attributes);
        return Content::Markup;
    }
    // Void elements open nothing, so the depth does not change; only hr and isindex close a p
    // first.
    if (voidTags.has(tag)) {
        if (tag == Hr || tag == Isindex)
            closeParagraph();
        return Content::Markup;
    }
    // These tags open nothing when read with the body rules.
    switch (tag) {
    case Html:
    case Body:
    case Head:
    case Frameset:
    case Caption:
    case Col:
    case Colgroup:
    case Tbody:
    case Td:
    case Tfoot:
    case Th:
    case Thead:
    case Tr:
        return Content::Markup; // ignored here
    case Pre:
    case Listing:
        closeParagraph();
        push(tag);
        return Content::Markup;
    case Form:
        // Forms do not nest, except inside a template.
        if (formOpen_ && openCount_[Template] == 0)
            return Content::Markup;
        closeParagraph();
        push(Form);
        if (openCount_[Template] == 0)
            formOpen_ = true;
        return Content::Markup;
    case Li:
    case Dd:
    case Dt:
        closeListItem(tag == Li);
        closeParagraph();
        push(tag);
        return Content::Markup;
    case Plaintext:
        closeParagraph();
        push(Plaintext);
        return Content::PlainText;
    // An open button in scope is closed with everything above it before the new one opens.
    case Button:
        if (findInScope(Button, Scope::General) != npos)
            popUntil(Button);
        reconstructFormatting();
        push(Button);
        return Content::Markup;
    // These get a marker, so formatting opened before them is not re-created inside them.
    case Applet:
    case Marquee:
    case Object:
        push(tag);
        insertMarker();
        return Content::Markup;
    case Table:
        // In a document without a doctype (the usual clipboard) a table does
        // not close an open p; it is left open here either way.
        push(Table);
        return Content::Markup;
    // Both read to their end tag without markup inside; measure skips their bodies the same way.
    case Textarea:
    case Title:
        push(tag);
        return Content::RawText;
    case Xmp:
        closeParagraph();
        reconstructFormatting();
        push(Xmp);
        return Content::RawText;
    case Iframe:
    case Noembed:
    case Noframes:
    case Style:
        push(tag);
        return Content::RawText;
    case Script:
        push(Script);
        return Content::ScriptData;
    case Select:
        push(Select);
        return Content::Markup;
    case Template:
        openTemplate();
        return Content::Markup;
    case Option:
    case Optgroup:
        if (!stack_.empty() && isHTML(stack_.back(), Option))
            pop();
        reconstructFormatting();
        push(tag);
        return Content::Markup;
    // Inside a ruby, rb and rtc close open rb, rp, rt and rtc on top, along with list items,
    // options and p; rp and rt leave an open rtc.
    case Rb:
    case Rtc:
    case Rp:
    case Rt:
        if (findInScope(Ruby, Scope::General) != npos) {
            static constexpr TagSet impliedByBase{Dd, Dt, Li, Option, Optgroup, P, Rb, Rp, Rt, Rtc};
            static constexpr TagSet impliedByText{Dd, Dt, Li, Option, Optgroup, P, Rb, Rp, Rt};
            const TagSet& implied = tag == Rb || tag == Rtc ? impliedByBase : impliedByText;
            while (!stack_.empty() && stack_.back().ns == HTMLNamespace && implied.has(stack_.back().tag))
                pop();
        }
        push(tag);
        return Content::Markup;
    // A self-closing math or svg opens nothing; otherwise it enters foreign content with its name
    // hash, which foreign end tags match later.
    case Math:
    case Svg:
        if (!t.selfClosing)
            push(tag, tag == Math ? MathMLNamespace : SVGNamespace, t.name);
        return Content::Markup;
    default:
        push(tag);
        return Content::Markup;
    }
}

void Gauge::endTag(std::uint16_t tag, std::uint64_t name)
{
    if (inForeignContent()) {
        // Foreign end tags match by name hash, not tag id, walking down only through foreign
        // elements; reaching an HTML element hands the tag to the current mode's rules.
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].ns == HTMLNamespace)
                break; // handled below by the rules of the current mode
            if (stack_[i].name == name) {
                popTo(i);
                return;
            }
        }
    }
    // Balances the count made by framesets' start tags; a stray end tag never takes it below zero.
    if (tag == Frameset && framesets_ > 0)
        --framesets_;
    // A template end tag works in every mode: through the template, and the formatting list back
    // to its marker; with no template open it is ignored.
    if (tag == Template) {
        if (openCount_[Template] > 0) {
            popUntil(Template);
            clearFormattingToMarker();
        }
        return;
    }
    const Mode m = mode();
    switch (m) {
    case Mode::Template:
        return; // other end tags are ignored there
    case Mode::Select:
    case Mode::SelectInTable:
        // These end tags close the select only when their own element is in table scope, then are
        // handled again in the table's mode.
        if (m == Mode::SelectInTable && (tag == Caption || tag == Table || tableSections.has(tag) || tag == Tr
                                         || tag == Td || tag == Th)) {
            if (findInScope(tag, Scope::Table) != npos) {
                popUntil(Select);
                endTag(tag, name);
            }
            return;
        }
        if (tag == Option) {
            if (isHTML(stack_.back(), Option))
                pop();
        } else if (tag == Optgroup) {
            // An option on top of an optgroup is closed first, so an optgroup end tag closes both.
            if (isHTML(stack_.back(), Option) && stack_.size() >= 2 && isHTML(stack_[stack_.size() - 2], Optgroup))
                pop();
            if (isHTML(stack_.back(), Optgroup))
                pop();
        } else if (tag == Select) {
            if (findInScope(Select, Scope::Select) != npos)
                popUntil(Select);
        } else if (tag == Script && isHTML(stack_.back(), Script)) {
            pop();
        }
        return;
    case Mode::Cell:
        if (tag == Td || tag == Th) {
            // A cell end tag closes only a cell of its own kind that is in table scope, with the
            // formatting back to the cell's marker.
            if (findInScope(tag, Scope::Table) != npos) {
                popUntil(tag);
                clearFormattingToMarker();
            }
            return;
        }
        // A table, section or row end tag closes the open cell first and is handled again,
        // provided its own element is in table scope.
        if (tag == Table || tableSections.has(tag) || tag == Tr) {
            if (findInScope(tag, Scope::Table) != npos) {
                closeCell();
                endTag(tag, name);
            }
            return;
        }
        if (tag == Body || tag == Caption || tag == Col || tag == Colgroup || tag == Html)
            return;
        return endInBody(tag);
    case Mode::Caption:
        // A caption or table end tag closes the caption with its formatting; a table end tag then
        // also closes the table.
        if (tag == Caption || tag == Table) {
            if (findInScope(Caption, Scope::Table) != npos) {
                popUntil(Caption);
                clearFormattingToMarker();
                if (tag == Table)
                    endTag(tag, name);
            }
            return;
        }
        if (tag == Body || tag == Col || tag == Colgroup || tag == Html || tableSections.has(tag) || tag == Td
            || tag == Th || tag == Tr)
            return;
        return endInBody(tag);
    case Mode::ColumnGroup:
        // Anything but a col end tag closes the colgroup, and anything but the colgroup's own end
        // tag is handled again in the table's mode.
        if (tag == Col || !isHTML(stack_.back(), Colgroup))
            return;
        pop();
        if (tag != Colgroup)
            endTag(tag, name);
        return;
    case Mode::Table:
    case Mode::TableBody:
    case Mode::Row:
        return endInTable(tag, m);
    case Mode::Body:
        return endInBody(tag);
    }
}

void Gauge::endInTable(std::uint16_t tag, Mode m)
{
    // In row and row-group modes the current node's context is the tr or the section.
    const std::uint32_t context = stack_.back().context;
    // A row end tag, or a table or section end tag in a row, closes the tr; a table or section tag
    // is then handled again in the enclosing mode.
    if (m == Mode::Row && (tag == Tr || tag == Table || tableSections.has(tag))) {
        if (findInScope(tableSections.has(tag) ? tag : std::uint16_t(Tr), Scope::Table) == npos)
            return;
        popTo(context); // the tr
        if (tag != Tr)
            endInTable(tag, mode());
        return;
    }
    if (m == Mode::TableBody && (tableSections.has(tag) || tag == Table)) {
        // A section end tag needs its own section in table scope; a table end tag needs any
        // section in table scope before the section closes.
        if (tableSections.has(tag) ? findInScope(tag, Scope::Table) == npos
                                   : (findInScope(Tbody, Scope::Table) == npos && findInScope(Thead, Scope::Table) == npos
                                      && findInScope(Tfoot, Scope::Table) == npos))
            return;
        popTo(context); // the section
        if (tag == Table)
            endInTable(tag, mode());
        return;
    }
    if (tag == Table) {
        if (findInScope(Table, Scope::Table) != npos)
            popUntil(Table);
        return;
    }
    if (tag == Body || tag == Caption || tag == Col || tag == Colgroup || tag == Html || tableSections.has(tag)
        || tag == Td || tag == Th || tag == Tr)
        return;
    // Other end tags go through the body rules.
    endInBody(tag); // foster-parented
}

void Gauge::endInBody(std::uint16_t tag)
{
    // These close their element with everything above it, provided it is in general scope.
    if (closedInScope.has(tag) || tag == Dd || tag == Dt) {
        if (findInScope(tag, Scope::General) != npos)
            popUntil(tag);
        return;
    }
    if (formattingTags.has(tag)) {
        adoptionAgency(tag, true);
        return;
    }
    switch (tag) {
    case Body:
    case Html:
        return;
    case Br:
        reconstructFormatting();
        return;
    // The form is removed from the middle rather than popped, so elements opened inside it stay
    // open and keep their levels; formOpen_ is cleared even when the form is out of scope.
    case Form: {
        if (!formOpen_)
            return;
        formOpen_ = false;
        const std::size_t form = findInScope(Form, Scope::General);
        if (form != npos)
            remove(form);
        return;
    }
    case P:
        closeParagraph(); // without one, an empty p opens and closes
        return;
    case Li:
        if (findInScope(Li, Scope::ListItem) != npos)
            popUntil(Li);
        return;
    case H1:
    case H2:
    case H3:
    case H4:
    case H5:
    case H6:
        // Any open heading ends at the end tag of any heading, so the end of h2 closes an open h1;
        // a scope boundary first means the tag is ignored.
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const Open& e = stack_[i];
            if (e.ns == HTMLNamespace && headings.has(e.tag)) {
                popTo(i);
                return;
            }
            if (isScopeBoundary(e))
                return;
        }
        return;
    case Applet:
    case Marquee:
    case Object:
        // Checked in table scope, then closed with the formatting list back to the element's
        // marker.
        if (findInScope(tag, Scope::Table) != npos) {
            popUntil(tag);
            clearFormattingToMarker();
        }
        return;
    default:
        closeOrdinary(tag);
        return;
    }
}

// --- Tokenizer ---------------------------------------------------------------------

inline bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII only: other bytes keep their value.
inline char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The last tag read; measure resets it before each tag so no field carries over from the one
// before.
struct TagToken {
    std::uint16_t tag = kUnknown;
    std::uint64_t name = 0;
    std::string lowerName;
    StartTag start;
    std::size_t end = npos; // just after the ">"; npos when the input ends first
};

// Folds only s, so lower must already be lower case; unequal lengths give false before any byte is
// read.
bool equalsLower(std::string_view s, std::size_t begin, std::size_t end, std::string_view lower)
{
    if (end - begin != lower.size())
        return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (toLower(s[begin + i]) != lower[i])
            return false;
    }
    return true;
}

// A tag from its name (at i, a letter) to its ">": the tag-name, attribute
// and self-closing states of the tokenizer. A ">" inside a quoted value does
// not end the tag; a "/" ends it as self-closing only right before ">".
void readTag(std::string_view s, std::size_t i, TagToken& token)
{
    // The whole name goes into the hash, but only its first 32 characters into lowerName, so a
    // name of 32 or more characters always gets kUnknown.
    token.lowerName.clear();
    // The name is hashed byte by byte, each lower-cased byte mixed in with xor and then a
    // multiply; the same hash marks foreign elements for their end tags.
    std::uint64_t hash = 1469598103934665603ull;
    while (i < s.size() && !isTagSpace(s[i]) && s[i] != '/' && s[i] != '>') {
        const char c = toLower(s[i++]);
        if (token.lowerName.size() < 32)
            token.lowerName += c;
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    token.name = hash;
    token.tag = token.lowerName.size() < 32 ? lookUpTag(token.lowerName) : kUnknown;
    token.start = {token.tag, hash};
    // Only tags whose rules look at attributes pay for hashing them; every other tag just counts
    // them.
    const bool wantAttributes =
        token.tag == Font || token.tag == AnnotationXml || token.tag == Input || formattingTags.has(token.tag);

    enum { BeforeName, Name, AfterName, BeforeValue, Unquoted, AfterQuoted, SelfClosing } state = BeforeName;
    std::size_t nameBegin = 0, nameEnd = 0;
    // Every attribute counts, duplicates too. The hash takes the lower-cased name, "=", and the
    // raw value without quotes, and is added into a sum, so b class=x id=y and b id=y class=x give
    // the same attributes, as do class='x' and class=x.
    auto attribute = [&](std::size_t valueBegin, std::size_t valueEnd) {
        ++token.start.attributeCount;
        if (!wantAttributes)
            return;
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t k = nameBegin; k < nameEnd; ++k)
            h = (h ^ static_cast<unsigned char>(toLower(s[k]))) * 1099511628211ull;
        h = (h ^ '=') * 1099511628211ull;
        for (std::size_t k = valueBegin; k < valueEnd; ++k)
            h = (h ^ static_cast<unsigned char>(s[k])) * 1099511628211ull;
        token.start.attributes += h * 0x9E3779B97F4A7C15ull + 1; // a sum: order does not matter
        if (token.tag == Font
            && (equalsLower(s, nameBegin, nameEnd, "color") || equalsLower(s, nameBegin, nameEnd, "face")
                || equalsLower(s, nameBegin, nameEnd, "size")))
            token.start.fontAttribute = true;
        if (token.tag == AnnotationXml && equalsLower(s, nameBegin, nameEnd, "encoding")
            && (equalsLower(s, valueBegin, valueEnd, "text/html")
                || equalsLower(s, valueBegin, valueEnd, "application/xhtml+xml")))
            token.start.htmlEncoding = true;
        if (token.tag == Input && equalsLower(s, nameBegin, nameEnd, "type")
            && equalsLower(s, valueBegin, valueEnd, "hidden"))
            token.start.hiddenInput = true;
    };
    while (i < s.size()) {
        const char c = s[i];
        switch (state) {
        case BeforeName:
            if (isTagSpace(c)) {
                ++i;
            } else if (c == '/') {
                state = SelfClosing;
                ++i;
            } else if (c == '>') {
                token.end = i + 1;
                return;
            } else {
                // Anything here starts a name, "=" included, so the attribute name of a="b" with a
                // leading "=" begins with it.
                nameBegin = i++; // "=" here starts a name too
                state = Name;
            }
            break;
        case Name:
            if (isTagSpace(c) || c == '/' || c == '>' || c == '=') {
                nameEnd = i;
                if (c == '=') {
                    state = BeforeValue;
                    ++i;
                } else {
                    // A name followed by a space, "/" or ">" has no value; it is recorded with an
                    // empty one.
                    attribute(i, i);
                    state = AfterName;
                }
            } else {
                ++i;
            }
            break;
        case AfterName:
            if (isTagSpace(c)) {
                ++i;
            } else if (c == '/') {
                state = SelfClosing;
                ++i;
            } else if (c == '=') {
                state = BeforeValue;
                ++i;
            } else if (c == '>') {
                token.end = i + 1;
                return;
            } else {
                nameBegin = i++;
                state = Name;
            }
            break;
        case BeforeValue:
            if (isTagSpace(c)) {
                ++i;
            } else if (c == '"' || c == '\'') {
                // A quote that never closes ends the scan with token.end still npos, so measure
                // stops there and drops the tag.
                const std::size_t close = s.find(c, i + 1);
                if (close == npos)
                    return;
                attribute(i + 1, close);
                i = close + 1;
                state = AfterQuoted;
            } else if (c == '>') {
                // "a=" right before ">" records an empty value and ends the tag.
                attribute(i, i);
                token.end = i + 1;
                return;
            } else {
                // An unquoted value runs to a space or ">", "/" included: in a href=/x/ the value
                // is "/x/" and the tag is not self-closing.
                state = Unquoted;
                const std::size_t valueBegin = i;
                while (i < s.size() && !isTagSpace(s[i]) && s[i] != '>')
                    ++i;
                attribute(valueBegin, i);
            }
            break;
        case Unquoted:
            // Nothing is consumed here, so the space or ">" that ended the value is read again in
            // BeforeName.
            state = BeforeName; // stopped at a space or ">"
            break;
        case AfterQuoted:
            if (isTagSpace(c)) {
                state = BeforeName;
                ++i;
            } else if (c == '/') {
                state = SelfClosing;
                ++i;
            } else if (c == '>') {
                token.end = i + 1;
                return;
            } else {
                // A character right after a closing quote starts the next attribute without a
                // space between.
                state = BeforeName;
            }
            break;
        case SelfClosing:
            if (c == '>') {
                token.start.selfClosing = true;
                token.end = i + 1;
                return;
            }
            // A "/" not directly before ">" is dropped and the character after it is read again as
            // the start of an attribute, so br/ x has an attribute x.
            state = BeforeName;
            break;
        }
    }
}

// Where raw text or RCDATA ends: the start of "</name" followed by a space,
// "/" or ">", in any case.
std::size_t findEndTag(std::string_view s, std::size_t from, std::string_view lowerName)
{
    while (true) {
        const std::size_t lt = s.find("</", from);
        if (lt == npos)
            return npos;
        // The name must be followed by a space, "/" or ">" that is still in the input: "</titlex"
        // does not end a title, "</TITLE " does, and "</title" at the very end of the input counts
        // as no end.
        const std::size_t after = lt + 2 + lowerName.size();
        if (after < s.size() && equalsLower(s, lt + 2, after, lowerName)
            && (isTagSpace(s[after]) || s[after] == '/' || s[after] == '>'))
            return lt;
        from = lt + 2;
    }
}

bool matchesScriptWord(std::string_view s, std::size_t at)
{
    // Needs a character after the word; "script" at the very end of the input does not match.
    const std::size_t after = at + 6;
    return after < s.size() && equalsLower(s, at, after, "script")
           && (isTagSpace(s[after]) || s[after] == '/' || s[after] == '>');
}

// Where script data ends: the script data, escaped ("<!--" ... "-->") and
// double-escaped ("<script" inside an escaped part) states, in which a
// "</script" closes the double escape instead of the script.
std::size_t findScriptEnd(std::string_view s, std::size_t i)
{
    enum { Data, Escaped, DoubleEscaped } state = Data;
    // dashes counts the run of "-" just read, so "-->" leaves either escaped state for plain
    // script data.
    int dashes = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '-') {
            ++dashes;
            ++i;
            continue;
        }
        if (c == '>' && dashes >= 2 && state != Data) {
            state = Data;
            dashes = 0;
            ++i;
            continue;
        }
        dashes = 0;
        if (c != '<') {
            ++i;
            continue;
        }
        if (state == Data && s.compare(i, 4, "<!--") == 0) {
            state = Escaped;
            // Set to two so that "<!-->" ends the escape at its own ">".
            dashes = 2; // "<!-->" ends the escape at once
            i += 4;
            continue;
        }
        // In script data or the escaped state "</script" ends the script; in the double-escaped
        // state it only returns to the escaped state, skipping its eight characters.
        // "<!--<script>x</script>-->y</script>" ends at the last "</script".
        if (i + 1 < s.size() && s[i + 1] == '/' && matchesScriptWord(s, i + 2)) {
            if (state != DoubleEscaped)
                return i;
            state = Escaped;
            i += 8;
            continue;
        }
        if (state == Escaped && matchesScriptWord(s, i + 1)) {
            state = DoubleEscaped;
            i += 7;
            continue;
        }
        ++i;
    }
    return npos;
}

// The end of a comment that starts with "<!--" at i: "-->", "--!>", or the
// abrupt "<!-->" and "<!--->".
std::size_t commentEnd(std::string_view s, std::size_t i)
{
    // Starts after "<!--"; at each "--" further dashes are skipped, then ">" or "!>" ends the
    // comment. "<!-- a --->" ends after its ">". The index returned is just past the end, or npos
    // when the input ends first.
    std::size_t j = i + 4;
    if (s.compare(j, 1, ">") == 0)
        return j + 1;
    if (s.compare(j, 2, "->") == 0)
        return j + 2;
    while (true) {
        const std::size_t dashes = s.find("--", j);
        if (dashes == npos)
            return npos;
        std::size_t k = dashes + 2;
        while (k < s.size() && s[k] == '-')
            ++k;
        if (k < s.size() && s[k] == '>')
            return k + 1;
        if (s.compare(k, 2, "!>") == 0)
            return k + 2;
        j = k;
    }
}

bool isWhitespaceOnly(std::string_view s)
{
    // True for an empty run too, but measure only passes runs of at least one character.
    return std::all_of(s.begin(), s.end(), [](char c) { return isTagSpace(c); });
}

} // namespace

// Returns what was measured even when the input ends early or a limit stops the scan; the
// attribute count covers start and end tags alike.
Nesting measure(std::string_view html, Nesting limits, std::size_t attributeLimit)
{
    Gauge gauge(limits);
    TagToken token;
    std::size_t mostAttributes = 0;
    const auto measured = [&] {
        Nesting n = gauge.measured();
        n.attributes = mostAttributes;
        return n;
    };
    std::size_t i = 0;
    // attributeLimit is passed only when some tag has more attributes than it; the other limits
    // are checked through overLimit.
    while (i < html.size() && !gauge.overLimit() && mostAttributes <= attributeLimit) {
        const void* hit = std::memchr(html.data() + i, '<', html.size() - i);
        const std::size_t lt = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - html.data()) : html.size();
        // Text before the next "<" goes to the gauge as one run.
        if (lt > i)
            gauge.text(isWhitespaceOnly(html.substr(i, lt - i)));
        // No "<" left, or one as the very last character, ends the scan; a trailing lone "<" is
        // not sent as text.
        if (lt + 1 >= html.size())
            break;
        const char next = html[lt + 1];
        if (isAsciiLetter(next)) {
            token = TagToken{};
            readTag(html, lt + 1, token);
            mostAttributes = std::max(mostAttributes, token.start.attributeCount);
            if (token.end == npos)
                break; // the input ends inside the tag, which is dropped
            i = token.end;
            const Content content = gauge.startTag(token.start);
            // After a plaintext start tag the rest of the input is text, so the scan ends.
            if (content == Content::PlainText)
                break;
            if (content == Content::Markup)
                continue;
            // Script bodies end by the script rules, raw text and RCDATA at the first matching end
            // tag; an unclosed body ends the scan.
            const std::size_t close = content == Content::ScriptData ? findScriptEnd(html, i)
                                                                     : findEndTag(html, i, token.lowerName);
            if (close == npos)
                break;
            i = close; // raw text belongs to its element; the end tag is read next
        } else if (next == '/') {
            if (lt + 2 >= html.size())
                break;
            if (isAsciiLetter(html[lt + 2])) {
                token = TagToken{};
                readTag(html, lt + 2, token);
                mostAttributes = std::max(mostAttributes, token.start.attributeCount);
                if (token.end == npos)
                    break;
                // End tags count their attributes too, though the rules do not use them.
                gauge.endTag(token.tag, token.name);
                i = token.end;
            } else if (html[lt + 2] == '>') {
                i = lt + 3;
            } else {
                const std::size_t gt = html.find('>', lt + 2);
                i = gt == npos ? html.size() : gt + 1; // a bogus comment
            }
        } else if (next == '!') {
            std::size_t end;
            if (html.compare(lt, 4, "<!--") == 0) {
                end = commentEnd(html, lt);
            } else if (gauge.inForeignContent() && html.compare(lt, 9, "<![CDATA[") == 0) {
                end = html.find("]]>", lt + 9);
                if (end != npos)
                    end += 3;
            } else {
                end = html.find('>', lt + 2); // a doctype or a bogus comment
                if (end != npos)
                    end += 1;
            }
            if (end == npos)
                break;
            i = end;
        } else if (next == '?') {
            // A "<?" starts a bogus comment that runs to the next ">".
            const std::size_t gt = html.find('>', lt + 2);
            if (gt == npos)
                break;
            i = gt + 1;
        } else {
            // A "<" followed by anything else is plain text, and scanning goes on right after it.
            gauge.text(false); // a "<" that starts nothing
            i = lt + 1;
        }
    }
    return measured();
}

} // namespace lumeno::HTMLNesting
