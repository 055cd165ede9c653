#include "CommandTestSupport.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/Holds/WakeError.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/PowerAssertionReport.h"
#include "OculantCore/Time/DateTimeText.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

const char* const generation = "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45";

// A stand-in application executable: records that it was started, with its environment, its
// session and where its standard streams point, and then exits.
std::filesystem::path writeRecordingApp(const std::filesystem::path& folder) {
    const auto script = folder / "FakeOculantApp";
    writeFile(script, "#!/bin/sh\n"
                      "out=$(readlink /proc/$$/fd/1)\n"
                      "{ echo \"state=$OCULANT_STATE_DIR\"; echo \"sim=$OCULANT_SIM_ROOT\";\n"
                      "  echo \"stdout=$out\"; echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";\n"
                      "  echo \"pid=$$\"; } > \"" +
                          (folder / "started.tmp").string() + "\"\n" + "mv \"" + (folder / "started.tmp").string() +
                          "\" \"" + (folder / "started").string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// A stand-in application running a shell script.
std::filesystem::path writeScript(const std::filesystem::path& folder, const std::string& body) {
    const auto script = folder / "ScriptedOculantApp";
    writeFile(script, "#!/bin/sh\n" + body);
    ::chmod(script.c_str(), 0755);
    return script;
}

// A socket at the endpoint whose listener takes no connection and whose queue is full, as a
// stopped application's is.
class FullListenQueue {
  public:
    explicit FullListenQueue(const SocketEndpoint& endpoint) : m_directory(endpoint.directory()) {
        std::filesystem::create_directory(m_directory);
        std::filesystem::permissions(m_directory, std::filesystem::perms::owner_all);
        m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = LineFraming::address(endpoint);
        const auto* raw = reinterpret_cast<const sockaddr*>(&address);
        if (::bind(m_listener.get(), raw, sizeof address) != 0 || ::listen(m_listener.get(), 0) != 0)
            throw std::runtime_error("listen");
        while (m_queued.size() < 8) {
            FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(client.get(), raw, sizeof address) != 0)
                break;
            m_queued.push_back(std::move(client));
        }
    }
    ~FullListenQueue() {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }

  private:
    std::filesystem::path m_directory;
    FileDescriptor m_listener;
    std::vector<FileDescriptor> m_queued;
};

std::map<std::string, std::string> readRecord(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

bool waitForFile(const std::filesystem::path& file, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(file))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Plays the application the tool starts: once the recording stand-in in `app` has been started,
// a FakeApp opens the socket of `endpoint`.
class ServedOnceStarted {
  public:
    ServedOnceStarted(const std::filesystem::path& app, const SocketEndpoint& endpoint)
        : m_opener([this, app, endpoint] {
              if (waitForFile(app / "started", 5))
                  m_fake = std::make_unique<FakeApp>(endpoint);
          }) {}

    // Waits for the stand-in's start; the fake, null when the stand-in never started.
    FakeApp* fake() {
        if (m_opener.joinable())
            m_opener.join();
        return m_fake.get();
    }

  private:
    std::unique_ptr<FakeApp> m_fake;
    std::jthread m_opener;
};

} // namespace

TEST(OculantCommand, UsageErrorsExitOneAndStartNothing) {
    CommandFixture f;
    TempDir app;
    f.appPath = writeRecordingApp(app.path()).string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"start"}, "Unknown command: start. Use oculant --help."},
        {{"on", "--json", "--json"}, "Unknown or repeated option: --json"},
        {{"on", "--for", "soon"}, std::string(WakeError::description(WakeError::Code::invalidDuration))},
        {{"run"}, "Use oculant run -- command arguments."},
        {{"agent", "begin"}, "Use oculant agent begin|renew|end --agent NAME --run ID [--pid N] [--json]; --pid is for begin."},
    };
    for (const auto& [arguments, text] : cases) {
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "oculant: " + text + "\n");
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(*f.applicationStarts, 0);
    EXPECT_FALSE(std::filesystem::exists(app.path() / "started"));
    EXPECT_FALSE(std::filesystem::exists(f.state.path() / "holds.json"));
}

