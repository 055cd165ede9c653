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
    fill(model, content);
    return content;
}

void OverviewContent::fill(const AppModel& model, OverviewContent& content) {
    const auto& holds = model.engine().holds();
    const bool paused = model.engine().automationPaused();

    content.rightNow.resize(paused ? 2 : 1);
    Row& status = content.rightNow[0];
    status.title = model.statusText();
    status.detail = paused ? pausedDetail : runningDetail;
    status.buttonTitle = holds.empty() ? "Keep Awake" : "Stop";
    status.prominent = true;
    status.action = Action::toggle;
    status.holdID = std::nullopt;
    if (paused) {
        Row& resume = content.rightNow[1];
        resume.title = "Automation paused";
        resume.detail = "This stays paused across relaunch and reboot.";
        resume.buttonTitle = "Resume automation";
        resume.prominent = false;
        resume.action = Action::resumeAutomation;
        resume.holdID = std::nullopt;
    }

    content.reasons.resize(holds.size());
    for (std::size_t index = 0; index < holds.size(); ++index) {
        const Hold& hold = holds[index];
        Row& row = content.reasons[index];
        row.title = hold.label;
        row.detail = rawValue(hold.source);
        row.detail += " \u00B7 ";
        if (hold.expiry) {
            row.detail += AppModel::remaining(*hold.expiry, model.now());
            row.detail += " left";
        } else {
            row.detail += "Indefinite";
        }
        row.buttonTitle = "Stop";
        row.prominent = false;
        row.action = Action::stopHold;
        row.holdID = hold.id;
    }

    content.closedLidLine = model.closedLid().active() ? armedLine : setUpLine;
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
