/*
 * Checks that NoUpdates never blocks new work and that start never calls the activity closure.
 */
#include "OculantServices/Updates/NoUpdates.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(NoUpdates, NeverBlocksNewWorkAndReadsNoActivity) {
    NoUpdates updates;
    int reads = 0;
    updates.activity = [&] {
        ++reads;
        return UpdateActivity::idle;
    };
    updates.start();
    EXPECT_FALSE(updates.blocksNewWork());
    EXPECT_EQ(reads, 0);
}
