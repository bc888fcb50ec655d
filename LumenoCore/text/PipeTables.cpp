#include "LumenoCore/text/PipeTables.h"

namespace lumeno::PipeTables {

void appendRow(std::string& out, const std::vector<std::string>& cells, std::size_t columns)
{
    out += "| ";
    for (std::size_t i = 0; i < columns; ++i) {
        if (i)
            out += " | ";
        if (i >= cells.size())
            continue;
        for (const char c : cells[i]) {
            if (c == '|')
                out += '\\';
            out += c;
        }
    }
    out += " |";
}

void appendDelimiterRow(std::string& out, std::size_t columns)
{
    out += "| ";
    for (std::size_t i = 0; i < columns; ++i)
        out += i ? " | ---" : "---";
    out += " |";
}

} // namespace lumeno::PipeTables
