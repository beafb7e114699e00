#pragma once

#include <cstdint>
#include <span>

namespace vantrel::crypto {

// Fills `out` from the kernel's cryptographically secure generator (getrandom(2)). False
// when the generator cannot deliver; `out` is then not to be used.
[[nodiscard]] bool fillRandom(std::span<std::uint8_t> out);

} // namespace vantrel::crypto
