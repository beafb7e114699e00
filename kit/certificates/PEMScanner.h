#pragma once

#include "certificates/PEMBlock.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::certificates {

// Text-level PEM (RFC 7468) reading and writing; needs no TLS library and never fails: input that
// does not fit yields no block.
namespace PEMScanner {

// The bytes are read as UTF-8, or as ISO Latin 1 when they are not valid UTF-8.
std::vector<PEMBlock> blocks(std::span<const std::uint8_t> bytes);
std::vector<PEMBlock> blocks(std::string_view text);

// BEGIN line, Base64 body in lines of 64 characters, END line; the label is used as given.
std::string encode(std::span<const std::uint8_t> bytes, std::string_view label);

// True when the bytes hold "-----BEGIN " anywhere.
bool looksLikePEM(std::span<const std::uint8_t> bytes);

} // namespace PEMScanner

} // namespace vantrel::certificates
