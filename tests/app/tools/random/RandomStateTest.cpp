// The Random tool's state: what each kind draws, when it draws again, and how its status reads.
#include "app/core/FakeServices.h"
#include "app/core/ModelTesting.h"
#include "tools/random/RandomState.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace vantrel::app {
namespace {

using Kind = certificates::RandomKind;

// Checks a state that draws random text by kind and length: its defaults, lengths outside a kind's
// range, when it draws and signals, and how evenly the drawn units spread. A state is normally
// built directly with the default source; one test passes in a counting source instead, so that
// draws can be counted and repeat from run to run. The statistical test shares its bounds and its
// statistic with a test that feeds them data known to be skewed or too even. The last tests go
// through a window model, to see the status bar and the paste path.
const QString randomLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
// Fourteen characters, which with the 62 letters and digits make 76 equal choices: 24 x log2(76)
// is 149.95, shown as 150 bits.
const QString randomSymbols = QStringLiteral("!#$%&*+-=?@^_~");

// A predictable source that counts its draws (splitmix64, so successive values differ).
struct RandomCountingSource
{
    std::uint64_t state = 0;
    int draws = 0;
    // The lambda keeps a pointer to this object, so the object must stay in place and outlive the
    // state that draws from it.
    certificates::RandomGenerator::Source source()
    {
        return [this] {
            ++draws;
            // The step is added before the mixing because a zero state mixed as it is would give
            // 0: shifts, exclusive ors and products all keep zero.
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
    }
};

// An empty value passes, so callers check the size as well.
bool randomAllFrom(const QString& value, const QString& alphabet)
{
    for (QChar c : value)
        if (!alphabet.contains(c))
            return false;
    return true;
}

TEST(RandomState, StartsWithAHexValueOfThirtyTwoBytes)
{
    RandomState state;
    EXPECT_EQ(state.kind(), Kind::hex);
    EXPECT_EQ(state.length(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(state.value()).hasMatch())
        << state.value().toStdString();
    EXPECT_EQ(state.statusLine(), QStringLiteral("Hex \u00B7 32 bytes \u00B7 256 bits of entropy"));
    EXPECT_EQ(state.statusText(), state.statusLine());
    EXPECT_EQ(state.entropyText(), QStringLiteral("256 bits of entropy"));
}

TEST(RandomState, EachKindDrawsItsDefaultLengthFromItsAlphabet)
{
    struct Case
    {
        Kind kind;
        std::int64_t length;
        qsizetype characters;
        QString alphabet;
        QString status;
    };
    // Base64 writes 3 bytes as 4 characters, so 32 bytes take 11 groups, 44 characters. A
    // character of a plain password holds log2(62), about 5.954 bits: 24 of them give 142.9,
    // rounded to 143.
    const Case cases[] = {
        {Kind::hex, 32, 64, QStringLiteral("0123456789abcdef"),
         QStringLiteral("Hex \u00B7 32 bytes \u00B7 256 bits of entropy")},
        {Kind::base64, 32, 44, randomLetters + QStringLiteral("+/="),
         QStringLiteral("Base64 \u00B7 32 bytes \u00B7 256 bits of entropy")},
        {Kind::password, 24, 24, randomLetters,
         QStringLiteral("Password (letters and digits) \u00B7 24 characters \u00B7 143 bits of entropy")},
        {Kind::passwordSymbols, 24, 24, randomLetters + randomSymbols,
         QStringLiteral("Password (with symbols) \u00B7 24 characters \u00B7 150 bits of entropy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(certificates::rawValue(c.kind)));
        RandomState state;
        // 77 is no kind's default, so the length found after setKind proves a reset, even for hex,
        // where the kind itself does not change.
        state.setLength(77);
        state.setKind(c.kind);
        EXPECT_EQ(state.length(), c.length);
        EXPECT_EQ(state.value().size(), c.characters);
        EXPECT_TRUE(randomAllFrom(state.value(), c.alphabet)) << state.value().toStdString();
        EXPECT_EQ(state.statusLine(), c.status);
    }
    RandomState base64;
    base64.setKind(Kind::base64);
    EXPECT_TRUE(base64.value().endsWith(QLatin1Char('=')));
    // Aborting on errors matters: the decoder's default is to skip characters it does not know,
    // which would hide a malformed value.
    const auto decoded = QByteArray::fromBase64Encoding(base64.value().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.decoded.size(), 32);
}

TEST(RandomState, LengthOutsideTheRangeIsKeptButDrawnWithinIt)
{
    struct Case
    {
        const char* name;
        Kind kind;
        std::int64_t length;
        qsizetype characters;
        QString entropy;
    };
    // The entropy follows the length asked for, the characters follow the length drawn. Base64
    // asked for 3 bytes shows 3 x 8 = 24 bits yet draws 4 bytes, which take 8 characters; zero and
    // negative lengths show 0 bits and still draw the minimum of 4.
    const Case cases[] = {
        {"shortest password", Kind::password, 4, 4, QStringLiteral("24")},
        {"longest symbol password", Kind::passwordSymbols, 128, 128, QStringLiteral("800")},
        {"hex above the range", Kind::hex, 500, 512, QStringLiteral("4000")},
        {"password below the range", Kind::password, 1, 4, QStringLiteral("6")},
        {"base64 below the range", Kind::base64, 3, 8, QStringLiteral("24")},
        {"base64 above the range", Kind::base64, 300, 344, QStringLiteral("2400")},
        {"symbols above the range", Kind::passwordSymbols, 200, 128, QStringLiteral("1250")},
        {"zero", Kind::hex, 0, 8, QStringLiteral("0")},
        {"negative", Kind::password, -5, 4, QStringLiteral("0")},
        // (2^63 - 1) x 8 does not fit 64 bits; the text still gives it whole.
        {"largest length", Kind::hex, std::numeric_limits<std::int64_t>::max(), 512,
         QStringLiteral("73786976294838206456")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RandomState state;
        state.setKind(c.kind);
        state.setLength(c.length);
        EXPECT_EQ(state.length(), c.length);
        EXPECT_EQ(state.value().size(), c.characters);
        EXPECT_EQ(state.entropyText(), c.entropy + QStringLiteral(" bits of entropy"));
        EXPECT_TRUE(state.statusLine().endsWith(QStringLiteral(" \u00B7 ") + state.entropyText()));
    }
    RandomState hex;
    hex.setLength(500);
    EXPECT_EQ(hex.statusLine(), QStringLiteral("Hex \u00B7 500 bytes \u00B7 4000 bits of entropy"));
}

TEST(RandomState, EveryChangeOfKindOrLengthDrawsAgain)
{
    // Declared before the state, so it is destroyed after it and the source's pointer stays valid
    // throughout.
    RandomCountingSource counter;
    RandomState state(counter.source());
    EXPECT_EQ(counter.draws, 32); // one draw per byte at creation

    struct Step
    {
        const char* name;
        std::function<void(RandomState&)> act;
        int draws; // a password character may take a second draw; these seeds never need one
        std::int64_t length;
    };
    const Step steps[] = {
        {"the same length", [](RandomState& s) { s.setLength(32); }, 32, 32},
        {"another length", [](RandomState& s) { s.setLength(40); }, 40, 40},
        // The kind's default length draws, then the kind draws once more.
        {"another kind", [](RandomState& s) { s.setKind(Kind::password); }, 48, 24},
        {"the same kind", [](RandomState& s) { s.setLength(100); s.setKind(Kind::password); }, 100 + 48, 24},
        {"generate", [](RandomState& s) { s.generate(); }, 24, 24},
    };
    // The steps share one state and run in order: the last two count on the password kind chosen
    // by the third, and generate expects the 24 left by the reset before it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString before = state.value();
        counter.draws = 0;
        step.act(state);
        // The count may exceed the plan by two, which leaves room for characters that need a
        // second draw.
        EXPECT_GE(counter.draws, step.draws);
        EXPECT_LE(counter.draws, step.draws + 2);
        EXPECT_NE(state.value(), before);
        EXPECT_EQ(state.length(), step.length);
    }

    counter.draws = 0;
    state.setValue(QStringLiteral("typed"));
    EXPECT_EQ(counter.draws, 0);
    EXPECT_EQ(state.value(), QStringLiteral("typed"));
}

TEST(RandomState, SignalsOnlyRealChanges)
{
    RandomState state;
    QSignalSpy kind(&state, &RandomState::kindChanged);
    QSignalSpy length(&state, &RandomState::lengthChanged);
    QSignalSpy value(&state, &RandomState::valueChanged);
    QSignalSpy status(&state, &ToolState::statusTextChanged);

    state.setLength(32);
    // setKind with the kind already set draws twice, once through the default length and once for
    // itself, so with the draw of setLength the value count below is 3.
    state.setKind(Kind::hex);
    EXPECT_EQ(kind.count(), 0);
    EXPECT_EQ(length.count(), 0);
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(value.count(), 3); // each draw is a new value

    state.setKind(Kind::base64); // same length, new title
    EXPECT_EQ(kind.count(), 1);
    EXPECT_EQ(length.count(), 0);
    EXPECT_EQ(status.count(), 1);

    // The length drops from 32 to 24 and the title changes too, yet the status is signalled once
    // for both.
    state.setKind(Kind::passwordSymbols);
    EXPECT_EQ(kind.count(), 2);
    EXPECT_EQ(length.count(), 1);
    EXPECT_EQ(status.count(), 2);
}

// Pearson's statistic bounds for `categories` equal cells at a one-sided tail of about 1e-9 each
// way (z = 6 through the Wilson-Hilferty cube), so a sound generator fails once in 10^9 runs.
std::pair<double, double> randomChiSquareBounds(int categories)
{
    const double k = categories - 1;
    const double spread = std::sqrt(2.0 / (9.0 * k));
    // For 256 cells k is 255 and the spread about 0.0295, which gives bounds near 142 and 415.
    auto at = [&](double z) { return k * std::pow(1.0 - 2.0 / (9.0 * k) + z * spread, 3); };
    return {at(-6.0), at(6.0)};
}

double randomChiSquare(const std::map<int, long>& counts, int categories, long total)
{
    const double expected = double(total) / categories;
    double sum = 0;
    // Walks the cells and not the map, because a cell that was never hit has no entry and must
    // still add its full expected count to the sum.
    for (int cell = 0; cell < categories; ++cell) {
        const auto it = counts.find(cell);
        const double seen = it == counts.end() ? 0.0 : double(it->second);
        sum += (seen - expected) * (seen - expected) / expected;
    }
    return sum;
}

// Each kind is drawn at its longest to gather many units: 400 hex values of 256 bytes give 102400,
// or 400 expected per cell, and 500 passwords of 128 characters give 64000, about 1032 per cell.
TEST(RandomState, ValuesAreUniformOverTheirAlphabet)
{
    struct Case
    {
        Kind kind;
        int draws;
        int categories;
        // The cell of each unit of a value: a byte for hex and Base64, a character for passwords.
        std::function<std::vector<int>(const QString&)> cells;
    };
    auto bytesOf = [](QByteArray bytes) {
        // The cast to unsigned char keeps bytes from 0x80 up in cells 128 to 255; as signed chars
        // they would turn negative.
        return std::vector<int>(reinterpret_cast<const unsigned char*>(bytes.cbegin()),
            reinterpret_cast<const unsigned char*>(bytes.cend()));
    };
    auto indexIn = [](const QString& alphabet) {
        // The alphabet is captured by value, because the returned function outlives the joined
        // temporary string it is made from. A character outside it gets -1, which the test
        // catches.
        return [alphabet](const QString& value) {
            std::vector<int> cells;
            for (QChar c : value)
                cells.push_back(int(alphabet.indexOf(c)));
            return cells;
        };
    };
    const Case cases[] = {
        {Kind::hex, 400, 256, [&](const QString& v) { return bytesOf(QByteArray::fromHex(v.toLatin1())); }},
        {Kind::base64, 400, 256, [&](const QString& v) { return bytesOf(QByteArray::fromBase64(v.toLatin1())); }},
        {Kind::password, 500, 62, indexIn(randomLetters)},
        {Kind::passwordSymbols, 600, 76, indexIn(randomLetters + randomSymbols)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(certificates::rawValue(c.kind)));
        RandomState state;
        state.setKind(c.kind);
        // Set after the kind, which would otherwise reset it to the default.
        state.setLength(certificates::lengthRange(c.kind).upperBound);
        std::map<int, long> counts;
        long total = 0;
        for (int i = 0; i < c.draws; ++i) {
            state.generate();
            for (int cell : c.cells(state.value())) {
                ASSERT_GE(cell, 0) << "outside the alphabet: " << state.value().toStdString();
                ++counts[cell];
                ++total;
            }
        }
        // Both decoders skip what they cannot read, so a short total is how a malformed hex or
        // Base64 value would show.
        ASSERT_EQ(total, c.draws * certificates::lengthRange(c.kind).upperBound);
        const auto [low, high] = randomChiSquareBounds(c.categories);
        const double statistic = randomChiSquare(counts, c.categories, total);
        EXPECT_GT(statistic, low);
        EXPECT_LT(statistic, high);
    }
}

TEST(RandomState, BoundsFlagABiasedOrCountingSource)
{
    // The same check over a source that favours one byte and over a counter that is too even.
    const auto [low, high] = randomChiSquareBounds(256);
    std::map<int, long> biased;
    std::map<int, long> even;
    for (int i = 0; i < 102400; ++i) {
        // Each fiftieth step goes to byte 0, which ends with 2432 hits against 400 expected and
        // adds over 10000 to the statistic, far above 415. 7919 is odd, so the products walk
        // through all 256 residues.
        ++biased[i % 50 == 0 ? 0 : (i * 7919) % 256];
        // Every cell gets exactly 400, so the statistic is 0, below the lower bound of about 142.
        ++even[i % 256];
    }
    EXPECT_GT(randomChiSquare(biased, 256, 102400), high);
    EXPECT_LT(randomChiSquare(even, 256, 102400), low);
}

class RandomWindow : public ::testing::Test
{
protected:
    WindowModel model {testing::fakeServices(), std::nullopt, testing::stateTools()};
    RandomState& random() { return *model.stateAs<RandomState>(ToolKind::random); }
};

TEST_F(RandomWindow, StatusBarShowsTheStatusLine)
{
    ASSERT_NE(model.stateAs<RandomState>(ToolKind::random), nullptr);
    model.setTool(ToolKind::random);
    EXPECT_EQ(model.statusText(), QStringLiteral("Hex \u00B7 32 bytes \u00B7 256 bits of entropy"));
    QSignalSpy status(&model, &WindowModel::statusTextChanged);
    random().setKind(Kind::password);
    EXPECT_GE(status.count(), 1);
    EXPECT_EQ(model.statusText(), random().statusLine());
}

TEST_F(RandomWindow, TakesNoInputAndKeepsNothing)
{
    model.setTool(ToolKind::random);
    const QString before = random().value();
    // The window is on the Random tool when the text is pasted; staying there shows that the paste
    // did not switch to a tool that takes text.
    testing::paste(model, {}, QStringLiteral("pasted words"));
    EXPECT_EQ(random().value(), before);
    EXPECT_EQ(model.tool(), ToolKind::random);
    EXPECT_EQ(random().fileInput(), ToolState::FileInput::none);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(random().snapshot()));
    EXPECT_FALSE(random().canSave());

    // A window made again from the same entry draws afresh.
    WindowModel again {testing::fakeServices(), std::nullopt, testing::stateTools()};
    EXPECT_NE(again.stateAs<RandomState>(ToolKind::random)->value(), before);
}

} // namespace
} // namespace vantrel::app
