#pragma once

#include "coding/Tag.h"
#include "basics/Bytes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::certificates {

// How a digest is shown: "0aff", "0A:FF" or standard Base64 on one line.
enum class HashFormat { hex, colonHex, base64 };

inline constexpr std::array<HashFormat, 3> allHashFormats = {HashFormat::hex, HashFormat::colonHex,
                                                             HashFormat::base64};

std::string_view rawValue(HashFormat format);
std::optional<HashFormat> fromRawValue(std::string_view text, coding::Tag<HashFormat>);

std::string_view title(HashFormat format);
std::string render(HashFormat format, const Bytes& digest);

// One text per byte, in order: the printf format (for one unsigned byte, such as "%02x") applied
// to the byte.
std::vector<std::string> byteStrings(const Bytes& bytes, const char* format);

} // namespace vantrel::certificates
