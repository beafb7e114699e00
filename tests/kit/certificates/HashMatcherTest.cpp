/*
 * Tests how HashMatcher finds a digest in pasted text or in a checksum file and names the
 * algorithm it belongs to. The digests are computed from the bytes of "abc", while the inputs come
 * from fixed published values, so the two sides check each other. Table cases go through match for
 * the algorithm alone and through matchLine for the line number and file name as well. The hashes
 * and bytes tests look at the parsing step, where no digest is at hand to compare with. The last
 * test fixes which algorithm answers when two of them hold equal bytes.
 */
#include "certificates/HashMatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel::certificates::test {
namespace {

// Digests of "abc" (RFC 1321, FIPS 180-4).
const std::string md5Hex = "900150983cd24fb0d6963f7d28e17f72";
const std::string sha1Hex = "a9993e364706816aba3e25717850c26c9cd0d89d";
// The same 20 bytes as sha1Hex, so both constants must change together.
const std::string sha1ColonUpper = "A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D";
const std::string sha256Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// 32 bytes are not a multiple of three, so this Base64 form ends in one '=' of padding.
const std::string sha256Base64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// 48 bytes divide by three, giving 64 characters and no padding. The checksum line cases rely on
// this to have a Base64 value without '='.
const std::string sha384Base64 = "ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn";
const std::string sha512Hex =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
const std::string sha512Base64 =
    "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";

// Takes its argument by value, so the shared constants stay in lower case. Only a to z are
// shifted, and digits pass through unchanged.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(HashMatcher, Match)
{
    const Digests abc = Digests::compute(Bytes{'a', 'b', 'c'});
    struct Case
    {
        const char* name;
        std::string input;
        // No value means that the input must match none of the computed digests.
        std::optional<DigestAlgorithm> expected;
    };
    // Padded Base64 matches when bare or after a label, but not in a "NAME (file) = value" line,
    // where '=' is also the separator; the unpadded SHA-384 value does match there. The two wrong
    // digests keep a valid length, 64 and 40 hex digits, so they are turned down for their bytes
    // and not for their shape.
    const Case cases[] = {
        {"bare MD5 hex", md5Hex, DigestAlgorithm::md5},
        {"bare SHA-1 hex", sha1Hex, DigestAlgorithm::sha1},
        {"SHA-1 hex upper case", upper(sha1Hex), DigestAlgorithm::sha1},
        {"SHA-1 with colons", sha1ColonUpper, DigestAlgorithm::sha1},
        {"SHA-256 hex with surrounding space", "\n  " + sha256Hex + " \t\n", DigestAlgorithm::sha256},
        {"SHA-256 hex split over lines", sha256Hex.substr(0, 32) + "\n" + sha256Hex.substr(32), DigestAlgorithm::sha256},
        {"SHA-512 hex", sha512Hex, DigestAlgorithm::sha512},
        {"SHA-256 Base64", sha256Base64, DigestAlgorithm::sha256},
        {"SHA-384 Base64", sha384Base64, DigestAlgorithm::sha384},
        {"BSD checksum line", "SHA256 (abc.txt) = " + sha256Hex, DigestAlgorithm::sha256},
        {"checksum line, MD5", "MD5 (abc.txt) = " + md5Hex, DigestAlgorithm::md5},
        {"checksum line with unpadded Base64", "SHA384 (abc.txt) = " + sha384Base64, DigestAlgorithm::sha384},
        {"checksum line with padded Base64 value", "SHA256 (abc.txt) = " + sha256Base64, std::nullopt},
        {"label sha512 with Base64", "sha512:" + sha512Base64, DigestAlgorithm::sha512},
        {"label SHA-1 with a space", "SHA-1: " + sha1Hex, DigestAlgorithm::sha1},
        {"label sha256 with colon hex", "sha256:" + sha256Hex, DigestAlgorithm::sha256},
        {"label MD5", "MD5:" + md5Hex, DigestAlgorithm::md5},
        {"label and space before padded Base64", "SHA-512: " + sha512Base64, DigestAlgorithm::sha512},
        {"a digest of something else", std::string(64, 'a'), std::nullopt},
        {"one digit changed", "b" + sha1Hex.substr(1), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HashMatcher::match(c.input, abc), c.expected);
    }
}

TEST(HashMatcher, LinesThatSha256sumWrites)
{
    const Digests abc = Digests::compute(Bytes{'a', 'b', 'c'});
    // Has the shape of a SHA-256 in hex but differs from the digest of "abc", so it can stand for
    // the lines of other files.
    const std::string otherHex(64, 'e');
    struct Case
    {
        const char* name;
        std::string input;
        // No value stands for input that has no file name, such as text or standard input.
        std::optional<std::string> fileChecked;
        // No value means that no match is expected; line and lineName are then not compared.
        std::optional<DigestAlgorithm> algorithm;
        // Counts from 1 when the input has several lines, blank ones included, and is 0 when the
        // input is a single hash. A line end after that single hash keeps it at 0.
        std::size_t line;
        // The name as the line gives it, after unescaping. It can differ from fileChecked:
        // "./iso/abc.txt" is found for "abc.txt".
        std::optional<std::string> lineName;
    };
    const Case cases[] = {
        {"text mode", sha256Hex + "  abc.txt", "abc.txt", DigestAlgorithm::sha256, 0, "abc.txt"},
        {"binary mode", sha256Hex + " *abc.txt", "abc.txt", DigestAlgorithm::sha256, 0, "abc.txt"},
        {"md5sum, with a line end", md5Hex + "  abc.txt\n", "abc.txt", DigestAlgorithm::md5, 0, "abc.txt"},
        {"a name with spaces", sha1Hex + "  my file.txt", "my file.txt", DigestAlgorithm::sha1, 0, "my file.txt"},
        {"an escaped name", "\\" + sha256Hex + "  a\\\\b\\nc", "a\\b\nc", DigestAlgorithm::sha256, 0, "a\\b\nc"},
        {"standard input", sha256Hex + "  -", std::nullopt, DigestAlgorithm::sha256, 0, "-"},
        {"SHA256SUMS: the line naming the file",
            otherHex + "  first.iso\n" + sha256Hex + "  abc.txt\n" + otherHex + "  last.iso\n", "abc.txt",
            DigestAlgorithm::sha256, 2, "abc.txt"},
        {"SHA256SUMS with CRLF and a path", otherHex + "  a.iso\r\n" + sha256Hex + " *./iso/abc.txt\r\n", "abc.txt",
            DigestAlgorithm::sha256, 2, "./iso/abc.txt"},
        {"SHA256SUMS: the line naming the file differs", sha256Hex + "  abc.txt\n" + otherHex + "  renamed.txt\n",
            "renamed.txt", std::nullopt, 0, std::nullopt},
        {"SHA256SUMS without the file's name: any line", otherHex + "  a.iso\n" + sha256Hex + "  b.iso\n", "abc.txt",
            DigestAlgorithm::sha256, 2, "b.iso"},
        {"text checked against SHA256SUMS", otherHex + "  a.iso\n\n" + sha256Hex + "  b.iso", std::nullopt,
            DigestAlgorithm::sha256, 3, "b.iso"},
        {"BSD lines of several files", "SHA256 (a.iso) = " + otherHex + "\nSHA256 (abc.txt) = " + sha256Hex,
            "abc.txt", DigestAlgorithm::sha256, 2, "abc.txt"},
        {"a single space before the name", sha256Hex + " abc.txt", "abc.txt", std::nullopt, 0, std::nullopt},
        {"no name", sha256Hex + "  ", "abc.txt", DigestAlgorithm::sha256, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = HashMatcher::matchLine(c.input, abc, c.fileChecked);
        // Must be fatal, because the lines below dereference both optionals on the strength of
        // their agreeing.
        ASSERT_EQ(found.has_value(), c.algorithm.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->algorithm, *c.algorithm);
        EXPECT_EQ(found->line, c.line);
        EXPECT_EQ(found->fileName, c.lineName);
    }
}

TEST(HashMatcher, EveryLineOfAChecksumFileIsAHash)
{
    const std::string sums = "# made by sha256sum\n" + sha256Hex + "  a.iso\n" + md5Hex + " *b.iso\n\nnot a hash\n";
    const auto all = HashMatcher::hashes(sums);
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].line, 2U);
    EXPECT_EQ(all[0].fileName, "a.iso");
    EXPECT_EQ(all[0].value.size(), 32U);
    EXPECT_EQ(all[1].line, 3U);
    EXPECT_EQ(all[1].fileName, "b.iso");
    // The text as a whole also gives bytes as soon as it has a line that is a hash.
    EXPECT_TRUE(HashMatcher::bytes(sums).has_value());
    EXPECT_TRUE(HashMatcher::hashes("not a hash\nnor this").empty());
}

