// Runs closed-lid power commands one at a time and confirms each by readback.
#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidPowerControlling.h"
#include "OculantCore/ClosedLid/Power/PowerCommand.h"
#include "OculantCore/ClosedLid/Power/PowerCommandRunning.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace oculant {

// Runs power commands strictly one after another and accepts a command only when a fresh reading
// of the sleep setting confirms it within a second.
//
// Each command runs on a thread of its own that first waits for the command queued before it,
// whatever that one's result, so a failed command never blocks the next. The threads belong
// neither to the driver nor to the caller: a caller that stops waiting does not stop its command,
// and a driver that is destroyed leaves its queued commands to finish.
class SerialPowerDriver final : public ClosedLidPowerControlling {
  public:
    using Read = std::function<ClosedLidReadback()>;

    static constexpr double defaultConfirmationWindow = 1.0; // seconds after the runner returns
    static constexpr double pollInterval = 0.05;

    // `readback` reads the sleep setting (SystemClosedLidPowerReader::readback on this system).
    // `waitingForPrevious`, when given, is called on a command's thread as it starts waiting for
    // the command queued before it (tests count the commands held back). All three are shared
    // with the command threads, so they must be safe to call from any thread.
    // `confirmationWindow` is how long after the runner returns a reading may still confirm the
    // command.
    SerialPowerDriver(std::shared_ptr<PowerCommandRunning> runner, Read readback,
                      std::function<void()> waitingForPrevious = {},
                      double confirmationWindow = defaultConfirmationWindow);

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop = {}) override;
    // Read directly; not queued behind running commands.
    ClosedLidReadback readback() override;
    void sleep(std::stop_token stop = {}) override;

  private:
    std::shared_future<ClosedLidReadback> enqueue(const PowerCommand& command);
    static ClosedLidReadback wait(const std::shared_future<ClosedLidReadback>& result,
                                  const std::stop_token& stop);

    std::shared_ptr<PowerCommandRunning> m_runner;
    Read m_read;
    std::function<void()> m_waitingForPrevious;
    double m_confirmationWindow;
    std::mutex m_mutex; // guards m_tail
    std::optional<std::shared_future<ClosedLidReadback>> m_tail;
};

} // namespace oculant
