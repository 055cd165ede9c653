/*
 * Drives one download watch. `start` subscribes to folder events, and each event or tick calls
 * `requestRefresh`, which allows one scan at a time with at most one more queued. `handle`
 * compares each scan with the last one: a change moves the quiet deadline, and the watch finishes
 * once an unchanged scan lands after the deadline or the items are gone. Every callback holds the
 * monitor weakly and carries the generation it started under.
 */
#include "OculantServices/Downloads/DownloadMonitor.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Downloads/NativeDownloadEvents.h"
#include "OculantServices/Downloads/NativeDownloadScanner.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/FailureText.h"

#include <cmath>

namespace oculant {

namespace {

constexpr const char* quietRangeText = "Choose an inactivity interval from 5 seconds to 1 hour.";
constexpr const char* unwatchableText = "Couldn't watch this download. Choose a local file or folder you can read.";
constexpr const char* noPartialsText = "No partial downloads were found in that folder.";
constexpr const char* endedPrefix = "Download watch ended: ";

std::string describeScanFailure(const std::exception_ptr& failure) {
    return failureText(failure, "Unknown error.");
}

} // namespace

std::shared_ptr<DownloadMonitor> DownloadMonitor::create(DownloadTarget target, double quietSeconds,
                                                         DownloadRead read, DownloadSubscribe subscribe,
                                                         std::function<double()> clock, Finished finished) {
    return std::shared_ptr<DownloadMonitor>(new DownloadMonitor(std::move(target), quietSeconds, std::move(read),
                                                                std::move(subscribe), std::move(clock),
                                                                std::move(finished)));
}

std::shared_ptr<DownloadMonitor> DownloadMonitor::createNative(DownloadTarget target, double quietSeconds,
                                                               Executor& executor, const Clock& clock,
                                                               Finished finished) {
    return create(std::move(target), quietSeconds, NativeDownloadScanner::readInBackground(executor),
                  NativeDownloadEvents::subscriber(executor), [&clock] { return clock.uptime(); },
                  std::move(finished));
}

DownloadMonitor::DownloadMonitor(DownloadTarget target, double quietSeconds, DownloadRead read,
                                 DownloadSubscribe subscribe, std::function<double()> clock, Finished finished)
    : m_target(std::move(target)), m_quietSeconds(quietSeconds), m_read(std::move(read)),
      m_subscribe(std::move(subscribe)), m_clock(std::move(clock)), m_finished(std::move(finished)) {}

DownloadMonitor::~DownloadMonitor() { stop(); }

void DownloadMonitor::start() {
    if (m_active)
        return;
    // The finite check rejects NaN and infinities, and it runs before subscribing, so an invalid
    // period leaves nothing to undo.
    if (!std::isfinite(m_quietSeconds) || m_quietSeconds < minimumQuietSeconds || m_quietSeconds > maximumQuietSeconds)
        throw InputError(quietRangeText);
    m_active = true;
    std::weak_ptr<DownloadMonitor> weak = weak_from_this();
    auto cancellation = m_subscribe(m_target.watchedFolder(), [weak] {
        if (auto monitor = weak.lock())
            monitor->requestRefresh();
    });
    // A folder that can't be watched undoes the activation before throwing.
    if (!cancellation) {
        m_active = false;
        throw InputError(unwatchableText);
    }
    m_cancelSubscription = std::move(*cancellation);
    requestRefresh();
}

void DownloadMonitor::requestRefresh() {
    if (!m_active)
        return;
    // While a scan runs, further requests collapse into one flag, so a burst of events costs only
    // one extra scan.
    if (m_readTask) {
        m_needsRefresh = true;
        return;
    }
    const std::uint64_t generation = m_generation;
    std::weak_ptr<DownloadMonitor> weak = weak_from_this();
    m_readTask = m_read(m_target, [weak, generation](DownloadReadOutcome outcome) {
        if (auto monitor = weak.lock())
            monitor->handle(generation, std::move(outcome));
    });
}

void DownloadMonitor::handle(std::uint64_t generation, DownloadReadOutcome outcome) {
    // An outcome from a cancelled scan, or from before a stop, is dropped here.
    if (!m_active || m_generation != generation)
        return;
    m_readTask = nullptr;

    // A failed scan always ends the watch: quietly when a file target that was seen has vanished,
    // otherwise with the failure text after the ended prefix.
    if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
        // A file target that had been seen and is now gone was moved to its final name.
        if (m_snapshot && m_target.mode == DownloadTarget::Mode::file && NativeDownloadScanner::isMissing(*failure))
            finish(std::nullopt);
        else
            finish(endedPrefix + describeScanFailure(*failure));
        return;
    }

    auto& scanned = std::get<DownloadSnapshot>(outcome);
    if (!scanned.files.empty()) {
        // An unchanged scan finishes the watch only when the deadline has passed and no newer
        // request is queued; otherwise the watch keeps waiting.
        if (m_snapshot && *m_snapshot == scanned) {
            if (!m_needsRefresh && m_quietDeadline && *m_quietDeadline <= m_clock()) {
                finish(std::nullopt);
                return;
            }
        } else {
            m_snapshot = std::move(scanned);
            // Any change restarts the quiet period from now. For example, a 30 s period and a
            // change seen at uptime 100 give a deadline of 130.
            m_quietDeadline = m_clock() + m_quietSeconds;
        }
    } else if (!m_needsRefresh) {
        // If no partial items are found, a watch that saw some before counts as finished, and one
        // that never saw any ends with the no-partials text. With a request queued, the empty
        // result waits for that rescan instead.
        const bool seenBefore = m_snapshot.has_value();
        finish(seenBefore ? std::nullopt : std::optional<std::string>(noPartialsText));
        return;
    }

    // The queued request is served only after this outcome was recorded, so the rescan compares
    // against the newest snapshot.
    if (m_needsRefresh) {
        m_needsRefresh = false;
        requestRefresh();
    }
    if (scanFinished)
        scanFinished();
}

void DownloadMonitor::refreshIfQuiet() {
    // Skipped while a scan runs, since that scan's outcome will judge the deadline itself.
    if (m_active && m_quietDeadline && *m_quietDeadline <= m_clock() && !m_readTask)
        requestRefresh();
}

void DownloadMonitor::finish(std::optional<std::string> message) {
    // `finished` may let go of this monitor: keep it, and the callback, alive until it returns.
    auto self = shared_from_this();
    // Stopping first cancels the scan and the subscription and bumps the generation, so nothing
    // reports again while `finished` runs.
    stop();
    auto finished = m_finished;
    if (finished)
        finished(std::move(message));
}

void DownloadMonitor::stop() {
    m_active = false;
    // The new generation invalidates completions already queued for the cancelled scan.
    ++m_generation;
    if (auto cancel = std::exchange(m_readTask, nullptr))
        cancel();
    m_needsRefresh = false;
    if (auto cancel = std::exchange(m_cancelSubscription, nullptr))
        cancel();
}

} // namespace oculant
