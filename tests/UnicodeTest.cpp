/*
 * Checks the project's own Unicode routines against ICU: cluster boundaries, UTF-8 checking and
 * repair, tab expansion, trimming and character properties. Random strings built from small
 * alphabets go through both ICU's character break iterator and clusterEnd, and the two boundary
 * lists must match byte for byte. Hand-written cases pin down rules such as replacement per
 * maximal subpart and eight-column tab stops. The last test walks each code point below
 * codePointLimit and compares every property the built-in table carries with ICU's answer.
 */
#include "LumenoCore/text/Unicode.h"

#include "LumenoCore/text/UnicodeProperties.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

using namespace lumeno::unicode;

namespace {

// Encodes with the library's own appendUtf8, so both sides see the same bytes.
std::string utf8(std::u32string_view cps)
{
    std::string out;
    for (char32_t cp : cps)
        appendUtf8(out, cp);
    return out;
}

// Cluster boundaries as ICU's own break iterator finds them.
std::vector<std::size_t> icuBoundaries(const std::string& s)
{
    // status is shared by the three ICU calls; ICU functions do nothing once it holds an error, so
    // one check after them covers all three.
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads s in place, so s must outlive it; the iterator's offsets are byte offsets
    // into s.
    UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    // An empty locale selects the root rules for user-perceived characters.
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    ubrk_setUText(it, text, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<std::size_t> out;
    // ubrk_first gives 0, so the list runs from 0 to s.size(); an empty string gives just {0}.
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it))
        out.push_back(static_cast<std::size_t>(b));
    ubrk_close(it);
    utext_close(text);
    return out;
}

std::vector<std::size_t> ourBoundaries(const std::string& s)
{
    // Starts at 0 and appends each cluster's end, in the same shape as icuBoundaries: "ab" gives
    // {0, 1, 2}.
    std::vector<std::size_t> out{0};
    for (std::size_t i = 0; i < s.size(); i = clusterEnd(s, i))
        out.push_back(clusterEnd(s, i));
    return out;
}

} // namespace

TEST(Unicode, ClustersAgreeWithIcuBreakIterator)
{
    // Characters from every class the rules treat apart.
    const std::u32string alphabet = {
        U'a', U' ', U'\r', U'\n', U'\t', 0x1B, 0x0301, 0x200D, 0x0903, 0x0600, 0x1F1E6, 0x1F1E7, 0x1F600,
        0x2764, 0xFE0F, 0x1100, 0x1161, 0x11A8, 0xAC00, 0xAC01, 0x00A0, 0x0085, 0x2028, 0x4E2D, 0x25CF, 0x1F3FB,
        0x00E9, 0x00A9, 0x0080, 0x02FF, 0x2502, 0x257F, 0x9FFF, 0x3099, 0x20D0};
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::u32string cps;
        // Lengths run from 1 to 12 and are never empty, so expected has at least two entries and
        // expected.size() - 2 is in range.
        const int length = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k)
            cps += alphabet[rng() % alphabet.size()];
        const std::string s = utf8(cps);
        const auto expected = icuBoundaries(s);
        ASSERT_EQ(ourBoundaries(s), expected) << "round " << round;
        // n+1 boundaries mark n clusters.
        ASSERT_EQ(clusterCount(s), expected.size() - 1);
        // The second-to-last boundary is where the final cluster begins.
        ASSERT_EQ(lastClusterStart(s), expected[expected.size() - 2]);
        // Each byte offset, the end included, must be a boundary exactly when ICU lists it, so
        // offsets inside a multi-byte character must give false.
        for (std::size_t i = 0; i <= s.size(); ++i) {
            const bool boundary = std::find(expected.begin(), expected.end(), i) != expected.end();
            ASSERT_EQ(isBoundary(s, i), boundary) << "round " << round << " byte " << i;
        }
    }
}

