// Tables drawn with box-drawing characters, or in ASCII as psql, mysql and
// sqlite draw them, become Markdown pipe tables.
#pragma once

#include "LumenoCore/text/Lines.h"

#include <vector>

namespace lumeno::BoxTables {

LineList convertBoxTables(LineList lines);
// Which lines convertBoxTables turns into a table.
std::vector<bool> tableLines(const LineList& lines);
// A cheaper superset of tableLines: lines that hold a box-drawing character,
// and the lines of ASCII tables.
std::vector<bool> tableCandidates(const LineList& lines);

} // namespace lumeno::BoxTables
