#include "AgentFakes.h"

#include "OculantControl/Agents/AgentRenewer.h"
#include "OculantControl/Agents/AgentRenewerCommand.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/SocketText.h"

#include <gtest/gtest.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Exit = AgentRenewer::Exit;

const Date started{800'000'000};
const AgentCommand renewal{AgentCommand::Verb::renew, "build", "42", false, std::nullopt, false};

// A ticker whose ticks are all queued when it starts, and an exit source that fires at once when
// asked to; both count their cancellations. Later changes come from the fake application, which
// runs code inside each renewal.
struct Sources {
    int ticks = 0;
    bool exitAtOnce = false;
    std::optional<double> interval;
    std::optional<std::pair<std::int32_t, std::int64_t>> watched;
    int tickerCancels = 0;
    int exitCancels = 0;

    std::function<void()> exitHandler;

    // After its ticks the agent exits, so a renewer that should have stopped earlier is caught
    // by its exit reason instead of waiting for ever.
    AgentRenewer::Ticker ticker() {
        return [this](double seconds, std::function<void()> handler) {
            interval = seconds;
            for (int i = 0; i < ticks; ++i)
                handler();
            if (exitHandler)
                exitHandler();
            return [this] { ++tickerCancels; };
        };
    }
    AgentRenewer::ExitSource onExit() {
        return [this](std::int32_t pid, std::int64_t start, std::function<void()> handler) {
            watched = {pid, start};
            if (exitAtOnce)
                handler();
            else
                exitHandler = handler;
            return [this] { ++exitCancels; };
        };
    }
};

struct RenewerFixture : AgentFixture {
    Sources sources;
    Date now = started;
    int renewals = 0; // calls that reached the application's side, refused or not

    RenewerFixture() {
        // The run as a typed begin with the agent's pid left it.
        lifecycle().run(AgentCommand{AgentCommand::Verb::begin, "build", "42", false, std::nullopt, false}, started);
    }

    std::vector<double> pauses; // asked of the renewer, which the clock then moves by

    Exit run() {
        const AgentRenewer renewer("build", "42", 4242, lifecycle(false), pids(), [this] { return now; },
                                   AgentRenewer::interval, sources.ticker(), sources.onExit(), [this](double seconds) {
                                       pauses.push_back(seconds);
                                       now = now.adding(seconds);
                                   });
        EXPECT_EQ(renewer.command(), renewal);
        return renewer.run();
    }

    // Runs `step` inside the n-th renewal request (1-based).
    void duringRenewal(std::function<void(int)> step) {
        app.during = [this, step] { step(++renewals); };
    }
};

} // namespace

TEST(AgentRenewer, StopsAtOnceWithoutRenewing) {
    {
        RenewerFixture f; // the agent is gone before the renewer starts
        f.processes.erase(4242);
        EXPECT_EQ(f.run(), Exit::agentExited);
        EXPECT_FALSE(f.sources.interval || f.sources.watched);
    }
    {
        RenewerFixture f; // the run has no record
        std::filesystem::remove(f.lifecycle().directory() / "build.42.json");
        EXPECT_EQ(f.run(), Exit::recordGone);
        EXPECT_FALSE(f.sources.interval);
    }
    {
        RenewerFixture f; // the agent exits: nothing is sent, though ticks were waiting
        f.sources.exitAtOnce = true;
        f.sources.ticks = 0;
        EXPECT_EQ(f.run(), Exit::agentExited);
        EXPECT_EQ(f.sources.interval, 120);
        EXPECT_EQ(f.sources.watched, (std::pair<std::int32_t, std::int64_t>{4242, f.processes.at(4242)}));
        EXPECT_EQ(f.sources.tickerCancels, 1);
        EXPECT_EQ(f.sources.exitCancels, 1);
    }
    EXPECT_EQ(RenewerFixture().app.requests.size(), 1u); // the begin of the fixture alone
}

