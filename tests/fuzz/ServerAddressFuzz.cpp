// Feeds arbitrary text to the parser of server addresses as users type or paste them.
#include "protocol/ServerAddress.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantrel::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ServerAddress::looksLikeAddress(text);
    const auto address = ServerAddress::parse(text);
    if (!address)
        return 0;
    // A host never carries what would end or break a protocol line.
    if (address->host.empty())
        __builtin_trap();
    for (unsigned char c : address->host) {
        if (c < 0x20 || c == 0x7F || c == 0xFF || c == ' ')
            __builtin_trap();
    }
    return 0;
}
