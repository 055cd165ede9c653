#include "OculantModel/Settings/OverviewContent.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/ClosedLid/ClosedLidControlling.h"

namespace oculant {

namespace {

constexpr const char* pausedDetail = "Automation is paused. Manual awake holds still work.";
constexpr const char* runningDetail = "Agents and scripts can request awake holds.";
constexpr const char* armedLine = "Closed-lid is armed. Your Mac will keep working with its lid shut.";
constexpr const char* setUpLine = "Set up closed-lid permission in Closed Lid, then enable it for an awake reason.";

} // namespace

OverviewContent OverviewContent::make(const AppModel& model) {
    OverviewContent content;
    const auto& holds = model.engine().holds();
    const bool paused = model.engine().automationPaused();

    content.rightNow.push_back({.title = model.statusText(),
                                .detail = paused ? pausedDetail : runningDetail,
                                .buttonTitle = holds.empty() ? "Keep Awake" : "Stop",
                                .prominent = true,
                                .action = Action::toggle,
                                .holdID = std::nullopt});
    if (paused)
        content.rightNow.push_back({.title = "Automation paused",
                                    .detail = "This stays paused across relaunch and reboot.",
                                    .buttonTitle = "Resume automation",
                                    .action = Action::resumeAutomation,
                                    .holdID = std::nullopt});

    content.reasons.reserve(holds.size());
    for (const Hold& hold : holds) {
        std::string detail(rawValue(hold.source));
        detail += " \u00B7 ";
        if (hold.expiry) {
            detail += AppModel::remaining(*hold.expiry, model.now());
            detail += " left";
        } else {
            detail += "Indefinite";
        }
        content.reasons.push_back({.title = hold.label,
                                   .detail = std::move(detail),
                                   .buttonTitle = "Stop",
                                   .action = Action::stopHold,
                                   .holdID = hold.id});
    }

    content.closedLidLine = model.closedLid().active() ? armedLine : setUpLine;
    return content;
}

void OverviewContent::perform(AppModel& model, const Row& row) {
    switch (row.action) {
    case Action::toggle:
        model.toggle();
        break;
    case Action::resumeAutomation:
        model.resumeAutomation();
        break;
    case Action::stopHold:
        if (row.holdID)
            model.stop(*row.holdID);
        break;
    }
}

} // namespace oculant