TEST(OculantCommand, StatusNeverStartsTheApplication) {
    CommandFixture f;
    TempDir app;
    f.appPath = writeRecordingApp(app.path()).string();
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"status"}, {"status", "--json"}, {"lid-permission", "status"}, {"helper", "status"}}) {
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("oculant: Connect to Oculant. Start the app first", 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(*f.applicationStarts, 0);
    EXPECT_FALSE(std::filesystem::exists(app.path() / "started"));
}

TEST(OculantCommand, HoldsTravelToTheApplicationAndBack) {
    CommandFixture f;
    FakeApp app(f.endpoint());

    const auto started = f.invoke({"on", "--for", "1h", "--label", "Build"});
    ASSERT_EQ(started.status, 0) << started.err;
    const auto id = UUID::parse(started.out.substr(0, started.out.size() - 1));
    ASSERT_TRUE(id.has_value()) << started.out;
    EXPECT_EQ(started.out, id->string() + "\n");

    const auto indefinite = f.invoke({"on", "--label", "Forever"});
    ASSERT_EQ(indefinite.status, 0);
    const auto snapshot = StateStore(f.state.path()).load();
    ASSERT_EQ(snapshot.holds.size(), 2u);
    const Hold& build = snapshot.holds[0];
    EXPECT_EQ(build.id, *id);
    EXPECT_EQ(build.source, HoldSource::cli);

    const auto status = f.invoke({"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, id->string() + "  Build  until " + shortDateTime(*build.expiry, Calendar("UTC")) + "\n" +
                              snapshot.holds[1].id.string() + "  Forever  indefinitely\n");

    const auto json = f.invoke({"status", "--json"});
    EXPECT_EQ(json.status, 0);
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1); // one line
    const auto decoded = WireJSON::decode<ControlResponse>(json.out);
    EXPECT_TRUE(decoded.ok);
    ASSERT_TRUE(decoded.snapshot.has_value());
    EXPECT_EQ(decoded.snapshot->holds.size(), 2u);
    EXPECT_EQ(json.out, WireJSON::encode(decoded) + "\n");

    const auto released = f.invoke({"off", "--label", "Forever"});
    EXPECT_EQ(released.status, 0);
    EXPECT_EQ(released.out, id->string() + "  Build  until " + shortDateTime(*build.expiry, Calendar("UTC")) + "\n");
}

TEST(OculantCommand, OffPausesAutomationAndStartsThenExitFour) {
    CommandFixture f;
    FakeApp app(f.endpoint());
    ASSERT_EQ(f.invoke({"on"}).status, 0);

    const auto off = f.invoke({"off"});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "Sleeping normally. Automation paused.\n");

    const auto on = f.invoke({"on", "--for", "5m"});
    EXPECT_EQ(on.status, 4);
    EXPECT_TRUE(on.out.empty());
    EXPECT_EQ(on.err, "oculant: " + std::string(WakeError::description(WakeError::Code::automationPaused)) + "\n");

    const auto json = f.invoke({"hold", "--ttl", "5m", "--json"});
    EXPECT_EQ(json.status, 4);
    EXPECT_TRUE(json.err.empty());
    const auto decoded = WireJSON::decode<ControlResponse>(json.out);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.code, "automationPaused");

    // Any other refusal exits 1.
    const auto missing = f.invoke({"release", "--id", generation});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "oculant: " + std::string(WakeError::description(WakeError::Code::holdNotFound)) + "\n");
}

TEST(OculantCommand, ARefusalWithoutMessageHasAFixedText) {
    CommandFixture f;
    FakeApp app(f.endpoint(), [](const ControlRequest&) { return ControlResponse{}; });
    const auto result = f.invoke({"on"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "oculant: Oculant rejected the request.\n");
}

TEST(OculantCommand, StartsTheApplicationWithAnAbsoluteStateDirectoryAndSendsAgain) {
    CommandFixture f;
    TempDir app;
    f.appPath = writeRecordingApp(app.path()).string();
    // A relative state directory: the application starts elsewhere and must get the same folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(f.state.path());
    f.environment.set("OCULANT_STATE_DIR", "./nested/../state/");
    const SocketEndpoint endpoint = f.endpoint();
    EXPECT_EQ(endpoint.stateDirectory, f.state.path() / "state");

    ServedOnceStarted served(app.path(), endpoint);
    const auto result = f.invoke({"on", "--label", "Build"});
    FakeApp* fake = served.fake();
    std::filesystem::current_path(previous);

    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fake);
    EXPECT_EQ(*f.applicationStarts, 1);
    EXPECT_EQ(fake->requests(), 2); // the poll's status, then the request itself
    const auto record = readRecord(app.path() / "started");
    EXPECT_EQ(record.at("state"), (f.state.path() / "state").string());
    EXPECT_EQ(record.at("sim"), f.sim.path().string());
    EXPECT_EQ(record.at("stdout"), "/dev/null");
    EXPECT_EQ(record.at("sid"), record.at("pid")); // a session of its own
    EXPECT_EQ(StateStore(f.state.path() / "state").load().holds.size(), 1u);
}

