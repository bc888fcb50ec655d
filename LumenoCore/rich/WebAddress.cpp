/*
 * Resolves relative address references against a base address with uriparser, which is bound
 * through dlopen on first use and kept in a function-local static; without the library, resolve
 * returns nothing for relative references. resolve trims both texts and returns a reference that
 * already has a scheme unchanged. Otherwise it percent-encodes characters outside the URI set,
 * parses both texts (retrying with brackets encoded when a parse fails), joins them strictly and
 * renders the result to a string. Smaller helpers test for a scheme, test for an http or https
 * prefix ignoring case, and split an address at its first "#".
 */
#include "LumenoCore/rich/WebAddress.h"

#include <uriparser/Uri.h>

#include <dlfcn.h>
#include <memory>
#include <type_traits>

namespace lumeno::WebAddress {

namespace {

// uriparser, loaded the first time an address is resolved rather than at
// every start: binding it was a fifth of the instructions a conversion
// takes to start, and only HTML with relative addresses needs it. Without
// the library nothing is resolved and addresses stay as they came.
struct UriParser {
    decltype(&uriParseSingleUriExA) parse = nullptr;
    decltype(&uriAddBaseUriExA) addBase = nullptr;
    decltype(&uriToStringCharsRequiredA) charsRequired = nullptr;
    decltype(&uriToStringA) toString = nullptr;
    decltype(&uriFreeUriMembersA) freeMembers = nullptr;

    // All five entry points must be found; one missing symbol makes the whole set count as
    // unavailable.
    bool loaded() const { return parse && addBase && charsRequired && toString && freeMembers; }
};

const UriParser& uriParser()
{
    // The lambda runs once, on the first call, so a failed dlopen or dlsym is not retried later;
    // the handle is kept open, so the bound pointers stay usable.
    static const UriParser parser = [] {
        UriParser p;
        void* library = dlopen("liburiparser.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return p;
        // Casts dlsym's void pointer to the exact function-pointer type of the member passed in; a
        // symbol that is not found leaves that member null.
        const auto bind = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        };
        bind(p.parse, "uriParseSingleUriExA");
        bind(p.addBase, "uriAddBaseUriExA");
        bind(p.charsRequired, "uriToStringCharsRequiredA");
        bind(p.toString, "uriToStringA");
        bind(p.freeMembers, "uriFreeUriMembersA");
        return p;
    }();
    return parser;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// What HTML leaves out of an attribute's address: ASCII white space at both
// ends.
std::string_view trimAsciiSpace(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Characters that may stand in a URI reference as they are (RFC 3986:
// unreserved, reserved and the "%" of an escape).
bool isUriCharacter(unsigned char c)
{
    if (isAsciiLetter(char(c)) || isAsciiDigit(char(c)))
        return true;
    // Only the punctuation is searched here, because letters and digits were already accepted
    // above.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(char(c)) != std::string_view::npos;
}

// Brackets are allowed only around an IPv6 host; anywhere else a browser
// sends them encoded, which the second try does.
std::string percentEncodeForeign(std::string_view s, bool brackets = false)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        // Each byte outside the set, including every byte of a UTF-8 sequence, becomes "%" and two
        // upper-case hex digits: a space (0x20) gives "%20", and byte 0xC3 gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (isUriCharacter(c) && !(brackets && (c == '[' || c == ']'))) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

struct UriDeleter {
    void operator()(UriUriA* uri) const
    {
        // A Uri exists only after resolve has checked loaded(), so freeMembers is bound whenever
        // this runs.
        uriParser().freeMembers(uri);
        delete uri;
    }
};
using Uri = std::unique_ptr<UriUriA, UriDeleter>;

Uri parse(const std::string& text)
{
    // On failure the struct is deleted without freeMembers and nullptr is returned, which lets
    // resolve retry with brackets encoded.
    auto* uri = new UriUriA{};
    const char* errorPos = nullptr;
    if (uriParser().parse(uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS) {
        delete uri;
        return nullptr;
    }
    return Uri(uri);
}

} // namespace

bool hasScheme(std::string_view reference)
{
    // A scheme is a letter followed by letters, digits, "+", "-" or "." up to a ":". "mailto:x"
    // gives true, while "1a:b", "a b:c", "path/x:y" and text without ":" give false.
    reference = trimAsciiSpace(reference);
    if (reference.empty() || !isAsciiLetter(reference[0]))
        return false;
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':')
            return true;
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return false;
}

bool isWebAddress(std::string_view address)
{
    address = trimAsciiSpace(address);
    const auto startsWithNoCase = [address](std::string_view prefix) {
        if (address.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsWithNoCase("http://") || startsWithNoCase("https://");
}

std::optional<std::string> resolve(std::string_view reference, std::string_view base)
{
    // A reference with its own scheme comes back untrimmed, even when the library is missing or
    // the base is empty.
    if (hasScheme(reference))
        return std::string(reference);
    base = trimAsciiSpace(base);
    // A base without a scheme, such as "/docs/", cannot anchor a relative reference, so nothing is
    // resolved.
    if (!hasScheme(base) || !uriParser().loaded())
        return std::nullopt;
    // The parsed addresses point into these texts.
    std::string baseText = percentEncodeForeign(base);
    std::string referenceText = percentEncodeForeign(trimAsciiSpace(reference));
    Uri baseUri = parse(baseText);
    // The first try keeps brackets so an IPv6 host such as "[::1]" parses; brackets are encoded
    // only if that try fails.
    if (!baseUri) {
        baseText = percentEncodeForeign(base, true);
        baseUri = parse(baseText);
    }
    Uri referenceUri = parse(referenceText);
    if (!referenceUri) {
        referenceText = percentEncodeForeign(trimAsciiSpace(reference), true);
        referenceUri = parse(referenceText);
    }
    if (!baseUri || !referenceUri)
        return std::nullopt;
    UriUriA resolved{};
    const UriParser& uri = uriParser();
    if (uri.addBase(&resolved, referenceUri.get(), baseUri.get(), URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        return std::nullopt;
    // The joined struct is copied to the heap so that UriDeleter frees its members on every return
    // below.
    const Uri owner(new UriUriA(resolved));
    int required = 0;
    if (uri.charsRequired(owner.get(), &required) != URI_SUCCESS)
        return std::nullopt;
    // The extra byte holds the terminating NUL that toString writes, because required counts only
    // the characters.
    std::string text(std::size_t(required) + 1, '\0');
    int written = 0;
    if (uri.toString(text.data(), owner.get(), required + 1, &written) != URI_SUCCESS)
        return std::nullopt;
    text.resize(written > 0 ? std::size_t(written) - 1 : 0);
    return text;
}

std::string_view withoutFragment(std::string_view address)
{
    // Without "#", find gives npos and substr keeps the whole address; "a#b#c" gives "a".
    return address.substr(0, address.find('#'));
}

std::string_view fragment(std::string_view address)
{
    const std::size_t hash = address.find('#');
    // The fragment begins after the first "#": "a#b#c" gives "b#c", and "a#" gives empty, the same
    // as an address with no "#".
    return hash == std::string_view::npos ? std::string_view() : address.substr(hash + 1);
}

} // namespace lumeno::WebAddress
