#pragma once

#include "basics/Bytes.h"

#include <string_view>

namespace vantrel::test {

// The bytes of a text as they stand.
inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace vantrel::test
