#include "basics/Utf8.h"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <string>

namespace vantrel::test {
namespace {

// ICU's decoder, as the reports and the DNS names used it before they shared the base one.
std::u32string icuScalars(const std::string& text)
{
    std::u32string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

// Every two-byte string, and every three- and four-byte string over the bytes where the
// boundaries of well-formed UTF-8 lie, decode to the same scalars as ICU gives.
TEST(Utf8Agreement, ScalarsAgreeWithICU)
{
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string text{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(utf8::scalars(text), icuScalars(text)) << std::hex << a << " " << b;
        }
    }
    const std::array<std::uint8_t, 22> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                                0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (auto a : edges)
        for (auto b : edges)
            for (auto c : edges) {
                const std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                ASSERT_EQ(utf8::scalars(three), icuScalars(three));
                for (auto d : edges) {
                    const std::string four = three + static_cast<char>(d);
                    ASSERT_EQ(utf8::scalars(four), icuScalars(four));
                }
            }
}

} // namespace
} // namespace vantrel::test
