#include "dns/SharedBytes.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantrel::dns {
namespace {

TEST(SharedBytes, SliceStaysInsideAndOutlivesTheWhole)
{
    struct Row
    {
        std::size_t offset, count;
        Bytes expected;
    };
    const Row rows[] = {
        { 0, 5, { 1, 2, 3, 4, 5 } },
        { 1, 3, { 2, 3, 4 } },
        { 3, 10, { 4, 5 } },
        { 4, 1, { 5 } },
        { 5, 1, {} },
        { 9, 2, {} },
        { 2, 0, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.offset << "+" << row.count);
        std::optional<SharedBytes> whole(SharedBytes { 1, 2, 3, 4, 5 });
        const SharedBytes part = whole->slice(row.offset, row.count);
        whole.reset();
        EXPECT_EQ(part, row.expected);
        EXPECT_EQ(part.empty(), row.expected.empty());
        // A slice of a slice counts from the slice.
        if (part.size() > 1) {
            EXPECT_EQ(part.slice(1, 1), Bytes { row.expected[1] });
        }
    }
}

} // namespace
} // namespace vantrel::dns
