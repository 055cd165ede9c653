#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerControlling.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/Processes/ProcessError.h"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace oculant::test {

// A machine on mains power, cool, with a full battery and the lid open: every closed-lid safety
// rule allows closed lid.
inline ClosedLidEnvironment onMainsPower() {
    ClosedLidEnvironment environment;
    environment.powerSource = ClosedLidPowerSource::ac;
    environment.batteryPercent = 100;
    environment.thermal = ClosedLidThermal::nominal;
    environment.lidClosed = false;
    return environment;
}

// A power controller that keeps the sleep setting in memory and logs every command: "1" and
// "0" for setSleepDisabled, "sleep". Failures queued with failNext() are thrown by the next
// commands, one each, before the command changes anything; failNextAfterChange() queues one that
// is thrown once the command has changed the setting. With `confirms` false a command leaves the
// setting as it was; with `stuck` it changes only the live value and, when that leaves the
// change unconfirmed, throws readbackMismatch, as the driver does over a pmset whose stored value
// stays. Safe to call from any thread.
class FakeClosedLidPower final : public ClosedLidPowerControlling {
  public:
    explicit FakeClosedLidPower(ClosedLidReadback setting = {false, false}) : m_setting(setting) {}

    void failNext(std::exception_ptr error) {
        std::lock_guard lock(m_mutex);
        m_failures.push_back({std::move(error), false});
    }
    void failNext(const ClosedLidPowerError& error) { failNext(std::make_exception_ptr(error)); }
    void failNextAfterChange(std::exception_ptr error) {
        std::lock_guard lock(m_mutex);
        m_failures.push_back({std::move(error), true});
    }
    void failNextAfterChange(const ClosedLidPowerError& error) { failNextAfterChange(std::make_exception_ptr(error)); }
    void setConfirms(bool confirms) {
        std::lock_guard lock(m_mutex);
        m_confirms = confirms;
    }
    void setStuck(bool stuck) {
        std::lock_guard lock(m_mutex);
        m_stuck = stuck;
    }
    void setSetting(const ClosedLidReadback& setting) {
        std::lock_guard lock(m_mutex);
        m_setting = setting;
    }
    std::vector<std::string> commands() const {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token = {}) override {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(disabled ? "1" : "0");
        throwQueuedFailure(false);
        if (m_stuck)
            m_setting.effectiveDisabled = disabled;
        else if (m_confirms)
            m_setting = {disabled, disabled};
        throwQueuedFailure(true);
        if (m_stuck && !(disabled ? m_setting.confirmedEnabled() : m_setting.confirmedDisabled()))
            throw ClosedLidPowerError(ClosedLidPowerError::Code::readbackMismatch);
        return m_setting;
    }
    ClosedLidReadback readback() override {
        std::lock_guard lock(m_mutex);
        return m_setting;
    }
    void sleep(std::stop_token = {}) override {
        std::lock_guard lock(m_mutex);
        m_commands.push_back("sleep");
        throwQueuedFailure(false);
        throwQueuedFailure(true);
    }

  private:
    struct Failure {
        std::exception_ptr error;
        bool afterChange = false;
    };

    void throwQueuedFailure(bool afterChange) {
        if (m_failures.empty() || m_failures.front().afterChange != afterChange)
            return;
        const auto error = m_failures.front().error;
        m_failures.pop_front();
        std::rethrow_exception(error);
    }

    mutable std::mutex m_mutex;
    ClosedLidReadback m_setting;
    bool m_confirms = true;
    bool m_stuck = false;
    std::deque<Failure> m_failures;
    std::vector<std::string> m_commands;
};

// Power in memory whose readings of the setting throw, as when pmset cannot run, while
// `failReadings(count)` has readings left to fail; `failing()` counts down with every reading.
class FailingReadings final : public ClosedLidPowerControlling {
  public:
    void failReadings(int count) { m_failing = count; }
    int failing() const { return m_failing; }
    FakeClosedLidPower& inner() { return m_inner; }

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop) override {
        return m_inner.setSleepDisabled(disabled, std::move(stop));
    }
    ClosedLidReadback readback() override {
        if (m_failing.fetch_sub(1) > 0)
            throw ProcessError(2, "Couldn't run pmset: No such file or directory.");
        return m_inner.readback();
    }
    void sleep(std::stop_token stop) override { m_inner.sleep(std::move(stop)); }

  private:
    FakeClosedLidPower m_inner;
    std::atomic<int> m_failing = 0;
};

} // namespace oculant::test
