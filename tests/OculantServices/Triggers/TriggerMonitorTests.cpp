/*
 * Tests for TriggerMonitor over fake trigger sources on virtual time. `configure` turns the
 * enabled, unpaused rules into a set of needs. Those needs decide which costly inputs `read`
 * samples, whether a poll timer runs, and which processes get exit watches. Counter-based inputs
 * are sampled at most every four seconds and compared with the sample before, and a clock sleep or
 * a dropped need starts them over. Every notice, exit report, poll tick and boundary wake-up
 * reaches the change callback through the executor, and `stop` cancels all of these.
 */
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "support/FakeTriggerSources.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;

TriggerRule rule(std::vector<TriggerCriterion> criteria) { return TriggerRule("Rule", std::move(criteria)); }

// A monitor over fake sources on virtual time, counting its change calls.
struct TriggerMonitorFixture {
    // The power reader returns the `power` field, so a test can change it between reads.
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<FakeTriggerSources> sources = std::make_shared<FakeTriggerSources>();
    PowerState power{true, 42, false};
    int changes = 0;
    std::shared_ptr<TriggerMonitor> monitor =
        TriggerMonitor::create(executor, clock, sources, [this] { return power; }, [this] { ++changes; });

    // Stops the monitor so no timer or watch outlives the fixture.
    ~TriggerMonitorFixture() { monitor->stop(); }
};

} // namespace

TEST(TriggerMonitor, CheapFactsAreReadWhateverTheRules) {
    TriggerMonitorFixture f;
    // The running applications' identifiers and then the frontmost one.
    f.sources->apps = {{"com.example.editor", "com.example.mail"}, "com.example.mail"};
    f.sources->displayList = TriggerSources::Displays{3, 2, true};
    // Addresses, gateways and DNS servers; `read` reports only the gateways and the DNS servers
    // here.
    f.sources->configuration = NetworkConfiguration{{"192.168.1.4"}, {"192.168.1.1"}, {"9.9.9.9"}};
    f.monitor->configure({});

    const TriggerInputs inputs = f.monitor->read();
    EXPECT_EQ(inputs.applications, (std::set<std::string>{"com.example.editor", "com.example.mail"}));
    EXPECT_EQ(inputs.frontmostApplication, "com.example.mail");
    EXPECT_EQ(inputs.power, f.power);
    EXPECT_EQ(inputs.displayCount, 3);
    EXPECT_EQ(inputs.externalDisplayCount, 2);
    EXPECT_EQ(inputs.mirroredDisplays, true);
    EXPECT_EQ(inputs.gateways, std::set<std::string>{"192.168.1.1"});
    EXPECT_EQ(inputs.dnsServers, std::set<std::string>{"9.9.9.9"});
    // Nothing costly is read without a rule that needs it.
    EXPECT_FALSE(inputs.mountedVolumes || inputs.idleSeconds || inputs.cpuPercent);
    // The sum of these read counters being zero shows that no process, CPU, volume or idle source
    // was touched.
    EXPECT_EQ(f.sources->processReads + f.sources->cpuReads + f.sources->volumeReads + f.sources->idleReads, 0);
    // Inputs without an observer here stay absent even when asked for.
    f.monitor->configure({rule({C::WiFi{{'a'}}, C::USB{{1, 2, std::nullopt}, "Key"}})});
    const TriggerInputs asked = f.monitor->read();
    EXPECT_FALSE(asked.wifiSSIDs || asked.usbDevices || asked.audioOutputUID || asked.connectedBluetoothDevices);

    f.sources->displayList.reset();
    const TriggerInputs noList = f.monitor->read();
    EXPECT_FALSE(noList.displayCount || noList.externalDisplayCount || noList.mirroredDisplays);
}

