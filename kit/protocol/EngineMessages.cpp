/*
 * Turns requests and replies into JSON text and back, reporting undecodable text as an error
 * value.
 */
#include "protocol/EngineMessages.h"

namespace vantrel::protocol {

std::string encodeRequest(const EngineRequest& message)
{
    return coding::encodeJson(message);
}

Result<EngineRequest, coding::DecodingError> decodeRequest(std::string_view text)
{
    auto parsed = coding::parseJson(text);
    if (!parsed.ok())
        return Failure{parsed.error()};
    // One key that names no request: a kind this engine does not know, which is worth saying as such.
    if (parsed->is_object() && parsed->size() == 1 && !coding::detail::namesCase<EngineRequest>(parsed->begin().key())) {
        const std::string& kind = parsed->begin().key();
        // A longer name is left out of the message, so the peer's text can't make the error
        // arbitrarily long.
        constexpr std::size_t shown = 64;
        return Failure{coding::DecodingError{
            coding::DecodingError::Kind::dataCorrupted, "",
            kind.size() <= shown ? "Unknown request kind \"" + kind + "\"." : std::string("Unknown request kind.")}};
    }
    // Other shapes, such as an array or an object with two keys, reach the general decoder, which
    // reuses the document already parsed.
    return coding::decodeDocument<EngineRequest>(*parsed);
}

std::string encodeResponse(const EngineResponse& message)
{
    return coding::encodeJson(message);
}

Result<EngineResponse, coding::DecodingError> decodeResponse(std::string_view text)
{
    return coding::decodeJson<EngineResponse>(text);
}

} // namespace vantrel::protocol
