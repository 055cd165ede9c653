#pragma once

#include "OculantCore/Holds/PowerState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace oculant {

class SimulatedFactEvents;

// The power reading the application takes for every request and tick. While both power facts
// come from the simulated Mac's files (power-source.json and low-power-mode.json), the reading
// is kept until inotify says either file, the facts folder or the root changed; every read
// first takes the waiting notices, so a change made before a read is always seen by it. A
// reading that involves the Linux sources is never kept (a battery's charge may change without
// a uevent), and neither is one taken while the watches are not all in place.
class CachedPowerReading {
  public:
    // `read` takes the reading itself (SystemPower::read); `root` is the simulated Mac, if any.
    CachedPowerReading(std::function<PowerState()> read, std::optional<std::filesystem::path> root);
    ~CachedPowerReading();
    CachedPowerReading(const CachedPowerReading&) = delete;
    CachedPowerReading& operator=(const CachedPowerReading&) = delete;

    PowerState read();

  private:
    bool simulatedOnly() const;

    std::function<PowerState()> m_read;
    std::optional<std::filesystem::path> m_root;
    std::unique_ptr<SimulatedFactEvents> m_events;
    std::mutex m_mutex;
    std::optional<PowerState> m_kept;
};

} // namespace oculant
