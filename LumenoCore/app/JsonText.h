// JSON's string syntax, which the settings file uses for its text values and
// `lumeno transform --output json` for its fields.
#pragma once

#include <string>
#include <string_view>

namespace lumeno::JsonText {

// Appends `text` (UTF-8) in double quotes: a quote, a backslash, a line feed,
// a carriage return and a tab as \" \\ \n \r \t, every other control
// character and DEL as \u00XX; everything else as it is.
void appendString(std::string& out, std::string_view text);

} // namespace lumeno::JsonText
