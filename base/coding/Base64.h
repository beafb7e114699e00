#pragma once

#include "basics/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::coding {

// Standard Base64 with padding, as bytes travel in messages.
std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace vantrel::coding
