// Feeds arbitrary text to the decoders of the messages between the application and the engine:
// requests (what the engine reads) and responses (what the application reads).
#include "protocol/EngineMessages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vantrel::protocol;

namespace {

// A decoded message is written again; that text decodes and is written the same way.
template <typename Decode, typename Encode>
void check(std::string_view text, Decode decode, Encode encode)
{
    const auto message = decode(text);
    if (!message.ok())
        return;
    const std::string written = encode(*message);
    const auto again = decode(written);
    if (!again.ok() || encode(*again) != written)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, decodeRequest, encodeRequest);
    check(text, decodeResponse, encodeResponse);
    return 0;
}
