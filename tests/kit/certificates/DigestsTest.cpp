/*
 * Checks that five digests are computed together from memory and from files, and that bytes are
 * rendered as text in the expected forms. Known answers anchor both ways of computing; for sizes
 * around the chunk length the file result is compared with the in-memory one instead. Files live
 * in a folder that belongs to the running test. Memory input gives the digests directly, while
 * file input gives a result that must pass ok() before use, since reading can fail or be stopped.
 */
#include "certificates/Digests.h"
#include "certificates/HashFormat.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace vantrel::certificates::test {
namespace {

using ::vantrel::test::bytesOf;

// Digest checks go through the hex renderer, so a fault there shows up in them too.
std::string hexOf(const Bytes& bytes)
{
    return render(HashFormat::hex, bytes);
}

// The expected byte count is not stored but taken from input.size(). The name labels failures and
// is also the file name when the vectors are written to disk.
struct Vector
{
    const char* name;
    std::string input;
    std::string md5, sha1, sha256, sha384, sha512;
};

// RFC 1321 appendix A.5 and FIPS 180-4 examples (the SHA values of "abc" and the empty text are
// the published ones; the million "a" is the long-message example).
const Vector vectors[] = {
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"million a", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

void expectVector(const Digests& digests, const Vector& v)
{
    EXPECT_EQ(digests.byteCount, static_cast<std::int64_t>(v.input.size()));
    // Catches an extra algorithm, which the lookups below would not notice. A missing one shows
    // there as an empty text, since the subscript then gives empty bytes.
    EXPECT_EQ(digests.byAlgorithm.size(), 5u);
    EXPECT_EQ(hexOf(digests[DigestAlgorithm::md5]), v.md5);
    EXPECT_EQ(hexOf(digests[DigestAlgorithm::sha1]), v.sha1);
    EXPECT_EQ(hexOf(digests[DigestAlgorithm::sha256]), v.sha256);
    EXPECT_EQ(hexOf(digests[DigestAlgorithm::sha384]), v.sha384);
    EXPECT_EQ(hexOf(digests[DigestAlgorithm::sha512]), v.sha512);
}

TEST(Digests, PublishedVectors)
{
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        expectVector(Digests::compute(bytesOf(v.input)), v);
    }
}

TEST(Digests, Md5TestSuite)
{
    // RFC 1321 appendix A.5.
    const std::pair<std::string, std::string> cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The inputs are 1, 14, 26 and 80 bytes long. MD5 works on 64-byte blocks, so the last one
    // fills a block and carries 16 bytes into the next.
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(hexOf(Digests::compute(bytesOf(input))[DigestAlgorithm::md5]), expected);
    }
}

TEST(Digests, SubscriptOfAMissingAlgorithmIsEmpty)
{
    Digests partial;
    partial.byAlgorithm[DigestAlgorithm::sha1] = {1, 2, 3};
    EXPECT_TRUE(partial[DigestAlgorithm::sha256].empty());
    // The extra parentheses keep the commas of the braced list from splitting the macro arguments.
    EXPECT_EQ(partial[DigestAlgorithm::sha1], (Bytes{1, 2, 3}));
}

TEST(Digests, EqualityAndHashCoverMapAndCount)
{
    const Digests a = Digests::compute(bytesOf("abc"));
    Digests sameMapOtherCount = a;
    sameMapOtherCount.byteCount = 4;
    Digests otherMap = a;
    // Flips the lowest bit of the first byte, 0x90 to 0x91, and leaves the count alone.
    otherMap.byAlgorithm[DigestAlgorithm::md5][0] ^= 1;
    EXPECT_EQ(a, Digests::compute(bytesOf("abc")));
    EXPECT_NE(a, sameMapOtherCount);
    EXPECT_NE(a, otherMap);
    // Four values go in and two are equal, so three remain. This needs equal digests to hash
    // alike; a clash between different ones would not change the size.
    const std::unordered_set<Digests> set = {a, Digests::compute(bytesOf("abc")), sameMapOtherCount, otherMap};
    EXPECT_EQ(set.size(), 3u);
}

