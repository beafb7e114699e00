#include "crypto/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace vantrel::crypto {

bool fillRandom(std::span<std::uint8_t> out)
{
    // The kernel's generator directly: a draw made while the program starts does not set up the
    // TLS library's own generator. A large request may be answered in parts.
    while (!out.empty()) {
        const ssize_t got = ::getrandom(out.data(), out.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace vantrel::crypto
