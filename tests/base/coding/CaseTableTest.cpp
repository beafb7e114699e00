/*
 * Checks lookups between an enumeration's cases and their texts in both directions, over a table
 * of full rows and a shorter table of names. rowOf goes from case to row and falls back to the
 * first row, while caseWithRawValue goes from text to case and answers nullopt when nothing
 * matches exactly.
 */
#include "coding/Cases.h"
#include "coding/Tag.h"

#include <gtest/gtest.h>

#include <array>

namespace vantrel::coding::test {
namespace {

enum class Fruit { apple, pear, plum };

struct FruitRow
{
    Fruit value;
    std::string_view raw;
    int stones;
};

// Not in declaration order: a lookup by position would find the wrong row.
constexpr std::array<FruitRow, 3> fruitRows = {{
    {Fruit::plum, "plum", 1},
    {Fruit::apple, "apple", 0},
    {Fruit::pear, "pear", 0},
}};

// Has no row for plum, which the checks on missing cases below rely on.
constexpr CaseName<Fruit> fruitNames[] = {{Fruit::apple, "apple"}, {Fruit::pear, "pear"}};

VANTREL_RAW_VALUES_BY_TABLE(Fruit, fruitRows)

TEST(CaseTable, FindsTheRowOfEachCase)
{
    EXPECT_EQ(rowOf(fruitRows, Fruit::apple).raw, "apple");
    EXPECT_EQ(rowOf(fruitRows, Fruit::plum).stones, 1);
    EXPECT_EQ(rowOf(fruitNames, Fruit::pear).raw, "pear");
    static_assert(rowOf(fruitRows, Fruit::pear).raw == "pear");
}

TEST(CaseTable, ValueNoRowNamesReadsAsTheFirstRow)
{
    // The cast of 7 is well defined because a scoped enumeration has int beneath it.
    EXPECT_EQ(rowOf(fruitRows, static_cast<Fruit>(7)).raw, "plum");
    EXPECT_EQ(rowOf(fruitNames, Fruit::plum).raw, "apple");
}

TEST(CaseTable, FindsTheCaseOfARawValue)
{
    struct Row
    {
        std::string_view text;
        std::optional<Fruit> expected;
    };
    const Row rows[] = {
        {"plum", Fruit::plum}, {"apple", Fruit::apple}, {"pear", Fruit::pear},
        {"Plum", std::nullopt}, {"plum ", std::nullopt}, {"", std::nullopt}, {"cherry", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(caseWithRawValue(row.text, fruitRows), row.expected);
        // A list of bare cases carries no texts, so this form depends on rawValue for Fruit.
        EXPECT_EQ(caseWithRawValue(row.text, {Fruit::apple, Fruit::pear, Fruit::plum}), row.expected);
    }
    EXPECT_EQ(caseWithRawValue("plum", fruitNames), std::nullopt);
    EXPECT_EQ(caseWithRawValue("pear", fruitNames), Fruit::pear);
}

TEST(CaseTable, DefinesTheRawValuesOfAnEnumeration)
{
    for (const FruitRow& row : fruitRows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.value), row.raw);
        EXPECT_EQ(fromRawValue(row.raw, Tag<Fruit>{}), row.value);
    }
    EXPECT_EQ(fromRawValue("cherry", Tag<Fruit>{}), std::nullopt);
}

} // namespace
} // namespace vantrel::coding::test
