#pragma once

#include "crypto/Handles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel::crypto {

using Bytes = std::vector<std::uint8_t>;

// What an i2d function encodes of an object (i2d_X509, i2d_PUBKEY, ...); none when it fails, so a
// failed encoding is never taken for empty bytes.
template <class T, class Encoder>
std::optional<Bytes> encodedDER(T* object, Encoder encode)
{
    unsigned char* out = nullptr;
    const int length = encode(object, &out);
    const Allocation<unsigned char> owned(out);
    if (length <= 0 || !out)
        return std::nullopt;
    return Bytes(out, out + length);
}

// What `writer` puts into a fresh memory BIO (PEM_write_bio_*, i2d_*_bio, ...). None when the BIO
// cannot be made, the writer returns 0 or less, or the buffer cannot be read: a failed write never
// passes for an empty or cut-off output.
[[nodiscard]] std::optional<Bytes> writtenToMemory(const std::function<int(BIO*)>& writer);

// Everything a memory BIO holds; none when it cannot be read.
[[nodiscard]] std::optional<Bytes> memoryContents(BIO* bio);

} // namespace vantrel::crypto