TEST(TriggerMonitor, PollsOnlyWhileAPolledInputIsNeeded) {
    struct Case {
        const char* name;
        std::vector<TriggerCriterion> criteria;
        bool polls;
    };
    const WeeklySchedule weekdays{{2, 3, 4, 5, 6}, 540, 1020};
    const std::vector<Case> cases{
        {"process", {C::Process{"make"}}, true},
        {"instance", {C::ProcessInstance{{42, 7}}}, true},
        {"cpu", {C::CPU{50, true}}, true},
        {"network throughput", {C::NetworkThroughput{10, true}}, true},
        {"disk throughput", {C::DiskThroughput{10, true}}, true},
        {"idle", {C::Idle{60, true}}, true},
        {"schedule", {C::Schedule{weekdays}}, false},
        {"application", {C::Application{"com.example.editor", false}}, false},
        {"volume", {C::Volume{"/media/backup"}}, false},
        {"wifi without permission", {C::WiFi{{'n'}}}, false},
    };
    // Each case gets a fresh fixture, so no timer or change count carries over from the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerMonitorFixture f;
        f.monitor->configure({rule(c.criteria)});
        EXPECT_EQ(f.monitor->polling(), c.polls);
        // Five seconds holds one poll tick for a polled input, which reaches the change callback
        // once.
        f.executor.advance(5);
        EXPECT_EQ(f.changes, c.polls ? 1 : 0);
        // Switching the need off ends the poll.
        f.monitor->configure({});
        EXPECT_FALSE(f.monitor->polling());
        // After the need is dropped, twenty more seconds add no tick.
        f.executor.advance(20);
        EXPECT_EQ(f.changes, c.polls ? 1 : 0);
    }
}

// The poll runs at the interval the monitor was made with, the usual one unless told otherwise.
TEST(TriggerMonitor, PollsAtTheIntervalItWasGiven) {
    // Covers the default interval and a short one of 0.25 s, passed as the last argument to
    // `create`.
    for (const double interval : {TriggerMonitor::defaultPollInterval, 0.25}) {
        SCOPED_TRACE(interval);
        ManualClock clock;
        ManualExecutor executor{clock};
        int changes = 0;
        const auto monitor = TriggerMonitor::create(
            executor, clock, std::make_shared<FakeTriggerSources>(), [] { return PowerState{}; },
            [&] { ++changes; }, interval);
        EXPECT_EQ(monitor->pollInterval(), interval);
        monitor->configure({rule({C::Process{"make"}})});
        // No tick at half the interval, the first tick at the full interval, then two more
        // intervals bring the count to 1 + 2 = 3.
        executor.advance(interval / 2);
        EXPECT_EQ(changes, 0);
        executor.advance(interval / 2);
        EXPECT_EQ(changes, 1);
        executor.advance(interval * 2);
        EXPECT_EQ(changes, 3);
        monitor->stop();
    }
}

TEST(TriggerMonitor, RulesPausedUntilLaterNeedNothing) {
    TriggerMonitorFixture f;
    TriggerRule paused = rule({C::Process{"make"}, C::CPU{20, true}});
    // Paused for an hour, so neither the process need nor the CPU need is counted.
    paused.pausedUntil = f.clock.now().adding(3600);
    TriggerRule disabled = rule({C::Idle{60, true}});
    disabled.enabled = false;
    f.monitor->configure({paused, disabled});
    // The disabled rule and the paused rule both add nothing, so the needs are empty and no
    // process name is kept.
    EXPECT_EQ(f.monitor->needs(), TriggerMonitor::Needs{});
    EXPECT_TRUE(f.monitor->processNames().empty());
    EXPECT_FALSE(f.monitor->polling());

    // A pause that has ended counts again.
    paused.pausedUntil = f.clock.now();
    f.monitor->configure({paused});
    EXPECT_TRUE(f.monitor->needs().processes && f.monitor->needs().cpu);
    EXPECT_EQ(f.monitor->processNames(), std::set<std::string>{"make"});
}

