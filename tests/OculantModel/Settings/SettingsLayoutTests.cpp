/*
 * Checks two settings layout rules: when a row's label and controls share one line, and how the
 * rows in a group are separated and stretched.
 */
#include "OculantModel/Settings/SettingsLayout.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::SettingsLayout;

TEST(SettingsLayout, RowsSitSideBySideOnlyWhileLabelAndControlsFit) {
    struct Case {
        int available;
        int controls;
        RowArrangement expected;
    };
    // The cases put the boundary at 234 points plus the controls' width. With 100 points of
    // controls, 334 available sits side by side and 333 stacks; with no controls, 234 fits but 233
    // does not.
    const Case cases[] = {
        {220 + 14 + 100, 100, RowArrangement::sideBySide}, // exactly fits
        {220 + 14 + 99, 100, RowArrangement::stacked},     // one point short
        {600, 100, RowArrangement::sideBySide},
        {234, 0, RowArrangement::sideBySide}, // no controls
        {233, 0, RowArrangement::stacked},
        {200, 300, RowArrangement::stacked},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowArrangement(c.available, c.controls), c.expected) << c.available << " for " << c.controls;
}

TEST(SettingsLayout, GroupRowsGetSeparatorsAfterTheFirstAndStretchWhenSeveral) {
    // An empty group has no rows, and a single row is neither separated nor stretched. With three
    // rows, every row stretches and each one after the first gets a separator.
    EXPECT_TRUE(groupRows(0).empty());
    EXPECT_EQ(groupRows(1), (std::vector<RowPlacement>{{.separatorAbove = false, .stretched = false}}));
    EXPECT_EQ(groupRows(3), (std::vector<RowPlacement>{{.separatorAbove = false, .stretched = true},
                                                       {.separatorAbove = true, .stretched = true},
                                                       {.separatorAbove = true, .stretched = true}}));
}