TEST(AgentRenewer, RenewsEveryTickUntilAReasonToStop) {
    using Step = std::function<void(RenewerFixture&, int)>;
    const Step nothing = [](RenewerFixture&, int) {};
    const struct {
        const char* name;
        Step probe;   // at the n-th reading of the agent's start time (the first is before any tick)
        Step renewal; // inside the n-th renewal request
        Exit exit;
        int renewals;
    } cases[] = {
        {"pid reused by another process", nothing,
         [](RenewerFixture& f, int n) {
             if (n == 2)
                 f.processes[4242] += 1;
         },
         Exit::agentExited, 2},
        {"record replaced by a new hold",
         [](RenewerFixture& f, int n) {
             if (n == 3)
                 f.lifecycle().save(AgentRunRecord{UUID::random(), started}, renewal);
         },
         nothing, Exit::recordGone, 1},
        {"run ended",
         [](RenewerFixture& f, int n) {
             if (n == 3)
                 std::filesystem::remove(f.lifecycle().directory() / "build.42.json");
         },
         nothing, Exit::recordGone, 1},
        {"application refuses", nothing,
         [](RenewerFixture& f, int n) {
             if (n == 3)
                 f.app.refusal = ControlResponse::failure("Automation is paused.", "automationPaused");
         },
         Exit::holdEnded, 3},
        {"one failure is tolerated, two in a row are not", nothing,
         [](RenewerFixture& f, int n) { f.app.running = n == 2 || n == 4; }, Exit::appUnavailable, 6},
        {"the agent exits", nothing, nothing, Exit::agentExited, 10},
    };
    for (const auto& c : cases) {
        RenewerFixture f;
        f.sources.ticks = 10;
        int probes = 0;
        f.onStartProbe = [&] { c.probe(f, ++probes); };
        f.duringRenewal([&](int n) { c.renewal(f, n); });
        EXPECT_EQ(f.run(), c.exit) << c.name;
        EXPECT_EQ(f.renewals, c.renewals) << c.name;
        EXPECT_EQ(f.sources.tickerCancels, 1) << c.name;
        EXPECT_EQ(f.sources.exitCancels, 1) << c.name;
    }
}

