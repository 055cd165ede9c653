#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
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

    // What the content was read from besides the clock, and how long the clock leaves it as it
    // is: the same engine revision and closed-lid state at a moment in [readAt, changesAt) read
    // the same content.
    struct Basis {
        std::uint64_t engineRevision = 0;
        bool closedLidActive = false;
        Date readAt;
        std::optional<Date> changesAt; // none: only the clock's going back changes it
    };
    std::optional<Basis> basis;

    static OverviewContent make(const AppModel& model);
    // make() into `content`, reusing its rows' storage: a page that follows the clock every
    // second allocates nothing while the texts stay the same length.
    static void fill(const AppModel& model, OverviewContent& content);
    // True when fill(model, *this) would change nothing: a page following the clock then reads
    // no hold while every countdown stays the same.
    bool readsTheSame(const AppModel& model) const;
    // The first moment after `after` at which the page, with the holds as they are, reads
    // otherwise than at `after` (a countdown's next unit); none while only the holds can change
    // it.
    static std::optional<Date> changesAt(const AppModel& model, Date after);
    // What a row's button does.
    static void perform(AppModel& model, const Row& row);
};

} // namespace oculant