// Long lines, mostly ASCII, as terminal captures are: the word-at-a-time
// ASCII runs must stop at CR, at a mark that extends the character before
// it, and at the end of the line, whatever its length. Trimming and blank
// lines are checked on the same strings against whole clusters.
TEST(Unicode, LongMostlyAsciiLinesAgreeWithIcu)
{
    const std::u32string rare = {U'\r', U'\n', U'\t', 0x0301, 0x200D, 0x0600, 0x00A0, 0x3000,
                                 0x2502, 0x2500, 0x4E2D, 0x00E9, 0x1F600, 0x0903, 0x2028};
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::u32string cps;
        // Lengths of 0 to 39, so the empty string is covered too.
        const int length = static_cast<int>(rng() % 40);
        for (int k = 0; k < length; ++k) {
            // Half of the picks are the letters a to h, a quarter are spaces and a quarter are
            // rare characters, so most strings are long ASCII runs with occasional breaks.
            const unsigned pick = rng() % 16;
            cps += pick < 8 ? char32_t(U'a' + pick) : pick < 12 ? U' ' : rare[rng() % rare.size()];
        }
        const std::string s = utf8(cps);
        const auto boundaries = icuBoundaries(s);
        ASSERT_EQ(clusterCount(s), boundaries.size() - 1) << "round " << round;

        // trim: whole clusters of horizontal space off both ends.
        const auto spaceCluster = [&](std::size_t k) {
            // A cluster counts as space only if each of its code points is horizontal space; one
            // attached mark makes the whole cluster non-space.
            for (std::size_t i = boundaries[k]; i < boundaries[k + 1];) {
                std::size_t length = 0;
                if (!isHorizontalSpace(decodeAt(s, i, &length)))
                    return false;
                i += length;
            }
            return true;
        };
        // first and last index clusters: clusters first to last-1 remain after trimming, so first
        // == last means everything was space.
        std::size_t first = 0, last = boundaries.size() - 1;
        while (first < last && spaceCluster(first))
            ++first;
        while (last > first && spaceCluster(last - 1))
            --last;
        const std::string_view expected = std::string_view(s).substr(boundaries[first], boundaries[last] - boundaries[first]);
        const std::string_view trimmed = trim(s);
        // Compared by offset into s rather than by content, so trim must return a view into the
        // same buffer at the same place.
        ASSERT_EQ(trimmed.data() - s.data(), expected.data() - s.data()) << "round " << round;
        ASSERT_EQ(trimmed.size(), expected.size()) << "round " << round;
        // isBlank must agree with a trim that leaves nothing.
        ASSERT_EQ(isBlank(s), expected.empty()) << "round " << round;
    }
}

TEST(Unicode, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(clusterCount(""), 0u);
    EXPECT_EQ(clusterCount("abc"), 3u);
    // CR LF is a single cluster, so "a\r\nb" has three.
    EXPECT_EQ(clusterCount("a\r\nb"), 3u);
    EXPECT_EQ(clusterCount("e\xCC\x81"), 1u);              // e + combining acute
    EXPECT_EQ(clusterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u); // a flag
    EXPECT_EQ(clusterCount("\xE4\xB8\xAD\xE6\x96\x87"), 2u); // two CJK characters
}

TEST(Unicode, ReplacesIllFormedUtf8PerMaximalSubpart)
{
    // The UTF-8 bytes of the replacement character U+FFFD.
    const std::string fffd = "\xEF\xBF\xBD";
    // Each maximal subpart becomes one replacement: a truncated prefix that was valid so far is
    // one subpart ("\xE2\x82" gives one), while a byte that cannot continue its lead stands alone
    // ("\xED\xA0\x80" gives three).
    struct Case { std::string in, out; } cases[] = {
        {"plain", "plain"},
        {"a\x80" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                                   // truncated
        {"\xE2\x82", fffd},                               // truncated, one subpart
        {"\xED\xA0\x80", fffd + fffd + fffd},             // an encoded surrogate
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)}, // NUL is valid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toValidUtf8(c.in), c.out);
        // Repair must always produce a string that the checker accepts.
        EXPECT_TRUE(isValidUtf8(toValidUtf8(c.in)));
    }
}

