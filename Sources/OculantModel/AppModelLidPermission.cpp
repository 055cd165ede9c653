/*
 * Drives the closed-lid permission through its manager, both for settings and for control
 * requests. Each asynchronous step holds only a weak reference to the model. A callback that runs
 * after the model is gone leaves the model alone and still reports through any completion it was
 * given. controlLidPermission maps install, remove and any other action onto setup, removal and a
 * status refresh, and turns their results into control replies. Removal first clears closed-lid
 * requests and waits for closed lid to be synchronized off. The helper-approval notice appears
 * once, guarded by a marker file in the state directory.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantPlatform/Foundation/Files.h"

namespace oculant {

namespace {

// Accepts nullopt, which the callbacks pass when the model is gone.
std::string stateText(const std::optional<ClosedLidPermissionState>& state) {
    return std::string(ClosedLidPermissionModel::summary(state));
}

constexpr std::string_view noticeMarker = "helper-approval-notice-shown";
constexpr std::string_view noticeText = "Closed-lid mode now uses a one-time administrator approval instead of a "
                                        "helper. Set it up in Settings \u2192 Closed Lid.";

// The note follows the main text after one space: "Done." with note "Retry." gives "Done. Retry.".
std::string compose(const std::string& main, const std::optional<std::string>& note) {
    return note ? main + " " + *note : main;
}

constexpr const char* setUpFirst = "Set up closed-lid permission in Oculant first.";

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

    // A status request is answered even while setup runs; every other action is refused with
    // unavailable.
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
        // The failure text prefers the manager's lastError, then the model's status message, and
        // only then the state summary.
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
        setUpClosedLidPermission([weak, finish](ClosedLidPermissionManaging::Result result) {
            auto model = weak.lock();
            // The success text is the state summary as it stands when install finishes.
            finish(result, stateText(model ? model->m_closedLidPermission->state() : std::nullopt));
        });
        return;
    }
    if (action == ControlAction::lidPermissionRemove) {
        removeClosedLidPermission([finish](ClosedLidPermissionManaging::Result result) {
            finish(result, "Closed-lid is off and the permission has been removed.");
        });
        return;
    }
    // Every action other than install or remove is treated as a status request: refresh, then
    // reply with the summary.
    m_closedLidPermission->refresh([weak, reply] {
        auto model = weak.lock();
        reply(true, std::nullopt, stateText(model ? model->m_closedLidPermission->state() : std::nullopt));
    });
}

void AppModel::refreshClosedLidPermission() {
    // 1.
    if (m_closedLidPermission->busy())
        return;
    // 2.
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The refresh result is only announced; there is no completion to call.
    m_closedLidPermission->refresh([weak] {
        if (auto model = weak.lock())
            model->announceChange();
    });
}

// When allowNewWork refuses, done gets failed immediately and install is never started.
void AppModel::setUpClosedLidPermission(std::function<void(ClosedLidPermissionManaging::Result)> done) {
    // 1.
    if (!allowNewWork(false))
        return done(ClosedLidPermissionManaging::Result::failed);
    // 2.
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_closedLidPermission->install([weak, done = std::move(done)](ClosedLidPermissionManaging::Result result) {
        if (auto model = weak.lock()) {
            // 3. Nothing after a success, which clears the status line.
            model->setMessage(model->m_closedLidPermission->lastError());
            // 4.
            model->announceChange();
        }
        // done runs even when the model is gone.
        done(result);
    });
}

// Passes true to allowNewWork, so only stopped, quitting or updater states refuse removal.
void AppModel::removeClosedLidPermission(std::function<void(ClosedLidPermissionManaging::Result)> done) {
    // 1. Removal stays possible in settings recovery.
    if (!allowNewWork(true))
        return done(ClosedLidPermissionManaging::Result::failed);
    // 2.-4. No hold asks for closed lid any more.
    resetTriggerLidArming();
    // Requests are cleared and committed before synchronizing, so closed lid is taken off from a
    // state that no longer asks for it.
    m_engine->clearClosedLidRequests();
    engineChanged();
    commit(true, true);
    // 5. Closed lid is off, and waited for, before the rule that also turns sleep back on goes;
    // when that fails the rule stays.
    std::weak_ptr<AppModel> weak = weak_from_this();
    synchronizeClosedLid([weak, done = std::move(done)](std::exception_ptr error) {
        auto model = weak.lock();
        // A model that disappeared counts as failed, and the permission is not touched.
        if (!model)
            return done(ClosedLidPermissionManaging::Result::failed);
        if (error) {
            // A synchronization error ends removal with failed before the manager's remove is
            // called.
            model->setMessage(ClosedLidFailure(error).text());
            model->announceChange();
            return done(ClosedLidPermissionManaging::Result::failed);
        }
        // 6.
        model->m_closedLidPermission->remove([weak, done](ClosedLidPermissionManaging::Result result) {
            if (auto owner = weak.lock()) {
                // 7.
                owner->setMessage(owner->m_closedLidPermission->lastError());
                owner->announceChange();
            }
            done(result);
        });
    });
}

// done may be empty. The helper migration is told that sleep was restored only when the manager
// reports done.
void AppModel::restoreNormalSleep(std::function<void()> done) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    // 1.
    m_closedLidPermission->restoreNormalSleep([weak, done = std::move(done)](ClosedLidPermissionManaging::Result result) {
        if (auto model = weak.lock()) {
            // 2.
            if (result == ClosedLidPermissionManaging::Result::done)
                model->m_helperMigration->sleepRestored();
            // 3.
            model->setMessage(model->m_closedLidPermission->lastError());
            model->announceChange();
        }
        if (done)
            done();
    });
}

void AppModel::dismissHelperMigration() {
    m_helperMigration->dismiss();
    announceChange();
}

// Refreshes first so the check reads current state. A gone model yields CancellationError, a
// usable state yields no error, and anything else yields an InputError asking for setup.
void AppModel::requireClosedLidSetup(ClosedLidDone done) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_closedLidPermission->refresh([weak, done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return done(std::make_exception_ptr(CancellationError()));
        // Not checked counts as not set up.
        const auto& state = model->m_closedLidPermission->state();
        done(state && isUsable(*state) ? nullptr : std::make_exception_ptr(InputError(setUpFirst)));
    });
}

void AppModel::noteHelperApprovalNoLongerApplies() {
    // 1.
    const auto& state = m_closedLidPermission->state();
    // A usable permission means the notice is not needed at all.
    if (state && isUsable(*state))
        return;
    // 2.
    const auto marker = stateDirectory() / std::string(noticeMarker);
    std::error_code ignored;
    // With the error_code overload, a failed check returns false, so an unreadable marker counts
    // as absent and the notice shows.
    if (std::filesystem::exists(marker, ignored))
        return;
    // 3.
    setMessage(m_message ? *m_message + " " + std::string(noticeText) : std::string(noticeText));
    // 4. and 5. A failure only means the notice comes again at the next start.
    try {
        createDirectoryChain(stateDirectory());
        // The marker's content is empty; only its existence is tested.
        writeFileAtomically(marker, "");
    } catch (const std::exception&) {
    }
    // 6.
    announceChange();
}

} // namespace oculant
