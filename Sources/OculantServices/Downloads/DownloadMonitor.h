#pragma once

#include "OculantServices/Bookmarks/BookmarkAccess.h"
#include "OculantServices/Downloads/DownloadWatching.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

class Clock;
class Executor;

// Watches one download until it is over: file events and the model's tick rescan the partial
// items; the download is over when a scan finds them unchanged once the quiet period has passed
// since the last change, or when they are gone. Main thread only; made with `create`, since the
// callbacks it hands out hold it weakly.
class DownloadMonitor : public std::enable_shared_from_this<DownloadMonitor> {
public:
    // Called once when the watch ends by itself, with the text to show (none for a download
    // that finished).
    using Finished = std::function<void(std::optional<std::string>)>;

    static constexpr double minimumQuietSeconds = 5;
    static constexpr double maximumQuietSeconds = 3600;

    static std::shared_ptr<DownloadMonitor> create(DownloadTarget target, double quietSeconds, DownloadRead read,
                                                   DownloadSubscribe subscribe, std::function<double()> clock,
                                                   Finished finished);
    // With the platform's scanner and file events on `executor`, and `clock`'s uptime.
    static std::shared_ptr<DownloadMonitor> createNative(DownloadTarget target, double quietSeconds,
                                                         Executor& executor, const Clock& clock, Finished finished);
    ~DownloadMonitor();

    DownloadMonitor(const DownloadMonitor&) = delete;
    DownloadMonitor& operator=(const DownloadMonitor&) = delete;

    // Validates the quiet period, subscribes and runs the first scan. Throws InputError; the
    // monitor then stays inactive. Does nothing when already active.
    void start();
    // Ends watching without calling `finished`; a scan under way is cancelled and its outcome
    // dropped.
    void stop();
    // The tick's rescan: once the quiet deadline has passed and no scan runs.
    void refreshIfQuiet();
    // Starts a scan, or queues one more after the scan under way.
    void requestRefresh();

    const DownloadTarget& target() const { return m_target; }
    double quietSeconds() const { return m_quietSeconds; }
    bool active() const { return m_active; }
    bool reading() const { return static_cast<bool>(m_readTask); }
    bool needsRefresh() const { return m_needsRefresh; }
    std::uint64_t generation() const { return m_generation; }
    const std::optional<DownloadSnapshot>& snapshot() const { return m_snapshot; }
    std::optional<double> quietDeadline() const { return m_quietDeadline; }

    // Kept for the monitor's lifetime: the access to a remembered target.
    std::shared_ptr<BookmarkAccess> scopeAccess;
    // Called after a scan whose outcome did not end the watch (the quiet deadline may have
    // moved), so that the tick's rescan can be timed again.
    std::function<void()> scanFinished;

private:
    DownloadMonitor(DownloadTarget target, double quietSeconds, DownloadRead read, DownloadSubscribe subscribe,
                    std::function<double()> clock, Finished finished);

    void handle(std::uint64_t generation, DownloadReadOutcome outcome);
    void finish(std::optional<std::string> message);

    DownloadTarget m_target;
    double m_quietSeconds;
    DownloadRead m_read;
    DownloadSubscribe m_subscribe;
    std::function<double()> m_clock;
    Finished m_finished;
    std::function<void()> m_cancelSubscription;
    std::function<void()> m_readTask; // cancels the scan under way
    std::optional<DownloadSnapshot> m_snapshot; // never an empty one
    std::optional<double> m_quietDeadline;
    bool m_needsRefresh = false;
    std::uint64_t m_generation = 0;
    bool m_active = false;
};

} // namespace oculant
