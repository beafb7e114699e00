#include "certificates/PEMScanner.h"

#include "coding/Coding.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantrel::certificates {
namespace {

using ::vantrel::test::bytesOf;

// "hello world!" and its Base64 form, split over two lines in the fixtures below.
const Bytes hello = bytesOf("hello world!");
const Bytes other = bytesOf("another block");

struct Expected
{
    std::string label;
    std::optional<Bytes> der;
};

TEST(PEMScanner, ScansAwkwardText)
{
    struct Row
    {
        const char* name;
        std::string input;
        std::vector<Expected> expected;
    };
    const Row rows[] = {
        { "clean block", "-----BEGIN CERTIFICATE-----\naGVsbG8g\nd29ybGQh\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", hello } } },
        { "crlf line ends and indentation",
            "  -----BEGIN CERTIFICATE-----\r\n\taGVsbG8g  \r\n   d29ybGQh\r\n -----END CERTIFICATE-----\r\n",
            { { "CERTIFICATE", hello } } },
        { "lone carriage returns",
            "-----BEGIN CERTIFICATE-----\raGVsbG8g\rd29ybGQh\r-----END CERTIFICATE-----",
            { { "CERTIFICATE", hello } } },
        { "no final line feed", "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----",
            { { "CERTIFICATE", hello } } },
        { "blank lines inside the body",
            "-----BEGIN CERTIFICATE-----\n\naGVsbG8g\n\n\nd29ybGQh\n\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", hello } } },
        { "two blocks with prose between",
            "Subject: hello\n-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----\n"
            "some prose -----BEGIN in the middle\n\n-----BEGIN PRIVATE KEY-----\nYW5vdGhlciBibG9jaw==\n"
            "-----END PRIVATE KEY-----\ntrailing junk",
            { { "CERTIFICATE", hello }, { "PRIVATE KEY", other } } },
        { "block without END drops it and ends the scan",
            "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----\n"
            "-----BEGIN PRIVATE KEY-----\nYW5vdGhlciBibG9jaw==\n"
            "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", hello } } },
        { "mismatched END label with no later END",
            "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n"
            "-----END X509 CERTIFICATE-----\n",
            {} },
        { "blanks around the label",
            "-----BEGIN  CERTIFICATE \t-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", hello } } },
        { "END with blanks around the label does not close",
            "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END  CERTIFICATE-----\n", {} },
        { "unicode spaces are blanks",
            "\u00a0-----BEGIN CERTIFICATE-----\u3000\n\u2003aGVsbG8gd29ybGQh\u202f\n-----END "
            "CERTIFICATE-----\u00a0\n",
            { { "CERTIFICATE", hello } } },
        { "header lines leave der absent",
            "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n"
            "aGVsbG8gd29ybGQh\n-----END RSA PRIVATE KEY-----\n",
            { { "RSA PRIVATE KEY", std::nullopt } } },
        { "nine letters are not base64",
            "-----BEGIN CERTIFICATE-----\nabcdefghi\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", std::nullopt } } },
        { "padding in the middle is not base64",
            "-----BEGIN CERTIFICATE-----\naGVsbA==\naGVsbA==\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", std::nullopt } } },
        { "characters outside the alphabet are skipped",
            "-----BEGIN CERTIFICATE-----\naGVs*bG8g\nd29y.bGQh!\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", hello } } },
        { "empty body decodes to no bytes", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
            { { "CERTIFICATE", Bytes {} } } },
        { "lower-case markers are not PEM",
            "-----begin certificate-----\naGVsbG8gd29ybGQh\n-----end certificate-----\n", {} },
        { "BEGIN without space", "-----BEGINCERTIFICATE-----\naGVsbG8gd29ybGQh\n-----ENDCERTIFICATE-----\n",
            {} },
        { "empty text", "", {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = PEMScanner::blocks(std::string_view(row.input));
        ASSERT_EQ(found.size(), row.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].label, row.expected[i].label);
            EXPECT_EQ(found[i].der, row.expected[i].der);
        }
    }
}

TEST(PEMScanner, TextIsNormalised)
{
    const std::string messy = "junk\r\n  -----BEGIN CERTIFICATE-----  \r\n\taGVsbG8g\r\n\r\n  d29ybGQh "
                              "\r\n-----END CERTIFICATE-----\r\nmore";
    const auto found = PEMScanner::blocks(std::string_view(messy));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(
        found[0].text, "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\n-----END CERTIFICATE-----\n");

    const std::string clean
        = "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\n-----END CERTIFICATE-----\n";
    const auto again = PEMScanner::blocks(std::string_view(clean));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], found[0]);
}

