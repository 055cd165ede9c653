#pragma once

#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionOutcome.h"
#include "OculantCore/ClosedLid/Permission/PrivilegedScriptOutcome.h"
#include "OculantServices/ClosedLid/BackgroundWork.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace oculant {

class ClosedLidPermission;
class Executor;

// The application's view of the closed-lid sudo rule and of crash recovery: the last known
// permission state, the three administrator operations (set up or repair, remove, restore normal
// sleep) one at a time, the last failure's text, and the texts the Closed Lid settings show.
// Lives on the main thread; the permission's blocking calls run on background threads.
class ClosedLidPermissionModel final : public ClosedLidPermissionManaging {
public:
    using Recovery = ClosedLidSessionGuard::Recovery;

    // The permission's operations; each is called on a background thread.
    struct Permission {
        std::function<ClosedLidPermissionState()> state;
        std::function<ClosedLidPermissionOutcome(std::stop_token)> install;
        std::function<ClosedLidPermissionOutcome(std::stop_token)> remove;
        std::function<PrivilegedScriptOutcome(std::stop_token)> restoreNormalSleep;

        static Permission of(std::shared_ptr<const ClosedLidPermission> permission);
        // The application's: the live seams and osascript with the 300-second prompt, in the
        // simulated Mac `root` when there is one.
        static Permission live(const SimulatedRoot& root);
    };
    // Each answers through its completion on the main thread.
    using ReadRecovery = std::function<void(std::function<void(Recovery)>)>;
    using AcknowledgeRestore = std::function<void(std::function<void(bool)>)>;
    // Called after a set-up that left closed lid usable, before the set-up is reported: lets a
    // closed-lid service that waits for its permission try again at once.
    using PermissionReady = std::function<void(std::function<void()>)>;

    static constexpr std::string_view unconfirmedRestore = "macOS hasn't confirmed normal sleep yet. Try again.";

    ClosedLidPermissionModel(Executor& executor, Permission permission, ReadRecovery readRecovery,
                             AcknowledgeRestore acknowledgeRestore, PermissionReady permissionReady = {},
                             BackgroundWork background = backgroundThreads());
    ~ClosedLidPermissionModel() override;

    const std::optional<ClosedLidPermissionState>& state() const override { return m_state; }
    bool busy() const override { return m_busy; }
    const std::optional<std::string>& lastError() const override { return m_lastError; }
    const Recovery& recovery() const override { return m_recovery; }

    void refresh(std::function<void()> done) override;
    void install(std::function<void(Result)> done) override;
    void remove(std::function<void(Result)> done) override;
    void restoreNormalSleep(std::function<void(Result)> done) override;

    // Texts by permission state (absent: not checked yet).
    static std::string_view title(const std::optional<ClosedLidPermissionState>& state);
    static std::string_view summary(const std::optional<ClosedLidPermissionState>& state);
    static std::string_view detail(const std::optional<ClosedLidPermissionState>& state);
    static std::optional<std::string_view> setUpTitle(const std::optional<ClosedLidPermissionState>& state);
    static bool canRemove(const std::optional<ClosedLidPermissionState>& state);
    // Texts by recovery state.
    static std::optional<std::string> recoveryTitle(const Recovery& recovery);
    static std::optional<std::string> recoveryDetail(const Recovery& recovery);
    static bool canRestoreNormalSleep(const Recovery& recovery);

private:
    using Operation = std::function<ClosedLidPermissionOutcome(std::stop_token)>;
    void change(const Operation& operation, bool settingUp, std::function<void(Result)> done);
    void readRecovery(std::function<void()> then);
    // Runs `job` in the background and its result's handler here, unless this model is gone.
    template <typename Value>
    void inBackground(std::function<Value(std::stop_token)> job, std::function<void(Value)> handle);

    Executor& m_executor;
    Permission m_permission;
    ReadRecovery m_readRecovery;
    AcknowledgeRestore m_acknowledgeRestore;
    PermissionReady m_permissionReady;
    BackgroundWork m_background;
    std::shared_ptr<ClosedLidPermissionModel*> m_self;

    std::optional<ClosedLidPermissionState> m_state;
    bool m_busy = false;
    std::optional<std::string> m_lastError;
    Recovery m_recovery;
};

} // namespace oculant
