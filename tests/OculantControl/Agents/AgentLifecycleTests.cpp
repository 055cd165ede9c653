#include "AgentFakes.h"

#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Verb = AgentCommand::Verb;

AgentCommand typed(Verb verb, std::optional<std::int32_t> pid = std::nullopt) {
    return AgentCommand{verb, "build", "42", false, pid, false};
}
AgentCommand fromHook(Verb verb, std::optional<std::int32_t> pid = std::nullopt) {
    return AgentCommand{verb, "claude", "s1", false, verb == Verb::end ? std::nullopt : pid, true};
}

const Date lifecycleNow{800'000'000};

} // namespace

TEST(AgentLifecycle, RecordFileAndItsFolder) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    const auto reply = lifecycle.run(typed(Verb::begin), lifecycleNow);
    ASSERT_TRUE(reply.ok && reply.id);
    EXPECT_EQ(reply, (ControlResponse{true, reply.id}));

    const auto folder = f.state.path() / "agents";
    EXPECT_EQ(lifecycle.directory(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "build.42.json"), 0600u);
    EXPECT_EQ(modeOf(folder / "build.42.lock"), 0600u);
    EXPECT_EQ(readFile(folder / "build.42.json"),
              R"({"holdID":")" + reply.id->string() + R"(","lastRenew":1778307200})");

    // A hook's record carries its deadline, keys in byte order.
    const auto hooked = lifecycle.run(fromHook(Verb::begin), lifecycleNow.adding(0.5));
    EXPECT_EQ(readFile(folder / "claude.s1.json"), R"({"holdID":")" + hooked.id->string() +
                                                       R"(","hookRenewUntil":1778310800.5,"lastRenew":1778307200.5})");
    EXPECT_EQ(lifecycle.currentRecord(fromHook(Verb::begin)),
              (AgentRunRecord{*hooked.id, lifecycleNow.adding(0.5), std::nullopt, std::nullopt,
                              lifecycleNow.adding(3600.5)}));
}

TEST(AgentLifecycle, RecordsThatCountAsAbsent) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    const auto command = typed(Verb::renew);
    const auto file = lifecycle.directory() / "build.42.json";
    const std::string id = "0A1B2C3D-0000-4000-8000-00000000000A";
    const std::string record = R"({"holdID":")" + id + R"(","lastRenew":1.5,"renewerPID":77})";

    // Padded with spaces to exactly 4096 bytes it is read; one byte more and it is not.
    writeFile(file, record + std::string(AgentRunRecord::fileLimit - record.size(), ' '));
    ASSERT_TRUE(lifecycle.currentRecord(command));
    EXPECT_EQ(lifecycle.currentRecord(command)->renewerPID, 77);
    EXPECT_EQ(lifecycle.currentRecord(command)->lastRenew, Date::fromUnix(1.5));
    writeFile(file, record + std::string(AgentRunRecord::fileLimit + 1 - record.size(), ' '));
    EXPECT_FALSE(lifecycle.currentRecord(command));

    for (const std::string& text : {std::string(R"({"lastRenew":1})"), R"({"holdID":")" + id + R"("})",
                                   R"({"holdID":")" + id + R"(","lastRenew":"1"})", std::string("{"),
                                   R"({"holdID":")" + id + R"(","lastRenew":1,"renewerPID":1.5})"}) {
        writeFile(file, text);
        EXPECT_FALSE(lifecycle.currentRecord(command)) << text;
    }
    // An unusable record is no record: a renew asks nothing, an end has nothing to end.
    EXPECT_EQ(lifecycle.run(command, lifecycleNow), AgentLifecycle::ended());
    EXPECT_EQ(lifecycle.run(typed(Verb::end), lifecycleNow),
              (ControlResponse{true, std::nullopt, std::nullopt, "No active hold for this run."}));
    EXPECT_TRUE(f.app.requests.empty());
}

