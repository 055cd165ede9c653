// The control socket between `oculant` and the application under strain: replies carrying
// thousands of holds, many callers at once, a socket file removed while the application runs,
// and an application that runs but does not answer.

#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "e2e/Scratch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/resource.h>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// `oculant` as a user runs it; the application it starts is asked to quit at the end.
struct SocketRoad : Scratch {
    SocketRoad() : Scratch(Variables{{"TZ", "UTC"}, {"OCULANT_ANSWER_MS", std::nullopt}}) {
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
    }

    ~SocketRoad() {
        if (!m_appPID) { // started by a command of the test itself
            const auto answer = status();
            if (answer)
                m_appPID = answer->appPID;
        }
        if (!m_appPID)
            return;
        ::kill(*m_appPID, SIGCONT);
        ::kill(*m_appPID, SIGTERM);
        waitFor([&] { return ended(*m_appPID); }, 10);
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 30);
    }

    // The same, the tool waiting only `wait` for any answer.
    ProcessResult oculant(const std::vector<std::string>& arguments, std::chrono::milliseconds wait) const {
        auto shortened = environment;
        shortened.push_back("OCULANT_ANSWER_MS=" + std::to_string(wait.count()));
        return runProcess(bundleProgram("oculant"), arguments, shortened, 30);
    }

    // Starts the application through the tool and remembers it.
    void startApplication() {
        const auto on = oculant({"on", "--for", "1h", "--label", "First"});
        ASSERT_EQ(on.exitStatus, 0) << on.standardError;
        const auto answer = status();
        ASSERT_TRUE(answer && answer->appPID);
        m_appPID = answer->appPID;
    }

    // The same, started without waiting for it to end.
    std::unique_ptr<Subprocess> startOculant(const std::vector<std::string>& arguments) const {
        return std::make_unique<Subprocess>(bundleProgram("oculant"), arguments, environment);
    }

    std::optional<std::int32_t> appPID() const { return m_appPID; }

    bool answersAgain() const {
        return waitFor(
            [&] {
                const auto answer = status();
                return answer && answer->appPID == m_appPID;
            },
            10);
    }

    // Whether the process has ended: gone, or left for its parent to collect (the tool that
    // started it has exited, and whoever took it over may collect it late).
    static bool ended(std::int32_t pid) {
        return stateOf(readFile(std::filesystem::path("/proc") / std::to_string(pid) / "stat")) == 'Z';
    }

    // Whether every thread of the application has come to a stop (a stop signal reaches the
    // threads one by one, after `kill` has returned).
    bool stopped() const {
        const auto tasks = std::filesystem::path("/proc") / std::to_string(*m_appPID) / "task";
        for (const auto& task : std::filesystem::directory_iterator(tasks))
            if (stateOf(readFile(task.path() / "stat")) != 'T')
                return false;
        return true;
    }

    // The application processes that run on this state directory.
    int runningCopies() const {
        int copies = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
            if (error || exe.filename() != "OculantApp")
                continue;
            const std::string environ = readFile(entry.path() / "environ");
            if (environ.find("OCULANT_STATE_DIR=" + state.path().string() + '\0') != std::string::npos)
                ++copies;
        }
        return copies;
    }

  private:
    // The state letter of a process's or thread's "stat" line; 'Z' for none, as for one gone.
    static char stateOf(const std::string& stat) {
        const auto state = stat.rfind(')');
        if (state == std::string::npos || state + 2 >= stat.size())
            return 'Z';
        return stat[state + 2];
    }

    std::optional<std::int32_t> m_appPID;
};

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(ControlSocket, ThousandsOfLongHoldsTravelWhole) {
    SocketRoad r;
    // 2,000 timed holds with labels of the longest kept length, saved as the application saves
    // them; it takes them back when it starts. Each reply then carries some 700 KB.
    constexpr std::size_t holdCount = 2000;
    const EngineSnapshot saved = saveOtherHolds(r.state.path(), holdCount, [](std::size_t i) {
        std::string label = "Job " + std::to_string(i) + " ";
        label.resize(maximumLabelLength, 'x');
        return label;
    });

    const auto on = r.oculant({"on", "--for", "2h", "--label", "Extra"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_TRUE(on.standardError.empty()) << on.standardError;
    ASSERT_EQ(on.standardOutput.size(), 37u) << on.standardOutput.substr(0, 200);
    EXPECT_TRUE(UUID::parse(on.standardOutput.substr(0, 36)).has_value()) << on.standardOutput;

    const auto status = r.oculant({"status"});
    ASSERT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(lineCount(status.standardOutput), holdCount + 1);
    EXPECT_NE(status.standardOutput.find(saved.holds.back().id.string() + "  " + saved.holds.back().label),
              std::string::npos);

    const auto json = r.oculant({"status", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.standardError;
    EXPECT_GT(json.standardOutput.size(), 64u * 1024u * 8u);
    const auto decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
    ASSERT_TRUE(decoded.snapshot.has_value());
    EXPECT_EQ(decoded.snapshot->holds.size(), holdCount + 1);

    const auto off = r.oculant({"off", "--label", "Extra"});
    EXPECT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_TRUE(off.standardError.empty()) << off.standardError;
    EXPECT_EQ(StateStore(r.state.path()).load().holds.size(), holdCount);
}

// Fifty callers at once while every answer is slow in coming (each saves and carries a few
// hundred long holds): however long the last ones wait behind the others, each can still be
// answered before its tool gives up, and so every one is served, none turned away as too busy.
TEST(ControlSocket, FiftyCallersAtOnceAreAllServed) {
    SocketRoad r;
    constexpr std::size_t otherHolds = 200;
    constexpr int callers = 50;
    EngineSnapshot saved;
    const Date now = Date::systemNow();
    const auto hold = [&](std::string label) {
        Hold made;
        made.id = UUID::random();
        made.source = HoldSource::cli;
        made.label = std::move(label);
        made.createdAt = now;
        made.expiry = now.adding(3600);
        return made;
    };
    for (std::size_t i = 0; i < otherHolds; ++i) {
        std::string label = "Other " + std::to_string(i) + " ";
        label.resize(maximumLabelLength, 'x');
        saved.holds.push_back(hold(std::move(label)));
    }
    for (int n = 0; n < callers; ++n)
        saved.holds.push_back(hold("Job " + std::to_string(n)));
    StateStore(r.state.path()).save(saved);
    ASSERT_NO_FATAL_FAILURE(r.startApplication());

    // Every job ends its hold at the same moment.
    std::vector<std::unique_ptr<Subprocess>> offs;
    for (int n = 0; n < callers; ++n)
        offs.push_back(r.startOculant({"off", "--label", "Job " + std::to_string(n)}));
    for (int n = 0; n < callers; ++n) {
        const auto status = offs[n]->wait(60);
        ASSERT_TRUE(status.has_value()) << n;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << n << ": " << offs[n]->standardError();
        EXPECT_EQ(offs[n]->standardError(), "") << n;
    }
    // The application may still be showing the fifty changes on a slow machine: the state is
    // read once it answers again.
    std::optional<ControlResponse> answer;
    ASSERT_TRUE(waitFor(
        [&] {
            answer = r.status();
            return answer && answer->snapshot;
        },
        30));
    EXPECT_EQ(answer->snapshot->holds.size(), otherHolds + 1); // and "First"
}

TEST(ControlSocket, ARemovedSocketIsMadeAgainAndNoSecondCopyStarts) {
    SocketRoad r;
    ASSERT_NO_FATAL_FAILURE(r.startApplication());

    // A cleaner of /tmp removes the socket file, then the whole socket directory.
    std::filesystem::remove(r.endpoint.path());
    EXPECT_TRUE(r.answersAgain());
    std::filesystem::remove(r.endpoint.path());
    ::rmdir(r.endpoint.directory().c_str());
    EXPECT_TRUE(r.answersAgain());
    EXPECT_EQ(modeOf(r.endpoint.directory()), 0700u);
    EXPECT_EQ(modeOf(r.endpoint.path()), 0600u);

    const auto on = r.oculant({"on", "--label", "Second"});
    EXPECT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_EQ(r.status()->appPID, r.appPID());
    EXPECT_EQ(r.runningCopies(), 1);
}

// A process of the same user opens two thousand connections from many threads at once, each
// waiting in the socket's queue until it is taken, and sends nothing on any: `oculant status`
// and `oculant on` from another shell are answered meanwhile, not told after their wait for the
// queue that the application is not answering.
TEST(ControlSocket, AFloodOfIdleConnectionsShutsNoCallerOut) {
    constexpr std::size_t threads = 500;
    constexpr std::size_t perThread = 4;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < threads * perThread + 512)
        GTEST_SKIP() << "this process may open only " << limit.rlim_cur << " files";
    SocketRoad r;
    ASSERT_NO_FATAL_FAILURE(r.startApplication());

    const auto address = LineFraming::address(r.endpoint);
    std::atomic<std::size_t> opened{0};
    std::mutex mutex;
    std::vector<FileDescriptor> idle;
    std::vector<std::thread> flood;
    for (std::size_t t = 0; t < threads; ++t)
        flood.emplace_back([&] {
            for (std::size_t n = 0; n < perThread; ++n) {
                FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                LineFraming::setTimeouts(client.get(), 5, 5, "flood");
                if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                    return;
                ++opened;
                std::lock_guard lock(mutex);
                idle.push_back(std::move(client));
            }
        });
    ASSERT_TRUE(waitFor([&] { return opened >= 300; }, 10));
    const auto status = r.oculant({"status"});
    const auto on = r.oculant({"on", "--label", "Through the flood"});
    for (auto& thread : flood)
        thread.join();
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_TRUE(on.standardError.empty()) << on.standardError;
}

TEST(ControlSocket, AStoppedApplicationIsReportedAtOnce) {
    SocketRoad r;
    ASSERT_NO_FATAL_FAILURE(r.startApplication());

    // Stopped, and its socket file removed meanwhile: nothing answers, and a copy started to
    // replace it finds the state directory taken and exits at once.
    ASSERT_EQ(::kill(*r.appPID(), SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return r.stopped(); }, 5));
    std::filesystem::remove(r.endpoint.path());
    const auto started = std::chrono::steady_clock::now();
    const auto on = r.oculant({"on", "--label", "Again"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(on.exitStatus, 1);
    EXPECT_EQ(on.standardError, "oculant: Oculant is running but not answering.\n");
    EXPECT_TRUE(on.standardOutput.empty());
    EXPECT_EQ(r.runningCopies(), 1);

    // Once it runs again it notices its missing socket and answers.
    ASSERT_EQ(::kill(*r.appPID(), SIGCONT), 0);
    EXPECT_TRUE(r.answersAgain());
    EXPECT_EQ(r.oculant({"on", "--label", "Again"}).exitStatus, 0);
}

// A stopped application (as under a debugger, or with its main thread hung) does not answer in
// time: the tool says so and exits 1. What it asked for is not carried out when the application
// runs again, so a script that tries again does not get it twice.
TEST(ControlSocket, ARequestItsCallerGaveUpOnIsNotCarriedOutLater) {
    SocketRoad r;
    ASSERT_NO_FATAL_FAILURE(r.startApplication());
    ASSERT_EQ(r.oculant({"off", "--label", "First"}).exitStatus, 0);
    const auto stop = [&] {
        ASSERT_EQ(::kill(*r.appPID(), SIGSTOP), 0);
        ASSERT_TRUE(waitFor([&] { return r.stopped(); }, 5));
    };
    // The application is stopped: no answer comes however long the tool waits.
    const auto notInTime = [&](const std::vector<std::string>& arguments) {
        const auto result = r.oculant(arguments, std::chrono::milliseconds(100));
        EXPECT_EQ(result.exitStatus, 1) << arguments[0];
        EXPECT_EQ(result.standardError, "oculant: Oculant didn't answer in time.\n") << arguments[0];
        EXPECT_TRUE(result.standardOutput.empty()) << arguments[0];
    };

    // Holds asked for while it was stopped are not started once it runs again.
    ASSERT_NO_FATAL_FAILURE(stop());
    notInTime({"on", "--label", "Late"});
    notInTime({"agent", "begin", "--agent", "build", "--run", "42"});
    ASSERT_EQ(::kill(*r.appPID(), SIGCONT), 0);
    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(status.standardOutput, "Sleeping normally.\n");

    // Nor is a stop asked for while it was stopped (it would end the hold and pause automation).
    const auto on = r.oculant({"on", "--label", "Kept"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    ASSERT_NO_FATAL_FAILURE(stop());
    notInTime({"off"});
    ASSERT_EQ(::kill(*r.appPID(), SIGCONT), 0);
    const auto answer = r.status();
    ASSERT_TRUE(answer && answer->snapshot);
    ASSERT_EQ(answer->snapshot->holds.size(), 1u);
    EXPECT_EQ(answer->snapshot->holds[0].label, "Kept");
    EXPECT_FALSE(answer->snapshot->automationPaused);
    EXPECT_EQ(r.runningCopies(), 1);
}

// Callers whose tools give up on their answers early, many at once, while each answer is slow in
// coming (it saves and carries two thousand holds): whatever each tool says agrees with what was
// done. A hold asked for is made when the tool says so; not made when it says Oculant did not
// answer or was too busy; and when it says the request may have been done, made at most once.
TEST(ControlSocket, EveryAnswerAgreesWithWhatWasDone) {
    SocketRoad r;
    constexpr int callers = 40;
    saveOtherHolds(r.state.path(), 2000);
    ASSERT_NO_FATAL_FAILURE(r.startApplication());

    // Each tool waits a few hundredths of a second for its answer, where the request's own wait
    // is three seconds: the application reads most requests before their tools give up.
    auto shortened = r.environment;
    shortened.push_back("OCULANT_ANSWER_MS=30");
    std::vector<std::unique_ptr<Subprocess>> ons;
    for (int n = 0; n < callers; ++n)
        ons.push_back(std::make_unique<Subprocess>(
            bundleProgram("oculant"), std::vector<std::string>{"on", "--for", "24h", "--label", "Job " + std::to_string(n)},
            shortened));
    std::vector<std::string> errors(callers);
    std::vector<bool> succeeded(callers);
    for (int n = 0; n < callers; ++n) {
        const auto status = ons[n]->wait(60);
        ASSERT_TRUE(status.has_value()) << n;
        succeeded[n] = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        errors[n] = ons[n]->standardError();
    }
    // Requests the tools hung up on before the application got to them are dropped when it
    // does; the state is read once it has.
    std::optional<ControlResponse> answer;
    ASSERT_TRUE(waitFor([&] {
        answer = r.status();
        return answer && answer->snapshot;
    }, 30));
    const auto heldFor = [&](int n) {
        const std::string label = "Job " + std::to_string(n);
        return std::count_if(answer->snapshot->holds.begin(), answer->snapshot->holds.end(),
                             [&](const Hold& hold) { return hold.label == label; });
    };
    const std::string notDone[] = {"oculant: Oculant didn't answer in time.\n",
                                   "oculant: Oculant is too busy to answer in time. Try again in a moment.\n"};
    const std::string maybeDone =
        "oculant: Oculant didn't answer in time and may have done what was asked; oculant status shows what was "
        "done.\n";
    for (int n = 0; n < callers; ++n) {
        if (succeeded[n])
            EXPECT_EQ(heldFor(n), 1) << n << " was told it was done";
        else if (errors[n] == maybeDone)
            EXPECT_LE(heldFor(n), 1) << n;
        else if (std::find(std::begin(notDone), std::end(notDone), errors[n]) != std::end(notDone))
            EXPECT_EQ(heldFor(n), 0) << n << " was told: " << errors[n];
        else
            ADD_FAILURE() << n << " was told: " << errors[n];
    }
}
