#include "OculantModel/Features/ControlFeature.h"

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/ControlRouter.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"
#include "OculantServices/Updates/AppUpdating.h"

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
    case ControlAction::lidPermissionInstall:
        return false;
    default:
        return true;
    }
}

bool startsHolds(ControlAction action) {
    return action == ControlAction::start || action == ControlAction::lease ||
           action == ControlAction::runner || action == ControlAction::toggle;
}

std::string stateText(const std::optional<ClosedLidPermissionState>& state) {
    return std::string(ClosedLidPermissionModel::summary(state));
}

std::string compose(const std::string& main, const std::optional<std::string>& note) {
    return note ? main + " " + *note : main;
}

} // namespace

ControlFeature::ControlFeature(ModelCore& core, ClosedLidFeature& closedLid, LifecycleFeature& lifecycle,
                               const StatusPresentation& status, const TriggersFeature& triggers,
                               const HistoryFeature& history, int processID)
    : m_core(core), m_closedLid(closedLid), m_lifecycle(lifecycle), m_status(status), m_triggers(triggers),
      m_history(history),
      m_processID(processID) {}

ControlResponse ControlFeature::refusal(const std::string& message, const std::string& code) const {
    ControlResponse response;
    response.ok = false;
    response.message = message;
    response.code = code;
    return response;
}

void ControlFeature::control(const ControlRequest& request, ControlOrigin origin,
                             std::function<void(ControlResponse)> completion) {
    if (m_core.stopped() || m_core.preparingToQuit()) {
        completion(refusal(std::string(ModelText::quitting), std::string(ControlReplyCode::unavailable)));
        return;
    }
    const auto action = request.action;
    if (m_core.updater().blocksNewWork() && action != ControlAction::status &&
        action != ControlAction::release && action != ControlAction::stopAll) {
        completion(refusal("Oculant is installing an update.", std::string(ControlReplyCode::unavailable)));
        return;
    }
    if (m_core.settingsRecoveryIssue() && !servedInSettingsRecovery(action)) {
        ControlResponse response;
        response.ok = false;
        response.snapshot = m_core.engine().snapshot();
        response.message = m_status.attention();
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
    case ControlAction::helperStatus:
        controlLidPermission(ControlAction::lidPermissionStatus, note, completion);
        return;
    case ControlAction::helperSetup:
        controlLidPermission(ControlAction::lidPermissionInstall, note, completion);
        return;
    case ControlAction::helperRemove:
        controlLidPermission(ControlAction::lidPermissionRemove, note, completion);
        return;
    default:
        controlLidPermission(action, std::nullopt, std::move(completion));
        return;
    }
}

void ControlFeature::holdBranch(const ControlRequest& request, ControlOrigin origin,
                                std::function<void(ControlResponse)> completion) {
    if (request.closedLid && !startsHolds(request.action)) {
        completion(refusal("Renewals can't enable closed-lid. Start a new hold or use the menu.",
                           std::string(ControlReplyCode::invalidRequest)));
        return;
    }

    // A request that changes nothing anyone sees (`status`, or a stop with no hold to stop) gives
    // no notice: views and the shell are not refreshed for it. A start, renewal or toggle on that
    // cannot be saved is undone and fails; a release or a stop that cannot be saved stands in
    // memory and fails, saying so, and is saved as soon as it can be.
    ControlRequest routed = request;
    routed.closedLid = false;
    routed.lowPowerOverride = request.lowPowerOverride || m_core.settings().overrideLowPower;
    ControlResponse response;
    const ChangeOutcome outcome = m_core.change(
        [&](WakeEngine& engine) {
            response = ControlRouter::handle(routed, engine, m_core.clock().now(), origin, m_core.user());
        },
        {.commit = {.quietSince = m_core.noticeCount()}});
    if (!outcome.ok()) {
        response.ok = false;
        response.message = outcome.failure;
        response.code = std::string(ControlReplyCode::systemFailure);
        // An undone start leaves no hold for the id to name.
        const auto& holds = m_core.engine().holds();
        if (response.id && std::none_of(holds.begin(), holds.end(),
                                        [&](const Hold& hold) { return hold.id == *response.id; }))
            response.id.reset();
    }

    // Closed lid follows: turned on for a new hold that asks for it, and brought in line with the
    // holds after a request that may have ended the last of them, also after a stop that stands
    // unsaved (its failure is the answer).
    const ControlAction action = request.action;
    const bool synchronizes = action == ControlAction::release || action == ControlAction::stopAll ||
                              action == ControlAction::toggle;
    const bool unsavedStop = !outcome.saved && !outcome.undone;
    ClosedLidFeature::HoldRequestFollowUp followUp;
    if (response.ok && request.closedLid && response.id)
        followUp.enableFor = *response.id;
    followUp.synchronize = synchronizes && (response.ok || unsavedStop);
    // The reply is finished with the state as it is once closed lid has answered.
    std::weak_ptr<ControlFeature> weak = m_core.weakRef(this);
    m_closedLid.followHoldRequest(std::move(response), followUp,
                                  [weak, action, completion = std::move(completion)](ControlResponse reply) {
                                      if (auto control = weak.lock())
                                          control->finishHoldReply(action, reply);
                                      completion(std::move(reply));
                                  });
}

