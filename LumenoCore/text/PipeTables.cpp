/*
 * Writes Markdown pipe-table rows into a string. appendRow sizes the row exactly in one pass,
 * grows the string once, then copies the cells in place with their bars escaped.
 * appendDelimiterRow adds the matching "---" row.
 */
#include "LumenoCore/text/PipeTables.h"

#include <algorithm>
#include <cstring>

namespace lumeno::PipeTables {

namespace {

// The row is measured first, its bars to escape counted, and then written
// in place.
template <typename Cells>
void appendCells(std::string& out, const Cells& cells, std::size_t columns)
{
    // Cells beyond `columns` are ignored, and columns beyond the cells are written empty.
    const std::size_t filled = std::min(columns, cells.size());
    // The fixed part is 4 for the outer "| " and " |", plus 3 for each " | " between columns. For
    // example, two columns holding "a" and "b|c" give 7 + 1 + 3 + 1 escape = 12.
    std::size_t length = 4 + (columns ? 3 * (columns - 1) : 0);
    // Most rows hold no "|": one look per cell tells, and only then are
    // they counted.
    bool bars = false;
    for (std::size_t i = 0; i < filled; ++i) {
        const std::string_view cell = cells[i];
        length += cell.size();
        if (std::memchr(cell.data(), '|', cell.size())) {
            length += static_cast<std::size_t>(std::count(cell.begin(), cell.end(), '|'));
            bars = true;
        }
    }
    // The writes below fill exactly `length` bytes, so this resize is the only growth and no bytes
    // are left over.
    const std::size_t at = out.size();
    out.resize(at + length);
    char* p = out.data() + at;
    const auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    put("| ");
    for (std::size_t i = 0; i < columns; ++i) {
        if (i)
            put(" | ");
        if (i >= filled)
            continue;
        const std::string_view cell = cells[i];
        if (!bars) {
            put(cell);
            continue;
        }
        // Each bar becomes "\|", which is the one extra byte per bar counted above.
        for (std::size_t from = 0;;) {
            const std::size_t bar = cell.find('|', from);
            if (bar == std::string_view::npos) {
                put(cell.substr(from));
                break;
            }
            put(cell.substr(from, bar - from));
            put("\\|");
            from = bar + 1;
        }
    }
    put(" |");
}

} // namespace

void appendRow(std::string& out, const std::vector<std::string>& cells, std::size_t columns)
{
    appendCells(out, cells, columns);
}

void appendRow(std::string& out, std::span<const std::string_view> cells, std::size_t columns)
{
    appendCells(out, cells, columns);
}

void appendDelimiterRow(std::string& out, std::size_t columns)
{
    out += "| ";
    for (std::size_t i = 0; i < columns; ++i)
        out += i ? " | ---" : "---";
    out += " |";
}

} // namespace lumeno::PipeTables