// A block's lines turn from normalised to not at each point of the block; the text is the same.
TEST(PEMScanner, TextIsNormalisedFromAnyLineOn)
{
    const std::string normalised = "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\n-----END CERTIFICATE-----\n";
    const std::string inputs[] = {
        "-----BEGIN CERTIFICATE-----\r\naGVsbG8g\n\nd29ybGQh\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g \n\nd29ybGQh\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\r\nd29ybGQh\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\n\td29ybGQh\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\r-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\n -----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\n-----END CERTIFICATE----- \r\nafter",
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\n\nd29ybGQh\n-----END CERTIFICATE-----",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const auto found = PEMScanner::blocks(std::string_view("prose\n" + input + "\n" + input));
        ASSERT_EQ(found.size(), 2u);
        for (const PEMBlock& block : found) {
            EXPECT_EQ(block.text, normalised);
            EXPECT_EQ(block.der, hello);
        }
    }
}

TEST(PEMScanner, MismatchedEndRunsOnToTheMatchingOne)
{
    const std::string input
        = "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END X509 CERTIFICATE-----\n"
          "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"
          "-----BEGIN PUBLIC KEY-----\nYW5vdGhlciBibG9jaw==\n-----END PUBLIC KEY-----\n";
    const auto found = PEMScanner::blocks(std::string_view(input));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].label, "CERTIFICATE");
    // The stray END line and the nested BEGIN line are body lines of the first block.
    EXPECT_EQ(found[0].text,
        "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END X509 CERTIFICATE-----\n"
        "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(found[1].label, "PUBLIC KEY");
    EXPECT_EQ(found[1].der, other);
}

TEST(PEMScanner, ReadsBytesAsUTF8OrLatin1)
{
    struct Row
    {
        const char* name;
        Bytes input;
        std::vector<std::string> labels;
    };
    const std::string body = "\naGVsbG8gd29ybGQh\n";
    auto make = [](std::initializer_list<std::string_view> parts) {
        Bytes out;
        for (auto part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Row rows[] = {
        { "utf-8 label", make({ "-----BEGIN CL\xc3\x89-----", body, "-----END CL\xc3\x89-----\n" }),
            { "CL\u00c9" } },
        // 0xC9 alone is not UTF-8: the whole input is read as ISO Latin 1.
        { "latin-1 label", make({ "-----BEGIN CL\xc9-----", body, "-----END CL\xc9-----\n" }),
            { "CL\u00c9" } },
        // In ISO Latin 1, 0xA0 is a no-break space, a blank.
        { "latin-1 no-break space",
            make({ "caf\xe9\n\xa0-----BEGIN CERTIFICATE-----\xa0", body, "-----END CERTIFICATE-----\n" }),
            { "CERTIFICATE" } },
        { "byte-order mark",
            make({ "\xef\xbb\xbf-----BEGIN CERTIFICATE-----", body, "-----END CERTIFICATE-----\n" }),
            { "CERTIFICATE" } },
        { "nul bytes in prose",
            make({ std::string_view("\0\0\n", 3), "-----BEGIN CERTIFICATE-----", body,
                "-----END CERTIFICATE-----\n" }),
            { "CERTIFICATE" } },
        { "random binary", Bytes { 0x30, 0x82, 0xff, 0xfe, 0x00, 0x0d, 0x0a }, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = PEMScanner::blocks(std::span<const std::uint8_t>(row.input));
        ASSERT_EQ(found.size(), row.labels.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].label, row.labels[i]);
            EXPECT_EQ(found[i].der, hello);
        }
    }
}

TEST(PEMScanner, CutAtEveryLengthNeverInventsABlock)
{
    const std::string full = "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----\n";
    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        const auto found = PEMScanner::blocks(std::string_view(full).substr(0, n));
        // Only once the END line is whole (its last hyphen present) is there a block.
        const bool complete = n >= full.size() - 1;
        ASSERT_EQ(found.size(), complete ? 1u : 0u);
        if (complete) {
            EXPECT_EQ(found[0].der, hello);
        }
    }
}

