#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/ControlRouter.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantModel/ModelText.h"

#include <algorithm>

namespace oculant {

namespace {

// Actions that read state, end holds, remove things or prepare a package stay available in
// settings recovery.
bool servedInSettingsRecovery(ControlAction action) {
    switch (action) {
    case ControlAction::start:
    case ControlAction::lease:
    case ControlAction::runner:
    case ControlAction::renew:
    case ControlAction::toggle:
    case ControlAction::helperSetup:
    case ControlAction::lidPermissionInstall: return false;
    default: return true;
    }
}

bool startsHolds(ControlAction action) {
    return action == ControlAction::start || action == ControlAction::lease || action == ControlAction::runner ||
           action == ControlAction::toggle;
}

} // namespace

ControlResponse AppModel::refusal(const std::string& message, const std::string& code) const {
    ControlResponse response;
    response.ok = false;
    response.message = message;
    response.code = code;
    return response;
}

void AppModel::control(const ControlRequest& request, ControlOrigin origin,
                       std::function<void(ControlResponse)> completion) {
    if (m_stopped || m_preparingToQuit) {
        completion(refusal(std::string(ModelText::quitting), std::string(ControlReplyCode::unavailable)));
        return;
    }
    const auto action = request.action;
    if (m_updater->blocksNewWork() && action != ControlAction::status && action != ControlAction::release &&
        action != ControlAction::stopAll) {
        completion(refusal("Oculant is installing an update.", std::string(ControlReplyCode::unavailable)));
        return;
    }
    if (m_settingsRecoveryIssue && !servedInSettingsRecovery(action)) {
        ControlResponse response;
        response.ok = false;
        response.snapshot = m_engine->snapshot();
        response.message = attention();
        response.code = std::string(ControlReplyCode::settingsRecovery);
        completion(response);
        return;
    }
    if (isHoldAction(action)) {
        holdBranch(request, origin, std::move(completion));
        return;
    }
    if (action == ControlAction::prepareUpdate || action == ControlAction::prepareUninstall) {
        controlPackage(request, std::move(completion));
        return;
    }
    // The lid-permission actions; the older helper aliases carry a deprecation note.
    const std::optional<std::string> note =
        std::string("oculant helper is deprecated. Use oculant lid-permission.");
    switch (action) {
    case ControlAction::helperStatus: controlLidPermission(ControlAction::lidPermissionStatus, note, completion); return;
    case ControlAction::helperSetup: controlLidPermission(ControlAction::lidPermissionInstall, note, completion); return;
    case ControlAction::helperRemove: controlLidPermission(ControlAction::lidPermissionRemove, note, completion); return;
    default: controlLidPermission(action, std::nullopt, std::move(completion)); return;
    }
}

void AppModel::holdBranch(const ControlRequest& request, ControlOrigin origin,
                          std::function<void(ControlResponse)> completion) {
    if (request.closedLid && !startsHolds(request.action)) {
        completion(refusal("Renewals can't enable closed-lid. Start a new hold or use the menu.",
                           std::string(ControlReplyCode::invalidRequest)));
        return;
    }

    m_engine->updatePower(m_readPower(), m_clock.now());
    engineChanged();
    // What a change that cannot be saved goes back to: the holds as the power reading left them.
    WakeEngine before = *m_engine;

    ControlRequest routed = request;
    routed.closedLid = false;
    routed.lowPowerOverride = request.lowPowerOverride || m_preferences.overrideLowPower;
    ControlResponse response = ControlRouter::handle(routed, *m_engine, m_clock.now(), origin);
    engineChanged();

    // A start, renewal or toggle on that cannot be saved is undone and fails; a release, a stop
    // or `status` answers from the holds in memory, which the next save that can writes.
    if (!commitChange(std::move(before))) {
        response.ok = false;
        response.message = m_message;
        response.code = std::string(ControlReplyCode::systemFailure);
        // An undone start leaves no hold for the id to name.
        const auto& holds = m_engine->holds();
        if (response.id && std::none_of(holds.begin(), holds.end(),
                                        [&](const Hold& hold) { return hold.id == *response.id; }))
            response.id.reset();
    }

    // The reply is finished with the state as it is once every follow-up has answered.
    std::weak_ptr<AppModel> weak = weak_from_this();
    const ControlAction action = request.action;
    auto finish = [weak, action, completion](ControlResponse reply) {
        auto model = weak.lock();
        if (!model) {
            completion(std::move(reply));
            return;
        }
        reply.snapshot = model->m_engine->snapshot();
        reply.helper = model->m_closedLid->state();
        if (action == ControlAction::status) {
            reply.appPID = model->m_processID;
            if (reply.ok && model->m_settingsRecoveryIssue)
                reply.message = model->attention();
            else if (reply.ok)
                reply.message = model->closedLidLoss();
        }
        completion(std::move(reply));
    };

    const bool synchronizes =
        action == ControlAction::release || action == ControlAction::stopAll || action == ControlAction::toggle;
    // Closed lid in line with the holds after a request that may have ended the last of them.
    auto synchronize = [weak, synchronizes, finish](ControlResponse reply) {
        auto model = weak.lock();
        if (!model || !synchronizes || !reply.ok)
            return finish(std::move(reply));
        model->synchronizeClosedLid([reply = std::move(reply), finish](std::exception_ptr error) mutable {
            if (error) {
                reply.ok = false;
                reply.message = ClosedLidFailure(error).text();
                reply.code = std::string(ControlReplyCode::helperFailure);
            }
            finish(std::move(reply));
        });
    };

    if (response.ok && request.closedLid && response.id) {
        // Closed lid is turned on for the new hold; a hold whose closed lid cannot be turned on
        // must not run on without it. The controller answers on a later turn.
        const UUID id = *response.id;
        auto enabled = [weak, id, reply = response, finish, synchronize](std::exception_ptr error) mutable {
            auto model = weak.lock();
            if (!model || !error)
                return synchronize(std::move(reply));
            model->m_engine->stop(id, HoldEndReason::helperFailure, model->m_clock.now());
            model->engineChanged();
            model->commit(true, true);
            reply.ok = false;
            reply.id.reset();
            reply.message = ClosedLidFailure(error).text();
            reply.code = std::string(ControlReplyCode::helperFailure);
            model->synchronizeClosedLid([reply = std::move(reply), finish](std::exception_ptr) mutable {
                finish(std::move(reply));
            });
        };
        setClosedLid(id, true, false, false, std::move(enabled));
        return;
    }
    synchronize(std::move(response));
}

} // namespace oculant