TEST(TriggerMonitor, ReadsUnderFourSecondsApartReuseTheSample) {
    TriggerMonitorFixture f;
    f.sources->ticks = std::vector<std::uint32_t>{100, 100, 800, 0};
    f.sources->interfaces = ThroughputCountersByDevice{{"2:eth0", {1000, 0}}};
    f.sources->disks = ThroughputCountersByDevice{{"sda", {0, 0}}};
    f.monitor->configure({rule({C::CPU{20, true}, C::NetworkThroughput{1, true}, C::DiskThroughput{1, true}})});

    // The first sample has nothing to compare with: absent, and absent again within 4 s
    // without another reading.
    EXPECT_FALSE(f.monitor->read().cpuPercent);
    // At 3.9 s no new sample is due, so each source has still been read only once and all three
    // values stay absent.
    f.clock.advance(3.9);
    const TriggerInputs early = f.monitor->read();
    EXPECT_FALSE(early.cpuPercent || early.networkBytesPerSecond || early.diskBytesPerSecond);
    EXPECT_EQ(f.sources->cpuReads, 1);
    EXPECT_EQ(f.sources->networkReads, 1);
    EXPECT_EQ(f.sources->diskReads, 1);

    // At exactly 4 s a second sample is taken. Network rises 9000 − 1000 = 8000 bytes and disk
    // rises 4000 + 4000 = 8000 bytes; each over 4 s gives 2000 per second.
    f.clock.advance(0.1); // 4 s after the first sample
    f.sources->ticks = std::vector<std::uint32_t>{200, 200, 1400, 0};
    f.sources->interfaces = ThroughputCountersByDevice{{"2:eth0", {9000, 0}}};
    f.sources->disks = ThroughputCountersByDevice{{"sda", {4000, 4000}}};
    const TriggerInputs later = f.monitor->read();
    EXPECT_DOUBLE_EQ(later.cpuPercent.value_or(-1), 25.0);
    EXPECT_DOUBLE_EQ(later.networkBytesPerSecond.value_or(-1), 2000.0);
    EXPECT_DOUBLE_EQ(later.diskBytesPerSecond.value_or(-1), 2000.0);

    // A value is reused as it is until the next sample is due.
    f.sources->ticks = std::vector<std::uint32_t>{300, 300, 1400, 0};
    // One second after the sample, the changed ticks are not read (`cpuReads` stays 2), and the
    // 25% is returned again.
    f.clock.advance(1);
    EXPECT_DOUBLE_EQ(f.monitor->read().cpuPercent.value_or(-1), 25.0);
    EXPECT_EQ(f.sources->cpuReads, 2);
}

TEST(TriggerMonitor, AWakeOrANeedSwitchedOffStartsTheSamplesOver) {
    TriggerMonitorFixture f;
    f.sources->ticks = std::vector<std::uint32_t>{100, 100, 800, 0};
    const TriggerRule cpu = rule({C::CPU{20, true}});
    f.monitor->configure({cpu});
    f.monitor->read();
    f.clock.advance(5);
    f.sources->ticks = std::vector<std::uint32_t>{200, 100, 900, 0};
    ASSERT_TRUE(f.monitor->read().cpuPercent);

    // The machine slept: the next value is absent, valid again 4 s later.
    f.clock.sleep(600);
    f.clock.advance(5);
    EXPECT_FALSE(f.monitor->read().cpuPercent);
    f.clock.advance(4);
    f.sources->ticks = std::vector<std::uint32_t>{300, 100, 1000, 0};
    EXPECT_TRUE(f.monitor->read().cpuPercent);

    // Switched off and on again: a fresh sampler.
    f.monitor->configure({});
    f.monitor->configure({cpu});
    f.clock.advance(5);
    EXPECT_FALSE(f.monitor->read().cpuPercent);
}

