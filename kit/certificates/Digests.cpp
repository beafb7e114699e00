#include "certificates/Digests.h"

#include "crypto/Handles.h"

#include <openssl/evp.h>

#include <array>
#include <barrier>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel::certificates {

namespace {

const EVP_MD* messageDigest(DigestAlgorithm algorithm)
{
    switch (algorithm) {
    case DigestAlgorithm::md5:
        return EVP_md5();
    case DigestAlgorithm::sha1:
        return EVP_sha1();
    case DigestAlgorithm::sha256:
        return EVP_sha256();
    case DigestAlgorithm::sha384:
        return EVP_sha384();
    case DigestAlgorithm::sha512:
        return EVP_sha512();
    }
    return nullptr;
}

// The five running hashes, fed together and finished together. An algorithm the library
// refuses (MD5 under a FIPS-only configuration) is left out of the result rather than
// reported with a wrong value.
class Hashers
{
public:
    Hashers()
    {
        for (DigestAlgorithm algorithm : allDigestAlgorithms) {
            crypto::MDContextHandle context(EVP_MD_CTX_new());
            if (context && EVP_DigestInit_ex(context.get(), messageDigest(algorithm), nullptr) == 1)
                m_contexts[index(algorithm)] = std::move(context);
        }
    }

    void update(const std::uint8_t* data, std::size_t size)
    {
        for (DigestAlgorithm algorithm : allDigestAlgorithms)
            update(algorithm, data, size);
        count(size);
    }

    // Feeds one hash only and leaves the byte count to count(): each algorithm's context is
    // touched by one thread at a time, so several threads may feed different algorithms at once.
    void update(DigestAlgorithm algorithm, const std::uint8_t* data, std::size_t size)
    {
        auto& context = m_contexts[index(algorithm)];
        if (context && EVP_DigestUpdate(context.get(), data, size) != 1)
            context.reset();
    }

    void count(std::size_t size) { m_byteCount += static_cast<std::int64_t>(size); }
    std::int64_t byteCount() const { return m_byteCount; }

    Digests finish()
    {
        Digests digests;
        digests.byteCount = m_byteCount;
        for (DigestAlgorithm algorithm : allDigestAlgorithms) {
            auto& context = m_contexts[index(algorithm)];
            if (!context)
                continue;
            Bytes digest(EVP_MAX_MD_SIZE);
            unsigned int length = 0;
            if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1) {
                digest.resize(length);
                digests.byAlgorithm.emplace(algorithm, std::move(digest));
            }
            context.reset();
        }
        return digests;
    }

private:
    static std::size_t index(DigestAlgorithm algorithm) { return static_cast<std::size_t>(algorithm); }

    std::array<crypto::MDContextHandle, 5> m_contexts;
    std::int64_t m_byteCount = 0;
};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd); // a failure to close changes nothing already read
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

const Bytes& Digests::operator[](DigestAlgorithm algorithm) const
{
    static const Bytes none;
    const auto found = byAlgorithm.find(algorithm);
    return found == byAlgorithm.end() ? none : found->second;
}

Digests Digests::compute(const Bytes& bytes)
{
    Hashers hashers;
    hashers.update(bytes.data(), bytes.size());
    return hashers.finish();
}

Result<Digests, std::error_code> Digests::compute(const std::filesystem::path& file)
{
    return compute(file, std::stop_token());
}

Result<Digests, std::error_code> Digests::compute(const std::filesystem::path& file, std::stop_token stop,
    const std::function<void(std::int64_t)>& progress)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return Failure{std::error_code(errno, std::system_category())};

    // Two buffers: the hashes read one while the next chunk is read into the other. A count of
    // zero or less ends the run (end of file, a read error or a stop).
    std::array<std::vector<std::uint8_t>, 2> buffers{std::vector<std::uint8_t>(chunkSize),
                                                     std::vector<std::uint8_t>(chunkSize)};
    std::array<ssize_t, 2> counts{};
    int failure = 0;
    const auto readInto = [&](std::size_t slot) -> ssize_t {
        if (stop.stop_requested()) {
            failure = ECANCELED;
            return -1;
        }
        for (;;) {
            const ssize_t count = ::read(fd.get(), buffers[slot].data(), buffers[slot].size());
            if (count >= 0)
                return count;
            if (errno != EINTR) {
                failure = errno;
                return -1;
            }
        }
    };

    if (stop.stop_requested())
        return Failure{std::make_error_code(std::errc::operation_canceled)};
    Hashers hashers;
    counts[0] = readInto(0);
    if (counts[0] > 0) {
        // One thread per hash; an algorithm whose thread cannot start is hashed by this one.
        std::barrier sync(static_cast<std::ptrdiff_t>(allDigestAlgorithms.size() + 1));
        std::vector<DigestAlgorithm> hashedHere;
        std::vector<std::jthread> workers;
        for (DigestAlgorithm algorithm : allDigestAlgorithms) {
            try {
                workers.emplace_back([&, algorithm] {
                    for (std::size_t i = 0; counts[i % 2] > 0; ++i) {
                        const std::size_t slot = i % 2;
                        hashers.update(algorithm, buffers[slot].data(), static_cast<std::size_t>(counts[slot]));
                        sync.arrive_and_wait();
                    }
                });
            } catch (const std::system_error&) {
                hashedHere.push_back(algorithm);
                sync.arrive_and_drop();
            }
        }
        // The count of the next chunk is written before the barrier and read after it, and a
        // buffer is refilled only after every hash has passed the barrier that ended its use.
        for (std::size_t i = 0; counts[i % 2] > 0; ++i) {
            const std::size_t slot = i % 2;
            const auto size = static_cast<std::size_t>(counts[slot]);
            for (DigestAlgorithm algorithm : hashedHere)
                hashers.update(algorithm, buffers[slot].data(), size);
            hashers.count(size);
            if (progress)
                progress(hashers.byteCount());
            counts[1 - slot] = readInto(1 - slot);
            sync.arrive_and_wait();
        }
    }
    if (counts[0] < 0 || failure != 0)
        return Failure{std::error_code(failure, std::system_category())};
    return hashers.finish();
}

} // namespace vantrel::certificates

std::size_t std::hash<vantrel::certificates::Digests>::operator()(
    const vantrel::certificates::Digests& digests) const noexcept
{
    // FNV-1a over each algorithm, its digest bytes, then the byte count.
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t value) {
        h ^= value;
        h *= 1099511628211ull;
    };
    for (const auto& [algorithm, bytes] : digests.byAlgorithm) {
        mix(static_cast<std::uint64_t>(algorithm));
        mix(bytes.size());
        for (std::uint8_t b : bytes)
            mix(b);
    }
    mix(static_cast<std::uint64_t>(digests.byteCount));
    return static_cast<std::size_t>(h);
}