TEST(PEMBlock, LabelKinds)
{
    struct Row
    {
        const char* label;
        std::string body;
        bool certificate, request, privateKey, encrypted, publicKey;
    };
    const std::string plain = "aGVsbG8gd29ybGQh\n";
    const std::string headers = "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,0011\n\naGVsbG8gd29ybGQh\n";
    const Row rows[] = {
        { "CERTIFICATE", plain, true, false, false, false, false },
        { "X509 CERTIFICATE", plain, true, false, false, false, false },
        { "TRUSTED CERTIFICATE", plain, true, false, false, false, false },
        { "certificate", plain, false, false, false, false, false },
        { "CERTIFICATE REQUEST", plain, false, true, false, false, false },
        { "NEW CERTIFICATE REQUEST", plain, false, true, false, false, false },
        { "PRIVATE KEY", plain, false, false, true, false, false },
        { "ENCRYPTED PRIVATE KEY", plain, false, false, true, true, false },
        { "RSA PRIVATE KEY", plain, false, false, true, false, false },
        { "RSA PRIVATE KEY", headers, false, false, true, true, false },
        { "EC PRIVATE KEY", headers, false, false, true, true, false },
        { "OPENSSH PRIVATE KEY", plain, false, false, true, false, false },
        { "PRIVATE KEY BLOB", plain, false, false, false, false, false },
        { "PUBLIC KEY", plain, false, false, false, false, true },
        { "RSA PUBLIC KEY", plain, false, false, false, false, true },
        { "EC PUBLIC KEY", plain, false, false, false, false, false },
        { "PKCS7", headers, false, false, false, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + (row.body == headers ? " with headers" : ""));
        const std::string text = std::string("-----BEGIN ") + row.label + "-----\n" + row.body + "-----END "
            + row.label + "-----\n";
        const auto found = PEMScanner::blocks(std::string_view(text));
        ASSERT_EQ(found.size(), 1u);
        const PEMBlock& b = found[0];
        EXPECT_EQ(b.isCertificate(), row.certificate);
        EXPECT_EQ(b.isCertificateRequest(), row.request);
        EXPECT_EQ(b.isPrivateKey(), row.privateKey);
        EXPECT_EQ(b.isEncryptedPrivateKey(), row.encrypted);
        EXPECT_EQ(b.isPublicKey(), row.publicKey);
        EXPECT_EQ(b.der.has_value(), row.body == plain);
    }
}

TEST(PEMBlock, EqualityAndHashingSeeAbsentDer)
{
    const PEMBlock absent { "CERTIFICATE", "x\n", std::nullopt };
    const PEMBlock empty { "CERTIFICATE", "x\n", Bytes {} };
    const PEMBlock same { "CERTIFICATE", "x\n", std::nullopt };
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, same);
    std::unordered_set<PEMBlock> set { absent, empty, same };
    EXPECT_EQ(set.size(), 2u);
}

TEST(PEMScanner, EncodeWrapsAt64)
{
    struct Row
    {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> lineLengths;
    };
    const Row rows[] = {
        { "empty", 0, { 0 } },
        { "one byte", 1, { 4 } },
        { "48 bytes fill one line", 48, { 64 } },
        { "49 bytes spill over", 49, { 64, 4 } },
        { "96 bytes fill two lines", 96, { 64, 64 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data(row.size);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        const std::string pem = PEMScanner::encode(data, "TEST LABEL");
        ASSERT_TRUE(pem.starts_with("-----BEGIN TEST LABEL-----\n"));
        ASSERT_TRUE(pem.ends_with("\n-----END TEST LABEL-----\n"));
        std::string body = pem.substr(27, pem.size() - 27 - 26);
        std::vector<std::size_t> lengths;
        for (std::size_t start = 0;;) {
            const std::size_t lf = body.find('\n', start);
            lengths.push_back((lf == std::string::npos ? body.size() : lf) - start);
            if (lf == std::string::npos)
                break;
            start = lf + 1;
        }
        EXPECT_EQ(lengths, row.lineLengths);

        const auto found = PEMScanner::blocks(std::string_view(pem));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].label, "TEST LABEL");
        EXPECT_EQ(found[0].text, pem);
        EXPECT_EQ(found[0].der, data);
    }
}

TEST(PEMScanner, EncodeOfEmptyBytes)
{
    EXPECT_EQ(PEMScanner::encode(Bytes {}, "X"), "-----BEGIN X-----\n\n-----END X-----\n");
    EXPECT_EQ(PEMScanner::encode(bytesOf("hello world!"), "CERTIFICATE"),
        "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQh\n-----END CERTIFICATE-----\n");
}

