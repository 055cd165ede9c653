#pragma once

#include "OculantCLI/OculantCommand.h"
#include "OculantControl/Protocol/ControlRouter.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantCore/Holds/StateStore.h"
#include "support/ScopedEnvironment.h"
#include "support/SocketServerThread.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace oculant::test {

// One invocation's outcome.
struct Invocation {
    int status = -1;
    std::string out;
    std::string err;
};

// `oculant run` leaves SIGINT and SIGTERM ignored when it ends, as the tool's short life allows;
// this process gets back the dispositions it had, for the programs that later tests start.
class SignalDispositionsKept {
  public:
    SignalDispositionsKept() {
        for (std::size_t i = 0; i < std::size(numbers); ++i)
            ::sigaction(numbers[i], nullptr, &m_kept[i]);
    }
    ~SignalDispositionsKept() {
        for (std::size_t i = 0; i < std::size(numbers); ++i)
            ::sigaction(numbers[i], &m_kept[i], nullptr);
    }
    SignalDispositionsKept(const SignalDispositionsKept&) = delete;
    SignalDispositionsKept& operator=(const SignalDispositionsKept&) = delete;

  private:
    static constexpr int numbers[] = {SIGINT, SIGTERM};
    struct sigaction m_kept[std::size(numbers)]{};
};

// Fresh state and simulated-Mac directories, UTC, no locale, and no application to start
// unless a test names one (`appPath`, as the tool's entry reads OCULANT_APP_PATH).
struct CommandFixture {
    // What the tool's entry would have read of the user's environment: UTC, no locale, and this
    // process's PATH, which the C library's search for `oculant run`'s command reads as well.
    static UserEnvironment utcUser() {
        UserEnvironment user{.timeZone = "UTC"};
        if (const char* path = std::getenv("PATH"))
            user.path = path;
        return user;
    }

    SignalDispositionsKept signalDispositions;
    TempDir state;
    TempDir sim;
    ScopedEnvironment environment;
    OculantCommand::Timing timing;
    std::optional<std::string> appPath;
    UserEnvironment user = utcUser();
    // As the tool's entry reads OCULANT_ANSWER_MS: unset, each request waits its own time-out.
    std::optional<std::chrono::milliseconds> answerWait;
    // As the tool's entry reads this process's start: unset, a hook's time runs from its work.
    std::optional<std::chrono::steady_clock::time_point> started;
    // Unit tests never start a renewer: this process's executable is the test program.
    OculantCommand::RenewerSpawner renewerSpawner = [](const AgentCommand&, std::int32_t) -> std::int32_t {
        throw std::runtime_error("No renewer in unit tests.");
    };
    // Every start of the application the tool asks for, counted before it is carried out.
    std::shared_ptr<std::atomic<int>> applicationStarts = std::make_shared<std::atomic<int>>(0);
    // Told of each period an `oculant run` has passed; nothing by default.
    OculantCommand::PeriodWatcher periodWatcher;

    CommandFixture() {
        environment.set("OCULANT_STATE_DIR", state.path().string());
    }

    SocketEndpoint endpoint() const {
        return SocketEndpoint::current([](const char* name) -> const char* { return std::getenv(name); });
    }
    // What the tool's entry would have read: the fixture's simulated Mac, no buses, `user`.
    OculantCommand::Environment commandEnvironment() const {
        return {sim.path(), BusAddresses{}, user, appPath, answerWait, started};
    }

    // One invocation in the state directory the environment names, resolved as the tool's entry
    // resolves it.
    Invocation invoke(const std::vector<std::string>& arguments, const std::string& input = {}) const {
        return invoke(endpoint(), arguments, input);
    }

    // One invocation given `endpoint`, whatever the environment names.
    Invocation invoke(const SocketEndpoint& endpoint, const std::vector<std::string>& arguments,
                      const std::string& input = {}) const {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        OculantCommand command({in, out, err}, "oculant", endpoint, commandEnvironment(), timing);
        command.setRenewerSpawner(renewerSpawner);
        command.setApplicationStarter([starts = applicationStarts](const std::filesystem::path& executable,
                                                                   std::vector<std::string> entries) {
            ++*starts;
            return OculantCommand::startDetached(executable, std::move(entries));
        });
        command.setRunPeriodWatcher(periodWatcher);
        Invocation result;
        result.status = command.main(arguments);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
};

// An application stand-in on the fixture's socket: the router over an engine of its own, saving
// the snapshot to holds.json after every request like the application does.
class FakeApp {
  public:
    using Handler = LocalSocketServer::Answer;

    explicit FakeApp(const SocketEndpoint& endpoint, std::optional<std::int32_t> pid = std::nullopt)
        : m_store(endpoint.stateDirectory),
          m_engine(std::make_shared<Engine>(m_store.load())),
          m_server(endpoint, routerHandler(m_engine, m_store, pid)) {}

    FakeApp(const SocketEndpoint& endpoint, Handler handler)
        : m_store(endpoint.stateDirectory), m_server(endpoint, std::move(handler)) {}

    int requests() const { return m_engine ? m_engine->requests : 0; }
    // The actions of the requests served so far, in order.
    std::vector<ControlAction> actions() const {
        if (!m_engine)
            return {};
        std::lock_guard lock(m_engine->mutex);
        return m_engine->actions;
    }
    EngineSnapshot snapshot() const {
        std::lock_guard lock(m_engine->mutex);
        return m_engine->engine.snapshot();
    }

  private:
    struct Engine {
        explicit Engine(const EngineSnapshot& snapshot) : engine(snapshot, Date::systemNow(), {}, std::nullopt, true) {}
        std::mutex mutex;
        WakeEngine engine;
        int requests = 0;
        std::vector<ControlAction> actions;
    };

    static Handler routerHandler(std::shared_ptr<Engine> shared, StateStore store, std::optional<std::int32_t> pid) {
        return [shared, store, pid](const ControlRequest& request) {
            std::lock_guard lock(shared->mutex);
            ++shared->requests;
            shared->actions.push_back(request.action);
            auto response = ControlRouter::handle(request, shared->engine, Date::systemNow(), ControlOrigin::commandLine,
                                                  UserEnvironment{.timeZone = "UTC"});
            store.save(shared->engine.snapshot());
            response.appPID = pid;
            return response;
        };
    }

    StateStore m_store;
    std::shared_ptr<Engine> m_engine;
    SocketServerThread m_server;
};

} // namespace oculant::test
