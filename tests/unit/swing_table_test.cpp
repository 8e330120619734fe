/*
 * Checks the table BuildSwingTable fills, by chosen entries, by its overall shape and under each
 * rounding mode.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <numeric>

#include "animation/swing_table.h"

namespace {

using animation::SwingValues;

SwingValues Built() {
    SwingValues table{};
    // An entry the builder skipped stays at -99 and fails the checks, where a leftover 0 could
    // pass for a value.
    table.fill(-99);
    animation::BuildSwingTable(table);
    return table;
}

TEST(SwingTable, TellingEntries) {
    const SwingValues table = Built();
    // 13 and 27 round up from 9.53 and 15.52: truncation would give 9 and 15.
    const struct { int k, value; } cases[] = {{0, 0},   {1, 1},   {13, 10}, {23, 14}, {26, 15},
                                              {27, 16}, {32, 16}, {37, 16}, {38, 15}, {63, 1}};
    for (const auto& c : cases) EXPECT_EQ(table[c.k], c.value) << "entry " << c.k;
}

TEST(SwingTable, ShapeOfTheHalfPeriod) {
    const SwingValues table = Built();
    EXPECT_EQ(std::accumulate(table.begin(), table.end(), 0), 654);
    // Starts at 1 because entry 0 would be mirrored by 64, past the end.
    for (int k = 1; k < 64; ++k) {
        EXPECT_EQ(table[k], table[64 - k]) << "symmetry at " << k;
        EXPECT_GE(table[k], 1) << "only entry 0 is 0, at " << k;
        EXPECT_LE(table[k], 16) << k;
    }
    for (int k = 27; k <= 37; ++k) EXPECT_EQ(table[k], 16) << k;
}

TEST(SwingTable, IndependentOfTheRoundingMode) {
    const SwingValues expected = Built();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const SwingValues table = Built();
        // The mode outlives the test, so it is restored before the comparison, whatever that
        // finds.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(table, expected) << "rounding mode " << mode;
    }
}

}  // namespace