TEST(PEMScanner, LooksLikePEM)
{
    struct Row
    {
        const char* name;
        Bytes input;
        bool expected;
    };
    const Row rows[] = {
        { "empty", {}, false },
        { "marker at start", bytesOf("-----BEGIN "), true },
        { "marker without its space", bytesOf("-----BEGIN"), false },
        { "four hyphens", bytesOf("----BEGIN CERTIFICATE"), false },
        { "marker after binary",
            Bytes { 0x30, 0x82, 0xff, 0x00, '-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', ' ' }, true },
        { "only END", bytesOf("-----END CERTIFICATE-----"), false },
        { "lower case", bytesOf("-----begin "), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PEMScanner::looksLikePEM(row.input), row.expected);
    }
}

} // namespace
} // namespace vantrel::certificates

namespace vantrel::certificates {
namespace {

// The scanner's rules written plainly: the text cut into trimmed lines first, then each BEGIN line
// matched with the first equal END line. The scanner itself works in one pass and must agree.
namespace plain {

std::size_t blankAt(std::string_view s, std::size_t at)
{
    const std::string_view rest = s.substr(at);
    for (std::string_view blank : {" ", "\t", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                   "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f",
                                   "\u3000"}) {
        if (rest.starts_with(blank))
            return blank.size();
    }
    return 0;
}

std::string_view trimmed(std::string_view s)
{
    while (std::size_t w = blankAt(s, 0))
        s.remove_prefix(w);
    for (bool again = true; again;) {
        again = false;
        for (std::size_t w = 1; w <= 3 && w <= s.size(); ++w) {
            if (blankAt(s, s.size() - w) == w) {
                s.remove_suffix(w);
                again = true;
                break;
            }
        }
    }
    return s;
}

std::vector<PEMBlock> blocks(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(trimmed(text.substr(start, i - start)));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back(trimmed(text.substr(start)));

    std::vector<PEMBlock> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() < 16 || !line.starts_with("-----BEGIN ") || !line.ends_with("-----"))
            continue;
        const std::string label(trimmed(line.substr(11, line.size() - 16)));
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end] != "-----END " + label + "-----")
            ++end;
        if (end == lines.size())
            break;
        PEMBlock block{label, {}, {}};
        std::string body;
        bool header = false;
        for (std::size_t k = i; k <= end; ++k) {
            block.text += std::string(lines[k]) + "\n";
            if (k == i || k == end)
                continue;
            header |= lines[k].find(':') != std::string_view::npos;
            for (char c : lines[k]) {
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')
                    body += c;
            }
        }
        if (!header)
            block.der = coding::base64Decode(body);
        found.push_back(std::move(block));
        i = end;
    }
    return found;
}

} // namespace plain

TEST(PEMScanner, AgreesWithThePlainRulesOnMutatedInput)
{
    std::vector<std::string> seeds = {
        "-----BEGIN CERTIFICATE-----\naGVsbG8g\nd29ybGQh\n-----END CERTIFICATE-----\n",
        " \u3000-----BEGIN  X -----\u00a0\r\naGVs bG8g\td29y\u2009bGQh\r-----END X-----\u202f\r\n",
        "-----BEGIN A-----\nProc-Type: 4,ENCRYPTED\n\naGVsbG8gd29ybGQh\n-----END A-----\n-----BEGIN B-----\n",
    };
    const std::filesystem::path corpus = std::filesystem::path(VANTREL_TEST_SUPPORT) / "../fuzz/corpus/pem_container";
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(seeds.size(), 10u);

    const std::string pieces[] = {"-", "\n", "\r", "\r\n", " ", "\t", ":", "=", "A", "\xc2\xa0", "\xe2\x80\x8a",
                                  "\xe3\x80\x80", "\xe2\x80", "\xff", "-----END CERTIFICATE-----", "-----BEGIN "};
    std::uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const std::string& original : seeds) {
        for (int round = 0; round < 300; ++round) {
            std::string text = original;
            for (int edits = 1 + static_cast<int>(next() % 4); edits > 0 && !text.empty(); --edits) {
                const std::size_t at = next() % text.size();
                switch (next() % 3) {
                case 0:
                    text.insert(at, pieces[next() % std::size(pieces)]);
                    break;
                case 1:
                    text.erase(at, 1 + next() % 8);
                    break;
                default:
                    text[at] = pieces[next() % std::size(pieces)].front();
                }
            }
            ASSERT_EQ(PEMScanner::blocks(std::string_view(text)), plain::blocks(text)) << ::testing::PrintToString(text);
        }
    }
}

} // namespace
} // namespace vantrel::certificates
