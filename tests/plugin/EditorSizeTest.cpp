/*
 * Checks the editor-size helpers against a table: storedSizeFor accepts or rejects a requested
 * width and height and yields the size to keep, while store writes that size into two atomics and
 * reports whether either of them moved.
 */
#include "plugin/EditorSize.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::editorsize::Size;

TEST (EditorSize, StoredSizeFollowsTheDesignAspectWithinLimits)
{
    struct Case
    {
        int width, height;
        bool accepted;
        Size stored;
    };
    // Every expected size is 1125x650 scaled by the mean of the two ratios, capped at 1.2. For
    // example, 900x650 gives (0.8 + 1.0) / 2 = 0.9, so 1012.5x585. Widths under 900 or heights
    // under 520 are rejected.
    const Case cases[] = {
        { 1125, 650, true, { 1125, 650 } },
        { 900, 520, true, { 900, 520 } },
        { 900, 650, true, { 1012, 585 } }, // 1012.5 rounds to even
        { 2000, 1000, true, { 1350, 780 } },
        { 1000, 600, true, { 1019, 589 } },
        { 900, 519, false, {} },
        { 899, 700, false, {} },
        { 0, 0, false, {} },
        { -1200, 700, false, {} },
        { 4000, 520, true, { 1350, 780 } }, // the scale stops at 1.2
        { 1350, 650, true, { 1238, 715 } }, // 1237.5 rounds up to even
    };
    for (const auto& c : cases)
    {
        const auto stored = tarnwick::editorsize::storedSizeFor (c.width, c.height);
        ASSERT_EQ (stored.has_value(), c.accepted) << c.width << "x" << c.height;
        if (c.accepted)
        {
            EXPECT_EQ (stored->width, c.stored.width) << c.width << "x" << c.height;
            EXPECT_EQ (stored->height, c.stored.height) << c.width << "x" << c.height;
        }
    }
}

TEST (EditorSize, StoreReportsWhetherTheStoredSizeMoved)
{
    std::atomic<int> width { 1125 }, height { 650 };
    // A rejected size leaves both atomics as they were and counts as no move.
    EXPECT_FALSE (tarnwick::editorsize::store (width, height, 899, 700));
    EXPECT_EQ (width.load(), 1125);
    EXPECT_FALSE (tarnwick::editorsize::store (width, height, 1125, 650));
    EXPECT_TRUE (tarnwick::editorsize::store (width, height, 900, 650));
    EXPECT_EQ (width.load(), 1012);
    EXPECT_EQ (height.load(), 585);
    EXPECT_FALSE (tarnwick::editorsize::store (width, height, 900, 650));
}
} // namespace
