#include "crypto/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <limits>

namespace vantrel::crypto {

bool fillRandom(std::span<std::uint8_t> out)
{
    constexpr std::size_t largest = std::numeric_limits<int>::max();
    while (!out.empty()) {
        const std::size_t chunk = std::min(out.size(), largest);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1)
            return false;
        out = out.subspan(chunk);
    }
    return true;
}

} // namespace vantrel::crypto