TEST(OculantCommand, WorksInTheStateDirectoryItWasGivenWhateverTheEnvironmentNames) {
    CommandFixture f; // the environment names f.state
    f.timing.runPeriod = 0.05;
    TempDir given;
    const SocketEndpoint endpoint(given.path());
    FakeApp named(f.endpoint());
    FakeApp app(endpoint);
    const std::vector<std::pair<std::vector<std::string>, ControlAction>> cases{
        {{"on", "--label", "Build"}, ControlAction::start},
        {{"status"}, ControlAction::status},
        {{"status", "--assertions"}, ControlAction::status},
        {{"run", "--", "true"}, ControlAction::runner},
    };
    for (const auto& [arguments, action] : cases) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const auto before = app.actions().size();
        const auto result = f.invoke(endpoint, arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        const auto actions = app.actions();
        ASSERT_GT(actions.size(), before);
        EXPECT_EQ(actions[before], action);
    }
    EXPECT_EQ(named.requests(), 0);
    EXPECT_EQ(StateStore(given.path()).load().holds.size(), 1u); // the run's hold ended with it
    EXPECT_FALSE(std::filesystem::exists(f.state.path() / "holds.json"));
}

TEST(OculantCommand, StartsTheApplicationInTheStateDirectoryItWasGiven) {
    CommandFixture f; // the environment names f.state
    TempDir app;
    TempDir given;
    f.appPath = writeRecordingApp(app.path()).string();
    const SocketEndpoint endpoint(given.path());
    ServedOnceStarted served(app.path(), endpoint);
    const auto result = f.invoke(endpoint, {"on"});
    FakeApp* fake = served.fake();
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fake);
    EXPECT_EQ(*f.applicationStarts, 1);
    EXPECT_EQ(fake->requests(), 2); // the poll's status, then the request itself
    EXPECT_EQ(readRecord(app.path() / "started").at("state"), standardizedPath(given.path()).string());
}

TEST(OculantCommand, LaunchFailures) {
    CommandFixture f;
    f.timing.launchPolls = 3;
    f.timing.launchWait = 0.01;
    {
        // The tool is not inside a bundle and nothing names an application.
        const auto result = f.invoke({"on"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "oculant: Start Oculant before using this command.\n");
    }
    {
        // Started, still running, but its socket never answers.
        TempDir app;
        f.appPath = writeScript(app.path(), "sleep 1\n").string();
        const auto result = f.invoke({"hold", "--ttl", "1m"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "oculant: Oculant launched but its control connection isn't ready.\n");
    }
    {
        const auto missing = f.state.path() / "missing";
        f.appPath = missing.string();
        const auto result = f.invoke({"on"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "oculant: Couldn't start Oculant at " + missing.string() + ": No such file or directory.\n");
    }
}

TEST(OculantCommand, AnApplicationThatTakesNoConnectionIsReportedAndNoCopyStarted) {
    CommandFixture f;
    f.timing.sendTimeout = 0.2;
    TempDir app;
    f.appPath = writeRecordingApp(app.path()).string();
    const FullListenQueue frozen(f.endpoint());
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"on"}, {"off", "--label", "x"}, {"status"}}) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = f.invoke(arguments);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << arguments[0];
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.err, "oculant: Oculant is running but not answering.\n") << arguments[0];
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(*f.applicationStarts, 0);
    EXPECT_FALSE(std::filesystem::exists(app.path() / "started"));
}

