/*
 * Builds the battery floor picker once, on first call, and every caller then shares it: "Off" at
 * 0, then fixed percentages.
 */
#include "OculantModel/Settings/SafetyContent.h"

#include <string>

namespace oculant::SafetyContent {

const PickerItems<int>& batteryFloorItems() {
    static const PickerItems<int> items = [] {
        PickerItems<int> made{{"Off", 0}};
        for (const int percent : {10, 15, 20, 25, 30, 40, 50})
            made.push_back({std::to_string(percent) + "%", percent});
        return made;
    }();
    return items;
}

} // namespace oculant::SafetyContent
