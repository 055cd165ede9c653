/*
 * Ties a download watch to a wake hold. startDownload opens a manual hold labelled with the
 * target's last path component and asks a maker for a monitor whose callback reports the end
 * through downloadFinished. It keeps that monitor in m_downloads under the hold's id. m_downloads
 * and the engine's holds are kept in step: downloadFinished ends both, forgetEndedDownloads drops
 * monitors whose hold is gone, and stopDownloads empties the map. A failure after the hold has
 * started stops that hold again and rethrows.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"
#include "OculantServices/Downloads/DownloadHolds.h"
#include "OculantServices/Downloads/DownloadMonitor.h"
#include "OculantServices/Downloads/DownloadTargetRecord.h"
#include "OculantPlatform/Foundation/Clock.h"

namespace oculant {

UUID AppModel::startDownload(const DownloadTarget& target, double quietSeconds,
                             const DownloadMonitorMaker& makeMonitor) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or("Oculant is unavailable."));
    // Power is read first, so the new hold is judged against the current power state.
    m_engine->updatePower(m_readPower(), m_clock.now());

    UUID id;
    try {
        id = m_engine
                 ->start({.source = HoldSource::manual,
                          .label = std::string(DownloadHolds::labelPrefix) + target.lastPathComponent(),
                          .duration = std::nullopt,
                          .displayAwake = !m_preferences.allowDisplaySleep,
                          .lowPowerOverride = m_preferences.overrideLowPower},
                         m_clock.now())
                 .id;
    } catch (const WakeError& error) {
        // The refusal's text becomes the model message and is saved before the WakeError goes on
        // to the caller.
        engineChanged();
        setMessage(std::string(error.description()));
        commit(true, true);
        throw;
    }
    engineChanged();

    // Collects whichever later step fails (the maker, the save or monitor->start), so a single
    // teardown path below ends the hold and rethrows it.
    std::exception_ptr failure;
    std::shared_ptr<DownloadMonitor> monitor;
    try {
        // The callback keeps only a weak reference, so a report arriving after the model is gone
        // does nothing.
        std::weak_ptr<AppModel> weak = weak_from_this();
        monitor = makeMonitor(target, quietSeconds, [weak, id](std::optional<std::string> message) {
            if (auto model = weak.lock())
                model->downloadFinished(id, std::move(message));
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (monitor) {
        // The monitor is entered before the save and start; each failure below removes it again
        // and stops it before the hold is ended.
        m_downloads[id] = monitor;
        setMessage(std::nullopt);
        if (commit(true, true)) {
            try {
                monitor->start();
                return id;
            } catch (...) {
                failure = std::current_exception();
            }
        } else {
            // A failed commit throws nothing, so an exception is built from the model message.
            failure = std::make_exception_ptr(InputError(m_message.value_or("Couldn't keep the Mac awake.")));
        }
        m_downloads.erase(id);
        monitor->stop();
    }
    // Only failures reach this point: the hold that was just started ends with conditionEnded and
    // is saved before the failure is rethrown.
    m_engine->stop(id, HoldEndReason::conditionEnded, m_clock.now());
    engineChanged();
    commit(true, true);
    std::rethrow_exception(failure);
}

UUID AppModel::startDownload(const DownloadTargetRecord& record, double quietSeconds,
                             const SecurityScopedBookmarks& bookmarks) {
    // Resolving the record yields the target and an access grant, which the maker stores in the
    // monitor's scopeAccess so it lasts as long as the watch.
    DownloadTargetRecord::Resolved resolved = record.resolve(bookmarks);
    return startDownload(resolved.target, quietSeconds,
                         [this, access = resolved.access](const DownloadTarget& target, double quiet,
                                                          std::function<void(std::optional<std::string>)> finished) {
                             auto monitor = DownloadMonitor::createNative(target, quiet, m_executor, m_clock,
                                                                          std::move(finished));
                             monitor->scopeAccess = access;
                             return monitor;
                         });
}

// An entry can already be gone through stopDownloads, forgetEndedDownloads or a failed start; a
// late report then changes nothing.
void AppModel::downloadFinished(UUID id, std::optional<std::string> message) {
    const auto entry = m_downloads.find(id);
    if (entry == m_downloads.end())
        return; // the watch is already gone
    const std::shared_ptr<DownloadMonitor> monitor = entry->second;
    // The entry is removed before stop, so a second report during or after stop finds nothing and
    // the hold is ended only once.
    m_downloads.erase(entry);
    monitor->stop();
    m_engine->stop(id, HoldEndReason::conditionEnded, m_clock.now());
    engineChanged();
    // A message from the monitor replaces the model message; without one, the current message
    // stays.
    if (message)
        setMessage(std::move(message));
    commit(true, true);
}

// Drops monitors whose hold the engine no longer lists. Example: m_downloads holds A and B, the
// engine holds only A; B is erased and stopped, and A stays.
void AppModel::forgetEndedDownloads() {
    if (m_downloads.empty())
        return;
    std::set<UUID> live;
    for (const auto& hold : m_engine->holds())
        live.insert(hold.id);
    for (auto entry = m_downloads.begin(); entry != m_downloads.end();) {
        if (live.contains(entry->first)) {
            ++entry;
            continue;
        }
        const std::shared_ptr<DownloadMonitor> monitor = entry->second;
        // erase hands back the next iterator, which keeps the walk valid while entries are
        // removed.
        entry = m_downloads.erase(entry);
        monitor->stop();
    }
}

void AppModel::refreshDownloads() {
    // Over a copy, so that nothing a monitor does can disturb the walk.
    const auto monitors = m_downloads;
    for (const auto& [id, monitor] : monitors)
        monitor->refreshIfQuiet();
}

void AppModel::stopDownloads() {
    // exchange empties m_downloads before any stop runs, so a report made during stop finds no
    // entry.
    const auto monitors = std::exchange(m_downloads, {});
    for (const auto& [id, monitor] : monitors)
        monitor->stop();
}

} // namespace oculant