TEST(TriggerMonitor, ProcessesByNamePathAndIdentity) {
    TriggerMonitorFixture f;
    // Arguments are pid, name, an optional path and an optional start time in microseconds.
    f.sources->processList = {FakeTriggerSources::process(10, "make", "/usr/bin/make"),
                              FakeTriggerSources::process(11, "make", "/opt/bin/make", 2'000'000),
                              FakeTriggerSources::process(12, "kworker"),
                              FakeTriggerSources::process(13, "python3", "/usr/bin/python3", 3'000'000)};
    f.monitor->configure({rule({C::Process{"/opt/bin/make"}}), rule({C::ProcessInstance{{13, 3'000'000}}})});
    const TriggerInputs inputs = f.monitor->read();
    // Names include both the bare names and the paths; "kworker" has no path, so only its name is
    // listed.
    EXPECT_EQ(inputs.processNames, (std::set<std::string>{"make", "/usr/bin/make", "/opt/bin/make", "kworker",
                                                          "python3", "/usr/bin/python3"}));
    EXPECT_EQ(inputs.processInstances.size(), 4u);
    // Pid 11 matches by its path "/opt/bin/make", and pid 13 by pid and start time; pid 10's path
    // does not match.
    EXPECT_EQ(f.monitor->watchedProcesses(), (std::set<std::int32_t>{11, 13}));
}

TEST(TriggerMonitor, OneExitSourcePerProcess) {
    TriggerMonitorFixture f;
    f.sources->processList = {FakeTriggerSources::process(10, "sleep", "/usr/bin/sleep"),
                              FakeTriggerSources::process(20, "sleep", "/usr/bin/sleep", 5'000'000)};
    f.monitor->configure({rule({C::Process{"sleep"}})});
    f.monitor->read();
    f.monitor->read();
    // The second read reuses both existing watches rather than adding more.
    ASSERT_EQ(f.sources->watches.size(), 2u);

    // An exit: one refresh at once, and its source is gone.
    f.sources->exit(10);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.monitor->watchedProcesses(), std::set<std::int32_t>{20});
    EXPECT_TRUE(f.sources->watches[0]->cancelled);

    // A process that no longer matches loses its source at the next read; one that still runs
    // keeps its only one.
    f.sources->processList = {FakeTriggerSources::process(20, "sleep", "/usr/bin/sleep", 5'000'000)};
    f.monitor->read();
    EXPECT_EQ(f.sources->watches.size(), 2u);
    f.sources->processList = {FakeTriggerSources::process(20, "sleep", "/usr/bin/sleep", 5'000'000),
                              FakeTriggerSources::process(30, "bash", "/usr/bin/bash")};
    // Pid 20 no longer matches "bash", so its watch (the second one made) is cancelled, and pid 30
    // gets a watch.
    f.monitor->configure({rule({C::Process{"bash"}})});
    f.monitor->read();
    EXPECT_EQ(f.monitor->watchedProcesses(), std::set<std::int32_t>{30});
    EXPECT_TRUE(f.sources->watches[1]->cancelled);

    // A reused pid is another process: the old watch goes, a new one comes.
    f.sources->processList = {FakeTriggerSources::process(30, "bash", "/usr/bin/bash", 9'000'000)};
    f.monitor->read();
    ASSERT_EQ(f.sources->liveWatches().size(), 1u);
    EXPECT_EQ(f.sources->liveWatches()[0]->identity.startedAtMicroseconds, 9'000'000u);

    // Without process conditions every watch ends.
    f.monitor->configure({});
    EXPECT_TRUE(f.sources->liveWatches().empty());
}

TEST(TriggerMonitor, StaleExitReportsAreDropped) {
    TriggerMonitorFixture f;
    f.sources->processList = {FakeTriggerSources::process(10, "sleep")};
    f.monitor->configure({rule({C::Process{"sleep"}})});
    f.monitor->read();
    // The exit callback is copied while the watch is live and called after configure has ended
    // that watch.
    auto report = f.sources->watches[0]->exited;
    // The watch ends (no condition any more) while its report is on its way.
    f.monitor->configure({});
    report();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 0);
}

