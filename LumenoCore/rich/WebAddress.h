// Addresses of links and images: telling absolute from relative ones and
// resolving a relative reference against the address of the page it came
// from (RFC 3986, section 5).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumeno::WebAddress {

// Whether the reference begins with a scheme ("https:", "mailto:"), which
// makes it absolute.
bool hasScheme(std::string_view reference);

// Whether the address is an http or https one.
bool isWebAddress(std::string_view address);

// The reference resolved against the base address. An absolute reference
// comes back as it is; a relative one is resolved when the base is an
// absolute address and both can be read as URI references (characters that
// are not allowed in one, a space or a letter outside ASCII, are
// percent-encoded first, as browsers do). Nothing when it cannot be resolved.
std::optional<std::string> resolve(std::string_view reference, std::string_view base);

// The address up to its fragment ("#..."), which is left out.
std::string_view withoutFragment(std::string_view address);

// The fragment of the address, without its "#"; empty when it has none.
std::string_view fragment(std::string_view address);

} // namespace lumeno::WebAddress