TEST(HashMatcher, Bytes)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::optional<std::size_t> byteCount; // no value: no hash
    };
    // 32 hex digits, or 16 bytes, are accepted and 30 are not. The 34 digits show that bytes()
    // does not insist on the length of a known digest. Thirty-two 'A' are valid both as hex and as
    // Base64; a count of 16 and not 24 proves that hex is tried first. Base64 that decodes to 24
    // bytes is refused, while 32 bytes pass.
    const Case cases[] = {
        {"32 hex digits", std::string(32, 'f'), 16},
        {"30 hex digits are too few", std::string(30, 'f'), std::nullopt},
        {"31 hex digits fall through to Base64 and fail", std::string(31, 'f'), std::nullopt},
        {"odd length of 33 as Base64 fails", std::string(33, 'f'), std::nullopt},
        {"34 hex digits are a hash of 17 bytes", std::string(34, 'f'), 17},
        {"Base64 of 24 bytes", "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7", std::nullopt},
        {"32 'A' read as hex, not Base64", std::string(32, 'A'), 16},
        {"Base64 of 32 bytes", sha256Base64, 32},
        {"non-hex letters", std::string(31, 'f') + "g", std::nullopt},
        {"words", "not a hash at all", std::nullopt},
        {"white space only", " \n ", std::nullopt},
        {"label that is not a digest", "crc32:" + sha256Hex, std::nullopt},
        {"checksum line whose value ends in '=' with nothing after", "SHA1 (x) = ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = HashMatcher::bytes(c.input);
        if (c.byteCount) {
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(bytes->size(), *c.byteCount);
        } else {
            EXPECT_FALSE(bytes.has_value());
        }
    }
}