TEST(Unicode, TellsWellFormedUtf8AtAnyOffset)
{
    const std::string good[] = {"\xE2\x94\x80", "\xC3\xA9", "\xF0\x9F\x99\x82", "\xEF\xBF\xBD", "\xE0\xA4\x85"};
    const std::string bad[] = {"\xE2\x94", "\xE2\x94\x41", "\xE2\x41\x80", "\xC3", "\xC3\x41", "\x80",
                               "\xED\xA0\x80", "\xE0\x80\x80", "\xC0\xAF", "\xFF"};
    // After ASCII of every length across two blocks of sixteen bytes, and
    // after runs of box drawing; at the end or before more text.
    for (std::size_t n = 0; n <= 33; ++n) {
        // For each n there are two prefixes, n ASCII bytes or n three-byte characters, so each
        // piece starts at every alignment within and past a sixteen-byte block.
        for (const std::string& lead : {std::string(n, 'a'), [n] {
                 std::string box;
                 for (std::size_t i = 0; i < n; ++i)
                     box += "\xE2\x94\x82";
                 return box;
             }()}) {
            // None of these endings supplies the continuation bytes a bad piece lacks, so each bad
            // piece stays bad wherever it sits.
            for (const std::string& end : {std::string(), std::string("z"), std::string("\xE4\xB8\xAD")}) {
                for (const std::string& piece : good)
                    EXPECT_TRUE(isValidUtf8(lead + piece + end)) << n;
                for (const std::string& piece : bad)
                    EXPECT_FALSE(isValidUtf8(lead + piece + end)) << n;
            }
        }
    }
}

TEST(Unicode, ExpandsTabsToEightColumnStops)
{
    // A tab advances to the next multiple of 8: after one column it adds 7 spaces, at column 8 a
    // full 8, and "a\t\tb" gets 7 + 8 = 15.
    const auto spaces = [](std::size_t n) { return std::string(n, ' '); };
    struct Case { std::string in, out; } cases[] = {
        {"\t", spaces(8)},
        {"a\tb", "a" + spaces(7) + "b"},
        {"abcdefgh\tx", "abcdefgh" + spaces(8) + "x"},
        {"a\t\tb", "a" + spaces(15) + "b"},
        {"\xE4\xB8\xAD\tx", "\xE4\xB8\xAD" + spaces(6) + "x"},            // wide
        {"\xF0\x9F\x99\x82\tx", "\xF0\x9F\x99\x82" + spaces(6) + "x"},    // wide
        {"ae\xCC\x81\tx", "ae\xCC\x81" + spaces(6) + "x"},                  // a mark on the e
        {"ab\xE3\x80\xAA\tx", "ab\xE3\x80\xAA" + spaces(6) + "x"},        // a wide mark on the b
        {"a\x01" "b\tx", "a\x01" "b" + spaces(5) + "x"},                     // a control takes a column
        {"\xC3\xA9t\xC3\xA9\tx", "\xC3\xA9t\xC3\xA9" + spaces(5) + "x"},
    };
    // Wide characters take two columns (6 spaces follow), marks take none, and the last input's
    // three characters of five bytes take three columns, leaving 5.
    for (const auto& c : cases)
        EXPECT_EQ(expandTabs(c.in), c.out) << c.in;
}

TEST(Unicode, TrimsWholeCharactersOfTheHorizontalSet)
{
    // Only whole characters from the horizontal set come off the ends; inner spaces stay.
    EXPECT_EQ(trim(" \t a b \xC2\xA0"), "a b");
    EXPECT_EQ(trim("\xE3\x80\x80x\xE3\x80\x80"), "x"); // ideographic space
    EXPECT_EQ(trim("\n x \n"), "\n x \n");              // line breaks are not in the set
    EXPECT_EQ(trim(" \xCC\x81x"), " \xCC\x81x");        // a space carrying a mark is no space
    // trimSpaceAndLineBreaks also removes line breaks, CR LF included.
    EXPECT_EQ(trimSpaceAndLineBreaks("\n x \r\n"), "x");
    EXPECT_TRUE(isBlank(" \t\xC2\xA0"));
    EXPECT_FALSE(isBlank(" \xE2\x80\x8B")); // zero-width space is not Zs
}

