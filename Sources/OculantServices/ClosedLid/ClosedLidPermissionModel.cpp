/*
 * Keeps the application's view of the closed-lid permission: its state, the last failure, a busy
 * flag and the crash-recovery record. Each slow step (reading the state, installing, removing,
 * restoring normal sleep) runs through the injected background runner with a stop token. Its value
 * is then posted back to the executor. Every pending result holds m_self only weakly, so a result
 * that arrives after the model is destroyed is dropped and its completion never runs. Changes run
 * one at a time: change and restoreNormalSleep set m_busy and clear it only just before calling
 * done. The static functions map a state or a recovery record to the sentences and button titles
 * shown to the user.
 */
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"

#include "OculantCore/ClosedLid/Permission/ClosedLidPermission.h"
#include "OculantCore/ClosedLid/Permission/OsascriptAdminRunner.h"
#include "OculantPlatform/Foundation/Executor.h"

namespace oculant {

// Wraps one shared permission in four callables, each of which keeps that permission alive.
ClosedLidPermissionModel::Permission
ClosedLidPermissionModel::Permission::of(std::shared_ptr<const ClosedLidPermission> permission) {
    return Permission{
        [permission] { return permission->state(); },
        [permission](std::stop_token stop) { return permission->install(std::move(stop)); },
        [permission](std::stop_token stop) { return permission->remove(std::move(stop)); },
        [permission](std::stop_token stop) { return permission->restoreNormalSleep(std::move(stop)); },
    };
}

// Uses the system seams under root and an osascript runner for administrator prompts.
ClosedLidPermissionModel::Permission ClosedLidPermissionModel::Permission::live(const SimulatedRoot& root) {
    return of(std::make_shared<const ClosedLidPermission>(ClosedLidPermission::Seams::live(root),
                                                          std::make_shared<OsascriptAdminRunner>(root)));
}

// m_self points at this model; its weak copies tell pending callbacks whether the model still
// exists.
ClosedLidPermissionModel::ClosedLidPermissionModel(Executor& executor, Permission permission,
                                                   ReadRecovery readRecovery, AcknowledgeRestore acknowledgeRestore,
                                                   PermissionReady permissionReady, BackgroundWork background)
    : m_executor(executor), m_permission(std::move(permission)), m_readRecovery(std::move(readRecovery)),
      m_acknowledgeRestore(std::move(acknowledgeRestore)), m_permissionReady(std::move(permissionReady)),
      m_background(std::move(background)), m_self(std::make_shared<ClosedLidPermissionModel*>(this)) {}

ClosedLidPermissionModel::~ClosedLidPermissionModel() {
    // Results still on their way find the model gone; the background threads are asked to stop
    // (an open administrator prompt ends) and joined when m_background goes.
    m_self.reset();
}

// The job runs on the background thread, and its value is moved into a task posted to the
// executor. Only handle touches the model, and it runs there.
template <typename Value>
void ClosedLidPermissionModel::inBackground(std::function<Value(std::stop_token)> job,
                                            std::function<void(Value)> handle) {
    std::weak_ptr<ClosedLidPermissionModel*> weak = m_self;
    Executor* executor = &m_executor;
    m_background([weak, executor, job = std::move(job), handle = std::move(handle)](std::stop_token stop) {
        Value value = job(std::move(stop));
        executor->post([weak, handle, value = std::move(value)] {
            // If the model is gone, the value is dropped and handle never runs, so the caller's
            // completion is never called.
            if (weak.lock())
                handle(value);
        });
    });
}

// Stores the record and calls then only while the model lives; a record arriving after destruction
// is ignored.
void ClosedLidPermissionModel::readRecovery(std::function<void()> then) {
    std::weak_ptr<ClosedLidPermissionModel*> weak = m_self;
    m_readRecovery([this, weak, then = std::move(then)](Recovery recovery) {
        if (!weak.lock())
            return;
        m_recovery = std::move(recovery);
        then();
    });
}

void ClosedLidPermissionModel::refresh(std::function<void()> done) {
    // The permission's state is read in the background, then the recovery record.
    inBackground<ClosedLidPermissionState>([state = m_permission.state](std::stop_token) { return state(); },
                                           [this, done = std::move(done)](ClosedLidPermissionState state) {
                                               // done runs only after the recovery record has also
                                               // been read, so a caller sees both values updated
                                               // together.
                                               m_state = state;
                                               readRecovery(done);
                                           });
}

void ClosedLidPermissionModel::install(std::function<void(Result)> done) {
    change(m_permission.install, true, std::move(done));
}

void ClosedLidPermissionModel::remove(std::function<void(Result)> done) {
    change(m_permission.remove, false, std::move(done));
}

void ClosedLidPermissionModel::change(const Operation& operation, bool settingUp, std::function<void(Result)> done) {
    // 1. One change at a time.
    if (m_busy)
        return done(Result::failed);
    // 2. A change starts with no failure from before.
    m_busy = true;
    m_lastError.reset();
    // 3. The operation runs in the background; its outcome decides the result.
    inBackground<ClosedLidPermissionOutcome>(operation, [this, settingUp, done = std::move(done)](
                                                            ClosedLidPermissionOutcome outcome) {
        // m_busy is cleared before done runs, so done may start another change straight away.
        auto finish = [this, done](Result result) {
            m_busy = false;
            done(result);
        };
        switch (outcome.kind) {
        case ClosedLidPermissionOutcome::Kind::completed: {
            // Done: a set-up that left the permission usable first lets the service that waited
            // for it try again; then the recovery record is read again, so that it tells how that
            // try went (a start-up restore it completed reads as reverted).
            m_state = outcome.state;
            // Only a set-up whose resulting state isUsable accepts, and only when a ready hook was
            // given, triggers the retry. A remove never does.
            const bool ready = settingUp && isUsable(outcome.state) && m_permissionReady;
            // Checks the model again, because m_permissionReady may call this later; m_busy stays
            // set until then.
            auto readAndFinish = [this, weak = std::weak_ptr<ClosedLidPermissionModel*>(m_self), finish] {
                if (weak.lock())
                    readRecovery([finish] { finish(Result::done); });
            };
            if (!ready)
                return readAndFinish();
            // The hook receives readAndFinish as its continuation, and the change finishes only
            // when the hook calls it.
            m_permissionReady(readAndFinish);
            return;
        }
        case ClosedLidPermissionOutcome::Kind::failed:
            // Failed: the state and the failure are kept.
            m_state = outcome.state;
            m_lastError = outcome.message;
            readRecovery([finish] { finish(Result::failed); });
            return;
        // The outcome's state is not used here. refresh reads the state and then the record again
        // before finishing.
        case ClosedLidPermissionOutcome::Kind::cancelled:
            // The person dismissed the prompt: no failure.
            refresh([finish] { finish(Result::cancelled); });
            return;
        }
    });
}

void ClosedLidPermissionModel::restoreNormalSleep(std::function<void(Result)> done) {
    // 1. One change at a time.
    if (m_busy)
        return done(Result::failed);
    // 2. A change starts with no failure from before.
    m_busy = true;
    m_lastError.reset();
    // 3. The script runs in the background.
    inBackground<PrivilegedScriptOutcome>(m_permission.restoreNormalSleep, [this, done = std::move(done)](
                                                                              PrivilegedScriptOutcome outcome) {
        // A cancelled or failed script finishes at once, without reading the state or the record
        // again.
        switch (outcome.kind) {
        case PrivilegedScriptOutcome::Kind::cancelled:
            // The person dismissed the prompt: no failure.
            m_busy = false;
            return done(Result::cancelled);
        case PrivilegedScriptOutcome::Kind::failed:
            m_lastError = outcome.message;
            m_busy = false;
            return done(Result::failed);
        case PrivilegedScriptOutcome::Kind::succeeded: break;
        }
        // 4. Normal sleep counts as restored once the system confirms it; the state is read again.
        std::weak_ptr<ClosedLidPermissionModel*> weak = m_self;
        // A script that succeeded still ends as failed, with the unconfirmedRestore text, if the
        // system does not confirm the restore.
        m_acknowledgeRestore([this, weak, done](bool confirmed) {
            if (!weak.lock())
                return;
            if (!confirmed)
                m_lastError = std::string(unconfirmedRestore);
            // m_busy stays set through both the confirmation and this refresh, so no other change
            // can start in between.
            refresh([this, done, confirmed] {
                m_busy = false;
                done(confirmed ? Result::done : Result::failed);
            });
        });
    });
}

// A missing state means the check has not finished. The final return gives an empty view for a
// value outside the enumeration.
std::string_view ClosedLidPermissionModel::title(const std::optional<ClosedLidPermissionState>& state) {
    if (!state)
        return "Checking closed-lid permission";
    switch (*state) {
    case ClosedLidPermissionState::notInstalled: return "Closed-lid permission isn't set up";
    case ClosedLidPermissionState::needsRepair: return "Closed-lid permission needs repair";
    case ClosedLidPermissionState::blocked: return "macOS isn't honoring the permission";
    case ClosedLidPermissionState::ready: return "Closed-lid permission is set up";
    case ClosedLidPermissionState::notAdmin: return "Closed-lid needs an administrator account";
    case ClosedLidPermissionState::allowedByOtherRule: return "Another app's sudo rule allows closed-lid";
    }
    return {};
}

std::string_view ClosedLidPermissionModel::summary(const std::optional<ClosedLidPermissionState>& state) {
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

std::string_view ClosedLidPermissionModel::detail(const std::optional<ClosedLidPermissionState>& state) {
    if (!state)
        return "One moment.";
    switch (*state) {
    case ClosedLidPermissionState::notInstalled:
        return "Set up closed-lid permission to keep working with the lid closed. You'll enter your password once. "
               "Regular awake holds work without it.";
    case ClosedLidPermissionState::needsRepair:
        return "The permission file isn't what Oculant wrote. Repair it, or remove it.";
    case ClosedLidPermissionState::blocked:
        return "The permission file is in place, but sudo isn't honoring the rule. Repair it, or check that "
               "/etc/sudoers includes /etc/sudoers.d.";
    case ClosedLidPermissionState::ready:
        return "Oculant can turn sleep off for closed-lid holds. Regular awake holds never need it.";
    case ClosedLidPermissionState::notAdmin:
        return "Closed-lid permission only works for administrators. Switch to an administrator account to use it.";
    case ClosedLidPermissionState::allowedByOtherRule:
        return "Another app's sudo rule already allows this, so closed-lid works now. Set Up adds Oculant's own rule "
               "so it doesn't depend on that app.";
    }
    return {};
}

// No set-up button while the state is unknown, ready or notAdmin; for example, blocked offers
// Repair.
std::optional<std::string_view> ClosedLidPermissionModel::setUpTitle(const std::optional<ClosedLidPermissionState>& state) {
    if (!state)
        return std::nullopt;
    switch (*state) {
    case ClosedLidPermissionState::notInstalled:
    case ClosedLidPermissionState::allowedByOtherRule: return "Set Up";
    case ClosedLidPermissionState::needsRepair:
    case ClosedLidPermissionState::blocked: return "Repair";
    case ClosedLidPermissionState::ready:
    case ClosedLidPermissionState::notAdmin: return std::nullopt;
    }
    return std::nullopt;
}

// An unknown state compares unequal to every value, so nothing can be removed before the first
// check. notInstalled, notAdmin and allowedByOtherRule also give false.
bool ClosedLidPermissionModel::canRemove(const std::optional<ClosedLidPermissionState>& state) {
    return state == ClosedLidPermissionState::needsRepair || state == ClosedLidPermissionState::blocked ||
           state == ClosedLidPermissionState::ready;
}

// Only a foreign sleep change and a failed restore get a heading; every other kind shows none.
std::optional<std::string> ClosedLidPermissionModel::recoveryTitle(const Recovery& recovery) {
    if (recovery.kind == Recovery::Kind::foreignSleepDisabled)
        return "Another app has turned off sleep";
    if (recovery.kind == Recovery::Kind::failed)
        return "Oculant couldn't restore normal sleep";
    return std::nullopt;
}

std::optional<std::string> ClosedLidPermissionModel::recoveryDetail(const Recovery& recovery) {
    if (recovery.kind == Recovery::Kind::foreignSleepDisabled)
        return "Oculant left it alone because it didn't start it.";
    if (recovery.kind == Recovery::Kind::failed)
        return recovery.text;
    return std::nullopt;
}

// Offered only after a failed restore; sleep turned off by another app is left alone.
bool ClosedLidPermissionModel::canRestoreNormalSleep(const Recovery& recovery) {
    return recovery.kind == Recovery::Kind::failed;
}

} // namespace oculant