// A renewer started for a lease its begin could not get answered asks for it again under the
// same id, after growing pauses, until the application answers; then it renews as ever.
TEST(AgentRenewer, AsksAgainForAPendingLeaseBeforeRenewing) {
    using Step = std::function<void(RenewerFixture&, int)>;
    const struct {
        const char* name;
        Step ask; // inside the n-th request
        Exit exit;
        bool held; // the run ends with the pending lease granted, its one hold
        std::size_t pauses;
    } cases[] = {
        {"turned away twice, then granted",
         [](RenewerFixture& f, int n) {
             if (n <= 2)
                 f.app.refusal = ControlResponse::failure(SocketText::busy, "unavailable");
             else
                 f.app.refusal.reset();
         },
         Exit::agentExited, true, 2},
        {"granted, its answer lost",
         [](RenewerFixture& f, int n) {
             f.app.carriedOut = n == 1 ? std::function<void()>([] { throw AppAnswerUnknown(); }) : nullptr;
         },
         Exit::agentExited, true, 1},
        {"refused", [](RenewerFixture& f, int) { f.app.refusal = ControlResponse::failure("Paused.", "automationPaused"); },
         Exit::holdEnded, false, 0},
        {"no application", [](RenewerFixture& f, int) { f.app.running = false; }, Exit::recordGone, false, 1},
        {"the agent exits while it is turned away",
         [](RenewerFixture& f, int n) {
             f.app.refusal = ControlResponse::failure(SocketText::busy, "unavailable");
             if (n == 3)
                 f.processes.erase(4242);
         },
         Exit::agentExited, false, 3},
        {"turned away for longer than a lease lasts",
         [](RenewerFixture& f, int) { f.app.refusal = ControlResponse::failure(SocketText::busy, "unavailable"); },
         Exit::appUnavailable, false, 0},
    };
    for (const auto& c : cases) {
        RenewerFixture f;
        f.sources.ticks = 2;
        // The fixture's run as a begin that was never answered left it.
        auto record = *f.lifecycle().currentRecord(renewal);
        f.app.holds.clear();
        record.holdID = UUID::random();
        record.leasePending = true;
        f.lifecycle().save(record, renewal);
        f.app.requests.clear();
        int asks = 0;
        f.app.during = [&] { c.ask(f, ++asks); };

        EXPECT_EQ(f.run(), c.exit) << c.name;
        const auto after = f.lifecycle().currentRecord(renewal);
        if (c.held) {
            ASSERT_TRUE(after) << c.name;
            EXPECT_EQ(after->holdID, record.holdID) << c.name;
            EXPECT_FALSE(after->leasePending) << c.name;
            EXPECT_EQ(f.app.holds, std::set<UUID>{record.holdID}) << c.name;
            // Then the ticks renew it.
            EXPECT_EQ(f.app.actions().back(), ControlAction::renew) << c.name;
        } else {
            EXPECT_TRUE(f.app.holds.empty()) << c.name;
        }
        for (const auto& request : f.app.requests) {
            if (request.action == ControlAction::lease) {
                EXPECT_EQ(request.id, record.holdID) << c.name;
            }
        }
        if (c.exit != Exit::appUnavailable) {
            EXPECT_EQ(f.pauses.size(), c.pauses) << c.name;
        }
        // Pauses grow from 0.2 s to 2 s, each spread by half of itself either way.
        double pause = AgentRenewer::firstPendingPause;
        for (const double taken : f.pauses) {
            EXPECT_GE(taken, pause * 0.5) << c.name;
            EXPECT_LE(taken, pause * 1.5) << c.name;
            pause = std::min(pause * 2, AgentRenewer::lastPendingPause);
        }
        if (c.exit == Exit::appUnavailable) {
            EXPECT_GE(f.now.since(started), AgentLifecycle::leaseSeconds) << c.name;
            EXPECT_LT(f.now.since(started), AgentLifecycle::leaseSeconds + 4) << c.name;
            EXPECT_TRUE(f.lifecycle().currentRecord(renewal)->leasePending) << "left to the next begin";
        }
    }
}

// The renewer a begin starts before asking waits for that begin to end before it looks at the
// run again: a lease the begin got granted is neither asked for nor renewed a second time.
TEST(AgentRenewer, WaitsForTheBeginUnderWayBeforeAskingAgain) {
    RenewerFixture f;
    f.sources.ticks = 0;
    auto record = *f.lifecycle().currentRecord(renewal);
    const auto held = record;
    record.leasePending = true;
    f.lifecycle().save(record, renewal);
    f.app.requests.clear();

    std::promise<void> locked;
    std::thread begin([&] {
        f.lifecycle().locked(renewal, [&] {
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            f.lifecycle().save(held, renewal); // granted meanwhile
            return ControlResponse{};
        });
    });
    locked.get_future().wait();
    EXPECT_EQ(f.run(), Exit::agentExited);
    begin.join();
    EXPECT_TRUE(f.app.requests.empty());
    EXPECT_EQ(f.lifecycle().currentRecord(renewal), held);
}

TEST(AgentRenewer, HookRunsStopAtTheirDeadline) {
    RenewerFixture f;
    auto record = *f.lifecycle().currentRecord(renewal);
    record.hookRenewUntil = started.adding(3600);
    f.lifecycle().save(record, renewal);
    f.now = started.adding(3600);
    f.sources.ticks = 2;
    EXPECT_EQ(f.run(), Exit::holdEnded);
    EXPECT_EQ(f.app.requests.size(), 1u); // the fixture's begin: the refusal asked nothing
    EXPECT_EQ(f.lifecycle().currentRecord(renewal), record);
}

