#pragma once

#include "OculantCore/Holds/PowerState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace oculant {

class ChangeNoticeSource;
class SimulatedFactEvents;

// The power reading the application takes for every request and tick. While both power facts
// come from the simulated Mac's files (power-source.json and low-power-mode.json), the reading
// is kept until inotify says either file, the facts folder or the root changed; every read
// first takes the waiting notices, so a change made before a read is always seen by it. A
// reading that involves the Linux sources is never kept (a battery's charge may change without
// a uevent), and neither is one taken while the watches are not all in place.
//
// The application hands the notices to its event loop instead (`loopNotices`): reads then take
// none, and the loop marks the kept reading stale when the watch's descriptor becomes readable,
// so a read costs no system call while nothing changed.
class CachedPowerReading {
  public:
    // `read` takes the reading itself (SystemPower::read); `root` is the simulated Mac, if any.
    CachedPowerReading(std::function<PowerState()> read, std::optional<std::filesystem::path> root);
    ~CachedPowerReading();
    CachedPowerReading(const CachedPowerReading&) = delete;
    CachedPowerReading& operator=(const CachedPowerReading&) = delete;

    PowerState read();

    // The notices for `reading`'s owner's event loop: while the source lives, reads take no
    // notices, and its `drain()`, called when its descriptor is readable, takes them and marks
    // the kept reading stale. Destroying it gives the notices back to reads. None without a
    // simulated Mac or without inotify.
    static std::unique_ptr<ChangeNoticeSource> loopNotices(std::shared_ptr<CachedPowerReading> reading);

  private:
    class LoopNotices;
    bool simulatedOnly() const;
    bool takeNotices(); // with the mutex held

    std::function<PowerState()> m_read;
    std::optional<std::filesystem::path> m_root;
    std::unique_ptr<SimulatedFactEvents> m_events;
    std::mutex m_mutex;
    std::optional<PowerState> m_kept;
    bool m_loopNotices = false; // the loop takes the notices, reads do not
};

} // namespace oculant
