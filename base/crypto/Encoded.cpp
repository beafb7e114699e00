/*
 * Copies what OpenSSL has written to a memory BIO into an owned byte vector, keeping failure
 * distinct from empty output.
 */
#include "crypto/Encoded.h"

namespace vantrel::crypto {

std::optional<Bytes> memoryContents(BIO* bio)
{
    if (!bio)
        return std::nullopt;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length < 0 || (length > 0 && !data))
        return std::nullopt;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
    // The copy is needed because data points into the BIO's own buffer.
    return length == 0 ? Bytes() : Bytes(begin, begin + length);
}

std::optional<Bytes> writtenToMemory(const std::function<int(BIO*)>& writer)
{
    BIOHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || writer(bio.get()) <= 0)
        return std::nullopt;
    return memoryContents(bio.get());
}

} // namespace vantrel::crypto