TEST(HashMatcher, HexIsReadPairByPair)
{
    // The sixteen pairs all differ, so a skipped, repeated or reordered pair would show. The
    // letter pairs mix upper and lower case within one byte.
    const auto bytes = HashMatcher::bytes("00112233445566778899AaBbCcDdEeFf");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                             0xEE, 0xFF}));
}

TEST(HashMatcher, ContainsNonHexDigit)
{
    struct Case
    {
        const char* name;
        std::string input;
        bool expected;
    };
    // Colons and spaces count as non-hex here, even though match accepts a digest written with
    // them. The full-width digit is three bytes outside ASCII, so looking like a digit is not
    // enough.
    const Case cases[] = {
        {"empty", "", false},
        {"all digits", "0123456789abcdefABCDEF", false},
        {"g", "abcg", true},
        {"colon", "ab:cd", true},
        {"space", "ab cd", true},
        {"full-width digit", "\xEF\xBC\x91", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HashMatcher::containsNonHexDigit(c.input), c.expected);
    }
}

TEST(HashMatcher, FirstAlgorithmInOrderWins)
{
    // Two algorithms holding the same bytes: the earlier one in MD5..SHA-512 order answers.
    Digests digests;
    const Bytes value(32, 0x5A);
    // A real SHA-512 has 64 bytes; storing 32 lets one input equal both entries. The later
    // algorithm is stored first, so insertion order cannot explain the result.
    digests.byAlgorithm[DigestAlgorithm::sha512] = value;
    digests.byAlgorithm[DigestAlgorithm::sha256] = value;
    std::string hex;
    // 32 times "5a" makes 64 hex digits, which decode to the 32 bytes of value.
    for (int i = 0; i < 32; ++i)
        hex += "5a";
    EXPECT_EQ(HashMatcher::match(hex, digests), DigestAlgorithm::sha256);
}

} // namespace
} // namespace vantrel::certificates::test
