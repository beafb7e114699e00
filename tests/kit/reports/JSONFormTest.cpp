/*
 * Checks the JSON form of a report in both directions. Documents are written through json() and
 * inspected either as exact text or after parsing, and decodeReportJSON turns text back into a
 * document that must equal the one it came from. Key order and left-out optionals are part of the
 * written form, whereas the reader accepts extra keys but refuses missing ones. The last tests
 * cover text that JSON cannot hold as it stands: invalid UTF-8, control characters, quotes and
 * backslashes.
 */
#include "reports/ReportBuilder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantrel::reports {
namespace {

std::string json(const ReportDocument& document)
{
    auto text = document.renderJSON();
    EXPECT_TRUE(text.ok());
    // On failure the test is already marked as failed; the empty string only avoids reading a
    // value that is not there.
    return text.ok() ? *text : std::string();
}

// The keys of an object in the order they were written.
std::vector<std::string> keysInOrder(const nlohmann::ordered_json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

using Keys = std::vector<std::string>;

TEST(JSONForm, EmptyDocument)
{
    EXPECT_EQ(json(ReportDocument{"T", {}}), "{\n  \"blocks\": [],\n  \"generator\": \"Vantrel\",\n  \"title\": \"T\"\n}\n");
}

TEST(JSONForm, KeysAreSortedAndAbsentOptionalsLeftOut)
{
    ReportBuilder b("T");
    b.append(std::vector<ReportBlock>{HeadingBlock{"H", 3}});
    b.row("plain", "v");
    b.row("neutral", "v", Tone::neutral);
    b.line("l");
    b.verbatim("x");
    // The second row has neither cells nor tone. Its cells key must still be written, as an empty
    // list, while tone is left out.
    b.table({"A"}, {{{"1"}, Tone::bad}, {{}, std::nullopt}});
    b.finding("bare", "t", Tone::good);
    b.finding("full", "t", Tone::warning, "d", "https://example.com/a/b");

    const std::string text = json(b.document());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\"https://example.com/a/b\""), std::string::npos); // slashes not escaped
    // ordered_json keeps keys in the order of the text. Plain nlohmann::json sorts them by itself,
    // so the key order checks would pass whatever the writer did.
    const auto parsed = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(keysInOrder(parsed), (Keys{"blocks", "generator", "title"}));
    const auto& blocks = parsed["blocks"];
    // Ten additions give six blocks, because the two neighbouring rows share one block and so do
    // the two findings.
    ASSERT_EQ(blocks.size(), 6u);

    // "Sorted" means alphabetical by key, which is why type comes last here and not first.
    EXPECT_EQ(keysInOrder(blocks[0]), (Keys{"level", "text", "type"}));
    EXPECT_EQ(blocks[0]["level"], 3);
    EXPECT_EQ(blocks[0]["type"], "heading");

    EXPECT_EQ(keysInOrder(blocks[1]), (Keys{"rows", "type"}));
    EXPECT_EQ(keysInOrder(blocks[1]["rows"][0]), (Keys{"label", "value"}));
    EXPECT_EQ(keysInOrder(blocks[1]["rows"][1]), (Keys{"label", "tone", "value"}));
    EXPECT_EQ(blocks[1]["rows"][1]["tone"], "neutral");

    EXPECT_EQ(keysInOrder(blocks[2]), (Keys{"lines", "type"}));
    EXPECT_EQ(keysInOrder(blocks[3]), (Keys{"text", "type"}));
    EXPECT_EQ(blocks[3]["type"], "verbatim");

    EXPECT_EQ(keysInOrder(blocks[4]), (Keys{"columns", "rows", "type"}));
    EXPECT_EQ(keysInOrder(blocks[4]["rows"][0]), (Keys{"cells", "tone"}));
    EXPECT_EQ(keysInOrder(blocks[4]["rows"][1]), (Keys{"cells"}));

    EXPECT_EQ(keysInOrder(blocks[5]), (Keys{"findings", "type"}));
    EXPECT_EQ(keysInOrder(blocks[5]["findings"][0]), (Keys{"label", "text", "tone"}));
    EXPECT_EQ(keysInOrder(blocks[5]["findings"][1]), (Keys{"detail", "label", "reference", "text", "tone"}));
}

