/*
 * Checks that UnavailableUpdates, once started, never blocks new work and never calls the activity
 * closure it was given.
 */
#include "OculantServices/Updates/UnavailableUpdates.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(UnavailableUpdates, NeverBlocksNewWorkAndReadsNoActivity) {
    UnavailableUpdates updates;
    int reads = 0;
    updates.activity = [&] {
        ++reads;
        return UpdateActivity::idle;
    };
    updates.start();
    EXPECT_FALSE(updates.blocksNewWork());
    EXPECT_EQ(reads, 0);
}
