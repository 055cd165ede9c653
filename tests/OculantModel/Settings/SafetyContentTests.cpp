/*
 * Checks the battery-floor picker's eight titles and that a value not among them, 35, has no
 * index. It also checks that the ignore-on-AC switch becomes enabled once a floor of 20 is set,
 * even though the AC flag itself stays false.
 */
#include "OculantModel/AppSettings.h"
#include "OculantModel/Settings/SafetyContent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace oculant;

TEST(SafetyContent, PickerItems) {
    EXPECT_EQ(pickerTitles(SafetyContent::batteryFloorItems()),
              (std::vector<std::string>{"Off", "10%", "15%", "20%", "25%", "30%", "40%", "50%"}));
    EXPECT_EQ(pickerIndex(SafetyContent::batteryFloorItems(), 35), std::nullopt);

    AppSettings settings;
    settings.batteryFloorIgnoresAC = false;
    EXPECT_FALSE(SafetyContent::ignoreOnACEnabled(settings));
    settings.batteryFloor = 20;
    EXPECT_TRUE(SafetyContent::ignoreOnACEnabled(settings));
}