TEST(AgentRenewer, AnExitNoticeFromAnotherThreadEndsTheWait) {
    RenewerFixture f;
    std::thread notifier;
    const AgentRenewer renewer(
        "build", "42", 4242, f.lifecycle(false), f.pids(), [] { return started; }, AgentRenewer::interval,
        [](double, std::function<void()>) { return AgentRenewer::Cancel([] {}); },
        [&](std::int32_t, std::int64_t, std::function<void()> handler) {
            notifier = std::thread(std::move(handler));
            return AgentRenewer::Cancel([&] { notifier.join(); });
        });
    EXPECT_EQ(renewer.run(), Exit::agentExited);
    EXPECT_FALSE(notifier.joinable());
}

TEST(AgentRenewerCommand, ArgumentsAndTheirParse) {
    const auto arguments = AgentRenewerCommand::arguments("build", "r-1", 4242);
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"agent", "_renew", "--agent", "build", "--run", "r-1", "--pid", "4242"}));
    EXPECT_TRUE(AgentRenewerCommand::matches(arguments));
    EXPECT_FALSE(AgentRenewerCommand::matches({"agent"}));
    EXPECT_FALSE(AgentRenewerCommand::matches({"agent", "begin"}));
    EXPECT_EQ(AgentRenewerCommand::parse(arguments), (AgentRenewerCommand::Parsed{"build", "r-1", 4242}));
    EXPECT_EQ(AgentRenewerCommand::parse({"agent", "_renew", "--pid", "+7", "--run", "r", "--agent", "a"}),
              (AgentRenewerCommand::Parsed{"a", "r", 7}));

    const std::string invalid = "Invalid renewer.";
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals{
        {{"agent", "_renew", "--agent", "a", "--run", "r"}, invalid},
        {{"agent", "_renew", "--agent", "a", "--run", "r", "--pid", "5", "x"}, invalid},
        {{"agent", "_renew", "--agent", "a", "--agent", "b", "--pid", "5"}, invalid},
        {{"agent", "_renew", "--agent", "a", "--run", "r", "--json", "5"}, invalid},
        {{"agent", "_renew", "--agent", "a", "--run", "r", "--pid", "1"}, invalid},
        {{"agent", "_renew", "--agent", "a", "--run", "r", "--pid", "x"}, invalid},
        {{"agent", "_renew", "--agent", "a", "--run", "r", "--pid", "2147483648"}, invalid},
        {{"agent", "_renew", "--agent", "a.b", "--run", "r", "--pid", "5"},
         "--agent must be 1-32 letters, digits, hyphens or underscores."},
        {{"agent", "_renew", "--agent", "a", "--run", "../r", "--pid", "5"},
         "--run must be 1-64 letters, digits, hyphens or underscores."},
    };
    for (const auto& [refused, text] : refusals) {
        try {
            AgentRenewerCommand::parse(refused);
            ADD_FAILURE() << testing::PrintToString(refused);
        } catch (const InputError& error) {
            EXPECT_EQ(error.text(), text) << testing::PrintToString(refused);
        }
    }
}

TEST(AgentRenewerCommand, RunsOnlyItsOwnFormAndOnlyForALiveAgent) {
    AgentFixture f;
    const SocketEndpoint endpoint(f.state.path());
    const auto transport = [&](const ControlRequest& request) { return f.app.answer(request); };
    EXPECT_EQ(AgentRenewerCommand::run({"agent", "_renew", "--agent", "a", "--run", "r"}, endpoint, transport), 1);
    EXPECT_EQ(AgentRenewerCommand::run({"agent", "_renew", "--agent", "a", "--run", "r", "--pid", "1"}, endpoint,
                                       transport),
              1);
    // No such process: it stops at once, before reading anything.
    EXPECT_EQ(AgentRenewerCommand::run(AgentRenewerCommand::arguments("a", "r", 0x7ffffff0), endpoint, transport), 0);
    // This process lives, but the run has no record.
    EXPECT_EQ(AgentRenewerCommand::run(AgentRenewerCommand::arguments("a", "r", ::getpid()), endpoint, transport), 0);
    EXPECT_TRUE(f.app.requests.empty());
}