TEST(DigestAlgorithm, Table)
{
    struct Row
    {
        DigestAlgorithm algorithm;
        std::string_view raw, name;
        std::size_t byteCount;
        bool insecure;
    };
    const Row rows[] = {
        {DigestAlgorithm::md5, "md5", "MD5", 16, true},
        {DigestAlgorithm::sha1, "sha1", "SHA-1", 20, true},
        {DigestAlgorithm::sha256, "sha256", "SHA-256", 32, false},
        {DigestAlgorithm::sha384, "sha384", "SHA-384", 48, false},
        {DigestAlgorithm::sha512, "sha512", "SHA-512", 64, false},
    };
    // Fatal on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(allDigestAlgorithms.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(allDigestAlgorithms[i], r.algorithm);
        EXPECT_EQ(rawValue(r.algorithm), r.raw);
        EXPECT_EQ(fromRawValue(r.raw, coding::Tag<DigestAlgorithm>{}), r.algorithm);
        EXPECT_EQ(name(r.algorithm), r.name);
        EXPECT_EQ(digestByteCount(r.algorithm), r.byteCount);
        EXPECT_EQ(isInsecure(r.algorithm), r.insecure);
        // Ties the length in the table to what compute really returns.
        EXPECT_EQ(Digests::compute(bytesOf("x"))[r.algorithm].size(), r.byteCount);
    }
    for (std::string_view other : {"SHA256", "sha-256", "MD5", "", "sha224"})
        EXPECT_FALSE(fromRawValue(other, coding::Tag<DigestAlgorithm>{}).has_value()) << other;
}

TEST(HashFormat, Render)
{
    struct Case
    {
        const char* name;
        HashFormat format;
        Bytes input;
        std::string expected;
    };
    // The Base64 row by hand: 0A FF is 00001010 11111111, cut into 000010, 101111 and 1111 padded
    // with 00. These are 2, 47 and 60, or C, v and 8, and one = fills the group.
    const Case cases[] = {
        {"hex is lower case without separator", HashFormat::hex, {0x0A, 0xFF}, "0aff"},
        {"colon hex is upper case", HashFormat::colonHex, {0x0A, 0xFF}, "0A:FF"},
        {"colon hex of one byte", HashFormat::colonHex, {0x00}, "00"},
        {"base64 with padding", HashFormat::base64, {0x0A, 0xFF}, "Cv8="},
        {"hex of nothing", HashFormat::hex, {}, ""},
        {"colon hex of nothing", HashFormat::colonHex, {}, ""},
        {"base64 of nothing", HashFormat::base64, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.format, c.input), c.expected);
    }
    // A SHA-512 digest is 88 Base64 characters and still one line.
    const std::string long64 = render(HashFormat::base64, Digests::compute(bytesOf("abc"))[DigestAlgorithm::sha512]);
    // 64 bytes are 21 groups of three, giving 84 characters, and one byte over, giving two
    // characters and ==. An encoder that wraps at 64 or 76 characters would fail here.
    EXPECT_EQ(long64, "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==");
}

