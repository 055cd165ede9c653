#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"

#include <atomic>
#include <mutex>

namespace oculant::test {

// Answers every reading as its fields say. Safe to read from a driver's command threads while a
// test changes the sleep setting under the lock.
class FakeClosedLidPowerReader final : public ClosedLidPowerReading {
  public:
    std::optional<PowerSourcesInfo> sources;
    std::optional<bool> lowPower;
    std::optional<std::string> thermal;
    std::optional<bool> lid;

    void setSleepSetting(const ClosedLidReadback& setting) {
        std::lock_guard lock(m_mutex);
        m_sleep = setting;
    }
    int sleepReads() const { return m_reads.load(); }

    ClosedLidReadback sleepSetting() const override {
        ++m_reads;
        std::lock_guard lock(m_mutex);
        return m_sleep;
    }
    std::optional<PowerSourcesInfo> powerSources() const override { return sources; }
    std::optional<bool> lowPowerMode() const override { return lowPower; }
    std::optional<std::string> thermalState() const override { return thermal; }
    std::optional<bool> lidClosed() const override { return lid; }

  private:
    mutable std::mutex m_mutex;
    mutable std::atomic<int> m_reads{0};
    ClosedLidReadback m_sleep;
};

} // namespace oculant::test
