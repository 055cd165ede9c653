/*
 * Checks that UnavailableDriveAlive ignores configure without calling grantRefreshed, and reports
 * stopped only after stop is called.
 */
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/DriveAlive/UnavailableDriveAlive.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(UnavailableDriveAlive, ConfiguringDoesNothingAndStopIsKept) {
    UnavailableDriveAlive driveAlive;
    int grants = 0;
    driveAlive.grantRefreshed = [&](const std::string&, const std::vector<unsigned char>&) { ++grants; };
    driveAlive.configure(DriveAliveSettings{}, true, false);
    EXPECT_EQ(grants, 0);
    EXPECT_FALSE(driveAlive.stopped());
    driveAlive.stop();
    EXPECT_TRUE(driveAlive.stopped());
}