void ControlFeature::finishHoldReply(ControlAction action, ControlResponse& reply) const {
    reply.snapshot = m_core.engine().snapshot();
    reply.helper = m_closedLid.controller().state();
    reply.sleepRestore = m_closedLid.sleepRestore();
    if (action != ControlAction::status)
        return;
    reply.appPID = m_processID;
    if (reply.ok && m_core.settingsRecoveryIssue())
        reply.message = m_status.attention();
    else if (reply.ok)
        reply.message = m_closedLid.loss();
    // A link refused since, while its refusal is the message.
    if (reply.ok && !reply.message && m_core.messageIsLinkRefusal() && m_core.message())
        reply.message = std::string(ModelText::linkRefused) + *m_core.message();
    // Automation paused since the start because the saved holds could not be read (or, in
    // settings recovery, were not) and where that file went, trigger files set aside at start,
    // trigger files kept unloaded (rules they hold are not valid), settings files changed
    // outside Oculant and kept before a save, what was set aside in the state folder and where
    // it went, saved labels cut where they were read, why sessions are not recorded and where
    // the history that could not be read went: each said once after whatever the reply says
    // already.
    for (const auto& note :
         {m_status.unreadableHoldsNote(), m_core.keptTriggerFiles(), m_triggers.loadFailure(),
          m_core.keptSettingsFiles(), m_core.stateFolderNote(), m_core.cutLabelsNote(), m_history.issue(),
          m_history.keptUnread()}) {
        if (!reply.ok || !note || (reply.message && reply.message->find(*note) != std::string::npos))
            continue;
        reply.message = reply.message ? *reply.message + " " + *note : *note;
    }
}

void ControlFeature::controlLidPermission(ControlAction action, std::optional<std::string> note,
                                          std::function<void(ControlResponse)> completion) {
    std::weak_ptr<ControlFeature> weak = m_core.weakRef(this);
    // Every reply carries the state as it is when the reply is built.
    auto reply = [weak, note, completion](bool ok, std::optional<std::string> code, const std::string& main) {
        auto control = weak.lock();
        ControlResponse response;
        response.ok = ok;
        response.code = std::move(code);
        response.message = compose(main, note);
        if (control) {
            response.snapshot = control->m_core.engine().snapshot();
            response.helper = control->m_closedLid.controller().state();
            if (const auto& state = control->m_closedLid.permission().state())
                response.lidPermission = std::string(word(*state));
        }
        completion(std::move(response));
    };

    if (m_closedLid.permission().busy() && action != ControlAction::lidPermissionStatus) {
        reply(false, std::string(ControlReplyCode::unavailable),
              "Closed-lid permission setup is still running.");
        return;
    }

    auto finish = [weak, reply](ClosedLidPermissionManaging::Result result, std::string doneText) {
        auto control = weak.lock();
        switch (result) {
        case ClosedLidPermissionManaging::Result::done:
            reply(true, std::nullopt, doneText);
            return;
        case ClosedLidPermissionManaging::Result::cancelled:
            reply(true, std::string(ControlReplyCode::cancelled), "Cancelled. Nothing changed.");
            return;
        case ClosedLidPermissionManaging::Result::failed: {
            std::string text = stateText(control ? control->m_closedLid.permission().state() : std::nullopt);
            if (control && control->m_closedLid.permission().lastError())
                text = *control->m_closedLid.permission().lastError();
            else if (control && control->m_core.message())
                text = *control->m_core.message();
            reply(false, std::string(ControlReplyCode::permissionFailure), text);
            return;
        }
        }
    };

    if (action == ControlAction::lidPermissionInstall) {
        m_closedLid.setUpPermission([weak, finish](ClosedLidPermissionManaging::Result result) {
            auto control = weak.lock();
            finish(result, stateText(control ? control->m_closedLid.permission().state() : std::nullopt));
        });
        return;
    }
    if (action == ControlAction::lidPermissionRemove) {
        m_closedLid.removePermission([finish](ClosedLidPermissionManaging::Result result) {
            finish(result, "Closed-lid is off and the permission has been removed.");
        });
        return;
    }
    m_closedLid.permission().refresh([weak, reply] {
        auto control = weak.lock();
        reply(true, std::nullopt,
              stateText(control ? control->m_closedLid.permission().state() : std::nullopt));
    });
}

void ControlFeature::controlPackage(const ControlRequest& request,
                                    std::function<void(ControlResponse)> completion) {
    const bool uninstall = request.action == ControlAction::prepareUninstall;
    std::weak_ptr<ControlFeature> weak = m_core.weakRef(this);
    m_lifecycle.prepareForPackage(uninstall ? PackageIntent::uninstall : PackageIntent::update,
                                  m_lifecycle.bundlePath(),
                                  uninstall && request.removeLidPermission, {}, {},
                                  [weak, completion = std::move(completion)](bool prepared) {
                                      ControlResponse response;
                                      response.ok = prepared;
                                      if (auto control = weak.lock()) {
                                          response.message = control->m_core.message();
                                          if (prepared)
                                              response.appPID = control->m_processID;
                                      }
                                      if (!prepared)
                                          response.code = std::string(ControlReplyCode::packageFailure);
                                      completion(std::move(response));
                                  });
}

} // namespace oculant