TEST(JSONForm, RoundTripsThroughTheReader)
{
    ReportBuilder b("Caf\u00E9 \U0001F44D");
    b.part("P");
    b.row("a", "1", Tone::good);
    b.row("b", "2");
    // The empty second line must survive, as must the missing tone of row "b" and the third cell
    // under two columns below.
    b.lines({"x", ""});
    b.verbatim("line\nline \"quoted\"\ttab");
    b.table({"A", "B"}, {{{"1", "2", "3"}, Tone::warning}});
    b.finding("f", "t", Tone::neutral, std::nullopt, "https://example.com/");
    auto back = decodeReportJSON(json(b.document()));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, b.document());
}

TEST(JSONForm, ReadingRefusesMissingKeysUnknownKindsAndTones)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
    };
    // Both accepted cases show how lenient the reader is: generator may be absent or name another
    // program, and unknown keys are skipped at block level and at the top. An unknown block type
    // or tone is an error, not a value to skip.
    const Case cases[] = {
        {"minimal", R"({"title":"T","blocks":[]})", true},
        {"unknown keys ignored", R"({"title":"T","blocks":[{"type":"lines","lines":[],"x":1}],"generator":"Other","y":2})", true},
        {"missing title", R"({"blocks":[]})", false},
        {"missing blocks", R"({"title":"T"})", false},
        {"unknown kind", R"({"title":"T","blocks":[{"type":"image"}]})", false},
        {"missing type", R"({"title":"T","blocks":[{"lines":[]}]})", false},
        {"heading without level", R"({"title":"T","blocks":[{"type":"heading","text":"h"}]})", false},
        {"table without rows", R"({"title":"T","blocks":[{"type":"table","columns":[]}]})", false},
        {"row without value", R"({"title":"T","blocks":[{"type":"rows","rows":[{"label":"l"}]}]})", false},
        {"unknown tone", R"({"title":"T","blocks":[{"type":"rows","rows":[{"label":"l","value":"v","tone":"info"}]}]})", false},
        {"finding without tone", R"({"title":"T","blocks":[{"type":"findings","findings":[{"label":"l","text":"t"}]}]})", false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeReportJSON(c.text).ok(), c.ok);
    }
    auto failure = decodeReportJSON(R"({"title":"T","blocks":[{"type":"rows","rows":[{"label":"l"}]}]})");
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error().kind, coding::DecodingError::Kind::keyNotFound);
    // The path names the object that lacks the key, counting from zero: the first row of the first
    // block. The missing key itself is not part of it.
    EXPECT_EQ(failure.error().codingPath, "blocks[0].rows[0]");
}

TEST(JSONForm, InvalidUTF8BecomesReplacementCharacterAndExportSucceeds)
{
    // Given outside text that is not UTF-8 (a Latin-1 HTTP body, a truncated sequence),
    ReportBuilder b("T\xE9");
    // The byte E9 opens a three-byte sequence, but a space follows, so only that byte is replaced
    // and " ok" stays.
    b.verbatim("caf\xE9 ok");
    // These are the first three bytes of a four-byte emoji.
    b.row("cut", "\xF0\x9F\x91");
    // when it is written as JSON,
    auto data = b.document().data(ReportFormat::json);
    // then the export succeeds with valid JSON holding U+FFFD, never "{}".
    ASSERT_TRUE(data.ok()) << data.error().message;
    const std::string text(data->begin(), data->end());
    EXPECT_NE(text, "{}");
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["title"], "T\uFFFD");
    EXPECT_EQ(parsed["blocks"][0]["text"], "caf\uFFFD ok");
    // Only the start of the value is checked, so the test leaves open how many replacement
    // characters a truncated sequence becomes.
    EXPECT_EQ(parsed["blocks"][1]["rows"][0]["value"].get<std::string>().find("\uFFFD"), 0u);
}

TEST(JSONForm, NonASCIIAndControlCharactersStayStandardJSON)
{
    // The accented letter and the flag must appear as raw UTF-8, while the control character 0x01,
    // the quote and the backslash must be written as escapes.
    const std::string text = json(ReportDocument{"\u00E9\U0001F1EB\U0001F1F7\x01\"\\", {}});
    EXPECT_NE(text.find("\"title\": \"\u00E9\U0001F1EB\U0001F1F7\\u0001\\\"\\\\\""), std::string::npos);
}

} // namespace
} // namespace vantrel::reports
