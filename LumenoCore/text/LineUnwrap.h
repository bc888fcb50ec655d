// Joins lines that the terminal hard-wrapped at its width.
#pragma once

#include "LumenoCore/text/Lines.h"

#include <cstdint>
#include <string_view>

namespace lumeno::LineUnwrap {

LineList unwrapLines(LineList lines, std::int64_t terminalWidth);
// Joins the rows of lines that a terminal cut at its width, where the text
// shows such cuts: rows that fill the widest width exactly, with nothing in
// between filling it almost. A cut row and its rest join without a space;
// the space that fell at the cut starts the rest.
LineList joinCutLines(LineList lines);
// True for lines that are never joined onto the line before them: blank lines,
// bullet and numbered items, headings and lines starting with "|".
bool isStructuralLine(std::string_view line);

} // namespace lumeno::LineUnwrap
