#pragma once

#include <string>
#include <string_view>

namespace vantrel::engine {

// The stem of the file names a conversion suggests, from the leaf certificate's display name:
// "*" becomes "wildcard"; the text is split at slash, backslash, colon, question mark, double quote,
// angle brackets and vertical bar, and at control characters and bidirectional formatting characters
// (which could disguise an extension), and the pieces that hold more than spaces and dots are joined
// with "-"; white space at both ends and leading dots are dropped, so the name never hides itself or
// climbs out of a folder. Long names are cut on a character boundary. An empty result gives "certificate".
std::string conversionBaseName(std::string_view displayName);

} // namespace vantrel::engine
