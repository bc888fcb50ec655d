// The lines of a Markdown pipe table, as both table writers make them (box
// tables of the text road, HTML tables of the HTML road).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::PipeTables {

// Appends one row, "| a | b |": `columns` cells, those missing empty, and a
// "|" inside a cell written "\|" so that it does not end the cell.
void appendRow(std::string& out, const std::vector<std::string>& cells, std::size_t columns);
void appendRow(std::string& out, std::span<const std::string_view> cells, std::size_t columns);
// Appends the delimiter row under the header, "| --- | --- |".
void appendDelimiterRow(std::string& out, std::size_t columns);

} // namespace lumeno::PipeTables
