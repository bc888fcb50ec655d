// Blocks that no stage of the text road may change: the fenced regions the
// text already holds, and the structured regions (code, diffs, logs, …) that
// StructuredText finds. Each is lifted out of the Line list early, leaving
// one placeholder line (NUL "PROTECTED_" number NUL), and put back after the
// last stage, set off by blank lines: a fenced region as it was, a
// structured region between fences of ours.
#pragma once

#include "LumenoCore/text/Lines.h"
#include "LumenoCore/text/StructuredText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::ProtectedBlocks {

struct Block {
    LineList lines;
    // Ours to fence, with this info string; a fenced region of the text
    // carries its own fence lines in `lines`.
    bool fenceOurs = false;
    std::string info;
    // A fenced region: the indentation (in characters) of its opening fence.
    std::int64_t fenceIndent = 0;
};

// Placeholder number -> block.
using Table = std::vector<Block>;

std::string placeholderLine(std::size_t number);
// The block a placeholder line stands for, or npos.
std::size_t numberOf(std::string_view line);

// Lifts every fenced region: a line of three or more backticks or tildes
// (after up to any indentation; an info string may follow backticks) up to
// the next line of the same character, at least as many, and nothing else.
// A fence that is never closed opens nothing.
LineList liftFencedRegions(LineList lines, Table& table);

// Lifts the structured regions of the list. Lines that a terminal
// interface drew (tool headers, tree lines), placeholders, and the lines the
// later stages read themselves (numbered listings, box, ASCII and pipe
// tables, quote bars) hold regions off. Each region loses the indentation
// the prose around it loses, `commonIndent`, as far as all its lines have it.
LineList liftStructure(LineList lines, Table& table, std::int64_t commonIndent);

// Fenced regions lose, from each line, at most what their opening fence
// line would lose to the removal of `commonIndent` leading characters.
void alignFencedRegions(Table& table, std::int64_t commonIndent);

// Puts every block back in place of its placeholder, set off from the lines
// around it by one blank line.
LineList restore(LineList lines, Table table);

} // namespace lumeno::ProtectedBlocks
