#include "engine/FileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::engine {
namespace {

TEST(ConvertFileNames, BaseNameFromDisplayName)
{
    const struct
    {
        const char* name;
        std::string displayName;
        std::string expected;
    } cases[] = {
        {"plain host", "www.example.com", "www.example.com"},
        {"wildcard", "*.example.com", "wildcard.example.com"},
        {"split characters become one dash each run", "a/b\\c:d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i"},
        {"neighbouring split characters leave no empty piece", "a//b::c", "a-b-c"},
        {"pieces of spaces or dots are dropped", "a / . / b", "a - b"},
        {"spaces kept inside, trimmed at the ends", "  Example CA Root \n", "Example CA Root"},
        {"spaces around a split character stay", "Acme / Issuing", "Acme - Issuing"},
        {"only split characters and spaces", " / : ? | ", "certificate"},
        {"empty", "", "certificate"},
        {"non-ASCII letters kept", "Bücher Straße", "Bücher Straße"},
        // Hostile subjects: the name stays one harmless file in the chosen folder.
        {"parent folder", "../../etc/passwd", "etc-passwd"},
        {"dot files", ".bashrc", "bashrc"},
        {"only dots", "..", "certificate"},
        {"dots and spaces before the name", ". . .hidden", "hidden"},
        {"dots inside stay", "a..b", "a..b"},
        {"line break inside", "evil\nname", "evil-name"},
        {"NUL and escape", std::string("a\0b\x1b[31mc", 10), "a-b-[31mc"},
        {"DEL and a C1 control", "a\x7f" "b\xc2\x85" "c", "a-b-c"},
        {"right-to-left override", "invoice\xe2\x80\xaegnp.exe", "invoice-gnp.exe"},
        {"isolate marks", "\xe2\x81\xa6x\xe2\x81\xa9", "x"},
        {"control characters only", "\x01\x02\n\t", "certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conversionBaseName(c.displayName), c.expected);
    }
}

TEST(ConvertFileNames, LongNamesAreCutOnACharacterBoundary)
{
    const std::string ascii(300, 'a');
    EXPECT_EQ(conversionBaseName(ascii), std::string(200, 'a'));

    // 199 ASCII bytes then two-byte letters: the cut must not split the letter at bytes 199-200.
    std::string mixed(199, 'b');
    for (int i = 0; i < 20; ++i)
        mixed += "é";
    const std::string cut = conversionBaseName(mixed);
    EXPECT_EQ(cut, std::string(199, 'b'));
    EXPECT_LE(cut.size() + std::string("-fullchain.pem").size(), 255u);
}

} // namespace
} // namespace vantrel::engine
