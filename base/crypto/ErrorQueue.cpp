/*
 * Turns the calling thread's OpenSSL error queue into strings; one function consumes the queue,
 * the other only looks at it.
 */
#include "crypto/ErrorQueue.h"

#include <openssl/err.h>

#include <cstring>

namespace vantrel::crypto {

std::vector<std::string> drainErrors()
{
    std::vector<std::string> lines;
    char buffer[256] = {};
    // ERR_get_error removes the entry it returns and gives 0 once none is left, which ends the
    // loop.
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, buffer, sizeof buffer);
        lines.emplace_back(buffer, ::strnlen(buffer, sizeof buffer));
    }
    return lines;
}

std::optional<std::string> newestReason()
{
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    if (!reason || *reason == '\0')
        return std::nullopt;
    return std::string(reason);
}

} // namespace vantrel::crypto
