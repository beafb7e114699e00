#pragma once

#include "basics/Bytes.h"

#include <cctype>
#include <stdexcept>
#include <string_view>

namespace vantrel::test {

// The bytes of a text as they stand.
inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// "00 29 04d0" -> bytes; blanks and line breaks between digits are ignored; any other character throws.
inline Bytes hexBytes(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (v < 0 || v > 15)
            throw std::invalid_argument("not hex");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

} // namespace vantrel::test