TEST(Unicode, StripsTrailingWhitespaceAsIcuDoes)
{
    struct Case { std::string in, out; } cases[] = {
        {"a  \t", "a"},
        {"a\xE2\x80\xA8", "a"},          // U+2028 is a separator
        {"a\xC2\xA0", "a"},              // no-break space
        {"a \xC2\x85", "a\xC2\x85"},     // "$" matches before a final NEL, which stays
        {"a \x0B", "a\x0B"},
        {"a\xC2\x85", "a\xC2\x85"},
        {"   ", ""},
        {"a \xCC\x81", "a \xCC\x81"},    // the mark is not white space
    };
    // Like NEL, a final vertical tab stays while the space before it is removed.
    for (const auto& c : cases)
        EXPECT_EQ(stripTrailingWhitespace(c.in), c.out) << c.in;
}

TEST(Unicode, CharacterProperties)
{
    EXPECT_TRUE(isLowercase(U'a'));
    EXPECT_TRUE(isLowercase(0x00DF)); // ß
    EXPECT_FALSE(isLowercase(U'A'));
    EXPECT_FALSE(isLowercase(U'1'));
    EXPECT_TRUE(isDecimalDigit(0x0663)); // Arabic-Indic three
    // NEL is white space but outside the narrower ICU space set, which the later test defines as
    // tab, LF, FF, CR and the Z categories.
    EXPECT_FALSE(isIcuSpace(0x0085));
    EXPECT_TRUE(isWhiteSpace(0x0085));
    EXPECT_TRUE(isWordCharacter(0x00E9));
    EXPECT_FALSE(isWordCharacter(U'-'));
}

