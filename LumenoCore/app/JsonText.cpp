/*
 * Writes text as a JSON string literal, byte by byte. Bytes of multibyte UTF-8 are 0x80 or above
 * and pass through unchanged.
 */
#include "LumenoCore/app/JsonText.h"

namespace lumeno::JsonText {

void appendString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace lumeno::JsonText
