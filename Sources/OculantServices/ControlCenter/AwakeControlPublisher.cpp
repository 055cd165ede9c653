/*
 * Builds the Control Center record from the holds and the pause flag. It writes the record through
 * the store only when it differs from the last successful write, then calls the reload. `live`
 * decides whether a publisher exists at all.
 */
#include "OculantServices/ControlCenter/AwakeControlPublisher.h"

#include <exception>
#include <unistd.h>

namespace oculant {

AwakeControlPublisher::AwakeControlPublisher(AwakeControlStateStore store, std::int32_t appPID, Reload reload)
    : m_store(std::move(store)), m_appPID(appPID), m_reload(std::move(reload)) {}

std::unique_ptr<AwakeControlPublisher> AwakeControlPublisher::live(std::optional<std::string_view> bundleID,
                                                                   const MakeStore& makeStore, Reload reload) {
    // A missing or unknown bundle id, or no store factory, gives no publisher rather than an
    // error.
    if (!bundleID || (*bundleID != directBundleID && *bundleID != appStoreBundleID) || !makeStore)
        return nullptr;
    auto store = makeStore();
    if (!store)
        return nullptr;
    return std::make_unique<AwakeControlPublisher>(std::move(*store), static_cast<std::int32_t>(::getpid()),
                                                   std::move(reload));
}

AwakeControlPublisher::Reload AwakeControlPublisher::liveReload() {
    return [] {};
}

void AwakeControlPublisher::publish(const EngineSnapshot& snapshot) {
    publish(snapshot.holds, snapshot.automationPaused);
}

void AwakeControlPublisher::publish(const std::vector<Hold>& holds, bool automationPaused) {
    const AwakeControlState record(holds, automationPaused, m_appPID);
    // A record equal to the last successful write skips both the write and the reload.
    if (m_lastPublished == record)
        return;
    try {
        m_store.write(record);
    } catch (const std::exception& error) {
        // Only the first failure in a row is logged. `m_lastPublished` is left unchanged, so the
        // next call with the same record tries the write again.
        if (!m_reportedFailure) {
            m_log.error("Couldn't publish Control Center state: {}", error.what());
            m_reportedFailure = true;
        }
        return;
    }
    m_lastPublished = record;
    // A success re-arms the log for the next failure.
    m_reportedFailure = false;
    if (m_reload)
        m_reload();
}

} // namespace oculant
