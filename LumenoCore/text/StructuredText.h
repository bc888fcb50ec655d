// Finds the parts of a text that are structured line by line: source code,
// diffs and git logs, tracebacks and stack traces, compiler and linter
// diagnostics, shell sessions, logs, column-aligned tables, test-runner
// output, JSON, YAML, TOML, INI and XML. Such lines must come out as they
// were, in order and with their indentation: joining them as wrapped prose,
// splitting them as merged fields or reading their "-", "+" and "#" as
// Markdown would corrupt them. The text road lifts them out before those
// stages and puts them back between fences.
//
// Recognition is by the shapes that tools really print, line by line, then
// by paragraph: a paragraph is structured when it holds structured lines and
// no more prose than structure; neighbouring structured paragraphs become one
// region with what lies between them when that is not prose, or is indented
// under them. Whatever looks like prose, or like nothing known, is left to
// the prose stages. Every pass is linear in the text.
#pragma once

#include "LumenoCore/text/Lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::StructuredText {

// What a line already belongs to, as the text road sees it before the search.
enum class Hold : std::uint8_t {
    None,
    // A line no region may hold or cross: a terminal interface's own line (a
    // tool-call header, a tree-glyph line) or a block already lifted out.
    Barrier,
    // A line a later stage handles (a numbered listing line, a row of a box
    // or pipe table, a quote bar): no region starts or grows on it, but a
    // diff or a shell session that runs over it keeps it.
    Stage,
};

struct Region {
    std::size_t begin = 0; // first line
    std::size_t end = 0;   // one past the last line
    // The indentation, in columns (tabs to the next multiple of eight), of
    // the least indented non-blank line; 0 where it has none.
    std::size_t indent = 0;
    std::string info;      // the fence's info string where the kind is certain, else empty
};

// The structured regions of `lines`, in order, none overlapping, each
// beginning and ending with a non-blank line. `holds` has one entry per line.
std::vector<Region> findRegions(const LineList& lines, const std::vector<Hold>& holds);

// Whether the line opens a record of its own in what tools print: a
// diagnostic, a log line, a prompt, a stack frame, a diff header, …
bool startsRecord(std::string_view line);

// A region's lines as they go between fences: tabs expanded to their
// columns, `margin` columns of indentation removed from each line (never
// more than it has), trailing white space removed. The region's lines are
// moved out of `lines`.
LineList blockLines(LineList& lines, const Region& region, std::size_t margin);

} // namespace lumeno::StructuredText
