// The character properties the text road reads, packed in one 16-bit word per
// code point. The build writes the table of these words for all of Unicode
// from ICU's data (text/gen/UnicodeTableGenerator.cpp); Unicode.cpp reads it,
// so the program itself loads no ICU.
#pragma once

#include <cstdint>

namespace lumeno::unicode::detail {

// Grapheme_Cluster_Break, with E_Modifier folded into Extend as UAX #29 does
// since Unicode 11.
enum Gcb : std::uint8_t {
    Other, Control, CR, LF, Extend, ZWJ, SpacingMark, Prepend, RegionalIndicator, L, V, T, LV, LVT
};

enum : std::uint16_t {
    GcbMask = 0x0F,
    ExtPictBit = 1 << 4,         // Extended_Pictographic
    ZsBit = 1 << 5,              // general category Zs
    NdBit = 1 << 6,              // general category Nd
    WordBit = 1 << 7,            // Alphabetic, M, Nd, Pc or Join_Control
    LowercaseBit = 1 << 8,       // Lowercase
    WideBit = 1 << 9,            // East Asian Width W or F: two columns in a terminal
    AlphabeticBit = 1 << 10,     // Alphabetic
    GraphemeExtendBit = 1 << 11, // Grapheme_Extend
    FormatBit = 1 << 12,         // general category Cf
    WhiteSpaceBit = 1 << 13,     // tab, U+000A..U+000D, U+0085, Zs, U+2028, U+2029
    IcuSpaceBit = 1 << 14,       // tab, LF, FF, CR, Zs, U+2028, U+2029
};

// A block is the 256 code points that share all but the last byte of their
// number. A plain block holds only characters no rule joins to a neighbour:
// every one is Other, Control, CR or LF.
inline constexpr unsigned blockShift = 8;
inline constexpr char32_t codePointLimit = 0x110000;

// The word of a code point (that of Other beyond U+10FFFF), and whether its
// block is plain.
std::uint16_t propertyWord(char32_t cp);
bool inPlainBlock(char32_t cp);

} // namespace lumeno::unicode::detail