// The build tables the properties from ICU so that the program needs none;
// every code point, on every property the table carries, must still give
// ICU's answer, through the predicates (their ASCII shortcuts included) and
// through the word the cluster rules read.
TEST(Unicode, PropertyTableAgreesWithIcuForEveryCodePoint)
{
    namespace d = lumeno::unicode::detail;
    const auto type = [](char32_t cp) { return u_charType(static_cast<UChar32>(cp)); };
    const auto has = [](char32_t cp, UProperty p) { return bool(u_hasBinaryProperty(static_cast<UChar32>(cp), p)); };
    const auto inCategories = [&](char32_t cp, uint32_t mask) { return (U_MASK(type(cp)) & mask) != 0; };
    const auto intValue = [](char32_t cp, UProperty p) { return u_getIntPropertyValue(static_cast<UChar32>(cp), p); };
    const auto word = [](char32_t cp) { return d::propertyWord(cp); };
    // Maps ICU's grapheme-cluster-break values onto the table's; emoji modifiers fold into Extend,
    // and any value without an entry counts as Other.
    const std::map<int32_t, d::Gcb> gcbs = {
        {U_GCB_CONTROL, d::Control}, {U_GCB_CR, d::CR}, {U_GCB_LF, d::LF}, {U_GCB_EXTEND, d::Extend},
        {U_GCB_E_MODIFIER, d::Extend}, {U_GCB_ZWJ, d::ZWJ}, {U_GCB_SPACING_MARK, d::SpacingMark},
        {U_GCB_PREPEND, d::Prepend}, {U_GCB_REGIONAL_INDICATOR, d::RegionalIndicator}, {U_GCB_L, d::L},
        {U_GCB_V, d::V}, {U_GCB_T, d::T}, {U_GCB_LV, d::LV}, {U_GCB_LVT, d::LVT}};
    const auto gcb = [&](char32_t cp) {
        const auto found = gcbs.find(intValue(cp, UCHAR_GRAPHEME_CLUSTER_BREAK));
        return found == gcbs.end() ? d::Other : found->second;
    };

    // A block is plain when no character of it joins a neighbour.
    std::vector<bool> plainBlocks(d::codePointLimit >> d::blockShift, true);
    // A character of any joining class, meaning anything but Other, Control, CR or LF, marks its
    // whole block of 1 << blockShift code points as not plain.
    for (char32_t cp = 0; cp < d::codePointLimit; ++cp) {
        const d::Gcb g = gcb(cp);
        if (g != d::Other && g != d::Control && g != d::CR && g != d::LF)
            plainBlocks[cp >> d::blockShift] = false;
    }

    // Both answers are ints, so booleans and break classes compare the same way.
    struct Property {
        const char* name;
        std::function<int(char32_t)> ours;
        std::function<int(char32_t)> icu;
    };
    // The break class is read from the low bits of the property word under GcbMask; the width and
    // pictographic answers are single bits in the same word.
    const std::vector<Property> properties = {
        {"Grapheme_Cluster_Break", [&](char32_t cp) { return word(cp) & d::GcbMask; }, gcb},
        {"Extended_Pictographic", [&](char32_t cp) { return bool(word(cp) & d::ExtPictBit); },
         [&](char32_t cp) { return has(cp, UCHAR_EXTENDED_PICTOGRAPHIC); }},
        {"East Asian Width W or F", [&](char32_t cp) { return bool(word(cp) & d::WideBit); },
         [&](char32_t cp) {
             const int eaw = intValue(cp, UCHAR_EAST_ASIAN_WIDTH);
             return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH;
         }},
        {"plain block", [](char32_t cp) { return d::inPlainBlock(cp); },
         [&](char32_t cp) { return bool(plainBlocks[cp >> d::blockShift]); }},
        {"isDecimalDigit", [](char32_t cp) { return isDecimalDigit(cp); },
         [&](char32_t cp) { return type(cp) == U_DECIMAL_DIGIT_NUMBER; }},
        {"isLetter", [](char32_t cp) { return isLetter(cp); }, [&](char32_t cp) { return has(cp, UCHAR_ALPHABETIC); }},
        {"isLowercase", [](char32_t cp) { return isLowercase(cp); },
         [&](char32_t cp) { return has(cp, UCHAR_LOWERCASE); }},
        {"isWordCharacter", [](char32_t cp) { return isWordCharacter(cp); },
         [&](char32_t cp) {
             // Word characters are alphabetic, marks, decimal digits, connector punctuation or
             // join controls.
             return has(cp, UCHAR_ALPHABETIC) || inCategories(cp, U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)
                    || has(cp, UCHAR_JOIN_CONTROL);
         }},
        {"isWhiteSpace", [](char32_t cp) { return isWhiteSpace(cp); },
         [&](char32_t cp) { return has(cp, UCHAR_WHITE_SPACE); }},
        {"isIcuSpace", [](char32_t cp) { return isIcuSpace(cp); },
         [&](char32_t cp) { return cp == 0x09 || cp == 0x0A || cp == 0x0C || cp == 0x0D || inCategories(cp, U_GC_Z_MASK); }},
        {"isHorizontalSpace", [](char32_t cp) { return isHorizontalSpace(cp); },
         [&](char32_t cp) { return cp == 0x09 || type(cp) == U_SPACE_SEPARATOR; }},
        {"isGraphemeExtend", [](char32_t cp) { return isGraphemeExtend(cp); },
         [&](char32_t cp) { return has(cp, UCHAR_GRAPHEME_EXTEND); }},
        {"isFormatCharacter", [](char32_t cp) { return isFormatCharacter(cp); },
         [&](char32_t cp) { return type(cp) == U_FORMAT_CHAR; }},
    };

    // The first disagreement of each property, and how many there are.
    std::map<std::string, std::pair<char32_t, int>> disagreements;
    // Disagreements are counted rather than failed one by one, so the report has one line per
    // property.
    for (char32_t cp = 0; cp < d::codePointLimit; ++cp) {
        for (const Property& p : properties) {
            if (p.ours(cp) != p.icu(cp))
                disagreements.try_emplace(p.name, cp, 0).first->second.second++;
        }
    }
    for (const auto& [name, where] : disagreements)
        ADD_FAILURE() << name << " differs from ICU at " << where.second << " code points, the first U+" << std::hex
                      << std::uppercase << static_cast<std::uint32_t>(where.first);
    // codePointLimit itself, one past the table, must read as Other.
    EXPECT_EQ(d::propertyWord(d::codePointLimit), d::Other);
}
