/*
 * Checks the Punycode encoder and decoder against fixed pairs in both directions, then the inputs
 * the decoder must refuse and the encoder's treatment of plain ASCII. Text goes in and comes out
 * as UTF-8, and a refused input yields an empty optional, which differs from a decoded empty text.
 */
#include "dns/Punycode.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

struct Sample
{
    const char* name;
    const char* unicode; // UTF-8
    const char* punycode;
};

// RFC 3492 section 7.1.
const Sample rfcSamples[] = {
    {"(A) Arabic (Egyptian)",
     "\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
     "egbpdaj6bu4bxfgehfvwxn"},
    {"(B) Chinese (simplified)", "\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {"(C) Chinese (traditional)", "\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587",
     "ihqwctvzc91f659drss3x8bo0yb"},
    {"(D) Czech", "Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
    {"(G) Japanese",
     "\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C\u306A\u3044\u306E\u304B",
     "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
    {"(L) 3nen B gumi", "3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
    {"(M) with SUPER MONKEYS", "\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS",
     "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {"(O) hitotsu yane no shita 2", "\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", "2-u9tlzr9756bt3uc0v"},
    {"(P) Maji de Koi suru 5 byou mae", "Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
    {"(Q) pafii de runba", "\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0", "de-jg4avhby1noc0d"},
    {"(R) sono supiido de", "\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
    {"(S) ASCII only", "-> $1.00 <-", "-> $1.00 <--"},
    {"bücher", "b\u00FCcher", "bcher-kva"},
    {"single ü has no dash", "\u00FC", "tda"},
};

TEST(Punycode, EncodesAndDecodesTheRFCSamples)
{
    for (const auto& s : rfcSamples) {
        SCOPED_TRACE(s.name);
        // Letters before the last dash keep their case, as in 3B and SUPER, so the comparison is
        // exact both ways.
        EXPECT_EQ(Punycode::encode(s.unicode), std::optional<std::string>(s.punycode));
        EXPECT_EQ(Punycode::decode(s.punycode), std::optional<std::string>(s.unicode));
    }
}

TEST(Punycode, DecodeEdgeCases)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::optional<std::string> expected;
    };
    // In "bcher-kva" the digits k, v, a are 10, 21 and 0, giving 10 + 21 * 35 = 745. With six
    // possible positions, 745 / 6 is 124 remainder 1: code point 128 + 124 = 252, the ü, at index
    // 1. Without the "a" no digit ends the number. By the same sums "ib9b" gives 55168 + 128 =
    // 0xD800, a surrogate, and "dn32g" gives 0x10FFFF.
    const Case cases[] = {
        {"empty text decodes to empty text", "", std::string()},
        {"upper-case digits decode like lower-case", "BCHER-KVA", std::string("B\u00FCCHER")},
        {"digits run out in the middle of a number", "bcher-kv", std::nullopt},
        {"a scalar that is no digit", "bcher-k!a", std::nullopt},
        {"non-basic code point before the dash", "b\u00FCcher-kva", std::nullopt},
        {"dash at index 0 leaves no basic code points", "-tda", std::string("\u00FC")},
        {"overflowing number", "99999999999", std::nullopt},
        {"a surrogate code point is refused", "ib9b", std::nullopt},
        {"the last code point is accepted", "dn32g", std::string("\U0010FFFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Punycode::decode(c.input), c.expected);
    }
}

// The dash follows whenever there are ASCII characters to copy, even with no digits after it;
// empty text has none and stays empty.
TEST(Punycode, EncodeOfPlainASCIIKeepsATrailingDash)
{
    EXPECT_EQ(Punycode::encode("abc"), std::optional<std::string>("abc-"));
    EXPECT_EQ(Punycode::encode(""), std::optional<std::string>(""));
}

} // namespace
} // namespace vantrel::dns
