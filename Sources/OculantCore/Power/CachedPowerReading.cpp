#include "OculantCore/Power/CachedPowerReading.h"

#include "OculantPlatform/Simulation/SimulatedFactEvents.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"

#include <system_error>

namespace oculant {

namespace fs = std::filesystem;

CachedPowerReading::CachedPowerReading(std::function<PowerState()> read, std::optional<fs::path> root)
    : m_read(std::move(read)), m_root(std::move(root)) {
    if (m_root)
        m_events = std::make_unique<SimulatedFactEvents>(
            *m_root, std::vector<std::string_view>{SimulatedPowerSource::group, SimulatedLowPowerMode::group});
}

CachedPowerReading::~CachedPowerReading() = default;

bool CachedPowerReading::simulatedOnly() const {
    for (const auto group : {SimulatedPowerSource::group, SimulatedLowPowerMode::group}) {
        std::error_code ec;
        if (fs::symlink_status(SimulatedFacts::file(*m_root, group), ec).type() == fs::file_type::not_found)
            return false;
    }
    return true;
}

bool CachedPowerReading::takeNotices() {
    if (!m_events->drain())
        return false;
    m_kept.reset();
    return true;
}

PowerState CachedPowerReading::read() {
    std::lock_guard lock(m_mutex);
    if (!m_events)
        return m_read();
    // Notices of changes made so far are waiting now; taking them first means a kept reading
    // is used only when nothing changed since it was taken. With the loop taking them, a change
    // counts from the loop's next look.
    if (!m_loopNotices)
        takeNotices();
    if (m_kept && m_events->watching())
        return *m_kept;
    // Taken before the files are read: a change while they are read leaves a notice behind.
    const bool keep = m_events->watching() && simulatedOnly();
    const PowerState power = m_read();
    if (keep)
        m_kept = power;
    else
        m_kept.reset();
    return power;
}

class CachedPowerReading::LoopNotices final : public ChangeNoticeSource {
  public:
    explicit LoopNotices(std::shared_ptr<CachedPowerReading> reading) : m_reading(std::move(reading)) {
        std::lock_guard lock(m_reading->m_mutex);
        m_reading->m_loopNotices = true;
    }
    ~LoopNotices() override {
        std::lock_guard lock(m_reading->m_mutex);
        m_reading->m_loopNotices = false;
    }
    int descriptor() const override { return m_reading->m_events->descriptor(); }
    bool drain() override {
        std::lock_guard lock(m_reading->m_mutex);
        return m_reading->takeNotices();
    }

  private:
    std::shared_ptr<CachedPowerReading> m_reading;
};

std::unique_ptr<ChangeNoticeSource> CachedPowerReading::loopNotices(std::shared_ptr<CachedPowerReading> reading) {
    if (!reading || !reading->m_events || reading->m_events->descriptor() < 0)
        return nullptr;
    return std::make_unique<LoopNotices>(std::move(reading));
}

} // namespace oculant
