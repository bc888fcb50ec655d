// Writes the character property table of UnicodeProperties.h as C++ source,
// from the ICU the build machine has: one word per code point, stored as a
// two-stage table. The first stage gives each 256-code-point block the number
// of its contents in the second stage; blocks with the same contents share
// one copy. Plain blocks are numbered first, so a block is plain exactly when
// its number is below plainBlockCount.
//
// usage: unicode_table_generator OUTPUT
#include "LumenoCore/text/UnicodeProperties.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using namespace lumeno::unicode::detail;

namespace {

constexpr std::size_t blockSize = std::size_t(1) << blockShift;
constexpr std::size_t blockCount = codePointLimit >> blockShift;
using Block = std::array<std::uint16_t, blockSize>;

Gcb gcbFromIcu(int32_t value)
{
    switch (value) {
    case U_GCB_CONTROL: return Control;
    case U_GCB_CR: return CR;
    case U_GCB_LF: return LF;
    case U_GCB_EXTEND:
    case U_GCB_E_MODIFIER: return Extend;
    case U_GCB_ZWJ: return ZWJ;
    case U_GCB_SPACING_MARK: return SpacingMark;
    case U_GCB_PREPEND: return Prepend;
    case U_GCB_REGIONAL_INDICATOR: return RegionalIndicator;
    case U_GCB_L: return L;
    case U_GCB_V: return V;
    case U_GCB_T: return T;
    case U_GCB_LV: return LV;
    case U_GCB_LVT: return LVT;
    default: return Other;
    }
}

std::uint16_t propertyWordFromIcu(UChar32 c)
{
    std::uint16_t bits = gcbFromIcu(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC))
        bits |= ExtPictBit;
    const int8_t type = u_charType(c);
    const uint32_t mask = U_MASK(type);
    if (type == U_SPACE_SEPARATOR)
        bits |= ZsBit;
    if (type == U_DECIMAL_DIGIT_NUMBER)
        bits |= NdBit;
    if (type == U_FORMAT_CHAR)
        bits |= FormatBit;
    const bool alphabetic = u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
    if (alphabetic)
        bits |= AlphabeticBit;
    if (alphabetic || (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL))
        bits |= WordBit;
    if (u_hasBinaryProperty(c, UCHAR_LOWERCASE))
        bits |= LowercaseBit;
    const int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH)
        bits |= WideBit;
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND))
        bits |= GraphemeExtendBit;
    const bool zs = type == U_SPACE_SEPARATOR;
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 || zs)
        bits |= WhiteSpaceBit;
    if (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x2028 || c == 0x2029 || zs)
        bits |= IcuSpaceBit;
    return bits;
}

bool isPlain(const Block& block)
{
    for (const std::uint16_t word : block) {
        const Gcb g = Gcb(word & GcbMask);
        if (g != Other && g != Control && g != CR && g != LF)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<Block> blocks(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        for (std::size_t k = 0; k < blockSize; ++k)
            blocks[b][k] = propertyWordFromIcu(static_cast<UChar32>((b << blockShift) | k));
    }

    std::map<Block, std::size_t> numbers;
    std::vector<const Block*> distinct;
    std::size_t plainCount = 0;
    for (const bool plain : {true, false}) {
        for (const Block& block : blocks) {
            if (isPlain(block) == plain && numbers.emplace(block, distinct.size()).second)
                distinct.push_back(&block);
        }
        if (plain)
            plainCount = distinct.size();
    }
    if (distinct.size() > 0xFFFF) {
        std::fprintf(stderr, "%s: %zu distinct blocks do not fit the 16-bit first stage\n", argv[0], distinct.size());
        return 1;
    }

    UVersionInfo unicodeVersion;
    u_getUnicodeVersion(unicodeVersion);
    char version[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(unicodeVersion, version);

    std::ostringstream out;
    out << "// Written by unicode_table_generator from ICU " U_ICU_VERSION " (Unicode " << version
        << "); do not edit.\n"
           "// "
        << distinct.size() << " distinct blocks of " << blockSize << ", " << plainCount << " of them plain.\n"
        << "#include <cstdint>\n\n"
        << "namespace lumeno::unicode::detail::table {\n\n"
        << "constexpr std::uint16_t plainBlockCount = " << plainCount << ";\n\n"
        << "constexpr std::uint16_t blockNumbers[" << blockCount << "] = {";
    for (std::size_t b = 0; b < blockCount; ++b)
        out << (b % 16 ? " " : "\n    ") << numbers[blocks[b]] << ',';
    out << "\n};\n\n"
        << "constexpr std::uint16_t blockWords[" << distinct.size() * blockSize << "] = {";
    for (std::size_t n = 0; n < distinct.size(); ++n) {
        out << "\n    // block " << n;
        for (std::size_t k = 0; k < blockSize; ++k)
            out << (k % 16 ? " " : "\n    ") << "0x" << std::hex << (*distinct[n])[k] << std::dec << ',';
    }
    out << "\n};\n\n} // namespace lumeno::unicode::detail::table\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