TEST(AgentLifecycle, OneHoldPerRunAcrossBeginsAndRestarts) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    const auto first = lifecycle.run(typed(Verb::begin), lifecycleNow);
    const auto second = lifecycle.run(typed(Verb::begin), lifecycleNow.adding(5));
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin))->lastRenew, lifecycleNow.adding(5));

    // The application restarted: its hold is gone, so the begin starts a new lease.
    f.app.holds.clear();
    const auto third = lifecycle.run(typed(Verb::begin), lifecycleNow.adding(10));
    ASSERT_TRUE(third.ok && third.id);
    EXPECT_NE(third.id, first.id);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin))->holdID, *third.id);
    EXPECT_EQ(f.app.actions(),
              (std::vector<ControlAction>{ControlAction::lease, ControlAction::renew, ControlAction::renew,
                                          ControlAction::lease}));

    // What each request carries.
    const auto& lease = f.app.requests[0];
    EXPECT_EQ(lease.label, "Agent build");
    EXPECT_EQ(lease.duration, 600);
    EXPECT_EQ(lease.id, first.id); // the id the run keeps before it asks
    const auto& renewal = f.app.requests[1];
    EXPECT_EQ(renewal.id, first.id);
    EXPECT_EQ(renewal.label, "Command line");
    EXPECT_EQ(renewal.duration, 600);
    for (const auto& request : f.app.requests)
        EXPECT_FALSE(request.displayAwake || request.lowPowerOverride || request.closedLid ||
                     request.removeLidPermission || request.until);

    lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow);
    EXPECT_EQ(f.app.requests.back().label, "Agent claude \u00B7 decided by: hook");
    lifecycle.run(fromHook(Verb::end), lifecycleNow);
    EXPECT_EQ(f.app.requests.back().action, ControlAction::release);
    EXPECT_EQ(f.app.requests.back().label, "Command line");
    EXPECT_FALSE(f.app.requests.back().duration);
}

TEST(AgentLifecycle, RenewalsAndTheHookDeadline) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    // A renew never creates a hold.
    EXPECT_EQ(lifecycle.run(typed(Verb::renew), lifecycleNow), AgentLifecycle::ended());
    EXPECT_EQ(AgentLifecycle::ended(), ControlResponse::failure("That hold has ended or doesn't exist.", "holdNotFound"));
    EXPECT_TRUE(f.app.requests.empty());

    const auto id = lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow).id;
    const auto deadline = lifecycleNow.adding(AgentLifecycle::hookQuietSeconds);
    const auto silent = AgentCommand{Verb::renew, "claude", "s1", false, std::nullopt, false};
    EXPECT_EQ(lifecycle.run(silent, deadline.adding(-1)).id, id);
    // At the deadline a silent renewal is refused without asking; the record stays as it was.
    const auto kept = lifecycle.currentRecord(silent);
    EXPECT_EQ(lifecycle.run(silent, deadline), AgentLifecycle::ended());
    EXPECT_EQ(lifecycle.currentRecord(silent), kept);
    EXPECT_EQ(f.app.requests.size(), 2u);
    // A hook's renewal at that moment goes through and moves the deadline an hour on.
    EXPECT_EQ(lifecycle.run(fromHook(Verb::renew, 4242), deadline).id, id);
    EXPECT_EQ(lifecycle.currentRecord(silent)->hookRenewUntil, deadline.adding(3600));
    EXPECT_EQ(lifecycle.run(silent, deadline.adding(1)).id, id);

    // A typed begin sets no deadline: silent renewals go on without limit.
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    EXPECT_FALSE(lifecycle.currentRecord(typed(Verb::renew))->hookRenewUntil);
    EXPECT_TRUE(lifecycle.run(typed(Verb::renew), lifecycleNow.adding(1e6)).ok);
}

TEST(AgentLifecycle, RefusalsAndTheRecord) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    const auto id = lifecycle.run(typed(Verb::begin), lifecycleNow).id;
    const auto record = lifecycle.currentRecord(typed(Verb::begin));

    // Another refusal passes through unchanged and leaves the record.
    f.app.refusal = ControlResponse::failure("Automation is paused.", "automationPaused");
    for (const auto verb : {Verb::begin, Verb::renew, Verb::end})
        EXPECT_EQ(lifecycle.run(typed(verb), lifecycleNow.adding(1)), *f.app.refusal);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin)), record);
    f.app.refusal.reset();

    // An error of the transport is thrown for begin and renew; nothing changes.
    f.app.running = false;
    EXPECT_THROW(lifecycle.run(typed(Verb::begin), lifecycleNow.adding(2)), AppConnectionUnavailable);
    EXPECT_THROW(lifecycle.run(typed(Verb::renew), lifecycleNow.adding(2)), AppConnectionUnavailable);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin)), record);
    f.app.running = true;

    // A renewal told the hold is gone removes the record and passes the answer on.
    f.app.holds.erase(*id);
    EXPECT_EQ(lifecycle.run(typed(Verb::renew), lifecycleNow.adding(3)).code, "holdNotFound");
    EXPECT_FALSE(lifecycle.currentRecord(typed(Verb::begin)));
}

