#pragma once

#include "OculantCore/ControlCenter/AwakeControlState.h"
#include "OculantCore/ControlCenter/AwakeControlStateStore.h"
#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantPlatform/Foundation/Log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace oculant {

// The application's writer of the Control Center state (awake.json): it turns the engine's
// snapshot into an AwakeControlState and writes it only when the record differs from the last
// one written, then asks for the control to be reloaded. It publishes only when called; the
// application delegate calls it after every model change, once after start-up and once after
// the model's shutdown. Main thread only; the write is synchronous (the record is tiny).
class AwakeControlPublisher {
public:
    using Reload = std::function<void()>;
    using MakeStore = std::function<std::optional<AwakeControlStateStore>()>;

    // The two application identifiers that publish.
    static constexpr std::string_view directBundleID = "com.tarnquill.oculant";
    static constexpr std::string_view appStoreBundleID = "com.tarnquill.oculant.appstore";

    AwakeControlPublisher(AwakeControlStateStore store, std::int32_t appPID, Reload reload);

    // A publisher over `makeStore()` with this process's id, only when `bundleID` is exactly one
    // of the two application identifiers and `makeStore` gives a store; otherwise nothing, and
    // nothing is ever published.
    static std::unique_ptr<AwakeControlPublisher> live(std::optional<std::string_view> bundleID,
                                                       const MakeStore& makeStore, Reload reload);
    // The reload the application passes: nothing to do here, since the control watches
    // awake.json itself (oculant-controls watch).
    static Reload liveReload();

    // Writes the snapshot's record unless it equals the last one written; reloads after a
    // successful write. A failed write is logged once per run of failures and retried at the
    // next call.
    void publish(const EngineSnapshot& snapshot);
    // The same for the engine's own holds (the application calls it at every change).
    void publish(const std::vector<Hold>& holds, bool automationPaused);

    const AwakeControlStateStore& store() const { return m_store; }
    const std::optional<AwakeControlState>& lastPublished() const { return m_lastPublished; }
    bool reportedFailure() const { return m_reportedFailure; }

private:
    AwakeControlStateStore m_store;
    std::int32_t m_appPID;
    Reload m_reload;
    std::optional<AwakeControlState> m_lastPublished;
    bool m_reportedFailure = false;
    Log m_log{"control"};
};

} // namespace oculant