// Each request waits for its own time-out, unless the tool's entry was given another wait
// (OCULANT_ANSWER_MS), which then stands for every request.
TEST(OculantCommand, WaitsForTheAnswerAsLongAsTheRequestAllowsUnlessGivenAWait) {
    using A = ControlAction;
    const std::vector<std::pair<ControlRequest, double>> cases{
        {{.action = A::start}, 3},
        {{.action = A::status}, 3},
        {{.action = A::stopAll}, 10},
        {{.action = A::start, .closedLid = true}, 20},
        {{.action = A::prepareUpdate}, 60},
        {{.action = A::helperSetup}, 300},
    };
    CommandFixture f;
    EXPECT_EQ(f.commandEnvironment().answerWait, std::nullopt);
    std::istringstream in;
    std::ostringstream out, err;
    const OculantCommand byDefault({in, out, err}, "oculant", f.endpoint(), f.commandEnvironment());
    auto shortened = f.commandEnvironment();
    shortened.answerWait = std::chrono::milliseconds(250);
    const OculantCommand given({in, out, err}, "oculant", f.endpoint(), shortened);
    for (const auto& [request, seconds] : cases) {
        EXPECT_EQ(byDefault.answerTimeout(request), seconds) << rawValue(request.action);
        EXPECT_EQ(byDefault.answerTimeout(request), LocalSocketClient::receiveTimeout(request));
        EXPECT_EQ(given.answerTimeout(request), 0.25) << rawValue(request.action);
    }
}

// An application that takes a request but does not answer within the time-out (its main thread
// hung, or slow to carry the request out) is reported in words: having read the request, it may
// have carried it out, so the tool says so and points at `oculant status`; it has hung up by then,
// which tells an application that has not got to the request yet to leave it undone. A request
// that changes nothing was simply not answered.
TEST(OculantCommand, AnAnswerThatDoesNotComeInTimeIsReportedInWords) {
    CommandFixture f;
    f.answerWait = std::chrono::milliseconds(100); // no answer comes, whatever the wait
    std::mutex mutex;
    std::vector<LocalSocketServer::Reply> held;
    test::SocketServerThread stopped(f.endpoint(), [&](const ControlRequest&, LocalSocketServer::Reply reply) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(reply));
    });
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"on"}, {"on", "--json"}, {"agent", "begin", "--agent", "claude", "--run", "r1"}}) {
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.err,
                  "oculant: Oculant didn't answer in time and may have done what was asked; oculant status shows "
                  "what was done.\n")
            << arguments[0];
        EXPECT_TRUE(result.out.empty()) << arguments[0];
    }
    const auto status = f.invoke({"status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.err, "oculant: Oculant didn't answer in time.\n");
    std::lock_guard lock(mutex);
    ASSERT_EQ(held.size(), 4u);
    for (const auto& reply : held)
        EXPECT_TRUE(reply.callerGone());
}

// `status` to an application that takes the request but stays silent (stopped by a signal, its
// main thread hung) while its closed-lid session stands says, besides, that sleep may still be
// off; once sleep reads on, or with no session, it says only that no answer came.
TEST(OculantCommand, StatusToASilentApplicationWithClosedLidOnSaysSleepMayStillBeOff) {
    CommandFixture f;
    f.answerWait = std::chrono::milliseconds(100);
    std::mutex mutex;
    std::vector<LocalSocketServer::Reply> held;
    test::SocketServerThread silent(f.endpoint(), [&](const ControlRequest&, LocalSocketServer::Reply reply) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(reply));
    });
    const auto sleepDisabled = [&](bool disabled) {
        std::filesystem::create_directories(f.sim.path() / "facts");
        const std::string value = disabled ? "true" : "false";
        writeFileAtomically(f.sim.path() / "facts" / "sleep-setting.json",
                            "{\"SleepDisabled\": {\"effective\": " + value + ", \"stored\": " + value + "}}");
    };
    const std::string noAnswer = "oculant: Oculant didn't answer in time.\n";
    const std::string mayBeOff =
        "oculant: Sleep may still be off: closed-lid is on in an Oculant that isn't answering.\n";

    // The session of this (running) process, as the silent application's.
    sleepDisabled(true);
    EXPECT_EQ(f.invoke({"status"}).err, noAnswer) << "no session";
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(f.state.path());
    store.write({::getpid(), ProcessStartTime::micros(::getpid()).value(), UUID::random(), Date{800000000}});

    const auto status = f.invoke({"status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.err, noAnswer + mayBeOff);
    EXPECT_TRUE(status.out.empty());
    // Other requests say only that no answer came, and that they may have been carried out.
    EXPECT_EQ(f.invoke({"on"}).err, "oculant: Oculant didn't answer in time and may have done what was asked; "
                                     "oculant status shows what was done.\n");

    sleepDisabled(false);
    EXPECT_EQ(f.invoke({"status"}).err, noAnswer) << "sleep reads on";
}

// An application that closes the connection after taking a request, before it answers, and runs
// on: the tool says so in words, without claiming it stopped, points at `oculant status` for
// what was done, and does not start another copy. (One that quits or crashes so is told apart
// by its process being gone: LocalSocketClient's tests.)
TEST(OculantCommand, AConnectionClosedBeforeTheAnswerIsReportedInWords) {
    CommandFixture f;
    TempDir app;
    f.appPath = writeRecordingApp(app.path()).string();
    std::atomic<int> taken = 0;
    const test::SocketServerThread closing(f.endpoint(), [&](const ControlRequest&, LocalSocketServer::Reply) {
        ++taken; // the reply is dropped unanswered: the connection is closed
    });
    const std::vector<std::vector<std::string>> cases{{"on", "--for", "1h"},
                                                      {"on", "--json"},
                                                      {"off"},
                                                      {"status"},
                                                      {"agent", "begin", "--agent", "claude", "--run", "r1"}};
    for (const auto& arguments : cases) {
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.err,
                  "oculant: Oculant closed the connection before it answered; oculant status shows what was done.\n")
            << arguments[0];
        EXPECT_TRUE(result.out.empty()) << arguments[0];
    }
    EXPECT_EQ(taken, static_cast<int>(cases.size()));
    EXPECT_EQ(*f.applicationStarts, 0);
}