TEST(TriggerMonitor, NoticesArriveOnTheExecutor) {
    TriggerMonitorFixture f;
    // The monitor installs the sources' notice callback when it is created.
    ASSERT_TRUE(f.sources->notice);
    f.sources->notice();
    // A notice is only posted, so the count moves only when the executor runs.
    EXPECT_EQ(f.changes, 0);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);

    // After stop nothing is heard, and a notice already posted does nothing.
    auto notice = f.sources->notice;
    f.monitor->stop();
    // `stop` clears the callback, and the copy taken before it is dropped when run.
    EXPECT_FALSE(f.sources->notice);
    notice();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
}

TEST(TriggerMonitor, BoundaryWakeUp) {
    TriggerMonitorFixture f;
    // In the past or too soon: 0.05 s from now.
    for (const double ahead : {-30.0, 0.0, 0.01}) {
        f.changes = 0;
        f.monitor->schedule(f.clock.now().adding(ahead));
        f.executor.advance(0.04);
        EXPECT_EQ(f.changes, 0) << ahead;
        f.executor.advance(0.02);
        EXPECT_EQ(f.changes, 1) << ahead;
        EXPECT_FALSE(f.monitor->hasBoundaryTimer());
    }
    // A later date replaces the earlier; an absent one only cancels.
    f.changes = 0;
    f.monitor->schedule(f.clock.now().adding(10));
    // The 60 s date replaces the 10 s one, so nothing fires at 30 s and one change fires at 60 s.
    f.monitor->schedule(f.clock.now().adding(60));
    f.executor.advance(30);
    EXPECT_EQ(f.changes, 0);
    f.executor.advance(30);
    EXPECT_EQ(f.changes, 1);
    f.monitor->schedule(f.clock.now().adding(10));
    // `nullopt` cancels the pending 10 s wake-up without scheduling another.
    f.monitor->schedule(std::nullopt);
    f.executor.advance(60);
    EXPECT_EQ(f.changes, 1);
}

TEST(TriggerMonitor, StopEndsEverythingButKeepsTheProcessSets) {
    TriggerMonitorFixture f;
    f.sources->processList = {FakeTriggerSources::process(10, "make")};
    f.monitor->configure({rule({C::Process{"make"}, C::CPU{10, true}})});
    f.monitor->read();
    f.monitor->schedule(f.clock.now().adding(100));
    f.monitor->stop();
    EXPECT_FALSE(f.monitor->polling());
    EXPECT_FALSE(f.monitor->hasBoundaryTimer());
    EXPECT_TRUE(f.sources->liveWatches().empty());
    EXPECT_EQ(f.monitor->needs(), TriggerMonitor::Needs{});
    // The needs are cleared, but the process names from the last configure remain.
    EXPECT_EQ(f.monitor->processNames(), std::set<std::string>{"make"});
    // No poll timer, boundary timer or any other timer is left on the executor, so 200 s later
    // there is still no change.
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
    f.executor.advance(200);
    EXPECT_EQ(f.changes, 0);
}

TEST(TriggerMonitor, IdleTimeOutsideTenYearsIsAbsent) {
    TriggerMonitorFixture f;
    f.monitor->configure({rule({C::Idle{60, true}})});
    struct Case {
        std::optional<double> idle;
        std::optional<double> read;
    };
    // Zero and normal values pass. Negative, infinite and missing values are absent, and so is
    // 315,576,001 s, one second more than ten 365.25-day years (315,576,000 s).
    for (const auto& c : {Case{12.5, 12.5}, Case{0, 0}, Case{-1, std::nullopt}, Case{315'576'001, std::nullopt},
                          Case{std::numeric_limits<double>::infinity(), std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        f.sources->idle = c.idle;
        EXPECT_EQ(f.monitor->read().idleSeconds, c.read);
    }
}