// A begin keeps the id it asks for before asking, so that a lease turned away or left without an
// answer is asked for again under it, by the run's next command or its renewer, and the run
// ends with one hold whatever became of each ask.
TEST(AgentLifecycle, ALeaseAskedWithoutAnAnswerIsAskedAgainUnderItsId) {
    const auto busy = ControlResponse::failure(SocketText::busy, "unavailable");
    const auto pendingID = [](const AgentLifecycle& lifecycle, const AgentCommand& command) -> std::optional<UUID> {
        const auto record = lifecycle.currentRecord(command);
        return record && record->leasePending ? std::optional(record->holdID) : std::nullopt;
    };
    {
        // The answer is lost after the lease was granted: asked again, the same hold answers.
        AgentFixture f;
        const auto lifecycle = f.lifecycle();
        f.app.carriedOut = [] { throw AppAnswerUnknown(); };
        f.app.during = [&] { EXPECT_EQ(f.spawned.size(), 1u) << "the renewer runs before the lease is asked for"; };
        EXPECT_THROW(lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow), AppAnswerUnknown);
        f.app.during = nullptr;
        const auto asked = pendingID(lifecycle, fromHook(Verb::begin));
        ASSERT_TRUE(asked);
        EXPECT_EQ(f.spawned.size(), 1u); // the renewer that asks again
        f.app.carriedOut = nullptr;
        const auto again = lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow.adding(1));
        EXPECT_EQ(again.id, asked);
        EXPECT_EQ(f.app.holds, std::set<UUID>{*asked});
        EXPECT_EQ(f.app.actions(), (std::vector<ControlAction>{ControlAction::lease, ControlAction::lease}));
        EXPECT_FALSE(pendingID(lifecycle, fromHook(Verb::begin)));
        EXPECT_EQ(lifecycle.currentRecord(fromHook(Verb::begin))->hookRenewUntil, lifecycleNow.adding(3601));
        EXPECT_EQ(f.spawned.size(), 1u); // still alive, not started twice
    }
    {
        // Turned away: a hook's lease stays owed to its renewer, whose silent renewal asks for
        // it; a typed begin told so keeps nothing.
        AgentFixture f;
        const auto lifecycle = f.lifecycle();
        f.app.refusal = busy;
        EXPECT_EQ(lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow), busy);
        EXPECT_EQ(lifecycle.run(typed(Verb::begin, 4242), lifecycleNow), busy);
        const auto owed = pendingID(lifecycle, fromHook(Verb::begin));
        ASSERT_TRUE(owed);
        EXPECT_FALSE(lifecycle.currentRecord(typed(Verb::begin)));
        // Each begin started its run's renewer before asking; the typed run's finds no record.
        ASSERT_EQ(f.spawned.size(), 2u);
        EXPECT_EQ(f.spawned[0].first, fromHook(Verb::begin, 4242));
        f.app.refusal.reset();
        const AgentCommand silent{Verb::renew, "claude", "s1", false, std::nullopt, false};
        EXPECT_EQ(f.lifecycle(false).run(silent, lifecycleNow.adding(5)).id, owed);
        EXPECT_EQ(f.app.holds, std::set<UUID>{*owed});
        EXPECT_EQ(f.app.requests.back().label, "Agent claude \u00B7 decided by: hook") << "as the hook asked";
    }
    const struct {
        const char* name;
        std::function<void(AgentFixture&)> meanwhile; // before the next command asks again
        AgentCommand next;
        std::optional<std::string> code; // of the next command's reply; nothing: ok
        bool recordKept;
        std::size_t holds;
    } cases[] = {
        {"ended by the run", [](AgentFixture&) {}, fromHook(Verb::end), std::nullopt, false, 0},
        {"application quit",
         [](AgentFixture& f) {
             f.app.running = false;
             f.app.holds.clear();
         },
         fromHook(Verb::renew, 4242),
         "unavailable", false, 0},
        {"refused on the second ask",
         [](AgentFixture& f) {
             f.app.holds.clear(); // pausing ended it
             f.app.refusal = ControlResponse::failure("Automation is paused.", "automationPaused");
         },
         fromHook(Verb::renew, 4242), "automationPaused", false, 0},
        {"granted, then stopped by the user; a renewal says so",
         [](AgentFixture& f) {
             f.app.ended = f.app.holds;
             f.app.holds.clear();
         }, fromHook(Verb::renew, 4242), "holdNotFound",
         false, 0},
        {"granted, then stopped by the user; a begin starts anew",
         [](AgentFixture& f) {
             f.app.ended = f.app.holds;
             f.app.holds.clear();
         }, fromHook(Verb::begin, 4242), std::nullopt,
         true, 1},
        {"an application that chooses its own ids: the record follows its answer",
         [](AgentFixture& f) { f.app.takesLeaseIDs = false; },
         fromHook(Verb::renew, 4242), std::nullopt, true, 2},
    };
    for (const auto& c : cases) {
        AgentFixture f;
        const auto lifecycle = f.lifecycle();
        f.app.carriedOut = [] { throw AppAnswerUnknown(); };
        EXPECT_THROW(lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow), AppAnswerUnknown) << c.name;
        f.app.carriedOut = nullptr;
        c.meanwhile(f);
        std::optional<std::string> code;
        try {
            const auto reply = lifecycle.run(c.next, lifecycleNow.adding(1));
            if (!reply.ok)
                code = reply.code.value_or("");
        } catch (const AppConnectionUnavailable&) {
            code = "unavailable";
        }
        EXPECT_EQ(code, c.code) << c.name;
        const auto record = lifecycle.currentRecord(c.next);
        EXPECT_EQ(record.has_value(), c.recordKept) << c.name;
        if (record) {
            EXPECT_FALSE(record->leasePending) << c.name;
            EXPECT_TRUE(f.app.holds.count(record->holdID)) << c.name;
        }
        EXPECT_EQ(f.app.holds.size(), c.holds) << c.name;
    }
}

