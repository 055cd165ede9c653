#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant {

class AppModel;

// The Overview page as plain values, read afresh from the model at every change: what keeps
// the Mac awake right now, one row per hold, and the closed-lid line.
struct OverviewContent {
    enum class Action { toggle, resumeAutomation, stopHold };

    struct Row {
        std::string title;
        std::string detail;
        std::string buttonTitle;
        // The bordered prominent style (the top row's Keep Awake / Stop).
        bool prominent = false;
        Action action = Action::toggle;
        // The hold a stopHold row ends.
        std::optional<UUID> holdID;

        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr const char* rightNowEyebrow = "RIGHT NOW";
    static constexpr const char* reasonsEyebrow = "AWAKE REASONS";

    // The "RIGHT NOW" group: the status row, and the paused-automation row while paused.
    std::vector<Row> rightNow;
    // The "AWAKE REASONS" group, in the model's hold order; empty means no group.
    std::vector<Row> reasons;
    std::string closedLidLine;

    static OverviewContent make(const AppModel& model);
    // make() into `content`, reusing its rows' storage: a page that follows the clock every
    // second allocates nothing while the texts stay the same length.
    static void fill(const AppModel& model, OverviewContent& content);
    // What a row's button does.
    static void perform(AppModel& model, const Row& row);
};

} // namespace oculant
