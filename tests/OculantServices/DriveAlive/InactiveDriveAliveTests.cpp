/*
 * Checks that InactiveDriveAlive ignores configure without ever calling grantRefreshed, and that
 * stopped turns true only after stop.
 */
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/DriveAlive/InactiveDriveAlive.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(InactiveDriveAlive, ConfiguringDoesNothingAndStopIsKept) {
    InactiveDriveAlive driveAlive;
    int grants = 0;
    driveAlive.grantRefreshed = [&](const std::string&, const std::vector<unsigned char>&) { ++grants; };
    driveAlive.configure(DriveAliveSettings{}, true, false);
    EXPECT_EQ(grants, 0);
    EXPECT_FALSE(driveAlive.stopped());
    driveAlive.stop();
    EXPECT_TRUE(driveAlive.stopped());
}