TEST(AgentLifecycle, Ending) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    const ControlResponse released{true, std::nullopt, std::nullopt, "Released."};
    const ControlResponse nothing{true, std::nullopt, std::nullopt, "No active hold for this run."};

    const auto id = lifecycle.run(typed(Verb::begin), lifecycleNow).id;
    EXPECT_EQ(lifecycle.run(typed(Verb::end), lifecycleNow), released);
    EXPECT_FALSE(f.app.holds.count(*id));
    EXPECT_EQ(lifecycle.run(typed(Verb::end), lifecycleNow), nothing);
    EXPECT_TRUE(std::filesystem::exists(lifecycle.directory() / "build.42.lock"));

    // A hold already gone, and an application that is not running, end the run all the same.
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    f.app.holds.clear();
    EXPECT_EQ(lifecycle.run(typed(Verb::end), lifecycleNow), released);
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    f.app.running = false;
    EXPECT_EQ(lifecycle.run(typed(Verb::end), lifecycleNow), released);
    EXPECT_FALSE(lifecycle.currentRecord(typed(Verb::end)));

    // Any other failure is thrown and the record stays.
    f.app.running = true;
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    f.app.failure = InputError("Read control response: broken pipe.");
    EXPECT_THROW(lifecycle.run(typed(Verb::end), lifecycleNow), InputError);
    EXPECT_TRUE(lifecycle.currentRecord(typed(Verb::end)));
}

