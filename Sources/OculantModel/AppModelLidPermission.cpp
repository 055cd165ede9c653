#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantModel/ClosedLid/ClosedLidControlling.h"
#include "OculantModel/ClosedLid/ClosedLidPermissionManaging.h"

namespace oculant {

namespace {

std::string stateText(const std::optional<ClosedLidPermissionState>& state) {
    if (!state)
        return "Closed-lid permission hasn't been checked.";
    switch (*state) {
    case ClosedLidPermissionState::notInstalled: return "Closed-lid permission isn't set up.";
    case ClosedLidPermissionState::needsRepair: return "Closed-lid permission needs repair.";
    case ClosedLidPermissionState::blocked: return "Closed-lid permission is in place, but macOS isn't honoring it.";
    case ClosedLidPermissionState::ready: return "Closed-lid permission is set up.";
    case ClosedLidPermissionState::notAdmin: return "Closed-lid needs an administrator account.";
    case ClosedLidPermissionState::allowedByOtherRule: return "Closed-lid works through another app's sudo rule.";
    }
    return {};
}

std::string compose(const std::string& main, const std::optional<std::string>& note) {
    return note ? main + " " + *note : main;
}

} // namespace

void AppModel::controlLidPermission(ControlAction action, std::optional<std::string> note,
                                    std::function<void(ControlResponse)> completion) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Every reply carries the state as it is when the reply is built.
    auto reply = [weak, note, completion](bool ok, std::optional<std::string> code, const std::string& main) {
        auto model = weak.lock();
        ControlResponse response;
        response.ok = ok;
        response.code = std::move(code);
        response.message = compose(main, note);
        if (model) {
            response.snapshot = model->m_engine->snapshot();
            response.helper = model->m_closedLid->state();
            if (const auto& state = model->m_closedLidPermission->state())
                response.lidPermission = std::string(word(*state));
        }
        completion(std::move(response));
    };

    if (m_closedLidPermission->busy() && action != ControlAction::lidPermissionStatus) {
        reply(false, std::string(ControlReplyCode::unavailable), "Closed-lid permission setup is still running.");
        return;
    }

    auto finish = [weak, reply](ClosedLidPermissionManaging::Result result, std::string doneText) {
        auto model = weak.lock();
        switch (result) {
        case ClosedLidPermissionManaging::Result::done: reply(true, std::nullopt, doneText); return;
        case ClosedLidPermissionManaging::Result::cancelled:
            reply(true, std::string(ControlReplyCode::cancelled), "Cancelled. Nothing changed.");
            return;
        case ClosedLidPermissionManaging::Result::failed: {
            std::string text = stateText(model ? model->m_closedLidPermission->state() : std::nullopt);
            if (model && model->m_closedLidPermission->lastError())
                text = *model->m_closedLidPermission->lastError();
            else if (model && model->m_message)
                text = *model->m_message;
            reply(false, std::string(ControlReplyCode::permissionFailure), text);
            return;
        }
        }
    };

    if (action == ControlAction::lidPermissionInstall) {
        if (!allowNewWork(false)) {
            finish(ClosedLidPermissionManaging::Result::failed, {});
            return;
        }
        m_closedLidPermission->install([weak, finish](ClosedLidPermissionManaging::Result result) {
            auto model = weak.lock();
            finish(result, stateText(model ? model->m_closedLidPermission->state() : std::nullopt));
        });
        return;
    }
    if (action == ControlAction::lidPermissionRemove) {
        if (!allowNewWork(true)) {
            finish(ClosedLidPermissionManaging::Result::failed, {});
            return;
        }
        m_closedLidPermission->remove([finish](ClosedLidPermissionManaging::Result result) {
            finish(result, "Closed-lid is off and the permission has been removed.");
        });
        return;
    }
    m_closedLidPermission->refresh([weak, reply] {
        auto model = weak.lock();
        reply(true, std::nullopt, stateText(model ? model->m_closedLidPermission->state() : std::nullopt));
    });
}

} // namespace oculant
