// Feeds an arbitrary byte stream, cut into slices of a size the first byte picks, to the frame
// decoder of the engine session.
#include "xpc/Frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vantrel;
using namespace vantrel::xpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t slice = std::size_t{data[0]} + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    FrameDecoder decoder;
    Bytes rebuilt;
    for (std::size_t at = 0; at < stream.size(); at += slice) {
        decoder.feed(stream.subspan(at, std::min(slice, stream.size() - at)));
        while (auto frame = decoder.next()) {
            auto encoded = encodeFrame(frame->id, frame->payload);
            if (!encoded.ok())
                __builtin_trap();
            rebuilt.insert(rebuilt.end(), encoded->begin(), encoded->end());
        }
    }
    if (auto error = decoder.error()) {
        (void)describe(*error);
        return 0;
    }
    // Unbroken, the frames written again and the bytes still pending make up the whole stream.
    if (rebuilt.size() + decoder.pending() != stream.size()
        || !std::equal(rebuilt.begin(), rebuilt.end(), stream.begin()))
        __builtin_trap();
    return 0;
}
