/*
 * Turns the model into the Overview page's rows and decides when they must be read again. fill()
 * writes the status row, a resume row while automation is paused, one row per hold and the
 * closed-lid line. It then records a Basis: the engine revision, the closed-lid state, the read
 * time and the next countdown change. readsTheSame() checks that Basis against the model so a page
 * can skip a refill, and perform() maps a row's Action back onto the model's hold operations.
 */
#include "OculantModel/Settings/OverviewContent.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantModel/StatusText.h"

#include <initializer_list>
#include <string_view>

namespace oculant {

namespace {

constexpr const char* pausedDetail = "Automation is paused. Manual awake holds still work.";
constexpr const char* runningDetail = "Agents and scripts can request awake holds.";
constexpr const char* armedLine = "Closed-lid is armed. Your Mac will keep working with its lid shut.";
constexpr const char* setUpLine = "Set up closed-lid permission in Closed Lid, then enable it for an awake reason.";

// Makes `text` the pieces one after the other, writing only when it differs (most rows read
// the same from one second to the next).
void assignJoined(std::string& text, std::initializer_list<std::string_view> pieces) {
    // `at` walks through `text` piece by piece. A match means `text` holds the whole piece there,
    // so `at` never passes its end.
    std::size_t at = 0;
    bool same = true;
    for (const std::string_view piece : pieces) {
        if (text.compare(at, piece.size(), piece) != 0) {
            same = false;
            break;
        }
        at += piece.size();
    }
    // A matching prefix is not enough: text "ab" against pieces {"a"} matches but leaves `at` at 1
    // of 2, so the text is rewritten.
    if (same && at == text.size())
        return;
    text.clear();
    for (const std::string_view piece : pieces)
        text += piece;
}

} // namespace

OverviewContent OverviewContent::make(const AppModel& model) {
    OverviewContent content;
    fill(model, content);
    return content;
}

void OverviewContent::fill(const AppModel& model, OverviewContent& content) {
    const auto& holds = model.engine().holds();
    const bool paused = model.engine().automationPaused();

    // Resizing keeps row 0's strings; going from 2 rows to 1 drops the resume row once automation
    // resumes.
    content.rightNow.resize(paused ? 2 : 1);
    Row& status = content.rightNow[0];
    status.title = model.status().statusText();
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

    // One `now` serves both the countdowns and the Basis, so the texts and readAt describe the
    // same moment.
    const Date now = model.now();
    const Basis basis{model.engine().revision(), model.closedLid().controller().active(), now,
                      changesAt(model, now)};

    // Shrinking drops the rows of ended holds. The remaining rows are overwritten in place,
    // whichever hold they showed before.
    content.reasons.resize(holds.size());
    for (std::size_t index = 0; index < holds.size(); ++index) {
        const Hold& hold = holds[index];
        Row& row = content.reasons[index];
        assignJoined(row.title, {inertText(hold.label)});
        if (hold.expiry) {
            assignJoined(row.detail, {rawValue(hold.source), " \u00B7 ",
                                      StatusPresentation::remaining(*hold.expiry, now), " left"});
        } else {
            assignJoined(row.detail, {rawValue(hold.source), " \u00B7 ", "Indefinite"});
        }
        row.buttonTitle = "Stop";
        row.prominent = false;
        row.action = Action::stopHold;
        row.holdID = hold.id;
    }

    // Taken from the Basis rather than from the controller again, so the line matches what
    // readsTheSame compares.
    content.closedLidLine = basis.closedLidActive ? armedLine : setUpLine;
    content.basis = basis;
}

std::optional<Date> OverviewContent::changesAt(const AppModel& model, Date after) {
    // The status line counts down to the latest expiry, which is one of the rows'.
    std::optional<Date> earliest;
    // A hold without an expiry never changes its text. With no timed hold the result is none, and
    // then only an engine change or the clock going back makes the page stale.
    for (const Hold& hold : model.engine().holds()) {
        if (!hold.expiry)
            continue;
        const auto change = remainingTextChangesAt(*hold.expiry, after);
        // Keeps the earliest: changes due at 10:00:30 and 10:01:00 give 10:00:30.
        if (change && (!earliest || *change < *earliest))
            earliest = change;
    }
    return earliest;
}

bool OverviewContent::readsTheSame(const AppModel& model) const {
    if (!basis || basis->engineRevision != model.engine().revision() ||
        basis->closedLidActive != model.closedLid().controller().active())
        return false;
    const Date now = model.now();
    // now >= readAt catches a clock set back. Read at 10:00:00 with changesAt 10:00:30, the page
    // reads the same at 10:00:29 but not at 10:00:30.
    return now >= basis->readAt && (!basis->changesAt || now < *basis->changesAt);
}

void OverviewContent::perform(AppModel& model, const Row& row) {
    switch (row.action) {
    case Action::toggle:
        model.holds().toggle();
        break;
    case Action::resumeAutomation:
        model.holds().resumeAutomation();
        break;
    case Action::stopHold:
        // A stopHold row without an id does nothing.
        if (row.holdID)
            model.holds().stop(*row.holdID);
        break;
    }
}

} // namespace oculant
