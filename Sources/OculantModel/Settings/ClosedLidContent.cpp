/*
 * Builds the Closed Lid page's plain values from the model in one pass. make reads the permission
 * model, the closed-lid controller, the helper-migration record, the stored settings and the
 * engine's holds, and gives each row to its own helper. Nothing is cached, so each call reflects
 * the model at that moment. The picker lists merge fixed values with the stored one, so the
 * current setting always appears among the choices.
 */
#include "OculantModel/Settings/ClosedLidContent.h"

#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"

#include <algorithm>

namespace oculant {

namespace {

using Kind = ClosedLidSessionGuard::Recovery::Kind;

// The controller's last failure still applies: closed lid has not settled off with normal sleep
// confirmed since, or the status line still tells it. Once neither, the failure is over.
bool controllerFailureStands(const AppModel& model) {
    const auto& controller = model.closedLid().controller();
    const auto& error = controller.lastError();
    // With no stored failure there is nothing to keep showing.
    if (!error)
        return false;
    const auto& state = controller.state();
    // Settled off needs every listed condition at once. The readbacks are compared with false, so
    // an absent reading keeps the failure standing.
    const bool settledOff = state && state->phase == HelperPhase::off && !state->leaseID &&
                            state->readback.effectiveDisabled == false && state->readback.storedDisabled == false &&
                            !controller.hasLease() && !controller.busy() && !controller.pendingEnable();
    // Even once settled off, the failure stands while the model's message is still that same text,
    // so the detail agrees with the status line.
    return !settledOff || model.message() == error;
}

ClosedLidContent::Status statusOf(const AppModel& model) {
    const auto& permission = model.closedLid().permission();
    const auto& controller = model.closedLid().controller();
    ClosedLidContent::Status status;
    status.title = controller.active() ? std::string(ClosedLidContent::armedTitle)
                                       : std::string(ClosedLidPermissionModel::title(permission.state()));
    // Detail priority: a permission error first, then a standing controller failure, then the
    // controller's own message, and only then the permission state's default detail.
    if (permission.lastError())
        status.detail = *permission.lastError();
    else if (controllerFailureStands(model))
        status.detail = *controller.lastError();
    else if (controller.state() && controller.state()->message)
        status.detail = *controller.state()->message;
    else
        status.detail = std::string(ClosedLidPermissionModel::detail(permission.state()));
    if (const auto setUp = ClosedLidPermissionModel::setUpTitle(permission.state()))
        status.setUpTitle = std::string(*setUp);
    status.canRemove = ClosedLidPermissionModel::canRemove(permission.state());
    return status;
}

std::optional<ClosedLidContent::Recovery> recoveryOf(const AppModel& model) {
    const auto& recovery = model.closedLid().permission().recovery();
    // Only these two recovery kinds get a row; any other kind yields none.
    if (recovery.kind != Kind::foreignSleepDisabled && recovery.kind != Kind::failed)
        return std::nullopt;
    // A missing title or detail becomes an empty string, so the row still shows with whatever text
    // exists.
    return ClosedLidContent::Recovery{ClosedLidPermissionModel::recoveryTitle(recovery).value_or(""),
                                      ClosedLidPermissionModel::recoveryDetail(recovery).value_or(""),
                                      ClosedLidPermissionModel::canRestoreNormalSleep(recovery)};
}

std::optional<ClosedLidContent::OlderHelper> olderHelperOf(const AppModel& model) {
    const auto& record = model.closedLid().helperMigration().record();
    if (!record)
        return std::nullopt;
    // needsAttention picks the title. The restore button is offered only when the outcome is
    // needsRestore.
    return ClosedLidContent::OlderHelper{
        record->needsAttention() ? ClosedLidContent::helperAttentionTitle : ClosedLidContent::helperRemovedTitle,
        record->message, record->outcome == HelperMigrationRecord::Outcome::needsRestore};
}

std::optional<ClosedLidContent::Power> powerOf(const AppModel& model) {
    const auto& state = model.closedLid().controller().state();
    // Without controller state there is no power block at all.
    if (!state)
        return std::nullopt;
    ClosedLidContent::Power power;
    if (state->stopReason)
        power.stopReason = description(*state->stopReason);
    // An absent reading is not false.
    if (state->readback.effectiveDisabled == false && state->readback.storedDisabled == false)
        power.setting = "Off, confirmed";
    else if (state->enabled)
        power.setting = "On, confirmed";
    else
        power.setting = "Needs attention";
    const auto& lidClosed = state->environment.lidClosed;
    // lidClosed is optional: empty gives "Unavailable", true "Closed", false "Open".
    power.lid = !lidClosed ? "Unavailable" : *lidClosed ? "Closed" : "Open";
    return power;
}

} // namespace

ClosedLidContent ClosedLidContent::make(const AppModel& model) {
    ClosedLidContent content;
    // Either side being busy marks the page pending, so no second operation can start.
    content.pending = model.closedLid().permission().busy() || model.closedLid().controller().busy();
    content.status = statusOf(model);
    content.recovery = recoveryOf(model);
    content.olderHelper = olderHelperOf(model);
    content.power = powerOf(model);
    const auto& settings = model.settings();
    content.floorChoices = floorChoicesFor(settings.closedLidBatteryFloor);
    content.minutesChoices = minutesChoicesFor(settings.closedLidBatteryMinutes);
    content.batteryFloor = settings.closedLidBatteryFloor;
    content.batteryMinutes = settings.closedLidBatteryMinutes;
    content.acOnly = settings.closedLidACOnly;
    content.warningSound = settings.closedLidWarningSound;
    content.urlAutomation = settings.closedLidURLAutomation;
    // One row per hold in the engine's order. The label goes through inertText before display.
    for (const auto& hold : model.engine().holds())
        content.holds.push_back({hold.id, inertText(hold.label), hold.wantsClosedLid()});
    return content;
}

std::vector<int> ClosedLidContent::choices(std::vector<int> fixed, int current) {
    // Adding the stored value guarantees the picker can show it. For example, fixed {10,15,20}
    // with current 12 becomes {10,12,15,20}, while current 15 leaves the list unchanged.
    fixed.push_back(current);
    // Sorting first is required because std::unique only drops adjacent duplicates.
    std::sort(fixed.begin(), fixed.end());
    fixed.erase(std::unique(fixed.begin(), fixed.end()), fixed.end());
    return fixed;
}

std::vector<ClosedLidContent::Choice> ClosedLidContent::floorChoicesFor(int current) {
    std::vector<Choice> made;
    // Titles are the number with a percent sign, e.g. 25 gives "25%".
    for (const int value : choices({10, 15, 20, 25, 30, 40, 50, 75, 100}, current))
        made.push_back({value, std::to_string(value) + "%"});
    return made;
}

std::vector<ClosedLidContent::Choice> ClosedLidContent::minutesChoicesFor(int current) {
    std::vector<Choice> made;
    for (const int value : choices({1, 30, 60, 120, 240, 480, 720, 1440}, current))
        made.push_back({value, minutesText(value)});
    return made;
}

std::string ClosedLidContent::minutesText(int minutes) {
    // Values under 60 keep plain minutes with no singular form, e.g. 1 gives "1 minutes".
    if (minutes < 60)
        return std::to_string(minutes) + " minutes";
    // Hours and leftover minutes: 90 gives "1h 30m", and 1440 gives "24h 0m".
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

} // namespace oculant
