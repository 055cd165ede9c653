#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"
#include "support/Elapsed.h"
#include "support/FakeClosedLidPowerReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace oculant;
using test::FakeClosedLidPowerReader;
using test::secondsSince;
using test::SimulatedMac;

namespace {

using Code = ClosedLidPowerError::Code;

// A runner that logs each command's start and end and, while `blocked`, holds commands at their
// start. The first command fails; later ones set the fake reader's sleep setting. It also counts
// the commands the driver holds back behind the one before (`heldBack`, the driver's seam).
class GatedRunner final : public PowerCommandRunning {
  public:
    explicit GatedRunner(FakeClosedLidPowerReader& reader) : m_reader(reader) {}

    void run(const PowerCommand& command) override {
        std::unique_lock lock(m_mutex);
        const std::string name =
            command.kind == PowerCommand::Kind::sleep ? "sleep" : (command.disabled ? "1" : "0");
        m_events.push_back("run " + name);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_blocked; });
        m_events.push_back("end " + name);
        if (m_events.size() == 2)
            throw ClosedLidPowerError::commandFailed(1);
        m_reader.setSleepSetting({command.disabled, command.disabled});
    }

    void heldBack() {
        std::lock_guard lock(m_mutex);
        ++m_heldBack;
        m_changed.notify_all();
    }
    bool waitForHeldBack(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_heldBack >= count; });
    }

    void release() {
        std::lock_guard lock(m_mutex);
        m_blocked = false;
        m_changed.notify_all();
    }
    bool waitForEvents(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_events.size() >= count; });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

  private:
    FakeClosedLidPowerReader& m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_blocked = true;
    std::vector<std::string> m_events;
    int m_heldBack = 0;
};

} // namespace

TEST(SerialPowerDriver, TurnsSleepOffAndOnThroughTheSudoRule) {
    SimulatedMac mac;
    mac.set({"sudo-rule", "install"});
    SerialPowerDriver driver(std::make_shared<SudoPowerRunner>(mac.simulatedRoot()),
                             SystemClosedLidPowerReader::readback(mac.simulatedRoot()));

    EXPECT_EQ(driver.setSleepDisabled(true), (ClosedLidReadback{true, true}));
    EXPECT_TRUE(driver.readback().confirmedEnabled());
    // sleep() is confirmed only by a reading that allows sleep: here sleep is still off.
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { driver.sleep(); }),
              ClosedLidPowerError(Code::readbackMismatch));
    EXPECT_EQ(driver.setSleepDisabled(false), (ClosedLidReadback{false, false}));
    driver.sleep();
    EXPECT_EQ(parseJSON(test::readFile(mac.root() / "facts/sleep-requests.json"))["count"], 2);
}

TEST(SerialPowerDriver, ReportsEachWayACommandFails) {
    // The confirmation window and sudo's deadline, shortened from their usual second and three
    // seconds so that the waits for them stay short.
    constexpr double window = 0.25;
    constexpr double deadline = 0.5;
    SimulatedMac mac;
    const auto runner = std::make_shared<SudoPowerRunner>(mac.simulatedRoot());
    SerialPowerDriver driver(runner, SystemClosedLidPowerReader::readback(mac.simulatedRoot()), {}, window);

    // No rule: sudo refuses, and the driver reads nothing back.
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { driver.setSleepDisabled(true); }),
              ClosedLidPowerError(Code::permissionUnavailable));
    EXPECT_TRUE(driver.readback().confirmedDisabled());

    mac.set({"sudo-rule", "install"});
    // A pmset that changes only the live value is not confirmed within the window.
    mac.set({"pmset", "stuck"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { driver.setSleepDisabled(true); }),
              ClosedLidPowerError(Code::readbackMismatch));
    EXPECT_GE(secondsSince(start), 0.95 * window);
    EXPECT_LT(secondsSince(start), 10.0) << "bounded by the confirmation window, not left waiting";
    EXPECT_EQ(driver.readback(), (ClosedLidReadback{true, false})) << "nothing is rolled back";

    // A sudo that hangs is stopped at its deadline.
    mac.set({"pmset", "normal"});
    mac.set({"sudo", "hang"});
    runner->deadline = deadline;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { driver.setSleepDisabled(false); }),
              ClosedLidPowerError(Code::commandTimedOut));
    EXPECT_GE(secondsSince(start), 0.95 * deadline);
    EXPECT_LT(secondsSince(start), deadline + 2.0);
}

TEST(SerialPowerDriver, RunsQueuedCommandsInOrderWhateverAWaiterDoes) {
    FakeClosedLidPowerReader reader;
    reader.setSleepSetting({true, true});
    auto runner = std::make_shared<GatedRunner>(reader);
    SerialPowerDriver driver(
        runner, [&reader] { return reader.sleepSetting(); }, [runner] { runner->heldBack(); });

    std::stop_source first;
    std::optional<std::string> firstOutcome;
    std::thread firstCaller([&] {
        try {
            driver.setSleepDisabled(true, first.get_token());
            firstOutcome = "done";
        } catch (const CancellationError&) {
            firstOutcome = "stopped waiting";
        }
    });
    ASSERT_TRUE(runner->waitForEvents(1));

    std::optional<ClosedLidReadback> second;
    std::thread secondCaller([&] { second = driver.setSleepDisabled(false); });
    EXPECT_TRUE(runner->waitForHeldBack(1)) << "the second command never waited for the first";
    EXPECT_EQ(runner->events(), (std::vector<std::string>{"run 1"})) << "the second waits for the first";

    // The first caller stops waiting; its command neither ends nor lets the next one pass.
    first.request_stop();
    firstCaller.join();
    EXPECT_EQ(firstOutcome, "stopped waiting");
    EXPECT_EQ(runner->events(), (std::vector<std::string>{"run 1"}));

    // The first command fails; the second still runs, after it, and is confirmed.
    runner->release();
    secondCaller.join();
    EXPECT_EQ(runner->events(), (std::vector<std::string>{"run 1", "end 1", "run 0", "end 0"}));
    EXPECT_EQ(second, (ClosedLidReadback{false, false}));

    // Readings never queue.
    reader.setSleepSetting({std::nullopt, false});
    EXPECT_EQ(driver.readback(), (ClosedLidReadback{std::nullopt, false}));
}