TEST(HashFormat, RawValuesAndTitles)
{
    const std::tuple<HashFormat, std::string_view, std::string_view> rows[] = {
        {HashFormat::hex, "hex", "Hex"},
        {HashFormat::colonHex, "colonHex", "Colon-separated"},
        {HashFormat::base64, "base64", "Base64"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& [format, raw, text] = rows[i];
        EXPECT_EQ(allHashFormats[i], format);
        EXPECT_EQ(rawValue(format), raw);
        EXPECT_EQ(title(format), text);
        EXPECT_EQ(fromRawValue(raw, coding::Tag<HashFormat>{}), format);
    }
    EXPECT_FALSE(fromRawValue("colonhex", coding::Tag<HashFormat>{}).has_value());
}

TEST(HashFormat, ByteStringsAppliesTheFormatToEachByte)
{
    // The format follows printf rules and sees an unsigned number, so FF gives ff and not a
    // sign-extended ffffffff. Padding comes from the format: 5 is 05 with %02X but 5 with %u.
    EXPECT_EQ(byteStrings({0x00, 0x7F, 0xFF}, "%02x"), (std::vector<std::string>{"00", "7f", "ff"}));
    EXPECT_EQ(byteStrings({0x05, 0xAB}, "%02X"), (std::vector<std::string>{"05", "AB"}));
    EXPECT_EQ(byteStrings({0x05, 200}, "%u"), (std::vector<std::string>{"5", "200"}));
    EXPECT_TRUE(byteStrings({}, "%02x").empty());
}

// A private folder for the files of one test, removed afterwards.
class DigestFiles : public ::testing::Test
{
protected:
    // The process id keeps parallel runs apart, and the test name keeps the tests within one run
    // apart.
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("vantrel-digests-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The stream closes when the function ends, so the data is flushed before the caller opens the
    // path. Writing to the same name again replaces the file.
    std::filesystem::path write(const std::string& name, const Bytes& bytes)
    {
        const auto path = m_folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path m_folder;
};

// The output depends on size alone, so it can be repeated. Varied content matters for chunked
// reads: with constant data, a chunk hashed twice in place of the next would go unnoticed.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    std::uint32_t state = 2463534242u; // xorshift: no repeat at the chunk size
    for (auto& b : bytes) {
        // These shifts turn zero into zero, so the seed must be non-zero.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

TEST_F(DigestFiles, PublishedVectorsFromFiles)
{
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        // The first vector makes an empty file, which must give a count of 0 and not an error.
        const auto result = Digests::compute(write(v.name, bytesOf(v.input)));
        ASSERT_TRUE(result.ok()) << result.error().message();
        expectVector(*result, v);
    }
}

TEST_F(DigestFiles, ChunkBoundaries)
{
    // One byte short of a chunk, a full chunk with nothing after it, one byte over, and two and a
    // half chunks. A loop that mishandles a short or empty last read fails on one of these.
    const std::size_t sizes[] = {Digests::chunkSize - 1, Digests::chunkSize, Digests::chunkSize + 1,
                                 2 * Digests::chunkSize + Digests::chunkSize / 2};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes bytes = pattern(size);
        const auto result = Digests::compute(write("file-" + std::to_string(size), bytes));
        ASSERT_TRUE(result.ok()) << result.error().message();
        EXPECT_EQ(result->byteCount, static_cast<std::int64_t>(size));
        EXPECT_EQ(*result, Digests::compute(bytes));
    }
}

TEST_F(DigestFiles, FailuresCarryTheSystemError)
{
    const auto missing = Digests::compute(m_folder / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    // A folder opens but cannot be read.
    const auto folder = Digests::compute(m_folder);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

TEST_F(DigestFiles, ProgressCountsEachChunkAndStopEndsTheRead)
{
    const Bytes bytes = pattern(3 * Digests::chunkSize + 7);
    const auto path = write("progress", bytes);

    std::vector<std::int64_t> seen;
    const auto whole = Digests::compute(path, std::stop_token(), [&](std::int64_t count) { seen.push_back(count); });
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    EXPECT_EQ(*whole, Digests::compute(bytes));
    const auto chunk = static_cast<std::int64_t>(Digests::chunkSize);
    // The counts are running totals, not chunk sizes. The last read of 7 bytes is reported too,
    // and no further call follows at the end of the file.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{chunk, 2 * chunk, 3 * chunk, 3 * chunk + 7}));

    std::stop_source stopped;
    stopped.request_stop();
    // The stop is already requested here, so the run ends with an error although the file is
    // readable.
    const auto before = Digests::compute(path, stopped.get_token());
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error(), std::errc::operation_canceled);

    // A stop asked for while the first chunk is hashed ends the run before the next read.
    std::stop_source during;
    int calls = 0;
    const auto stoppedRun = Digests::compute(path, during.get_token(), [&](std::int64_t) {
        ++calls;
        during.request_stop();
    });
    ASSERT_FALSE(stoppedRun.ok());
    EXPECT_EQ(stoppedRun.error(), std::errc::operation_canceled);
    // The file has four chunks to report, so a single call shows that the stop was noticed at
    // once.
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace vantrel::certificates::test
