/*
 * Raises engine failures and turns the TLS library's error queue into readable text. libraryErrors
 * and libraryReason pass what they read through libraryText, which keeps well-formed UTF-8 as
 * measured by sequenceLength and replaces the rest. libraryErrors empties the queue, so a caller
 * that also wants the newest reason must ask for it first.
 */
#include "engine/EngineError.h"

#include "crypto/ErrorQueue.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdint>

namespace vantrel::engine {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of bytes (RFC 3629, section 4), or 0.
std::size_t sequenceLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // Needs at least one byte; libraryText calls it only with bytes left.
    const std::uint8_t lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The range allowed for the second byte, narrowed below for four leads. E0 80 80 fails this
    // way, because 80 is below A0.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (bytes.size() < length)
        return 0;
    if (at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string libraryText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // Library texts are mostly ASCII: take each run of it whole.
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<std::uint8_t>(bytes[ascii]) < 0x80)
            ++ascii;
        text.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (bytes.empty())
            break;
        const std::size_t length = sequenceLength(bytes);
        if (length == 0) {
            text += replacement;
            // Only one byte is skipped, so that a valid character right after a broken sequence
            // survives: E2 82 41 becomes two replacement characters and "A".
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

void fail(protocol::EngineFailure::Code code, std::string message, std::vector<std::string> lines)
{
    throw EngineError{protocol::EngineFailure(code, std::move(message), std::move(lines)), false};
}

std::vector<std::string> libraryErrors()
{
    std::vector<std::string> lines = crypto::drainErrors();
    for (std::string& line : lines)
        line = libraryText(line);
    return lines;
}

std::string libraryReason()
{
    const auto reason = crypto::newestReason();
    return reason ? libraryText(*reason) : "unknown library error";
}

bool lastErrorIsUnexpectedEOF()
{
    // Zero means an empty queue. The library is compared as well because reason numbers are unique
    // only within one library.
    const unsigned long code = ERR_peek_last_error();
    return code && ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

std::string groupedDigits(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t index = 0; index < digits.size(); ++index) {
        // A comma goes in where the digits still to come are a multiple of three: "123456" gets
        // one at index 3. Index 0 is excluded, or that number would start with a comma.
        if (index > 0 && (digits.size() - index) % 3 == 0)
            out += ',';
        out += digits[index];
    }
    return out;
}

} // namespace vantrel::engine
