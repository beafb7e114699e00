// Feeds arbitrary text to the decoder of the session file, which restores the windows at launch.
#include "core/SessionManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vantrel::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto windows = decodeSession(text);
    if (!windows.ok())
        return 0;
    // What restores is saved again; that file restores the same windows.
    const std::string written = encodeSession(*windows);
    const auto again = decodeSession(written);
    if (!again.ok() || *again != *windows || encodeSession(*again) != written)
        __builtin_trap();
    return 0;
}