TEST(OculantCommand, AStartedCopyThatExitsAtOnceEndsTheWait) {
    CommandFixture f;
    f.timing.launchPolls = 250; // five seconds of polls
    f.timing.launchWait = 0.02;
    TempDir app;
    const auto started = app.path() / "started";
    const auto startedThen = [&](const std::string& end) {
        return writeScript(app.path(), "echo started > \"" + started.string() + "\"\n" + end + "\n");
    };
    struct Case {
        std::string end;  // how the started copy ends
        bool otherCopy;   // another copy holds the state directory without serving its socket
        std::string text; // after "oculant: "
    };
    const std::string at = "Couldn't start Oculant at " + (app.path() / "ScriptedOculantApp").string() + ": ";
    const std::vector<Case> cases{
        // Nothing runs: the program is not Oculant, or it crashed at start.
        {"exit 1", false, at + "it exited with status 1."},
        {"exit 0", false, at + "it exited with status 0."},
        {"kill -SEGV $$", false, at + "it ended on signal 11 (Segmentation fault)."},
        // What it said on its way out: the application's own first error line, else the first
        // line it wrote at all; its informational lines never count.
        {"echo 'com.tarnquill.oculant[App] info: Starting.' >&2\n"
         "echo 'a warning from a library' >&2\n"
         "echo 'com.tarnquill.oculant[App] error: Startup failed: The disk is full.' >&2\n"
         "echo 'com.tarnquill.oculant[App] error: Something later.' >&2\n"
         "exit 1",
         false, at + "it exited with status 1. It said: Startup failed: The disk is full."},
        {"echo 'com.tarnquill.oculant[App] info: Starting.' >&2\n"
         "printf '\\n  cannot open display  \\nmore' >&2\n"
         "exit 2",
         false, at + "it exited with status 2. It said: cannot open display."},
        {"printf 'half a line' >&2\nkill -SEGV $$", false,
         at + "it ended on signal 11 (Segmentation fault). It said: half a line."},
        // The copy found the state directory taken by another one and gave up.
        {"exit 1", true, "Oculant is running but not answering."},
    };
    for (const auto& c : cases) {
        f.appPath = startedThen(c.end).string();
        FileDescriptor lock;
        if (c.otherCopy) {
            std::filesystem::create_directories(f.state.path());
            lock.reset(::open((f.state.path() / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
        }
        // `oculant run --lid` needs the application too.
        for (const auto& arguments :
             std::vector<std::vector<std::string>>{{"on"}, {"run", "--lid", "--", "true"}}) {
            std::filesystem::remove(started);
            const auto began = std::chrono::steady_clock::now();
            const auto result = f.invoke(arguments);
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << arguments[0] << c.end;
            EXPECT_EQ(result.status, 1) << arguments[0] << c.end;
            EXPECT_EQ(result.err, "oculant: " + c.text + "\n") << arguments[0] << c.end;
            EXPECT_TRUE(std::filesystem::exists(started)) << arguments[0] << c.end;
        }
    }
}

TEST(OculantCommand, ChoosesTheApplicationToStart) {
    TempDir folder;
    const auto bundle = folder.path() / "Oculant.app";
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    const auto tool = bundle / "Contents" / "MacOS" / "oculant";
    const auto inBundle = bundle / "Contents" / "MacOS" / "OculantApp";
    const auto other = folder.path() / "Other.app";
    std::filesystem::create_directories(other);

    EXPECT_EQ(OculantCommand::applicationExecutable(nullptr, tool), inBundle);
    // OCULANT_APP_PATH wins over the enclosing bundle; a bundle stands for its executable.
    EXPECT_EQ(OculantCommand::applicationExecutable(other.c_str(), tool), other / "Contents" / "MacOS" / "OculantApp");
    EXPECT_EQ(OculantCommand::applicationExecutable("/opt/x/OculantApp", tool), "/opt/x/OculantApp");
    EXPECT_EQ(OculantCommand::applicationExecutable(nullptr, "/usr/local/bin/oculant"), std::nullopt);
}

TEST(OculantCommand, AssertionListingMarksTheApplicationsOwn) {
    CommandFixture f;
    {
        const auto result = f.invoke({"status", "--assertions"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "No power assertions.\n");
    }
    // The application stand-in lives in this process: its assertions are starred.
    FakeApp app(f.endpoint(), static_cast<std::int32_t>(::getpid()));
    NativeAssertions assertions(f.sim.path(), std::make_shared<SystemInhibitors>(BusAddresses{}));
    Hold hold;
    hold.label = "Build";
    assertions.synchronize({hold}, Date::systemNow());

    const auto text = f.invoke({"status", "--assertions"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("* "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("PreventUserIdleSystemSleep  \"Oculant: Build\""), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("* held by Oculant\n"), std::string::npos) << text.out;

    const auto json = f.invoke({"status", "--assertions", "--json"});
    EXPECT_EQ(json.status, 0);
    const auto report = PowerAssertionReport::fromJSON(parseJSON(json.out));
    EXPECT_EQ(report.appPID, ::getpid());
    ASSERT_EQ(report.assertions.size(), 1u);
    EXPECT_TRUE(report.assertions[0].ours);
    assertions.releaseAll();
}

TEST(OculantCommand, MachineFormsComeBeforeTheGrammar) {
    CommandFixture f;
    const auto watchdog =
        f.invoke({"closed-lid-watchdog", "--pid", "1", "--marker", "/m", "--generation", generation});
    // A marker path it does not accept: the watchdog ends at once, quietly, touching nothing.
    EXPECT_EQ(watchdog.status, 0);
    EXPECT_TRUE(watchdog.out.empty() && watchdog.err.empty());
    // Not a launch description: the grammar sees an unknown command.
    const auto notWatchdog = f.invoke({"closed-lid-watchdog", "--pid", "0"});
    EXPECT_EQ(notWatchdog.err, "oculant: Unknown command: closed-lid-watchdog. Use oculant --help.\n");

    // The renewer's form, even incomplete, is the renewer's: it ends with 1 and prints nothing.
    const auto renewer = f.invoke({"agent", "_renew", "--agent", "a", "--run", "r"});
    EXPECT_EQ(renewer.status, 1);
    EXPECT_TRUE(renewer.out.empty() && renewer.err.empty());

    // Hooks never print and always exit 0, whatever arrives.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"agent", "claude-hook", "--pid", "12"},
                                                                       {"agent", "codex-hook", "--pid", "x"},
                                                                       {"agent", "opencode-hook"},
                                                                       {"agent", "claude-hook", "--json", "12"}}) {
        const auto hook = f.invoke(arguments, "{not json");
        EXPECT_EQ(hook.status, 0);
        EXPECT_TRUE(hook.out.empty() && hook.err.empty());
    }
}
