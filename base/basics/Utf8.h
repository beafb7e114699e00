#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 scalar coding shared by the text rules and the key store reader (RFC 3629).
namespace vantrel::utf8 {

struct Scalar
{
    char32_t value; // the decoded scalar; meaningless when !valid
    std::size_t length; // bytes used: 1 for an ill-formed sequence
    bool valid;
};

// Decodes the scalar starting at `pos` (< text.size()). An ill-formed sequence (bad lead or continuation
// byte, truncation, overlong form, surrogate, beyond U+10FFFF) is invalid with length 1.
Scalar decodeAt(std::string_view text, std::size_t pos);

// Bytes of the well-formed sequence that starts at `pos` (< text.size()), or 0 when none starts there.
std::size_t wellFormedLength(std::string_view text, std::size_t pos);

// Whether all of `text` is well-formed UTF-8; runs of ASCII are checked eight bytes at a time.
bool isWellFormed(std::string_view text);

// Appends the UTF-8 form of the scalar `c`.
void append(std::string& out, char32_t c);

// The scalars of `text`. Each maximal ill-formed subpart (the longest start of a well-formed
// sequence, or a single byte) becomes one U+FFFD, as ICU and the WHATWG decoder count them.
std::u32string scalars(std::string_view text);

// The UTF-8 form of `text`; surrogates and values beyond U+10FFFF become U+FFFD.
std::string encoded(std::u32string_view text);

} // namespace vantrel::utf8