TEST(AgentLifecycle, OneRenewerWhileItLives) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    // A begin without a pid never starts a renewer.
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    EXPECT_TRUE(f.spawned.empty());

    lifecycle.run(typed(Verb::begin, 4242), lifecycleNow);
    ASSERT_EQ(f.spawned.size(), 1u);
    EXPECT_EQ(f.spawned[0].first, typed(Verb::begin, 4242));
    EXPECT_EQ(f.spawned[0].second, 4242);
    auto record = lifecycle.currentRecord(typed(Verb::begin));
    EXPECT_EQ(record->renewerPID, 1000);
    EXPECT_EQ(record->renewerStartMicros, f.processes.at(1000));

    // While it lives with the recorded start, no second one; a renew from a hook carries a pid too.
    lifecycle.run(typed(Verb::begin, 4242), lifecycleNow);
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    EXPECT_EQ(f.spawned.size(), 1u);

    // Gone, or its pid reused by another process: the next command with a pid starts another.
    f.processes[1000] += 1;
    lifecycle.run(typed(Verb::begin, 4242), lifecycleNow);
    EXPECT_EQ(f.spawned.size(), 2u);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin))->renewerPID, 1001);
    f.processes.erase(1001);
    f.spawnFails = true; // the hold is granted all the same; the record keeps its last renewer
    EXPECT_TRUE(lifecycle.run(typed(Verb::begin, 4242), lifecycleNow).ok);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin))->renewerPID, 1001);
    f.spawnFails = false;
    lifecycle.run(typed(Verb::begin, 4242), lifecycleNow);
    EXPECT_EQ(lifecycle.currentRecord(typed(Verb::begin))->renewerPID, 1002);

    // Another run has its own renewer; a hook's renew with a pid finds it alive.
    lifecycle.run(fromHook(Verb::begin, 4242), lifecycleNow);
    lifecycle.run(fromHook(Verb::renew, 4242), lifecycleNow);
    EXPECT_EQ(f.spawned.size(), 4u);
    EXPECT_EQ(lifecycle.currentRecord(fromHook(Verb::renew))->renewerPID, 1003);
}

TEST(AgentLifecycle, TheRunLockIsHeldAroundTheRequest) {
    AgentFixture f;
    const auto lifecycle = f.lifecycle();
    const auto lockFile = lifecycle.directory() / "build.42.lock";
    int checks = 0;
    f.app.during = [&] {
        // Another open of the lock file cannot take it now...
        FileDescriptor other(::open(lockFile.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(other.valid());
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        // ...and the descriptor that holds it is not passed to children.
        int held = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) != lockFile)
                continue;
            const int fd = std::stoi(entry.path().filename().string());
            if (fd == other.get())
                continue;
            ++held;
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
        EXPECT_EQ(held, 1);
        ++checks;
    };
    lifecycle.run(typed(Verb::begin), lifecycleNow);
    lifecycle.run(typed(Verb::end), lifecycleNow);
    EXPECT_EQ(checks, 2);
    // Released afterwards; the lock file stays.
    FileDescriptor after(::open(lockFile.c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_EQ(::flock(after.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(AgentLifecycle, LockFailures) {
    AgentFixture f;
    // Where the agents folder should be there is a file; then the lock file's place is a folder.
    writeFile(f.state.path() / "agents", "");
    EXPECT_THROW(f.lifecycle().run(typed(Verb::begin), lifecycleNow), FileError);
    std::filesystem::remove(f.state.path() / "agents");
    std::filesystem::create_directories(f.state.path() / "agents" / "build.42.lock");
    try {
        f.lifecycle().run(typed(Verb::begin), lifecycleNow);
        ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(error.text(), "Couldn't open the agent run lock.");
    }
    EXPECT_TRUE(f.app.requests.empty());
}

// An agents folder that is a link to another folder: nothing is made there and nothing is asked.
TEST(AgentLifecycle, AnAgentsLinkIsNotFollowed) {
    AgentFixture f;
    TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), f.state.path() / "agents");
    for (const auto verb : {Verb::begin, Verb::renew, Verb::end}) {
        try {
            f.lifecycle().run(typed(verb), lifecycleNow);
            ADD_FAILURE() << "no error";
        } catch (const InputError& error) {
            EXPECT_EQ(error.text(), "The agents folder in the state directory is a symbolic link; agent runs need "
                                    "a real folder there.");
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    EXPECT_TRUE(f.app.requests.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(f.state.path() / "agents"));
}
