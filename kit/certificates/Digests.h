#pragma once

#include "certificates/DigestAlgorithm.h"
#include "basics/Bytes.h"
#include "basics/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <system_error>

namespace vantrel::certificates {

// The five digests of one byte string or file.
struct Digests
{
    std::map<DigestAlgorithm, Bytes> byAlgorithm;
    std::int64_t byteCount = 0;

    // Empty bytes when the algorithm has no entry.
    const Bytes& operator[](DigestAlgorithm algorithm) const;

    static Digests compute(const Bytes& bytes);
    // Reads the file once in chunks of 1 MiB, feeding every chunk to all five hashes, so memory
    // stays constant whatever the file's size. Fails with the system's error when the file
    // cannot be opened or read; there is no partial result.
    [[nodiscard]] static Result<Digests, std::error_code> compute(const std::filesystem::path& file);
    // The same, with the five hashes running side by side on threads of their own while the next
    // chunk is read. `progress` (when set) is called on the calling thread after each chunk is
    // read, before the next read, with the number of bytes read so far; once `stop` is requested the reading ends before the
    // next chunk and the result is std::errc::operation_canceled.
    [[nodiscard]] static Result<Digests, std::error_code> compute(const std::filesystem::path& file,
        std::stop_token stop, const std::function<void(std::int64_t)>& progress = {});

    static constexpr std::size_t chunkSize = 1024 * 1024;

    friend bool operator==(const Digests&, const Digests&) = default;
};

} // namespace vantrel::certificates

template <>
struct std::hash<vantrel::certificates::Digests>
{
    std::size_t operator()(const vantrel::certificates::Digests& digests) const noexcept;
};
